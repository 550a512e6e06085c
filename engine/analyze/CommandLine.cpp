/*
 * Reads the command line and the environment, decides what to scan and starts one of the modes:
 * events, JSON, interactive or Trash. Parsing comes first and can end the run with a status of its
 * own, for help or for a usage error. Sizes kept for paths that other commands removed are then
 * forgotten before a mode starts, so that no mode shows them. Events mode branches off early and
 * resolves its own target; the other two share the folder check and the cache pruning.
 */
#include "engine/analyze/CommandLine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "engine/analyze/AnalyzeEvents.h"
#include "engine/analyze/CacheInvalidation.h"
#include "engine/analyze/EventsMode.h"
#include "engine/analyze/FileRules.h"
#include "engine/analyze/FolderScan.h"
#include "engine/analyze/JsonMode.h"
#include "engine/analyze/ScanCache.h"
#include "engine/analyze/TrashMode.h"
#include "engine/analyze/tui/Interactive.h"
#include "engine/common/ExitStatus.h"
#include "engine/common/RemovedPaths.h"
#include "engine/common/StopSignals.h"

namespace tovra::analyze {

namespace {

constexpr const char* kUsage =
    "Usage: tovra analyze [OPTIONS] [PATH]\n"
    "\n"
    "Explore disk usage. Without PATH, scans a machine-wide overview.\n"
    "\n"
    "Options:\n"
    "  --json          Output the analysis as JSON instead of the interactive TUI\n"
    "  --events        Stream the scan as NDJSON events (for the Tovra app)\n"
    "  --depth N       With --events: folder levels to report (default 3)\n"
    "  --trash PATH... With --events: move the paths to the Trash\n"
    "  -h, --help      Show this help message\n"
    "\n"
    "Examples:\n"
    "  tovra analyze                 Machine-wide overview\n"
    "  tovra analyze ~/Downloads     Scan one directory\n"
    "  tovra analyze --json /media   Machine-readable output\n";

// Only these exact spellings count; others, such as "yes" or "tRue", give no value, and the caller
// reports them.
std::optional<bool> parseBool(const std::string& v) {
    if (v == "1" || v == "t" || v == "T" || v == "true" || v == "TRUE" || v == "True")
        return true;
    if (v == "0" || v == "f" || v == "F" || v == "false" || v == "FALSE" || v == "False") {
        return false;
    }
    return std::nullopt;
}

std::optional<long long> parseInt(const std::string& v) {
    if (v.empty())
        return std::nullopt;
    // strtoll sets errno on overflow but does not clear it on success, so an older error would
    // otherwise be taken for a failure here.
    errno = 0;
    char* end = nullptr;
    long long n = std::strtoll(v.c_str(), &end, 10);
    // The whole text must be a number: "3x" stops at the x and is refused, as is a value too large
    // for long long. The empty string is refused above, because it would pass this test as 0.
    if (errno != 0 || *end != '\0')
        return std::nullopt;
    return n;
}

std::string quote(const std::string& s) {
    std::string out = "\"";
    // Read as unsigned, so that the bytes of UTF-8 letters, 0x80 and up, do not compare as
    // negative and get escaped as control characters. A byte 0x01 becomes \x01.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace

// Options are read only up to the first argument that is not one, and the rest become positional:
// in "/media --json" the second word is a path, not a flag. When proceed is false, the caller must
// stop and return status, which is 0 for help and 1 for an error.
Parsed parseArgs(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Parsed p;
    auto fail = [&](const std::string& message) {
        err << message << "\n"
            << "Use 'tovra analyze --help' for usage information\n";
        p.status = 1;
        p.proceed = false;
        return p;
    };
    std::size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-" is too short to be an option and counts as a path.
        if (a.size() < 2 || a[0] != '-')
            break;
        // The marker itself is dropped and ends the options, so a path that starts with a dash can
        // follow it.
        if (a == "--") {
            ++i;
            break;
        }
        // One dash or two mean the same: "-json" and "--json" both give "json". A third dash, or a
        // name starting with "=", is refused.
        std::string name = a.substr(a[1] == '-' ? 2 : 1);
        if (name.empty() || name[0] == '-' || name[0] == '=')
            return fail("bad flag syntax: " + a);
        std::optional<std::string> value;
        if (auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        if (name == "h" || name == "help") {
            out << kUsage;
            p.status = 0;
            p.proceed = false;
            return p;
        }
        bool* flag = name == "events"  ? &p.options.events
                     : name == "trash" ? &p.options.trash
                     : name == "json"  ? &p.options.json
                                       : nullptr;
        // A switch takes a value only after "=". In "--json false" the word false is left over and
        // becomes the first path.
        if (flag) {
            if (!value) {
                *flag = true;
                continue;
            }
            auto b = parseBool(*value);
            if (!b)
                return fail("invalid boolean value " + quote(*value) + " for -" + name);
            *flag = *b;
            continue;
        }
        if (name == "depth") {
            if (!value) {
                if (i + 1 >= args.size())
                    return fail("flag needs an argument: -depth");
                // Without "=" the next argument is consumed whatever it looks like, so "--depth
                // --json" fails as a bad number.
                value = args[++i];
            }
            auto n = parseInt(*value);
            if (!n)
                return fail("invalid value " + quote(*value) + " for flag -depth: parse error");
            p.options.depth = *n;
            continue;
        }
        return fail("flag provided but not defined: -" + name);
    }
    p.options.positional.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    p.proceed = true;
    return p;
}

// The environment path wins over the arguments, and of those only the first is used. With neither,
// or with an empty one, the target is the machine-wide overview at "/".
base::Expected<ScanTarget, Error> resolveScanTarget(const std::string& envPath,
                                                    const std::vector<std::string>& positional) {
    std::string path = envPath;
    if (path.empty() && !positional.empty())
        path = positional.front();
    if (path.empty())
        return ScanTarget{"/", true};
    if (path[0] != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd)) {
            return base::unexpected(plainError("cannot resolve " + quote(path) + ": " +
                                               systemError(errno, "getwd").message));
        }
        path = std::string(cwd) + "/" + path;
    }
    // "link/" asks for the folder the link points to, as du and other tools read it; the
    // scan itself never follows links, so it gets the folder's own path.
    if (path.size() > 1 && path.back() == '/') {
        struct stat st {};
        char real[PATH_MAX];
        // cleanPath drops the trailing slash, so lstat sees the link itself rather than its
        // folder. If the link cannot be resolved, the path stays as typed.
        if (::lstat(cleanPath(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
            ::realpath(path.c_str(), real))
            path = real;
    }
    return ScanTarget{cleanPath(path), false};
}

bool freshRequested() {
    const char* v = std::getenv("TOVRA_ANALYZE_FRESH");
    return v && std::string_view(v) == "1";
}

namespace {

int runEventsMode(const Options& options, const std::string& envPath) {
    engine::EventWriter writer = engine::EventWriter::fromEnvironment(analyzeEventStyle());
    AnalyzeEvents events(writer);
    engine::StopSignals& signals = engine::StopSignals::install();
    Context run = Context::background().withStopToken(signals.token());
    // Must come before the target is resolved: here the positional arguments are the items to
    // move, not a folder to scan.
    if (options.trash)
        return runEventsTrash(run, events, options.positional);
    auto target = resolveScanTarget(envPath, options.positional);
    if (!target) {
        std::cerr << target.error().message << "\n";
        return engine::exit_status::failure;
    }
    // A rescan measures everything afresh, reading no kept size.
    const bool fresh = freshRequested();
    if (target->overview)
        return runEventsOverview(run, events, fresh);
    // Clamped while still a long long, so a huge value cannot wrap when narrowed to int: 0 becomes
    // 1 and 99 becomes 6.
    int depth = static_cast<int>(std::clamp<long long>(options.depth, 1, 6));
    return runEventsScan(run, events, target->path, depth,
                         fresh ? ScanCachePolicy::bypass : ScanCachePolicy::use);
}

}  // namespace

int runAnalyze(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    Parsed parsed = parseArgs(args, std::cout, std::cerr);
    if (!parsed.proceed)
        return parsed.status;
    const char* env = std::getenv("TOVRA_ANALYZE_PATH");
    std::string envPath = env ? env : "";
    // What other commands removed since the last run: the sizes kept for it go first.
    forgetRemovedPaths(engine::takeRemovedPaths());
    if (parsed.options.events)
        return runEventsMode(parsed.options, envPath);

    auto target = resolveScanTarget(envPath, parsed.options.positional);
    if (!target) {
        std::cerr << target.error().message << "\n";
        return engine::exit_status::failure;
    }
    if (!target->overview) {
        // Checked before the cache pruning and the mode start, so an unusable folder ends with a
        // message and a failure status.
        if (Err unusable = checkScanFolder(target->path)) {
            std::cerr << "tovra analyze: " << unusable->message << "\n";
            return engine::exit_status::failure;
        }
    }
    // Detached, so the scan does not wait for the pruning; if the process ends first, the pruning
    // is cut short.
    std::thread([] { pruneAnalyzerCache(); }).detach();
    if (parsed.options.json)
        return runJSONMode(target->path, target->overview);
    return tui::runInteractive(target->path, target->overview);
}

}  // namespace tovra::analyze
