/*
 * Carries out the removal a dry run prepared. beginApply takes the lock, reads the plan and loads
 * the scan's record; Removal then works through record groups, comparing each entry with the disk
 * before deleting it or moving its top to the Trash; finishApply settles what is left and reports
 * the totals. FolderChain reaches paths folder by folder through open descriptors, so a link or
 * mount put in the way since the scan is noticed. A small file names the top in work, and a later
 * run uses it to finish or undo what a killed run had set aside.
 */
#include "engine/runner/apply/ApplyCore.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <unordered_set>

#include "base/AtomicFile.h"
#include "base/EngineLists.h"
#include "base/Utf8.h"
#include "engine/common/ExitStatus.h"
#include "engine/runner/AsideRemoval.h"
#include "engine/runner/PathSet.h"
#include "engine/runner/apply/ListFile.h"
#include "engine/runner/relay/Relay.h"
#include "platform/DiskSpace.h"
#include "platform/Paths.h"
#include "platform/Trash.h"

namespace tovra::engine {
namespace fs = std::filesystem;

RunReporter::RunReporter(int out, const std::string& run, TextSink text,
                         EventWriter::SecondsClock clock)
    : events_(out, run, engineEventStyle(), std::move(clock)), text_(std::move(text)) {}

void RunReporter::emit(std::string_view type, const Fields& f) {
    // While an item is set, removed and skipped events carry its name, unless the caller has put
    // an "item" there already. Events go to the text sink when there is one and to the event
    // writer otherwise, never to both.
    if (!item_.empty() && (type == "removed" || type == "skipped") && !f.contains("item")) {
        Fields named = f;
        named["item"] = item_;
        return text_ ? text_(type, named) : events_.emit(type, named);
    }
    text_ ? text_(type, f) : events_.emit(type, f);
}

void RunReporter::skipped(const std::string& section, const std::string& path,
                          const std::string& reason, const std::string& detail) {
    Fields f = Fields::object();
    f["section"] = section;
    f["path"] = path;
    f["reason"] = reason;
    if (!detail.empty())
        f["detail"] = detail;
    emit("skipped", f);
    // Failures are counted here as well; finishApply takes them off again, so that the summary
    // shows them apart.
    ++skippedCount;
    if (skipLog_) {
        const bool failed = reason == "failed" || reason == "no_permission";
        skipLog_->note(failed ? "FAILED" : "SKIPPED", path,
                       detail.empty() ? reason : reason + ": " + detail);
    }
}

void RunReporter::refuse(const std::string& message) {
    Fields f = Fields::object();
    f["message"] = message;
    f["fatal"] = true;
    emit("error", f);
    (void)base::writeAll(STDERR_FILENO, "tovra: " + message + "\n");
}

// A missing file means the built-in defaults, while a file that exists replaces them altogether.
// One that cannot be read throws, since going on with an empty list would remove what the user
// meant to keep.
std::vector<std::string> protectList() {
    const fs::path file = platform::appSupportDir() / "protect" / "clean.list";
    const ListFile list = readListFile(file);
    if (list.state == ListFile::State::missing)
        return {base::engine_lists::cleanDefaults.begin(), base::engine_lists::cleanDefaults.end()};
    if (const std::string problem = wholeListProblem(list); !problem.empty())
        throw std::runtime_error("the protect list " + file.string() + " cannot be read (" +
                                 problem + "); fix or reset it in Settings");
    return list.entries;
}

// Turns list entries into absolute paths that within can compare: "~/x" and "$HOME/x" both become
// the home folder followed by "/x". No other variable or pattern is expanded.
std::vector<std::string> protectedPaths(const std::vector<std::string>& list) {
    const std::string home = platform::homeDir().string();
    std::vector<std::string> out;
    for (std::string p : list) {
        if (p == "~" || p.starts_with("~/"))
            p = home + p.substr(1);
        else if (p == "$HOME" || p.starts_with("$HOME/"))
            p = home + p.substr(5);
        if (p.empty() || p[0] != '/')
            continue;  // tokens such as FINDER_METADATA are for external volumes
        // within expects a slash right after the folder's name, so an entry kept as "/a/b/" would
        // match neither "/a/b" nor "/a/b/c".
        while (p.size() > 1 && p.back() == '/')
            p.pop_back();
        out.push_back(p);
    }
    // The engine's own folders, whatever the list says.
    for (const fs::path& own :
         {platform::appCacheDir(), platform::appSupportDir(), platform::stateHome() / "tovra"})
        out.push_back(own.string());
    return out;
}

// Compares whole path parts: "/a/b/c" is within "/a/b", but "/a/bc" is not, because the character
// after the prefix is "c". The root needs its own case, as its slash is already part of the
// prefix.
bool within(std::string_view path, std::string_view folder) {
    return path == folder || (path.size() > folder.size() && path.starts_with(folder) &&
                              (folder == "/" || path[folder.size()] == '/'));
}

// Gives the first entry that holds the path, or null. The pointer leads into the caller's list and
// lasts only as long as that list is unchanged.
const std::string* coveringEntry(const std::vector<std::string>& list, std::string_view path) {
    for (const std::string& p : list)
        if (within(path, p))
            return &p;
    return nullptr;
}

bool plainAbsolute(std::string_view path) {
    if (path.empty() || path[0] != '/')
        return false;
    if (path == "/")
        return true;
    // The loop runs up to and including start == size, so that a trailing slash yields an empty
    // last part: "/a/" is refused like "/a//b" and "/a/../b". Later code cuts these paths by
    // length and opens them part by part, which needs this plain form.
    for (std::size_t start = 1; start <= path.size();) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos)
            slash = path.size();
        const std::string_view part = path.substr(start, slash - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        start = slash + 1;
    }
    return true;
}

