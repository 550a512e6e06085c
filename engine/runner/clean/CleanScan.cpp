/*
 * Measures what an apply of `clean` could remove and writes it down without removing any of it.
 * dryRun prepares the events, the protect list and the record writer, then passes one section at a
 * time to a single DryRun, which turns catalogue locations into groups and lets a Walker measure
 * the tops of each. What is found goes to the record writer as entries; the group totals that
 * result feed the item events, the plan and the summary. The groups, the hard-link knowledge and
 * the prefetch helpers live for the whole scan, while a Walker serves one location or one child
 * folder. The writer has to be open before the first top is found and committed before the groups
 * are moved away.
 */
#include "engine/runner/clean/CleanParts.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <stdexcept>

#include "base/AtomicFile.h"
#include "base/Fd.h"
#include "engine/common/EventWriter.h"
#include "engine/common/ExitStatus.h"
#include "engine/common/IsoTime.h"
#include "engine/runner/ApplyLock.h"
#include "engine/runner/AsideRemoval.h"
#include "engine/runner/OpLog.h"
#include "engine/runner/PathSet.h"
#include "engine/runner/PlanFile.h"
#include "engine/runner/apply/ApplyCore.h"
#include "engine/runner/apply/FolderPrefetch.h"
#include "engine/runner/apply/LastClean.h"
#include "engine/runner/apply/TreeWalk.h"
#include "engine/runner/clean/CleanCatalogue.h"
#include "engine/runner/clean/CleanRecord.h"
#include "engine/runner/clean/CleanText.h"
#include "platform/Paths.h"

namespace tovra::engine::clean {
namespace fs = std::filesystem;
namespace {

// ---- the dry run's walk ----

// Measures one top entry and everything under it on the mount of the location's base folder;
// folders are recorded after their contents so an apply can remove them in order.
class Walker {
  public:
    // Keeps references to the group, reporter, protect list, links and record, so these must
    // outlive the Walker. `baseFd` sets the mount that the walk may not leave. If that cannot be
    // established, `ready_` stays false and top() records nothing, rather than measuring without a
    // mount limit.
    Walker(Group& g, Reporter& out, const std::vector<std::string>& protect,
           const std::function<bool()>& interrupted, LinkedNames& links, RecordWriter& record,
           int baseFd, FolderPrefetch& prefetch)
        : g_(g),
          out_(out),
          protect_(protect),
          links_(links),
          record_(record),
          walk_(interrupted),
          prefetch_(prefetch) {
        ready_ = walk_.base(baseFd);
        walk_.prefetchWith(&prefetch);
    }
    // Tops the walk will come to in this order, for the helpers to list ahead.
    void ahead(const std::vector<std::string>& paths) { prefetch_.hint(paths); }

    // `parentFd` holds `name`. False when nothing of it was recorded.
    bool top(int parentFd, const std::string& base, const std::string& path,
             const std::string& name) {
        // A protected top is dropped from the prefetch queue as well, since its path was probably
        // hinted through ahead() and no walk will come to collect the listing.
        if (!ready_ || isProtected(path)) {
            prefetch_.drop(path);
            return false;
        }
        // The count before the walk is what tells whether this top brought anything in: a folder
        // can be walked with success and still yield no entry. Such a top is taken off the group
        // again, so its index goes to the next top. With 3 tops in the group, an empty fourth gets
        // index 3, is popped, and the next one gets index 3 too.
        const std::int64_t before = g_.recorded;
        std::size_t index = 0;
        TreeWalk::Visitor v;
        // The top is pushed and given to the record before its entries, because each entry refers
        // to it by its index in `g_.tops`. For that reason the tops of a group must not be
        // reordered while it is being filled.
        v.begin = [&](const struct stat& st) {
            g_.tops.push_back({base, path, static_cast<std::int64_t>(st.st_mtim.tv_sec)});
            record_.top(g_, g_.tops.back());
            index = g_.tops.size() - 1;
            return true;
        };
        v.entry = [&](const std::string& p, const struct stat& st) { add(p, st, index); };
        // Protection is asked again for paths inside the top, so a protected file deep in a cache
        // folder stays out even though the folder itself is taken.
        v.leaveOut = [this](const std::string& p) { return isProtected(p); };
        v.mountPoint = [this](const std::string& p) {
            out_.skipped(g_.section, p, "protected", "mount point");
        };
        v.unreadable = [this](const std::string& p) {
            out_.skipped(g_.section, p, "no_permission");
        };
        if (walk_.walk(parentFd, path, name, v) && g_.recorded == before)
            g_.tops.pop_back();
        return g_.recorded != before;
    }
    // One more file of the last top, found apart from its tree (a Trash item's .trashinfo).
    void alsoInTop(const std::string& path, const struct stat& st) {
        // Uses the last top of the group, so it may only follow a top() call that returned true.
        // With no tops, `size() - 1` would wrap round to a huge index.
        if (!isProtected(path))
            add(path, st, g_.tops.size() - 1);
    }
    bool stopped() const { return walk_.stopped(); }
    MountFence& fence() { return walk_.fence(); }

