#include "engine/runner/duplicates/DuplicatesApply.h"
#include "engine/runner/Commands.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "base/AtomicFile.h"
#include "base/Fd.h"
#include "base/JsonText.h"
#include "base/Process.h"
#include "base/RunId.h"
#include "base/Utf8.h"
#include "engine/common/EventWriter.h"
#include "engine/common/ExitStatus.h"
#include "engine/runner/ApplyLock.h"
#include "engine/runner/OpLog.h"
#include "engine/runner/PlanFile.h"
#include "engine/runner/TextOutput.h"
#include "engine/runner/apply/ApplyCore.h"
#include "engine/runner/relay/Relay.h"
#include "engine/runner/relay/ToolEnvironment.h"
#include "platform/Paths.h"
#include "platform/Trash.h"

namespace tovra::engine {
namespace fs = std::filesystem;
namespace {

// A file as it stands, down to its change time, which no user can set back: a copy rewritten
// and given its old size and modification time again still differs there.
struct FileState {
    std::uint64_t dev = 0, ino = 0;
    std::int64_t size = 0, mtimeS = 0, mtimeNs = 0, ctimeS = 0, ctimeNs = 0;
    friend bool operator==(const FileState&, const FileState&) = default;
};

FileState stateOf(const struct stat& st) {
    return {
        static_cast<std::uint64_t>(st.st_dev),         static_cast<std::uint64_t>(st.st_ino),
        static_cast<std::int64_t>(st.st_size),         static_cast<std::int64_t>(st.st_mtim.tv_sec),
        static_cast<std::int64_t>(st.st_mtim.tv_nsec), static_cast<std::int64_t>(st.st_ctim.tv_sec),
        static_cast<std::int64_t>(st.st_ctim.tv_nsec)};
}

std::optional<FileState> currentState(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return stateOf(st);
}

// The tool's identity text: device, inode and whole seconds of modification.
std::string identityOf(const FileState& f) {
    return std::to_string(f.dev) + ":" + std::to_string(f.ino) + ":" + std::to_string(f.mtimeS);
}

// Every path the plan names, as it stands before the verification reads it, and what it
// removes.
struct PlanPaths {
    std::string kind = "files";
    std::map<std::string, std::optional<FileState>> states;
    std::vector<std::string> removes;
};

PlanPaths planPaths(const std::string& planFile) {
    PlanPaths out;
    auto text = base::readRegularFile(planFile, 256 * 1024 * 1024);
    if (!text)
        return out;
    const auto doc = nlohmann::json::parse(text.value(), nullptr, false);
    if (!doc.is_object())
        return out;
    if (doc.contains("kind") && doc["kind"] == "images")
        out.kind = "images";
    for (const char* list : {"keep", "remove"}) {
        const auto it = doc.find(list);
        if (it == doc.end() || !it->is_array())
            continue;
        for (const auto& entry : *it) {
            if (!entry.is_object() || !entry.contains("path") || !entry["path"].is_string())
                continue;
            // A name that is not UTF-8 is in its exact twin; the readable text names no file.
            std::string path = entry["path"].get<std::string>();
            if (auto twin = entry.find(base::exactKey("path")); twin != entry.end()) {
                auto exact =
                    twin->is_string() ? base::fromBase64(twin->get<std::string>()) : std::nullopt;
                if (!exact)
                    continue;
                path = std::move(*exact);
            }
            out.states.emplace(path, currentState(path));
            if (list[0] == 'r')
                out.removes.push_back(path);
        }
    }
    return out;
}

}  // namespace

std::optional<DuplicateRecords> parseDuplicateRecords(const std::string& bytes) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t nul; (nul = bytes.find('\0', start)) != std::string::npos; start = nul + 1)
        fields.push_back(bytes.substr(start, nul - start));
    if (start != bytes.size())
        return std::nullopt;  // a field without its NUL: cut short
    DuplicateRecords out;
    bool sawEnd = false;
    for (std::size_t i = 0; i < fields.size();) {
        const std::string& type = fields[i];
        auto need = [&](std::size_t n) { return i + n < fields.size(); };
        if (type == "K" && need(1)) {
            out.kind = fields[i + 1];
            i += 2;
        } else if ((type == "P" || type == "C") && need(4)) {
            const std::string& ids = fields[i + 2];
            const auto slash = ids.find('/');
            if (slash == std::string::npos)
                return std::nullopt;
            out.entries.push_back({type[0], fields[i + 1], ids.substr(0, slash),
                                   ids.substr(slash + 1), fields[i + 3], fields[i + 4]});
            i += 5;
        } else if (type == "S" && need(1)) {
            out.refused = std::atoll(fields[i + 1].c_str());
            sawEnd = true;
            i += 2;
        } else {
            return std::nullopt;
        }
    }
    if (!sawEnd || (out.kind != "files" && out.kind != "images"))
        return std::nullopt;
    return out;
}