// A volume whose space cannot be read counts as 0, so the summary still has a number.
std::int64_t freeBytesAt(const std::string& folder) {
    const auto space = platform::readDiskSpace(folder);
    return space ? static_cast<std::int64_t>(space->available) : 0;
}

std::int64_t mtimeNs(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

char entryType(const struct stat& st) {
    return S_ISDIR(st.st_mode) ? 'd' : S_ISLNK(st.st_mode) ? 'l' : 'f';
}

// A folder is matched by type, device and inode alone, because removing its contents changes its
// size and time. Files and links must also have the same size and the same modification time to
// the nanosecond.
bool sameEntry(const struct stat& st, const RecordEntry& e) {
    const char type = entryType(st);
    return type == e.type && st.st_dev == e.dev && st.st_ino == e.ino &&
           (type == 'd' || (st.st_size == e.size && mtimeNs(st) == e.mtimeNs));
}

RecordEntry recordEntryOf(const std::string& path, const struct stat& st, std::size_t top) {
    RecordEntry e;
    e.path = path;
    e.type = entryType(st);
    e.dev = st.st_dev, e.ino = st.st_ino;
    e.size = st.st_size, e.mtimeNs = mtimeNs(st);
    // Space on disk, not length: st_blocks counts units of 512 bytes, so 8 blocks are 4096 bytes
    // even for a file of 10 bytes.
    e.bytes = static_cast<std::int64_t>(st.st_blocks) * 512;
    e.top = top;
    return e;
}

// A base that is already open keeps its chain, which makes calling this for every entry cheap. A
// new base closes all descriptors first, and the fence is set from the base's own descriptor.
// parentOf and stat may be used only after this has returned true.
bool FolderChain::reset(const std::string& base) {
    if (base == base_ && !fds_.empty())
        return true;
    base_ = base;
    names_.clear();
    fds_.clear();
    base::UniqueFd fd(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid() || !fence_.reset(fd.get()))
        return false;
    fds_.push_back(std::move(fd));
    return true;
}

// An entry on the far side of the fence is reported as EXDEV, which lets callers tell a mount
// point from a file that is gone or changed.
int FolderChain::stat(int parent, const std::string& name, struct stat& st) {
    switch (fence_.stat(parent, name.c_str(), st)) {
        case MountFence::Where::inside:
            return 0;
        case MountFence::Where::outside:
            errno = EXDEV;
            return -1;
        case MountFence::Where::unknown:
            return -1;
    }
    return -1;
}

// Opens the folders that lead to the last part of `relative` and returns the descriptor of the
// innermost; the last part itself is never opened. The descriptor belongs to the chain, and a
// later call that takes another branch closes it.
int FolderChain::parentOf(const std::string& relative) {
    std::vector<std::string> parts;
    for (std::size_t start = 0; start < relative.size();) {
        std::size_t slash = relative.find('/', start);
        if (slash == std::string::npos)
            break;
        parts.push_back(relative.substr(start, slash - start));
        start = slash + 1;
    }
    // Folders shared with the previous call stay open: after "a/x/f", the path "a/b/g" keeps "a",
    // closes "x" and opens only "b".
    std::size_t keep = 0;
    while (keep < parts.size() && keep < names_.size() && parts[keep] == names_[keep])
        ++keep;
    names_.resize(keep);
    // One more than the names, because fds_[0] is the base and has no name here.
    fds_.resize(keep + 1);
    for (std::size_t i = keep; i < parts.size(); ++i) {
        // One level at a time and with O_NOFOLLOW, so a link in any folder below the base makes
        // the open fail instead of leading elsewhere.
        base::UniqueFd fd(::openat(fds_.back().get(), parts[i].c_str(),
                                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (!fd.valid() || fence_.stat(fd.get(), "", st) != MountFence::Where::inside) {
            // Saved before the strings are built, since allocating may change errno and callers
            // decide by it.
            const int error = fd.valid() ? EXDEV : errno;
            failedAt_ = base_;
            for (std::size_t j = 0; j <= i; ++j)
                failedAt_.append("/").append(parts[j]);
            errno = error;
            return -1;
        }
        names_.push_back(parts[i]);
        fds_.push_back(std::move(fd));
    }
    return fds_.back().get();
}

// Looks for a path to keep that the record does not know although it lies where this run works.
// Each kept path starts as open and is struck off when a recorded path equals it or lies below it:
// the entry "/c/a/f" strikes off "/c/a/f", "/c/a" and "/c". What stays open counts only if a root
// or base of the record covers it.
std::optional<std::string> excludedOutsideRecord(const std::vector<std::string>& excluded,
                                                 const Record& record) {
    if (excluded.empty())
        return std::nullopt;
    // The views point into `excluded`, which must stay unchanged while the set is in use.
    std::unordered_set<std::string_view> open(excluded.begin(), excluded.end());
    // A kept path counts when it is a recorded path or holds one.
    auto meet = [&](std::string_view path) {
        for (;;) {
            open.erase(path);
            const auto slash = path.rfind('/');
            if (slash == std::string_view::npos || slash == 0 || open.empty())
                return;
            path = path.substr(0, slash);
        }
    };
    // Tops and roots go first, as they are few and often strike off everything; the long walk over
    // the entries then ends at once.
    for (const RecordGroup& g : record.groups) {
        for (const RecordTop& t : g.tops)
            meet(t.path);
        if (!g.root.empty())
            meet(g.root);
    }
    for (const RecordGroup& g : record.groups)
        for (const RecordEntry& e : g.entries) {
            if (open.empty())
                return std::nullopt;
            meet(e.path);
        }
    if (open.empty())
        return std::nullopt;
    PathSet reach;
    for (const RecordGroup& g : record.groups) {
        if (!g.root.empty())
            reach.insert(g.root);
        for (const RecordTop& t : g.tops)
            reach.insert(t.base);
    }
    // The first in the plan's order, so the sentence does not depend on hashing.
    for (const std::string& p : excluded)
        if (open.count(p) && reach.covers(p))
            return p;
    return std::nullopt;
}

// Each step depends on the one before: the lock, the plan, the record the plan's run names, then
// the kept paths. The lock travels in the returned ApplyStart, so it is held while the caller
// works. Whenever a step fails, status is set and the rest is not filled in, so callers look at it
// before using plan or record.
ApplyStart beginApply(const std::string& planFile, const std::string& command,
                      const std::string& engineVersion, bool wait,
                      const std::function<bool()>& interrupted, RunReporter& out) {
    ApplyStart s;
    s.lock = takeApplyLock(wait, interrupted);
    switch (s.lock.outcome) {
        case ApplyLock::Outcome::taken:
            break;
        case ApplyLock::Outcome::busy:
            out.refuse(kAnotherApplyRunning);
            s.status = exit_status::refused;
            return s;
        case ApplyLock::Outcome::stopped:
            s.status = exit_status::interrupted;
            return s;
        case ApplyLock::Outcome::failed:
            (void)base::writeAll(STDERR_FILENO,
                                 "tovra: cannot take the apply lock: " + s.lock.error + "\n");
            s.status = exit_status::failure;
            return s;
    }
    auto check =
        readPlanForApply(planFile, command, engineVersion, std::chrono::system_clock::now());
    if (!check.plan) {
        out.refuse(check.refusal);
        s.status = exit_status::refused;
        return s;
    }
    s.plan = std::move(*check.plan);
    bool notYours = false;
    auto record = loadRecord(s.plan.run, &notYours, command);
    if (!record) {
        out.refuse(notYours ? "the record of this scan is not yours; scan again"
                            : "no scan for this run; scan again");
        s.status = exit_status::refused;
        return s;
    }
    s.record = std::move(*record);
    // The record's paths have no trailing slash, so "/a/b/" would match none of them; "/" alone
    // keeps its slash.
    for (std::string& p : s.plan.excludedPaths)
        while (p.size() > 1 && p.back() == '/')
            p.pop_back();
    if (auto stray = excludedOutsideRecord(s.plan.excludedPaths, s.record)) {
        // Kept by a name that is none of the run's: the file the user meant is not the one this
        // apply would leave alone, so nothing is removed.
        out.refuse("the list of items to keep names one this scan did not find: " +
                   base::repairedUtf8(*stray) + "; scan again");
        s.status = exit_status::refused;
    }
    return s;
}

namespace {

// One file per command, so that different commands do not overwrite each other's mark.
fs::path pendingFile(const std::string& command) {
    return platform::stateHome() / "tovra" / ("removing-" + command);
}

}  // namespace

Removal::Removal(RunReporter& out, OpLog& log, RemovalOptions options)
    : out_(out), log_(log), o_(std::move(options)) {
    // Without a rule for bases nothing may be removed: the default answers no to every folder.
    if (!o_.allowedBase)
        o_.allowedBase = [](const std::string&) { return false; };
}

// Only a run that opened the file through beginTop deletes it here; one that began no top leaves
// an earlier run's mark in place.
Removal::~Removal() {
    // The run ended (stopped or not) with every top it began settled.
    if (pending_.valid())
        ::unlink(pendingFile(log_.command()).c_str());
}

// Called before the first removal in a top, so that a crash at any later moment leaves the run,
// base and top on disk for settleInterrupted. If the file cannot be opened, the removal goes on
// without it.
void Removal::beginTop(const RecordTop& top) {
    log_.removing(top.path);
    if (!pending_.valid()) {
        const fs::path file = pendingFile(log_.command());
        std::error_code ec;
        fs::create_directories(file.parent_path(), ec);
        pending_.reset(::open(file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!pending_.valid())
            return;
    }
    // NUL-ended fields, as a path may hold any other byte. Written over the last top's: a crash
    // between the write and the cut leaves the new fields first.
    std::string text;
    for (const std::string& field : {o_.recordRun, top.base, top.path})
        text.append(field).push_back('\0');
    // The old tail is cut only after a complete write. Readers take the first three fields, so a
    // leftover tail does no harm.
    if (::pwrite(pending_.get(), text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()))
        (void)::ftruncate(pending_.get(), static_cast<off_t>(text.size()));
}

// Finishes the top that a killed run was working on: finds the private folders where it had set
// files aside, then lets settleAside delete or put back each file. It runs once per Removal, from
// the first group or from settleLeftovers, whichever comes first.
void Removal::settleInterrupted() {
    if (settleTried_)
        return;
    settleTried_ = true;
    const fs::path file = pendingFile(log_.command());
    auto text = base::readRegularFile(file, 64 * 1024);
    if (!text)
        return;
    std::vector<std::string> fields;
    // Takes at most three fields, each closed by a NUL. A file cut off in the middle gives fewer;
    // it says nothing usable and is deleted.
    for (std::size_t start = 0, end;
         fields.size() < 3 && (end = text.value().find('\0', start)) != std::string::npos;
         start = end + 1)
        fields.push_back(text.value().substr(start, end - start));
    if (fields.size() != 3) {
        ::unlink(file.c_str());
        return;
    }
    const std::string &run = fields[0], &base = fields[1], &top = fields[2];
    // Only where this command may remove, and by the same checks as any removal. A top this run
    // may not reach (a volume not mounted now) stays named for a run that can.
    if (!o_.allowedBase(base))
        return;
    ::unlink(file.c_str());
    // The names come from a file on disk, so they pass the same tests as recorded paths: plain,
    // strictly below the base and not protected. The mark is already deleted by now, so a top
    // refused here is not tried again.
    if (!plainAbsolute(top) || !within(top, base) || top == base || coveringEntry(o_.protect, top))
        return;
    FolderChain chain;
    int parent = chain.reset(base) ? chain.parentOf(top.substr(base.size() + 1)) : -1;
    if (parent < 0)
        return;
    bool notYours = false;
    const auto record = loadRecord(run, &notYours, log_.command());
    // Stays empty when the record cannot be loaded. No file then counts as listed, and settleAside
    // puts everything back rather than deleting it.
    std::map<std::string, const RecordEntry*> listed;
    // Files set aside lie beside the top (a file's), anywhere below it (a folder's), or beside a
    // file that goes with it from elsewhere (a Trash item's info).
    std::set<std::string> folders = {fs::path(top).parent_path().string()};
    if (record)
        for (const RecordGroup& g : record->groups)
            for (const RecordEntry& e : g.entries)
                if (e.top < g.tops.size() && g.tops[e.top].path == top && e.type != 'd' &&
                    within(e.path, base) && plainAbsolute(e.path)) {
                    listed.emplace(e.path, &e);
                    folders.insert(fs::path(e.path).parent_path().string());
                }
    std::vector<std::string> asides;
    for (const std::string& folder : folders) {
        if (!within(folder, base))
            continue;
        // parentOf leaves the last part unopened, so the "x" is only a filler that makes it return
        // the folder itself.
        const int fd = folder == base ? chain.parentOf("x")
                                      : chain.parentOf(folder.substr(base.size() + 1) + "/x");
        if (fd >= 0)
            for (const std::string& n : sortedNames(fd))
                if (AsideRemoval::isAsideFolder(n))
                    asides.push_back(folder + "/" + n);
    }
    const std::string topName = fs::path(top).filename().string();
    // The chain moved on: the top's folder is opened again.
    parent = chain.parentOf(top.substr(base.size() + 1));
    struct stat st {};
    // A top that is still a folder is searched right through, because a file may have been set
    // aside in any folder below it, including ones the record does not lead to. Folders found
    // already are not added twice.
    if (parent >= 0 && chain.stat(parent, topName, st) == 0 && S_ISDIR(st.st_mode)) {
        TreeWalk walk(o_.interrupted);
        TreeWalk::Visitor v;
        v.entry = [&](const std::string& p, const struct stat& est) {
            if (S_ISDIR(est.st_mode) &&
                AsideRemoval::isAsideFolder(fs::path(p).filename().string()) &&
                std::find(asides.begin(), asides.end(), p) == asides.end())
                asides.push_back(p);
        };
        v.mountPoint = [](const std::string&) {};
        if (walk.base(parent))
            walk.walk(parent, top, topName, v);
    }
    for (const std::string& aside : asides)
        settleAside(chain, base, aside, listed);
}

// Each file in the private folder `aside` (below `base`) goes for good when `listed` has it as
// it is, and back to its name otherwise; the folder goes when empty.
void Removal::settleAside(FolderChain& chain, const std::string& base, const std::string& aside,
                          const std::map<std::string, const RecordEntry*>& listed) {
    const int parent = chain.parentOf(aside.substr(base.size() + 1));
    const std::string folder = fs::path(aside).parent_path().string();
    const std::string name = fs::path(aside).filename().string();
    struct stat st {};
    // Only a real folder owned by this user is touched; anything else that bears such a name is
    // left as it is.
    if (parent < 0 || chain.stat(parent, name, st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::geteuid())
        return;
    base::UniqueFd fd(
        ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid())
        return;
    for (const std::string& n : sortedNames(fd.get())) {
        const std::string original = folder + "/" + n;
        struct stat fst {};
        if (::fstatat(fd.get(), n.c_str(), &fst, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const auto it = listed.find(original);
        // The scan listed this very file and the earlier run had begun to remove it, so the
        // removal is completed. A file that differs in any compared property falls through and is
        // put back.
        if (it != listed.end() && sameEntry(fst, *it->second) &&
            ::unlinkat(fd.get(), n.c_str(), 0) == 0) {
            // Kept for group, which credits the file to its top, or for settleLeftovers. A file
            // with another hard link frees nothing and counts 0 bytes.
            settled_[original] =
                fst.st_nlink <= 1 ? static_cast<std::int64_t>(fst.st_blocks) * 512 : 0;
            continue;
        }
        // NOREPLACE keeps a newer file that has taken the name meanwhile; the old one then stays
        // in the private folder, and a warning says where.
        if (::renameat2(fd.get(), n.c_str(), parent, n.c_str(), RENAME_NOREPLACE) == 0) {
            log_.note("RESTORED", original, "set aside by a run cut short");
            continue;
        }
        Fields w = Fields::object();
        w["message"] = original + " stays in " + aside + ": its name is taken";
        out_.emit("warning", w);
    }
    // The folder can be removed only when empty, so files that could not go back hold it in place.
    fd.reset();
    ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

void Removal::settleLeftovers() {
    // A run that reached no group settles all the same.
    settleInterrupted();
    // Files of the run cut short that no top of this run holds: removed all the same.
    for (const auto& [path, freed] : settled_) {
        log_.removed(path, freed);
        ++items;
        bytes += freed;
    }
    // group erases the files it has credited to a top, so only the others are logged and added
    // above; clearing the map keeps a second call from adding them again.
    settled_.clear();
}

void Removal::progress(const std::string& section, const std::string& current) {
    Fields f = Fields::object();
    f["section"] = section;
    f["done"] = done;
    f["total"] = total;
    if (!current.empty())
        f["current"] = current;
    out_.emit("progress", f);
}

// Names every top from `first` on as not reached, so a stopped run accounts for what it left. Tops
// the user chose to keep are passed over.
void Removal::notReached(const RecordGroup& g, std::size_t first) {
    for (std::size_t t = first; t < g.tops.size(); ++t)
        if (!o_.excluded.covers(g.tops[t].path))
            out_.skipped(g.section, g.tops[t].path, "not_reached", "stopped");
}

// Removes the entries of one group in the record's order. It relies on a top's entries standing
// together and on a folder coming after what it holds, since rmdir takes only empty folders. Every
// entry passes the kept, protected, base and identity checks by itself, so one refused file does
// not stop its neighbours.
void Removal::group(const RecordGroup& g) {
    // Only now are the folders this run may reach known.
    settleInterrupted();
    std::vector<std::int64_t> topBytes(g.tops.size());
    std::vector<bool> topRemoved(g.tops.size()), begun(g.tops.size());
    // Protect entries, bases and mount points that have been named once; a folder with a thousand
    // protected files gives one event, not a thousand. Below a path in brokenFolders nothing more
    // is tried.
    std::set<std::string> reported;
    PathSet brokenFolders;
    FolderChain chain;
    AsideRemoval aside;
    std::size_t lastTop = SIZE_MAX;
    const bool byTop = o_.countsTops(g);
    // Closes a top with a single removed event holding the sum of its bytes. SIZE_MAX stands for
    // no top, and a top from which nothing went stays silent. Where the group counts tops, this
    // adds one item; otherwise files are counted as they go.
    auto finishTop = [&](std::size_t t) {
        if (t == SIZE_MAX || !topRemoved[t])
            return;
        items += byTop;
        Fields f = Fields::object();
        f["section"] = g.section;
        f["path"] = g.tops[t].path;
        f["to"] = "deleted";
        f["bytes"] = topBytes[t];
        out_.emit("removed", f);
        log_.removed(g.tops[t].path, topBytes[t]);
    };
    for (std::size_t i = 0; i < g.entries.size(); ++i) {
        const RecordEntry& e = g.entries[i];
        if (e.top != lastTop) {
            finishTop(lastTop);
            lastTop = e.top;
            if (o_.progressCurrent)
                progress(g.section, g.tops[e.top].path);
            if (o_.mode == RemovalOptions::Mode::trash) {
                if ((stopped = o_.interrupted())) {
                    notReached(g, e.top);
                    return;
                }
                std::size_t end = i;
                while (end < g.entries.size() && g.entries[end].top == e.top)
                    ++end;
                trashTop(g, e.top, i, end);
                // The top's whole range is dealt with: with entries 4 to 6, end is 7, i becomes 6
                // and the loop goes on at 7. Resetting lastTop keeps finishTop from closing a top
                // that trashTop has already reported.
                i = end - 1;
                lastTop = SIZE_MAX;
                continue;
            }
        }
        if ((stopped = o_.interrupted())) {
            // What this group had not begun on stays, and says so.
            finishTop(lastTop);
            // A top that lost something has just been reported as removed, so the list of tops not
            // reached starts with the next one.
            notReached(g, topRemoved[e.top] ? e.top + 1 : e.top);
            return;
        }
        // Counted before any check, so kept and refused entries move the progress on too.
        ++done;
        if (done % 500 == 0)
            progress(g.section);
        if (o_.excluded.covers(e.path) || brokenFolders.covers(e.path))
            continue;
        if (const std::string* p = coveringEntry(o_.protect, e.path)) {
            // Only the first path met under each protect entry is reported; the others are kept
            // without a word.
            if (reported.insert(*p).second)
                out_.skipped(g.section, e.path, "whitelist");
            continue;
        }
        const RecordTop& top = g.tops[e.top];
        // The record is checked again, whatever it says: only the folders a scan starts from,
        // and only what lies plainly below them.
        if (!o_.allowedBase(top.base) || !plainAbsolute(e.path)) {
            if (reported.insert(top.base).second)
                out_.skipped(g.section, e.path, "protected");
            continue;
        }
        // The device must match as well, because inode numbers mean something only within one file
        // system.
        if (!within(e.path, top.base) || e.path == top.base || !chain.reset(top.base) ||
            chain.dev() != e.dev) {
            out_.skipped(g.section, e.path, "changed", "modified");
            continue;
        }
        const std::string relative = e.path.substr(top.base.size() + 1);
        const int parent = chain.parentOf(relative);
        if (parent < 0) {
            mountOrChanged(g.section, chain.failedAt(), e.path, reported);
            // The whole parent folder is marked, so its other entries are not tried and reported
            // one by one.
            brokenFolders.insert(fs::path(e.path).parent_path().string());
            continue;
        }
        const std::string name = fs::path(e.path).filename().string();
        struct stat st {};
        if (chain.stat(parent, name, st) != 0) {
            // Mounted on since the scan: what is there now was never listed.
            if (errno == EXDEV) {
                mountOrChanged(g.section, e.path, e.path, reported);
                brokenFolders.insert(e.path);
            } else if (const auto it = settled_.find(e.path); it != settled_.end()) {
                // Set aside by the run cut short and removed for good just now: it went in this
                // run, as part of its top.
                topRemoved[e.top] = true;
                ++items;
                bytes += it->second;
                topBytes[e.top] += it->second;
                // Taken out so that settleLeftovers does not log and count it again.
                settled_.erase(it);
            }
            continue;  // else already gone
        }
        const char type = entryType(st);
        if (!sameEntry(st, e)) {
            out_.skipped(g.section, e.path, "changed", "modified");
            if (type == 'd' || e.type == 'd')
                brokenFolders.insert(e.path);
            continue;
        }
        int error = 0;
        std::int64_t freed = e.bytes;
        // The caller's own rule comes last, for files that have passed every other check, and
        // keeps them without an event.
        if (type != 'd' && o_.keep && o_.keep(g, e))
            continue;
        // Marked only when an entry is really about to go, so a top whose entries were all refused
        // never appears as begun.
        if (!begun[e.top]) {
            begun[e.top] = true;
            beginTop(g.tops[e.top]);
        }
        if (type == 'd') {
            // An empty folder is all rmdir can take, whatever holds the name by now.
            aside.leave();
            if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0) {
                if (errno == ENOTEMPTY || errno == EEXIST)
                    continue;  // something kept or new inside stays, and so does its folder
                error = errno;
            }
        } else {
            // The comparison is handed over so that it can be made again on the file being
            // removed, not only on what held the name a moment ago.
            const auto r = aside.remove(parent, fs::path(e.path).parent_path().string(), name,
                                        [&e](const struct stat& now) { return sameEntry(now, e); });
            if (r.outcome == AsideRemoval::Outcome::gone)
                continue;
            if (r.outcome == AsideRemoval::Outcome::changed ||
                r.outcome == AsideRemoval::Outcome::kept) {
                out_.skipped(g.section, e.path, "changed",
                             r.keptIn.empty() ? "modified" : "modified; kept in " + r.keptIn);
                continue;
            }
            if (r.outcome == AsideRemoval::Outcome::failed)
                error = r.error;
            // Space comes back with a file's last name only.
            freed = r.st.st_nlink <= 1 ? static_cast<std::int64_t>(r.st.st_blocks) * 512 : 0;
        }
        if (error != 0) {
            ++failed;
            // A read-only file system counts as missing permission, like EACCES and EPERM; other
            // errors are passed on with the system's text.
            const bool denied = error == EACCES || error == EPERM || error == EROFS;
            out_.skipped(g.section, e.path, denied ? "no_permission" : "failed",
                         denied ? "" : std::strerror(error));
            continue;
        }
        topRemoved[e.top] = true;
        // Folders are never items: removing a folder with three files adds 3, unless the group
        // counts tops, where finishTop adds 1.
        items += !byTop && type != 'd';
        bytes += freed;
        topBytes[e.top] += freed;
    }
    finishTop(lastTop);
}

// Why `path` could not be reached: another mount at `mount` (said once), or a change; a folder
// gone meanwhile is no news.
void Removal::mountOrChanged(const std::string& section, const std::string& mount,
                             const std::string& path, std::set<std::string>& reported) {
    // Decides by errno as parentOf or stat left it, so no call that may change errno can be put
    // between the failure and this one.
    if (errno == EXDEV) {
        if (reported.insert(mount).second)
            out_.skipped(section, mount, "protected", "mount point");
    } else if (errno != ENOENT) {
        out_.skipped(section, path, "changed", "modified");
    }
}

// A top goes to the Trash whole, and only when everything in it is still what the dry run saw:
// the Trash keeps it, so nothing may travel there that the user was not shown.
void Removal::trashTop(const RecordGroup& g, std::size_t t, std::size_t first, std::size_t end) {
    const RecordTop& top = g.tops[t];
    // The whole range at once, since group skips its own counting for tops that go to the Trash.
    done += static_cast<std::int64_t>(end - first);
    if (o_.excluded.covers(top.path))
        return;
    if (coveringEntry(o_.protect, top.path)) {
        out_.skipped(g.section, top.path, "whitelist");
        return;
    }
    if (!o_.allowedBase(top.base) || !plainAbsolute(top.path) || !within(top.path, top.base) ||
        top.path == top.base) {
        out_.skipped(g.section, top.path, "protected");
        return;
    }
    FolderChain chain;
    if (!chain.reset(top.base)) {
        out_.skipped(g.section, top.path, "changed", "not found");
        return;
    }
    std::int64_t freed = 0, files = 0;
    // The first entry that is gone, changed or on another mount keeps the entire top where it is;
    // nothing has been moved by then, so leaving needs no undoing.
    for (std::size_t i = first; i < end; ++i) {
        const RecordEntry& e = g.entries[i];
        struct stat st {};
        const int parent = within(e.path, top.base) && e.path != top.base && chain.dev() == e.dev
                               ? chain.parentOf(e.path.substr(top.base.size() + 1))
                               : -1;
        const std::string name = fs::path(e.path).filename().string();
        const bool there = parent >= 0 && chain.stat(parent, name, st) == 0;
        if (!there || !sameEntry(st, e)) {
            if (!there && errno == EXDEV)
                out_.skipped(g.section, top.path, "protected", "mount point");
            else
                out_.skipped(g.section, top.path, "changed", "modified");
            return;
        }
        freed += e.bytes;
        files += e.type != 'd';
    }
    // The top's own entry is the last of its range, after its contents, which is why entries[end -
    // 1] is compared. An empty range has no such entry and is refused.
    const int parent = chain.parentOf(top.path.substr(top.base.size() + 1));
    const std::string name = fs::path(top.path).filename().string();
    struct stat st {};
    // The top itself once more, on the descriptor the move uses.
    if (parent < 0 || chain.stat(parent, name, st) != 0 || end == first ||
        !sameEntry(st, g.entries[end - 1])) {
        out_.skipped(g.section, top.path, "changed", "modified");
        return;
    }
    // Whatever holds the name when the move happens is what moves: it must still be the top
    // the dry run saw, or it goes back.
    const RecordEntry& seen = g.entries[end - 1];
    // Logged before the move, with the matching trashed line only after it succeeds, so the log
    // shows a move that was cut short.
    log_.trashing(top.path, freed);
    auto moved = platform::moveToTrashAt(
        parent, name, top.path, [&seen](const struct stat& now) { return sameEntry(now, seen); });
    // A top that changed at the last moment is a skip, not a failure, and leaves the failed count
    // alone.
    if (!moved && moved.error().changed) {
        out_.skipped(g.section, top.path, "changed", moved.error().message);
        return;
    }
    if (!moved) {
        ++failed;
        out_.skipped(g.section, top.path, "failed", moved.error().message);
        return;
    }
    items += files;
    bytes += freed;
    Fields f = Fields::object();
    f["section"] = g.section;
    f["path"] = top.path;
    f["to"] = "trash";
    f["bytes"] = freed;
    out_.emit("removed", f);
    log_.trashed(top.path, freed);
}

// Matches the plan's choices against the record in the plan's order; id and root must both agree,
// and a choice without a path never matches. A choice made twice yields its group once. The
// pointers lead into the record, which must outlive them.
std::vector<const RecordGroup*> selectByIdAndPath(const Plan& plan, const Record& record,
                                                  const std::string& section, RunReporter& out) {
    std::vector<const RecordGroup*> chosen;
    std::set<const RecordGroup*> seen;
    for (const PlanEntry& pe : plan.selected) {
        const RecordGroup* found = nullptr;
        for (const RecordGroup& g : record.groups)
            if (g.id == pe.id && g.root == pe.path && !pe.path.empty())
                found = &g;
        if (!found) {
            out.skipped(section, pe.path.empty() ? pe.id : pe.path, "not_in_preview");
            continue;
        }
        if (seen.insert(found).second)
            chosen.push_back(found);
    }
    return chosen;
}

int finishApply(RunReporter& out, OpLog& log, const ApplyTotals& t, std::int64_t freeBefore,
                const std::string& freeFolder) {
    // The log has a line per removed top; the run's summary, and so its History row, counts files.
    log.found(t.items, t.bytes);
    log.finish(t.stopped);
    Fields summary = Fields::object();
    summary["bytes"] = t.bytes;
    summary["items"] = t.items;
    // Failed entries were reported as skipped too, so they come off here: 5 skips with 2 failures
    // among them give 3 skipped and 2 failed.
    summary["skipped"] = out.skippedCount + t.skippedElsewhere - t.failed;
    summary["failed"] = t.failed;
    summary["partial"] = t.stopped;
    summary["cancelled"] = t.stopped;
    summary["freeBefore"] = freeBefore;
    summary["freeAfter"] = freeBytesAt(freeFolder);
    if (!log.warning().empty()) {
        Fields w = Fields::object();
        w["message"] = log.warning();
        out.emit("warning", w);
    }
    out.emit("summary", summary);
    // Failed entries do not change the status; they show only in the summary, and just a stopped
    // run ends differently.
    return t.stopped ? exit_status::interrupted : exit_status::ok;
}

int finishApply(RunReporter& out, OpLog& log, Removal& r, std::int64_t freeBefore,
                const std::string& freeFolder) {
    // Must come before the totals are read, as it can still add items and bytes from the run cut
    // short.
    r.settleLeftovers();
    return finishApply(out, log, ApplyTotals{r.bytes, r.items, r.failed, 0, r.stopped}, freeBefore,
                       freeFolder);
}

}  // namespace tovra::engine
