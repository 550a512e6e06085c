/*
 * Carries out a saved duplicates plan: an external tool verifies the plan, then each confirmed
 * copy is moved to the trash or swapped for a clone of its kept copy. The order of steps matters.
 * The apply lock comes first, then a snapshot of the paths the plan names, then the verification,
 * and last a fresh look at both files right before each move. The tool answers in NUL-separated
 * records, which are parsed into entries and compared with that snapshot. Outcomes go out as
 * events on standard output, with a summary at the end of a run that was carried through or
 * stopped.
 */
#include "engine/runner/DuplicatesApply.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "base/AtomicFile.h"
#include "base/Fd.h"
#include "base/RunId.h"
#include "engine/common/EventWriter.h"
#include "engine/common/ExitStatus.h"
#include "engine/runner/ApplyLock.h"
#include "engine/runner/PlanFile.h"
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

// Empty for a missing path, a directory or a symbolic link. lstat does not follow links, so a file
// replaced by a link to the same content no longer counts as that file.
std::optional<FileState> currentState(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return stateOf(st);
}

// The tool's identity text: device, inode and whole seconds of modification.
std::string identityOf(const FileState& f) {
    // Device 5, inode 77 and a modification time of 100.9 seconds give "5:77:100". The fraction is
    // lost here, but comparing two FileState values still sees it.
    return std::to_string(f.dev) + ":" + std::to_string(f.ino) + ":" + std::to_string(f.mtimeS);
}

// Every path the plan names, as it stands before the verification reads it, and what it
// removes.
struct PlanPaths {
    std::string kind = "files";
    // An empty state means that no regular file stood at the path when it was looked at; such a
    // path can never pass as unchanged later.
    std::map<std::string, std::optional<FileState>> states;
    std::vector<std::string> removes;
};

PlanPaths planPaths(const std::string& planFile) {
    PlanPaths out;
    // A plan that cannot be read or parsed yields no paths and no error at this point. Paths that
    // the tool's answer names are then added to the snapshot after the verification.
    auto text = base::readRegularFile(planFile, 256 * 1024 * 1024);
    if (!text)
        return out;
    // With exceptions switched off, broken JSON gives a discarded value, which the object check
    // below turns away.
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
            const std::string path = entry["path"].get<std::string>();
            // emplace keeps the first state, so a path named twice is not looked at anew in the
            // map.
            out.states.emplace(path, currentState(path));
            if (list[0] == 'r')
                out.removes.push_back(path);
        }
    }
    return out;
}

}  // namespace