namespace {

// A person's lines in place of the event lines: the moves on standard output, what stays on
// standard error. A path is shown readable: a name that is not UTF-8 with U+FFFD for its bad bytes.
RunReporter::TextSink personText(bool clone) {
    return [clone](std::string_view type, const Fields& f) {
        if (type == "removed") {
            (void)base::writeAll(
                STDOUT_FILENO,
                (f["to"] == "clone" ? "Replaced by a clone: " : "Moved to the Trash: ") +
                    base::repairedUtf8(f["path"].get<std::string>()) + "\n");
        } else if (type == "skipped") {
            const std::string why = f.contains("detail") ? f["detail"].get<std::string>()
                                                         : f["reason"].get<std::string>();
            (void)base::writeAll(
                STDERR_FILENO,
                "Left in place: " + base::repairedUtf8(f["path"].get<std::string>()) + " (" + why +
                    ")\n");
        } else if (type == "warning") {
            (void)base::writeAll(STDERR_FILENO, "tovra: " + f["message"].get<std::string>() + "\n");
        } else if (type == "summary") {
            const std::int64_t items = f["items"], bytes = f["bytes"];
            const std::int64_t left =
                f["skipped"].get<std::int64_t>() + f["failed"].get<std::int64_t>();
            std::string line = items == 0 ? std::string("Nothing was moved")
                               : clone    ? "Replaced " + countText(items, "copy", "copies") +
                                             " by clones, " + sizeText(bytes) + " freed"
                                       : "Moved " + countText(items, "copy", "copies") + " (" +
                                             sizeText(bytes) + ") to the Trash";
            if (left > 0)
                line += "; " + std::to_string(left) + " left in place";
            line += f["partial"].get<bool>() ? "; stopped before the end.\n" : ".\n";
            (void)base::writeAll(STDOUT_FILENO, line);
        }
    };
}

// What an apply says and records: event lines for the app (or a person's text), and the same
// session in the operations and deletions logs as every other removing command writes.
class ApplyReport {
  public:
    ApplyReport(bool events, const std::string& run, bool clone)
        : run_(run),
          out_(STDOUT_FILENO, run, events ? RunReporter::TextSink() : personText(clone)) {}
    std::string section;
    ApplyTotals totals;

    // The session's opening lines, once the plan was found good to act on.
    void begin() {
        if (log_)
            return;
        log_.emplace("duplicates", run_);
        out_.logSkipsTo(&*log_);
        freeBefore_ = freeBytesAt(platform::homeDir().string());
    }
    void skip(const std::string& path, const std::string& reason, const std::string& detail = "") {
        if (reason == "failed")
            ++totals.failed;
        out_.skipped(section, path, reason, detail);
    }
    // A refusal of the whole apply: an error event for the app, a line on standard error always.
    void error(const std::string& message) { out_.refuse(message); }
    void trashing(const std::string& path, std::int64_t size) { log_->trashing(path, size); }
    void removed(const std::string& path, const std::string& to, std::int64_t size) {
        totals.bytes += size;
        ++totals.items;
        Fields f = Fields::object();
        f["section"] = section;
        f["path"] = path;
        f["to"] = to;
        f["bytes"] = size;
        out_.emit("removed", f);
        to == "trash" ? log_->trashed(path, size) : log_->removed(path, size);
    }
    // The closing line and the summary; the exit status of a run that got this far.
    int summary() {
        begin();
        totals.stopped = interrupted();
        return finishApply(out_, *log_, totals, freeBefore_, platform::homeDir().string());
    }