  private:
    bool isProtected(const std::string& path) {
        // The set holds the covering protect entries, not the paths asked about, so one entry
        // gives one event per Walker however many paths fall under it. If an entry covers both
        // `a/x` and `a/y`, the first one met is reported and the second is left out silently.
        if (const std::string* p = coveringEntry(protect_, path)) {
            if (reported_.insert(*p).second)
                out_.skipped(g_.section, path, "whitelist");
            return true;
        }
        return false;
    }
    void add(const std::string& path, const struct stat& st, std::size_t top) {
        Entry e = recordEntryOf(path, st, top);
        // A file with several hard links frees its space only when its last name goes. When this
        // name is judged to free nothing, the entry is still recorded, so that an apply knows of
        // it, but with 0 bytes, which keeps the totals from promising space twice.
        if (e.type == 'f' && !links_.frees(path, st))
            e.bytes = 0;
        const bool file = e.type != 'd';
        record_.entry(e);
        // Running sizes while a large group is measured.
        if (file && g_.files % 5000 == 0)
            out_.emit("item", groupItem(g_, true));
    }

    // placeholder
    Group& g_;
    Reporter& out_;
    const std::vector<std::string>& protect_;
    LinkedNames& links_;
    RecordWriter& record_;
    TreeWalk walk_;
    FolderPrefetch& prefetch_;
    std::set<std::string> reported_;
    bool ready_ = false;
};

// Looks in the user's own installation and in the system-wide one. The `error_code` overload keeps
// a failed lookup from throwing; it counts as not found in that place.
bool flatpakInstalled(const std::string& id) {
    const fs::path places[] = {platform::dataHome() / "flatpak/app" / id,
                               fs::path("/var/lib/flatpak/app") / id};
    std::error_code ec;
    for (const auto& p : places)
        if (fs::exists(p, ec))
            return true;
    return false;
}

// Opens `relative` under `baseFd` one component at a time, never through a link.
base::UniqueFd openBelow(int baseFd, const std::string& relative) {
    // The walk starts from a duplicate, so the caller's descriptor stays open and an empty
    // `relative` gives a second handle on the base itself. For "a/b" the loop opens "a", then "b"
    // inside it, and ends with `start` at 4, past the size of 3. Empty parts, as in "a//b", are
    // stepped over.
    base::UniqueFd cur(::dup(baseFd));
    std::size_t start = 0;
    while (cur.valid() && start < relative.size()) {
        std::size_t slash = relative.find('/', start);
        if (slash == std::string::npos)
            slash = relative.size();
        const std::string part = relative.substr(start, slash - start);
        start = slash + 1;
        if (part.empty())
            continue;
        const int fd =
            ::openat(cur.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Why it failed is the caller's to tell.
        const int error = errno;
        // reset() closes the folder opened before, and that close may change errno. The saved
        // value is put back because DryRun::unreadable reads it to tell a refused folder from a
        // missing one.
        cur.reset(fd);
        errno = error;
    }
    return cur;
}

std::vector<std::string> childFolders(int fd) {
    std::vector<std::string> names = sortedNames(fd);
    // The look does not follow links, so a link to a folder is not a child folder here. A name
    // that has vanished since the listing is dropped too.
    std::erase_if(names, [fd](const std::string& n) {
        struct stat st {};
        return ::fstatat(fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode);
    });
    return names;
}

// Tells whether a name is to be left alone. A non-empty `match` is a pattern for what may be
// taken, so the test is reversed: fnmatch gives 0 on a match, and anything else means kept. With
// "*.log", "a.log" is taken and "a.txt" is kept. An empty pattern keeps nothing by itself; `match`
// must not be null.
bool keptName(const CleanLocation& loc, const std::string& name) {
    if (std::find(loc.keepNames.begin(), loc.keepNames.end(), name) != loc.keepNames.end())
        return true;
    return *loc.match && ::fnmatch(loc.match, name.c_str(), 0) != 0;
}

// Makes a folder name usable as part of a group id: "org.foo.Bar" becomes "org_foo_bar". Different
// names can end up the same, such as "a.b" and "a_b"; DryRun::group then joins them and clears the
// path. The cast to unsigned char is needed because isalnum and tolower are undefined for negative
// values.
std::string groupWord(std::string_view name) {
    std::string out;
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        out += std::isalnum(u) ? static_cast<char>(std::tolower(u)) : '_';
    }
    return out;
}

// Adds the entries inside `folderFd` (a folder at `path`) as tops of `g`.
void takeContents(Walker& w, const CleanLocation& loc, int folderFd, const std::string& base,
                  const std::string& path) {
    std::vector<std::string> names = sortedNames(folderFd);
    std::erase_if(names, [&](const std::string& n) { return keptName(loc, n); });
    std::vector<std::string> tops;
    for (const std::string& n : names)
        tops.push_back(path + "/" + n);
    // The hint goes out before the first walk and in the same order as the loop below, so the
    // helpers can list folders before the walk gets to them. Kept names are already gone, so no
    // listing is spent on them.
    w.ahead(tops);
    for (const std::string& n : names)
        if (!w.stopped())
            w.top(folderFd, base, path + "/" + n, n);
}

// A freedesktop Trash folder at `path`: each item of files/ is one top that holds the item and
// its info/<name>.trashinfo; an info file whose item is gone is a top of its own.
void takeTrashItems(Walker& w, int trashFd, const std::string& base, const std::string& path) {
    base::UniqueFd files = openBelow(trashFd, "files");
    base::UniqueFd info = openBelow(trashFd, "info");
    std::set<std::string> withItem;
    if (files.valid()) {
        const std::vector<std::string> names = sortedNames(files.get());
        std::vector<std::string> tops;
        for (const std::string& n : names)
            tops.push_back(path + "/files/" + n);
        w.ahead(tops);
        for (const std::string& n : names) {
            if (w.stopped() || !w.top(files.get(), base, path + "/files/" + n, n))
                continue;
            // The info file is looked at without following a link and must be a regular file. It
            // joins the item's top, which is the last one pushed at this point, so the item and
            // its info stay together in the record.
            struct stat st {};
            const std::string infoName = n + ".trashinfo";
            if (info.valid() &&
                ::fstatat(info.get(), infoName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(st.st_mode)) {
                w.alsoInTop(path + "/info/" + infoName, st);
                withItem.insert(infoName);
            }
        }
    }
    if (info.valid())
        for (const std::string& n : sortedNames(info.get()))
            if (!withItem.count(n) && !w.stopped())
                w.top(info.get(), base, path + "/info/" + n, n);
}

// One object serves the whole scan, so that locations can add to the same group, hard links are
// judged across groups and a folder without permission is reported once. An empty `volume` stands
// for a scan of the home.
class DryRun {
  public:
    DryRun(const CleanContext& ctx, Reporter& out, std::string volume, RecordWriter& record)
        : ctx_(ctx), out_(out), volume_(std::move(volume)), record_(record) {}

    // Groups of one catalogue location; several locations may share a group id.
    void scanLocation(const CleanLocation& loc, const std::vector<std::string>& list,
                      const std::vector<std::string>& protect) {
        // The base folder is the one place opened by its full path; what lies below it is reached
        // from its descriptor through openBelow. A base that fails insideHome ends the location
        // without an event.
        const std::string base = baseFolder(loc.base, volume_);
        if (!insideHome(loc.base, base))
            return;
        base::UniqueFd baseFd(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!baseFd.valid())
            return unreadable(loc.section, base);
        std::string rel = loc.relative;
        // The first `$UID`, four characters, becomes the number of the user running the scan:
        // ".Trash/$UID" turns into ".Trash/1000" for user 1000. This has to come before `root` is
        // built, since the paths in the record start from it.
        if (auto at = rel.find("$UID"); at != std::string::npos)
            rel.replace(at, 4, std::to_string(::getuid()));
        const std::string root = rel.empty() ? base : base + "/" + rel;
        // The location itself is the top here, and Walker::top wants the folder that holds it.
        // "a/b/c" opens "a/b" and takes "c"; a plain "c" has no slash, so the base itself is the
        // parent. If "c" does not exist, the group stays empty, and dryRun leaves out groups with
        // nothing recorded.
        if (loc.take == CleanTake::self) {
            const auto slash = rel.rfind('/');
            base::UniqueFd parent =
                openBelow(baseFd.get(), slash == std::string::npos ? "" : rel.substr(0, slash));
            if (!parent.valid())
                return unreadable(loc.section, fs::path(root).parent_path().string());
            Group& g = group(loc, loc.group, loc.label, root);
            Walker w(g, out_, protect, ctx_.interrupted, links_, record_, baseFd.get(), prefetch_);
            w.top(parent.get(), base, root,
                  slash == std::string::npos ? rel : rel.substr(slash + 1));
            return;
        }
        base::UniqueFd rootFd = openBelow(baseFd.get(), rel);
        if (!rootFd.valid())
            return unreadable(loc.section, root);
        struct stat rst {};
        // The location's own folder is checked against the mount of the base before its contents
        // are looked at. A cache folder that is itself a mount point is reported and left whole;
        // when the mount cannot be told, the location is given up without an event.
        MountFence fence;
        if (!fence.reset(baseFd.get()))
            return;
        switch (fence.stat(rootFd.get(), "", rst)) {
            case MountFence::Where::inside:
                break;
            case MountFence::Where::outside:
                out_.skipped(loc.section, root, "protected", "mount point");
                return;
            case MountFence::Where::unknown:
                return;
        }
        if (loc.take == CleanTake::foreignMetadata) {
            // This looks for a literal word in the protect list, not a path, which is why
            // scanLocation needs the raw `list` besides `protect`. The word switches off the whole
            // location.
            if (std::find(list.begin(), list.end(), "FINDER_METADATA") != list.end()) {
                out_.skipped(loc.section, root, "whitelist");
                return;
            }
            Group& g = group(loc, loc.group, loc.label, "");
            Walker w(g, out_, protect, ctx_.interrupted, links_, record_, baseFd.get(), prefetch_);
            findForeign(w, loc.section, rootFd.get(), base, root, 0);
            return;
        }
        // Takes the contents of `root/<child>/<named>` for each child and puts them all into one
        // group. childNamedFolder further down reads the same layout but makes a group per child.
        // The group gets no root, as no single folder stands for it.
        if (loc.take == CleanTake::inChildNamedFolders) {
            Group& g = group(loc, loc.group, loc.label, "");
            Walker w(g, out_, protect, ctx_.interrupted, links_, record_, baseFd.get(), prefetch_);
            for (const std::string& child : childFolders(rootFd.get())) {
                base::UniqueFd childFd = openBelow(rootFd.get(), child);
                if (!childFd.valid()) {
                    unreadable(loc.section, root + "/" + child);
                    continue;
                }
                for (const std::string& named : loc.namedFolders) {
                    base::UniqueFd namedFd = openBelow(childFd.get(), named);
                    if (!namedFd.valid())
                        unreadable(loc.section, root + "/" + child + "/" + named);
                    else if (!w.stopped())
                        takeContents(w, loc, namedFd.get(), base, root + "/" + child + "/" + named);
                }
            }
            return;
        }
        if (loc.take == CleanTake::trashItems) {
            // A shared Trash folder counts only as a real, sticky folder: any other is not one
            // a mover would have used, and is no Trash.
            struct stat shared {};
            // The slash in ".Trash/" matters: a per-user folder such as ".Trash-1000" does not
            // start with it and goes on without the sticky check.
            if (rel.starts_with(".Trash/") &&
                (::fstatat(baseFd.get(), ".Trash", &shared, AT_SYMLINK_NOFOLLOW) != 0 ||
                 !S_ISDIR(shared.st_mode) || (shared.st_mode & S_ISVTX) == 0))
                return;
            Group& g = group(loc, loc.group, loc.label, "");
            Walker w(g, out_, protect, ctx_.interrupted, links_, record_, baseFd.get(), prefetch_);
            takeTrashItems(w, rootFd.get(), base, root);
            return;
        }
        if (loc.take == CleanTake::contents) {
            Group& g = group(loc, loc.group, loc.label, root);
            Walker w(g, out_, protect, ctx_.interrupted, links_, record_, baseFd.get(), prefetch_);
            takeContents(w, loc, rootFd.get(), base, root);
            return;
        }
        // From here on each child folder becomes a group of its own; what is left is childSelf,
        // childContents and childNamedFolder.
        const std::vector<std::string> children = childFolders(rootFd.get());
        // Listed ahead: the helpers reach the next children's folders while one is walked.
        std::vector<std::string> ahead;
        for (const std::string& child : children)
            ahead.push_back(root + "/" + child);
        prefetch_.hint(ahead);
        for (const std::string& child : children) {
            const std::string childPath = root + "/" + child;
            if (ctx_.interrupted())
                return;
            // For childContents the keep rule is asked twice: here for the child's name, and in
            // takeContents for the names inside it. The flatpak test leaves a child whose state
            // differs from the wanted one: with the filter `installed`, an app that is not
            // installed gives false != true and is left.
            const bool left =
                (loc.take == CleanTake::childContents && keptName(loc, child)) ||
                (loc.flatpaks != FlatpakFilter::none &&
                 flatpakInstalled(child) != (loc.flatpaks == FlatpakFilter::installed));
            if (left || loc.take != CleanTake::childSelf)
                prefetch_.drop(childPath);  // a top itself only when taken whole
            if (left)
                continue;
            // The child's name is part of the id, so "app_" and "org.foo.Bar" give
            // "app_org_foo_bar", while the label keeps the name as it is on disk. With
            // childNamedFolder the root is empty, because the group holds parts of the child and
            // not the child as a whole.
            Group& g = group(loc, loc.group + groupWord(child), child,
                             loc.take == CleanTake::childNamedFolder ? "" : childPath);
            Walker w(g, out_, protect, ctx_.interrupted, links_, record_, baseFd.get(), prefetch_);
            if (loc.take == CleanTake::childSelf) {
                w.top(rootFd.get(), base, childPath, child);
                continue;
            }
            base::UniqueFd childFd = openBelow(rootFd.get(), child);
            if (!childFd.valid()) {
                unreadable(loc.section, childPath);
                continue;
            }
            if (loc.take == CleanTake::childContents) {
                takeContents(w, loc, childFd.get(), base, childPath);
                continue;
            }
            for (const std::string& named : loc.namedFolders) {
                base::UniqueFd namedFd = openBelow(childFd.get(), named);
                if (namedFd.valid())
                    takeContents(w, loc, namedFd.get(), base, childPath + "/" + named);
                else
                    unreadable(loc.section, childPath + "/" + named);
            }
        }
    }

    // Handles files that need admin rights, with one group per system location. These do not go
    // through a Walker: each file that fits becomes a top of its own with a single entry.
    void scanSystem() {
        for (const SystemLocation& s : systemCatalogue()) {
            Group& g = groups_.emplace_back();
            g.section = "system", g.id = s.group, g.label = s.label;
            const auto now = std::chrono::system_clock::now();
            const std::string folder = ctx_.systemRoot + s.folder;
            const bool recursive = systemFilesNested(s);
            auto consider = [&](const std::string& path, const struct stat& st) {
                // The fit is judged on the path relative to the location's folder: for "/var/log",
                // "/var/log/a/b.gz" is tested as "a/b.gz". The +1 skips the slash, so `path` must
                // lie below `folder`.
                if (!systemFileFits(s, path.substr(folder.size() + 1), st, now))
                    return;
                g.tops.push_back({folder, path, st.st_mtim.tv_sec});
                record_.top(g, g.tops.back());
                record_.entry(recordEntryOf(path, st, g.tops.size() - 1));
            };
            // Root removes these: nothing mounted inside the folder is taken.
            base::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            TreeWalk walk(ctx_.interrupted);
            if (!fd.valid() || !walk.base(fd.get()))
                continue;
            TreeWalk::Visitor v;
            v.entry = consider;
            v.mountPoint = [&](const std::string& p) {
                out_.skipped(g.section, p, "protected", "mount point");
            };
            for (const std::string& n : sortedNames(fd.get())) {
                const std::string path = folder + "/" + n;
                if (recursive) {
                    walk.walk(fd.get(), path, n, v);
                    continue;
                }
                // Without recursion only the direct children are looked at, so the mount check
                // that walk() would make has to be done here by hand.
                struct stat st {};
                const auto where = walk.fence().stat(fd.get(), n.c_str(), st);
                if (where == MountFence::Where::outside)
                    v.mountPoint(path);
                else if (where == MountFence::Where::inside)
                    consider(path, st);
            }
        }
    }

    // `root` is the path the group stands for; a group that several locations fill has none.
    Group& group(const CleanLocation& loc, const std::string& id, const std::string& label,
                 const std::string& root) {
        // A group is known by section and id together. The first location to ask for it sets its
        // label, default selection and risk; later ones only add to it. Once two roots differ the
        // path is cleared and stays so: "/a" then "/b" gives "", and a further "/a" differs from
        // "" and clears it again.
        for (Group& g : groups_)
            if (g.id == id && g.section == loc.section) {
                if (g.root != root)
                    g.root.clear();
                return g;
            }
        Group& g = groups_.emplace_back();
        g.section = loc.section, g.id = id, g.label = label, g.root = root;
        g.selectedByDefault = loc.selectedByDefault;
        g.risk = loc.risk;
        return g;
    }

    // A deque: the record writer keeps pointers to the groups until it is done.
    std::deque<Group>& groups() { return groups_; }

  private:
    // A folder the scan was to look into and may not read: what it holds is not counted, and
    // the user is told so, once per folder. A folder that is missing is no news.
    void unreadable(const std::string& section, const std::string& path) {
        // Reads errno from the caller's failed open, so it must be called straight after that
        // open, before anything else can change the value.
        if ((errno == EACCES || errno == EPERM) && unreadable_.insert(path).second)
            out_.skipped(section, path, "no_permission");
    }

    // Every file below with a foreign metadata name; the volume's Trash folders are left to
    // their own group.
    void findForeign(Walker& w, const std::string& section, int dirFd, const std::string& base,
                     const std::string& path, int depth) {
        // The root is depth 0, so folders down to depth 64 are read and deeper ones are left. Each
        // level keeps its descriptor open while the next is searched, so the limit also bounds the
        // number of open folders.
        if (depth > 64 || w.stopped() || ctx_.interrupted())
            return;
        for (const std::string& n : sortedNames(dirFd)) {
            struct stat st {};
            // Anything on another mount, or whose mount cannot be told, is passed over without an
            // event.
            if (w.fence().stat(dirFd, n.c_str(), st) != MountFence::Where::inside)
                continue;
            if (S_ISREG(st.st_mode) && isForeignMetadata(n)) {
                // Each matching file is a top of its own, so its neighbours in the folder are
                // untouched. The Trash exception holds only at depth 0; a folder named ".Trash"
                // further down is searched like any other.
                w.top(dirFd, base, path + "/" + n, n);
            } else if (S_ISDIR(st.st_mode) && !(depth == 0 && n.starts_with(".Trash"))) {
                base::UniqueFd sub = openBelow(dirFd, n);
                if (sub.valid())
                    findForeign(w, section, sub.get(), base, path + "/" + n, depth + 1);
                else
                    unreadable(section, path + "/" + n);
            }
        }
    }

    const CleanContext& ctx_;
    Reporter& out_;
    std::string volume_;
    RecordWriter& record_;
    std::deque<Group> groups_;
    // Shared by the Walkers of all groups, so a file with names in two groups is judged with both
    // in view.
    LinkedNames links_;
    std::set<std::string> unreadable_;
    // Helpers that list the folders ahead of the walk: one per processor beside it.
    FolderPrefetch prefetch_{FolderPrefetch::helpersHere()};
};

// Lets a full disk end the run with its own exit status instead of the general failure.
bool diskFull(const base::FileError& e) {
    return e.code == std::errc::no_space_on_device;
}

std::string utsMachine() {
    utsname u{};
    return ::uname(&u) == 0 ? u.machine : "";
}

}  // namespace

// Returns an exit status. Failing to save the record or a plan returns before the summary event,
// so a summary means that both were written. A scan stopped part way still saves what it found and
// says so in the summary.
int dryRun(const Args& a, const CleanContext& given, CleanText* text) {
    // A stop once seen stays seen: the summary and the log must not call a stopped scan whole.
    CleanContext ctx = given;
    // The flag lives inside the lambda, hence `mutable`. Once `asked` has said yes it is not
    // called again. The context is copied so that the caller's own `interrupted` stays as it was.
    ctx.interrupted = [stopped = false, asked = given.interrupted]() mutable {
        return stopped = stopped || asked();
    };
    Reporter out = reporterFor(ctx, text);
    std::string volume;
    bool trashOnly = false;
    if (!a.external.empty()) {
        auto v = removableVolume(a.external, ctx);
        // The removable check comes first; only a path that fails it is tried as another mounted
        // volume, and then every section but "trash" is passed over. A path that fails both ends
        // with a usage error before the start event is sent.
        if (!v && (v = trashVolume(a.external)))
            trashOnly = true;
        if (!v) {
            (void)base::writeAll(STDERR_FILENO,
                                 "tovra: not a removable volume: " + a.external + "\n");
            return exit_status::usage;
        }
        volume = *v;
    }
    const std::string home = platform::homeDir().string();
    Fields start = Fields::object();
    start["command"] = "clean";
    start["dryRun"] = true;
    start["platform"] = "linux";
    start["engineVersion"] = ctx.engineVersion;
    start["arch"] = utsMachine();
    start["freeBytes"] = freeBytesAt(volume.empty() ? home : volume);
    out.emit("start", start);

    const auto list = protectList();
    const auto protect = protectedPaths(list);
    // Rights are asked for only when the caller wants that; otherwise just those already held
    // count. Without them the sections that need admin are left out, and the rest of the scan goes
    // on. `ctx.admin` may be null.
    const bool admin = ctx.admin && (ctx.requestAdmin ? ctx.admin->obtain() : ctx.admin->cached());
    Fields env = Fields::object();
    // "no_sudo": no rights can be had here at all, however the user answers.
    env["admin"] = admin ? "cached" : sudoMissing().empty() ? "none" : "no_sudo";
    env["whitelistCount"] = static_cast<std::int64_t>(list.size());
    out.emit("env", env);

    OpLog log("clean-dry-run", ctx.run);
    RecordWriter writer;
    if (auto opened = writer.open(ctx.run, "clean"); !opened) {
        (void)base::writeAll(STDERR_FILENO,
                             "tovra: cannot record the scan: " + opened.error().message() + "\n");
        return diskFull(opened.error()) ? exit_status::diskFull : exit_status::failure;
    }
    DryRun scan(ctx, out, volume, writer);
    const auto& catalogue = volume.empty() ? cleanCatalogue() : externalCatalogue();
    for (const CleanSectionInfo& s : volume.empty() ? cleanSections() : externalSections()) {
        if (ctx.interrupted())
            break;
        if ((s.needsAdmin && !admin) || a.skipSections.count(s.id) ||
            (trashOnly && std::string_view(s.id) != "trash"))
            continue;
        emitSection(out, s);
        // Marks where this section's groups begin. It works because the section is part of a
        // group's key: a location cannot add to a group of an earlier section, so new ones land at
        // `first` or after it.
        const std::size_t first = scan.groups().size();
        if (s.needsAdmin) {
            scan.scanSystem();
        } else {
            for (const CleanLocation& loc : catalogue)
                if (loc.section == std::string_view(s.id) && !ctx.interrupted())
                    scan.scanLocation(loc, list, protect);
        }
        // The final items wait until every location of the section is done, since several may fill
        // one group and its size would still grow.
        for (std::size_t i = first; i < scan.groups().size(); ++i) {
            const Group& g = scan.groups()[i];
            if (g.recorded == 0)
                continue;
            out.emit("item", groupItem(g, true));
            out.emit("item", groupItem(g, false));
        }
    }
    // The commit comes before the groups are moved out, because the writer holds pointers to them
    // until then. Empty groups are left out here as they were from the item events, so the record,
    // the plan and the summary count the same ones.
    auto saved = writer.commit();
    Record record;
    for (Group& g : scan.groups())
        if (g.recorded != 0)
            record.groups.push_back(std::move(g));
    if (!saved) {
        (void)base::writeAll(STDERR_FILENO,
                             "tovra: cannot record the scan: " + saved.error().message() + "\n");
        return diskFull(saved.error()) ? exit_status::diskFull : exit_status::failure;
    }
    if (!a.planOut.empty()) {
        Plan plan;
        plan.command = "clean";
        plan.run = ctx.run;
        plan.createdAt = planTime(std::chrono::system_clock::now());
        plan.engineVersion = ctx.engineVersion;
        // The app's plan names every group, since its screens start from all of them and leave
        // out what the user unticks; a person gets the default selection as the plan to apply
        // as it stands, and every group in a second plan to apply once the rest is looked at.
        Plan whole = plan;
        for (const Group& g : record.groups) {
            whole.selected.push_back({g.section, g.id, g.root});
            if (ctx.events || g.selectedByDefault)
                plan.selected.push_back({g.section, g.id, g.root});
        }
        // The second plan exists only when it would name more than the first. With 3 groups, 2 of
        // them selected by default, a person gets a plan of 2 and a whole plan of 3; if all 3 are
        // selected by default, one plan is enough and an old second file is removed. With events
        // on, both lists are equal and the second file is not touched.
        if (whole.selected.size() > plan.selected.size()) {
            auto written =
                base::writeFileAtomically(wholePlanFile(a.planOut), encodePlan(whole), 0600);
            if (!written) {
                (void)base::writeAll(STDERR_FILENO, "tovra: cannot write the plan: " +
                                                        written.error().message() + "\n");
                return diskFull(written.error()) ? exit_status::diskFull : exit_status::failure;
            }
        } else if (!ctx.events) {
            // An earlier run's second plan would name groups this run did not offer.
            ::unlink(wholePlanFile(a.planOut).c_str());
        }
        auto written = base::writeFileAtomically(a.planOut, encodePlan(plan), 0600);
        if (!written) {
            (void)base::writeAll(
                STDERR_FILENO, "tovra: cannot write the plan: " + written.error().message() + "\n");
            return diskFull(written.error()) ? exit_status::diskFull : exit_status::failure;
        }
    }
    std::int64_t total = 0;
    for (const Group& g : record.groups)
        total += g.bytes;
    // Read once, so that the summary, the log and the exit status agree even if a stop is asked
    // for while they are being written.
    const bool stopped = ctx.interrupted();
    Fields summary = Fields::object();
    summary["bytes"] = total;
    summary["items"] = static_cast<std::int64_t>(record.groups.size());
    summary["skipped"] = out.skippedCount;
    summary["failed"] = 0;
    summary["partial"] = stopped;
    summary["cancelled"] = stopped;
    if (!a.planOut.empty())
        summary["planFile"] = a.planOut;
    log.found(static_cast<std::int64_t>(record.groups.size()), total);
    log.finish(stopped);
    out.emit("summary", summary);
    return stopped ? exit_status::interrupted : exit_status::ok;
}

}  // namespace tovra::engine::clean
