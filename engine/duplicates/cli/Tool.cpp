/*
 * Runs one mode of the tool per process and turns its outcome into the exit status. tool_main
 * first makes sure descriptors 0 to 2 are open, then parses the words, and settles help, usage
 * errors and the two clone modes before any setup that scanning needs. The remaining modes,
 * scan_main and verify_main, get a run id, the event setting and one cancel flag shared with the
 * interrupt watcher. Usage errors exit with 2, while a failed clone mode exits with the code its
 * error carries.
 */
#include "engine/duplicates/cli/Tool.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "base/RunId.h"
#include "engine/common/IsoTime.h"
#include "engine/duplicates/cli/Args.h"
#include "engine/duplicates/cli/Clone.h"
#include "engine/duplicates/cli/Interrupt.h"
#include "engine/duplicates/cli/Out.h"
#include "engine/duplicates/cli/Scan.h"
#include "engine/duplicates/cli/ScanDriver.h"
#include "engine/duplicates/cli/Text.h"
#include "engine/duplicates/cli/Verify.h"
#include "platform/DiskSpace.h"

namespace tovra::duplicates {
namespace fs = std::filesystem;

namespace {

// A tool started with a closed standard stream would otherwise write its report into whatever
// file happens to get descriptor 1.
void sanitizeStandardStreams() {
    // The order from 0 upwards matters: open returns the lowest free number, so once the lower
    // ones are in place a closed descriptor is normally reopened under its own number and needs no
    // dup2.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
    ::signal(SIGPIPE, SIG_IGN);
}

int cloneSwapMode(const std::array<std::string, 3>& v) {
    out::init(false, new_run_id());
    auto moved = clone::clone_swap(v[0], v[1], v[2]);
    if (!moved) {
        out::error(moved.error().message + "\n");
        out::data_flush();
        return moved.error().code;
    }
    out::data(moved->native());  // the exact bytes: the mover removes this very file
    // The NUL ends the record, because a path may hold any other byte, line breaks included.
    out::data(std::string_view("\0", 1));
    out::data_flush();
    return 0;
}

int cloneUndoMode(const std::array<std::string, 3>& v) {
    auto done = clone::clone_undo(v[0], v[1], v[2]);
    if (!done) {
        out::error(done.error().message + "\n");
        return done.error().code;
    }
    return 0;
}

}  // namespace

std::string new_run_id() {
    std::int64_t secs = engine::nowSeconds();
    char buf[32];
    // Both numbers are cut to fit the fixed width: second 1700000000 in process 4660 gives
    // "r_6553f1001234". Two calls in the same process within one second give the same id.
    std::snprintf(buf, sizeof buf, "r_%08x%04x", static_cast<unsigned>(secs & 0xffffffff),
                  static_cast<unsigned>(::getpid()) & 0xffffu);
    return buf;
}

std::string engine_version() {
    const char* v = std::getenv("TOVRA_ENGINE_VERSION");
    if (!v || !*v || !isUtf8(v))
        return "unknown";
    return v;
}

std::optional<std::uint64_t> free_bytes(const fs::path& path) {
    const auto space = platform::readDiskSpace(path);
    if (!space)
        return std::nullopt;
    return space->available;
}

base::Expected<std::vector<fs::path>, std::string> absolute(const std::vector<std::string>& paths,
                                                            const fs::path& home,
                                                            bool mustBeFolders) {
    std::error_code ec;
    fs::path base = fs::current_path(ec);
    // The current folder may have been deleted; relative paths then start from the home folder.
    if (ec)
        base = home;
    std::vector<fs::path> result;
    for (const auto& raw : paths) {
        // The lossy text only serves to recognise the tilde. The path itself is built from the raw
        // bytes, so a name that is not UTF-8 still reaches its file.
        std::string text = lossyUtf8(raw);
        fs::path p;
        if (text == "~")
            p = home;
        else if (text.starts_with("~/"))
            p = home / raw.substr(2);
        else if (!raw.empty() && raw.front() == '/')
            p = raw;
        else
            p = base / raw;

        // c_str() ends at the first NUL, so realpath would resolve a shorter, different path. Such
        // an argument counts as not found instead.
        char* resolved =
            raw.find('\0') == std::string::npos ? ::realpath(p.c_str(), nullptr) : nullptr;
        if (!resolved) {
            // When folders are not required, a path that does not resolve is kept as joined, with
            // its links and ".." parts untouched.
            if (mustBeFolders)
                return base::unexpected("Folder not found: " + pathText(p));
            result.push_back(p);
            continue;
        }
        fs::path canonical(resolved);
        std::free(resolved);
        if (mustBeFolders && !fs::is_directory(canonical, ec)) {
            return base::unexpected("Not a folder: " + pathText(p));
        }
        result.push_back(std::move(canonical));
    }
    return result;
}

void refuse(std::string_view message) {
    out::error("Plan refused: " + std::string(message) + "\n");
    nlohmann::ordered_json fields;
    fields["section"] = nullptr;
    fields["message"] = "plan refused: " + std::string(message);
    fields["fatal"] = true;
    out::emit("error", fields);
}

int tool_main(int argc, char** argv) {
    sanitizeStandardStreams();
    std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto parsed = parse_args(words);
    if (!parsed) {
        out::error(parsed.error() + "." + std::string(usage_hint));
        return 2;
    }
    Args& args = *parsed;
    if (args.debug)
        ::setenv("TOVRA_DUPLICATES_DEBUG", "1", 1);
    if (args.help) {
        std::fwrite(help_text.data(), 1, help_text.size(), stdout);
        std::fflush(stdout);
        return 0;
    }
    if (args.clone && !args.verify_plan) {
        out::error("--clone needs a plan; run tovra duplicates --yes --clone\n");
        return 2;
    }
    if (args.clone_swap)
        return cloneSwapMode(*args.clone_swap);
    if (args.clone_undo)
        return cloneUndoMode(*args.clone_undo);

    const char* envRun = std::getenv("TOVRA_EVENTS_RUN");
    // A run id from the environment is used only when it is well formed; otherwise this run gets
    // its own.
    std::string run = envRun && base::isValidRunId(envRun) ? envRun : new_run_id();
    out::init(args.events, run);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    watch_interrupts(cancel);
    scan::prepare_finder();

    int status = args.verify_plan ? verify_main(*args.verify_plan, args.clone, cancel)
                                  : scan_main(args, cancel);
    out::data_flush();
    return status;
}

}  // namespace tovra::duplicates