  private:
    std::string run_;
    RunReporter out_;
    std::optional<OpLog> log_;
    std::int64_t freeBefore_ = 0;
};

// A move that failed for want of room: every later one would fail the same way.
bool outOfSpace(int error) {
    return error == ENOSPC || error == EDQUOT;
}

// The tool verifies the plan and names what may go; each copy then goes to the Trash (or a clone
// takes its place), checked right before the move against what the verification saw.
int applyVerified(const std::string& tool, const std::vector<std::string>& env,
                  const std::string& planFile, bool clone, bool events, ApplyReport& report) {
    std::vector<std::string> verify = {"--verify-plan", planFile};
    if (clone)
        verify.push_back("--clone");
    if (events)
        verify.push_back("--events");

    // Taken before the verification: what another apply moves must be seen by this one's.
    const ApplyLock lock = takeApplyLock(!events, [] { return interrupted(); });
    if (lock.outcome == ApplyLock::Outcome::busy) {
        report.error(kAnotherApplyRunning);
        return exit_status::refused;
    }
    if (lock.outcome == ApplyLock::Outcome::stopped)
        return exit_status::interrupted;
    if (lock.outcome == ApplyLock::Outcome::failed) {
        (void)base::writeAll(STDERR_FILENO,
                             "tovra: cannot take the apply lock: " + lock.error + "\n");
        return exit_status::failure;
    }

    // Another user's plan, or one anybody may rewrite, must not choose what goes.
    if (readOwnFile(AT_FDCWD, planFile, 256 * 1024 * 1024).notYours) {
        report.error("plan file is not yours: " + planFile);
        return exit_status::refused;
    }
    // Taken before the tool reads the files: whatever changes from here on, the verification's
    // content check included, shows in the change time.
    PlanPaths named = planPaths(planFile);
    auto& before = named.states;

    std::string records;
    std::set<std::string> refused;
    const ChildResult checked = runRelayed(tool, verify, env, &records, &refused);
    report.section = "duplicates_" + named.kind;
    if (checked.status != 0) {
        if (!interrupted())
            return checked.status;
        // Stopped while verifying: nothing moved, and what the tool had not judged yet was not
        // reached.
        report.begin();
        report.totals.skippedElsewhere = static_cast<std::int64_t>(refused.size());
        for (const std::string& path : named.removes)
            if (refused.insert(path).second)
                report.skip(path, "not_reached", "stopped");
        return report.summary();
    }
    auto parsed = parseDuplicateRecords(records);
    if (!parsed) {
        (void)base::writeAll(STDERR_FILENO, "tovra: the duplicates tool's answer was cut short\n");
        return exit_status::failure;
    }
    report.section = "duplicates_" + parsed->kind;
    report.begin();
    report.totals.skippedElsewhere = parsed->refused;
    // A kept copy the plan did not name (the dry run's own choice) is taken as it stands now.
    for (const DuplicateRecord& r : parsed->entries)
        for (const std::string* path : {&r.path, &r.kept})
            if (!before.count(*path))
                before.emplace(*path, currentState(*path));
    auto unchanged = [&](const std::string& path, const std::string& identity,
                         const std::optional<FileState>& now) {
        const auto& then = before.at(path);
        return then && now && *then == *now && identityOf(*now) == identity;
    };
    bool full = false;
    for (const DuplicateRecord& r : parsed->entries) {
        if (interrupted() || full) {
            report.skip(r.path, "not_reached", full ? "disk full" : "stopped");
            continue;
        }
        // Two plans verified before either ran must never take the last copy: the kept copy and
        // the copy itself are checked again right before the move.
        if (!unchanged(r.kept, r.keptIdentity, currentState(r.kept))) {
            report.skip(r.path, "last_copy");
            continue;
        }
        const fs::path path(r.path);
        base::UniqueFd parent(::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat st {};
        if (!parent.valid() ||
            ::fstatat(parent.get(), path.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode) || !unchanged(r.path, r.identity, stateOf(st))) {
            report.skip(r.path, "changed");
            continue;
        }
        std::string to = "trash";
        if (r.kind == 'P') {
            report.trashing(r.path, std::atoll(r.bytes.c_str()));
            auto moved = platform::moveToTrashAt(parent.get(), path.filename().string(), path);
            if (!moved) {
                full = outOfSpace(moved.error().error);
                report.skip(r.path, "failed", moved.error().message);
                continue;
            }
        } else {
            std::string movedText;
            const ChildResult swapped = runRelayed(
                tool, {"--clone-swap", r.kept, r.path, r.identity + "/" + r.keptIdentity}, env,
                &movedText);
            const auto nul = movedText.find('\0');
            if (swapped.status != 0 || nul == std::string::npos) {
                report.skip(r.path, "not_same_volume");
                continue;
            }
            // The clone now stands at the copy's path; the original copy was moved aside into a
            // folder of its own, which goes with it.
            const fs::path moved = movedText.substr(0, nul);
            std::error_code ec;
            fs::remove(moved, ec);
            fs::remove(moved.parent_path(), ec);
            to = "clone";
        }
        // The log notes it for the disk analyzer too, as every removal's.
        report.removed(r.path, to, std::atoll(r.bytes.c_str()));
    }
    const int status = report.summary();
    // The records and the summary tell what happened; the status tells the app the disk is full.
    return full ? exit_status::diskFull : status;
}

}  // namespace

int applyDuplicates(const Invocation& inv) {
    auto tool = toolPath(inv.command, "tovra-duplicates");
    if (!tool)
        return exit_status::failure;
    const std::string run = base::runIdFromEnvironment();
    std::vector<std::string> env = toolEnvironment(currentEnvironment(), run, true, inv.command);
    std::string plan;
    for (std::size_t i = 0; i < inv.args.size(); ++i) {
        if (inv.args[i] == "--apply-plan" && i + 1 < inv.args.size())
            plan = inv.args[++i];
    }
    if (plan.empty()) {
        (void)base::writeAll(STDERR_FILENO, "tovra: --apply-plan needs a plan file\n");
        return exit_status::usage;
    }
    const bool clone = hasArgument(inv.args, "--clone");
    ApplyReport report(inv.events, run, clone);
    return applyVerified(*tool, env, plan, clone, inv.events, report);
}

int scanAndApplyDuplicates(const Invocation& inv) {
    if (inv.events || hasArgument(inv.args, "--apply-plan") || hasArgument(inv.args, "--json")) {
        (void)base::writeAll(STDERR_FILENO,
                             "tovra: --yes is for a terminal and cannot be combined with --events, "
                             "--json or --apply-plan; see tovra duplicates --help\n");
        return exit_status::usage;
    }
    auto tool = toolPath(inv.command, "tovra-duplicates");
    if (!tool)
        return exit_status::failure;
    const std::string run = base::runIdFromEnvironment();
    // The plan the scan writes lives only as long as this command, in a folder of our own.
    const fs::path folder = platform::stateHome() / "tovra" / "runs" / run;
    if (auto made = base::ensurePrivateDirectory(folder); !made) {
        (void)base::writeAll(STDERR_FILENO, "tovra: cannot make " + folder.string() + ": " +
                                                made.error().message() + "\n");
        return exit_status::failure;
    }
    // Nor is the scan's preview list of any use once its plan was applied.
    const char* cache = std::getenv("TOVRA_CACHE_DIR");
    const fs::path preview = (cache && *cache ? fs::path(cache) : platform::appCacheDir()) /
                             "previews" / ("duplicates-" + run + ".list");
    struct Cleanup {
        fs::path folder, preview;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(folder, ec);
            fs::remove(preview, ec);
        }
    } cleanup{folder, preview};
    const std::string plan = (folder / "duplicates-plan.json").string();
    std::vector<std::string> scanArgs;
    for (const std::string& a : inv.args)
        if (a != "--yes" && a != "--clone")
            scanArgs.push_back(a);
    scanArgs.insert(scanArgs.end(), {"--plan-out", plan});
    std::vector<std::string> env = toolEnvironment(currentEnvironment(), run, false, inv.command);