// Each record is a type field followed by its values: K and S take one, P and C take four. The
// result is empty, never partial, when a field is cut short, a type is unknown, a record lacks
// values, the S record is absent or the kind is neither files nor images.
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
        // True if n more fields follow the type field. With five fields and a P at index 0,
        // need(4) holds because 0 + 4 < 5; with four fields it does not.
        auto need = [&](std::size_t n) { return i + n < fields.size(); };
        if (type == "K" && need(1)) {
            out.kind = fields[i + 1];
            i += 2;
        } else if ((type == "P" || type == "C") && need(4)) {
            // Two identities joined by a slash: "5:10:100/5:11:90" splits into "5:10:100" and
            // "5:11:90". An identity is digits and colons, so the first slash is the divider.
            const std::string& ids = fields[i + 2];
            const auto slash = ids.find('/');
            if (slash == std::string::npos)
                return std::nullopt;
            out.entries.push_back({type[0], fields[i + 1], ids.substr(0, slash),
                                   ids.substr(slash + 1), fields[i + 3], fields[i + 4]});
            i += 5;
        } else if (type == "S" && need(1)) {
            // Whole records alone do not prove that the tool got through: without this one the
            // answer is refused, even if it stops neatly between two entries.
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

// Returns usage without a plan, refused when another apply holds the lock or the plan belongs to
// someone else, and the tool's own status when the verification fails by itself. Entries that were
// skipped or could not be moved still end in ok; the summary carries their counts.
int applyDuplicates(const Invocation& inv) {
    auto tool = toolPath(inv.command, "tovra-duplicates");
    if (!tool)
        return exit_status::failure;
    const std::string run = base::runIdFromEnvironment();
    std::vector<std::string> env = toolEnvironment(currentEnvironment(), run, true, inv.command);
    const bool clone = std::find(inv.args.begin(), inv.args.end(), "--clone") != inv.args.end();
    std::vector<std::string> verify;
    for (std::size_t i = 0; i < inv.args.size(); ++i) {
        // A repeated option replaces the earlier plan. The path must stay at verify[1], which the
        // ownership check and the snapshot read, so further flags are appended behind it.
        if (inv.args[i] == "--apply-plan" && i + 1 < inv.args.size())
            verify = {"--verify-plan", inv.args[++i]};
    }
    if (verify.empty()) {
        (void)base::writeAll(STDERR_FILENO, "tovra: --apply-plan needs a plan file\n");
        return exit_status::usage;
    }
    if (clone)
        verify.push_back("--clone");
    verify.push_back("--events");

    EventWriter events(STDOUT_FILENO, run);
    // Taken before the verification: what another apply moves must be seen by this one's.
    const ApplyLock lock = takeApplyLock(!inv.events, [] { return interrupted(); });
    if (lock.outcome == ApplyLock::Outcome::busy) {
        Fields f = Fields::object();
        f["message"] = kAnotherApplyRunning;
        f["fatal"] = true;
        events.emit("error", f);
        (void)base::writeAll(STDERR_FILENO, std::string("tovra: ") + kAnotherApplyRunning + "\n");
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
    if (readOwnFile(AT_FDCWD, verify[1], 256 * 1024 * 1024).notYours) {
        const std::string message = "plan file is not yours: " + verify[1];
        Fields f = Fields::object();
        f["message"] = message;
        f["fatal"] = true;
        events.emit("error", f);
        (void)base::writeAll(STDERR_FILENO, "tovra: " + message + "\n");
        return exit_status::refused;
    }
    // Taken before the tool reads the files: whatever changes from here on, the verification's
    // content check included, shows in the change time.
    PlanPaths named = planPaths(verify[1]);
    auto& before = named.states;

    std::string records;
    std::set<std::string> refused;
    const ChildResult checked = runRelayed(*tool, verify, env, &records, &refused);
    std::string section = "duplicates_" + named.kind;
    long long bytes = 0, items = 0, skipped = 0, failed = 0;
    // Reports a path left in place and counts it. A failed trash move sends the same event by hand
    // further down, because it counts as failed and not as skipped.
    auto skip = [&](const std::string& path, const std::string& reason,
                    const std::string& detail = "") {
        Fields f = Fields::object();
        f["section"] = section;
        f["path"] = path;
        f["reason"] = reason;
        if (!detail.empty())
            f["detail"] = detail;
        events.emit("skipped", f);
        ++skipped;
    };
    auto summary = [&] {
        Fields f = Fields::object();
        f["bytes"] = bytes;
        f["items"] = items;
        f["skipped"] = skipped;
        f["failed"] = failed;
        f["partial"] = interrupted();
        f["cancelled"] = interrupted();
        events.emit("summary", f);
    };
    if (checked.status != 0) {
        if (!interrupted())
            return checked.status;
        // Stopped while verifying: nothing moved, and what the tool had not judged yet was not
        // reached.
        skipped = static_cast<long long>(refused.size());
        // insert() is false for a path the tool has already refused, so no path counts twice. If
        // the tool refused 2 of 5 removals before the stop, the other 3 are reported here and
        // skipped ends at 5.
        for (const std::string& path : named.removes)
            if (refused.insert(path).second)
                skip(path, "not_reached", "stopped");
        summary();
        return exit_status::interrupted;
    }
    auto parsed = parseDuplicateRecords(records);
    if (!parsed) {
        (void)base::writeAll(STDERR_FILENO, "tovra: the duplicates tool's answer was cut short\n");
        return exit_status::failure;
    }

    section = "duplicates_" + parsed->kind;
    skipped = parsed->refused;
    // A kept copy the plan did not name (the dry run's own choice) is taken as it stands now.
    for (const DuplicateRecord& r : parsed->entries)
        for (const std::string* path : {&r.path, &r.kept})
            if (!before.count(*path))
                before.emplace(*path, currentState(*path));
    // Three things must agree: the snapshot, the file as it stands now and the identity the tool
    // reported for what it read. at() finds every path because the loop above added those the plan
    // did not name.
    auto unchanged = [&](const std::string& path, const std::string& identity,
                         const std::optional<FileState>& now) {
        const auto& then = before.at(path);
        return then && now && *then == *now && identityOf(*now) == identity;
    };
    // After a stop the loop goes on without touching files, so that every remaining entry is still
    // reported and counted.
    for (const DuplicateRecord& r : parsed->entries) {
        if (interrupted()) {
            skip(r.path, "not_reached", "stopped");
            continue;
        }
        // Two plans verified before either ran must never take the last copy: the kept copy and
        // the copy itself are checked again right before the move.
        if (!unchanged(r.kept, r.keptIdentity, currentState(r.kept))) {
            skip(r.path, "last_copy");
            continue;
        }
        const fs::path path(r.path);
        // The check and the move to the trash both go through this one directory handle. If the
        // folder is renamed or replaced in between, the move still acts in the folder where the
        // file was checked.
        base::UniqueFd parent(::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat st {};
        if (!parent.valid() ||
            ::fstatat(parent.get(), path.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode) || !unchanged(r.path, r.identity, stateOf(st))) {
            skip(r.path, "changed");
            continue;
        }
        std::string to = "trash";
        if (r.kind == 'P') {
            auto moved = platform::moveToTrashAt(parent.get(), path.filename().string(), path);
            if (!moved) {
                Fields f = Fields::object();
                f["section"] = section;
                f["path"] = r.path;
                f["reason"] = "failed";
                f["detail"] = moved.error().message;
                events.emit("skipped", f);
                ++failed;
                continue;
            }
        } else {
            std::string movedText;
            const ChildResult swapped = runRelayed(
                *tool, {"--clone-swap", r.kept, r.path, r.identity + "/" + r.keptIdentity}, env,
                &movedText);
            // The tool ends the path of the moved original with a NUL. Without it there is no
            // whole path to delete, so the entry is skipped.
            const auto nul = movedText.find('\0');
            if (swapped.status != 0 || nul == std::string::npos) {
                skip(r.path, "not_same_volume");
                continue;
            }
            // The clone now stands at the copy's path; the original copy was moved aside into a
            // folder of its own, which goes with it.
            const fs::path moved = movedText.substr(0, nul);
            // Errors are ignored, since the swap itself is done. The second removal takes the
            // folder only if it is empty, so anything else in it stays.
            std::error_code ec;
            fs::remove(moved, ec);
            fs::remove(moved.parent_path(), ec);
            to = "clone";
        }
        Fields f = Fields::object();
        f["section"] = section;
        f["path"] = r.path;
        f["to"] = to;
        f["bytes"] = std::atoll(r.bytes.c_str());
        events.emit("removed", f);
        bytes += std::atoll(r.bytes.c_str());
        ++items;
    }
    summary();
    return interrupted() ? exit_status::interrupted : exit_status::ok;
}

}  // namespace tovra::engine