    // The scan prints its own report for the person at the terminal.
    base::SpawnOptions o;
    o.argv = {*tool};
    o.argv.insert(o.argv.end(), scanArgs.begin(), scanArgs.end());
    o.environment = env;
    o.in = base::Stdio::null;
    o.out = base::Stdio::inherit;
    o.err = base::Stdio::inherit;
    o.ownProcessGroup = false;  // a Ctrl-C at the terminal reaches it as it reaches us
    auto child = base::Child::spawn(o);
    if (!child) {
        (void)base::writeAll(STDERR_FILENO, "tovra: cannot start " + *tool + "\n");
        return exit_status::failure;
    }
    bool forwarded = false;
    std::optional<base::ExitStatus> status;
    while (!(status = child.value().tryWait())) {
        if (interrupted() && !forwarded)
            forwarded = child.value().signal(SIGINT);
        ::usleep(20000);
    }
    if (interrupted())
        return exit_status::interrupted;
    if (!status->success())
        return status->exited() ? status->code : exit_status::failure;
    (void)base::writeAll(STDOUT_FILENO, "\n");
    const bool clone = hasArgument(inv.args, "--clone");
    ApplyReport report(false, run, clone);
    return applyVerified(*tool, toolEnvironment(currentEnvironment(), run, true, inv.command), plan,
                         clone, false, report);
}

}  // namespace tovra::engine
