/*
 * Finds what each cleaner option could delete or edit, and gathers it into apps with sizes and
 * counts, changing nothing itself. Each action of an option is resolved to paths; deletions pass
 * through filters and folder walks, edits through a probe that says whether there is anything to
 * change. The resulting targets are then freed of overlaps and summed. Options without work, and
 * apps without options, are left out. Helpers at the end list the found paths and locate the
 * definition folders.
 */
#include "engine/privacy/privacy/Scanner.h"

#include <dirent.h>
#include <re2/re2.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

#include "base/Utf8.h"
#include "engine/privacy/privacy/Preferences.h"
#include "engine/privacy/privacy/Sql.h"
#include "engine/privacy/privacy/TextEdit.h"

namespace tovra::privacy {
namespace {

// Matched against the bare option ID, without the cleaner's part, so a listed name applies to all
// cleaners.
const std::set<std::string>& preselectedOptions() {
    static const std::set<std::string> s = {"history",   "url_history",      "download_history",
                                            "downloads", "search_history",   "form_history",
                                            "forms",     "recent_documents", "mru"};
    return s;
}

// Options listed here get the risk "review". No ID is in both sets, so an option to review is not
// preselected; keep it so when adding one.
const std::set<std::string>& reviewOptions() {
    static const std::set<std::string> s = {
        "cookies",          "session",   "current_session", "sessionjson",   "site_data",
        "site_preferences", "chat_logs", "known_files",     "known_clients", "shellbags"};
    return s;
}

// A null pattern means that filter was not given and lets everything by.
struct filters {
    std::unique_ptr<RE2> regex, nregex, wholeregex, nwholeregex;
    std::string type;
    bool ok = true;

    // The plain pair sees only the last path component, the whole pair the full path. All are
    // partial matches, so "log" also hits "catalog" unless the pattern is anchored.
    bool pass(const std::string& path, bool dir) const {
        const std::string base = path.substr(path.rfind('/') + 1);
        if (regex && !RE2::PartialMatch(base, *regex))
            return false;
        if (nregex && RE2::PartialMatch(base, *nregex))
            return false;
        if (wholeregex && !RE2::PartialMatch(path, *wholeregex))
            return false;
        if (nwholeregex && RE2::PartialMatch(path, *nwholeregex))
            return false;
        if (type == "f" && dir)
            return false;
        if (type == "d" && !dir)
            return false;
        return true;
    }
};

filters compileFilters(const defs::Action& a) {
    filters f;
    f.type = a.Attr("type");
    RE2::Options o;
    o.set_log_errors(false);
    auto compile = [&](const char* name, std::unique_ptr<RE2>& into) {
        const std::string pattern = a.Attr(name);
        if (pattern.empty())
            return;
        into = std::make_unique<RE2>(pattern, o);
        // A broken pattern must not count as an absent one, since that would widen what is
        // deleted; findDelete returns nothing when ok is false.
        if (!into->ok())
            f.ok = false;
    };
    compile("regex", f.regex);
    compile("nregex", f.nregex);
    compile("wholeregex", f.wholeregex);
    compile("nwholeregex", f.nwholeregex);
    return f;
}

struct entry {
    std::string path;
    bool dir = false;
    std::int64_t bytes = 0;
};

// Lists a tree parent first, in name order, so results do not depend on the order of readdir. The
// folder is closed before descending, which keeps one descriptor open at a time however deep the
// tree is.
void walkInto(const std::string& folder, std::vector<entry>& out) {
    DIR* d = ::opendir(folder.c_str());
    if (!d)
        return;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..")
            names.push_back(n);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    for (const auto& n : names) {
        entry en;
        en.path = folder + "/" + n;
        struct stat st {};
        // With lstat a link to a folder is an entry of its own and is never descended into, so the
        // walk stays inside the root.
        if (::lstat(en.path.c_str(), &st) == 0) {
            en.dir = S_ISDIR(st.st_mode);
            en.bytes = en.dir ? 0 : static_cast<std::int64_t>(st.st_size);
        }
        out.push_back(en);
        if (en.dir)
            walkInto(en.path, out);
    }
}

// Folders strictly between the root and the path, innermost first.
std::vector<std::string> ancestorsBelow(const std::string& path, const std::string& root) {
    // For "/r/a/b/c" and root "/r" this gives "/r/a/b", then "/r/a". Only lengths are compared, so
    // the path must lie below the root.
    std::vector<std::string> out;
    std::string p = path;
    for (;;) {
        const auto slash = p.rfind('/');
        if (slash == std::string::npos)
            break;
        p = p.substr(0, slash);
        if (p.size() <= root.size())
            break;
        out.push_back(p);
    }
    return out;
}

// Reports a folder as one item when everything under it passes, and other passing files singly.
// Say a/x (10 bytes), a/y (20) and b/w (5) pass with their folders, and b/z does not: "walk.all"
// yields b/w with 5 bytes, then folder a with 30 bytes and 2 files. In "walk.files" no folder
// passes, so each file stands alone.
void collectWalk(const std::string& root, const std::string& mode, std::vector<foundPath>& found,
                 const filters& f) {
    std::vector<entry> entries;
    walkInto(root, entries);
    std::vector<bool> ok(entries.size());
    std::set<std::string> blocked;
    std::int64_t total = 0, files = 0;
    bool all = true;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const entry& e = entries[i];
        ok[i] = f.pass(e.path, e.dir) && !(mode == "walk.files" && e.dir);
        if (!ok[i])
            all = false;
        // One rejected entry blocks all folders above it, because deleting any of them whole would
        // take that entry along.
        if (!ok[i] || (mode == "walk.files" && e.dir))
            for (const auto& a : ancestorsBelow(e.path, root))
                blocked.insert(a);
        total += e.bytes;
        if (!e.dir)
            ++files;
    }
    // Only "walk.top" may report the root itself, and only if nothing was rejected; an empty root
    // qualifies with zero bytes. Otherwise it goes on like "walk.all".
    if (mode == "walk.top" && all) {
        found.push_back({root, total, files});
        return;
    }
    // Maps each folder that can go whole to its bytes and its number of files.
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> units;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (ok[i] && entries[i].dir && !blocked.count(entries[i].path))
            units[entries[i].path] = {0, 0};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const entry& e = entries[i];
        if (!ok[i] || e.dir)
            continue;
        std::string outer;
        // Each file is charged to one folder only, so nested units do not count it twice.
        for (const auto& a : ancestorsBelow(e.path, root))
            if (units.count(a))
                outer = a;  // the last one found is the outermost
        if (outer.empty()) {
            found.push_back({e.path, e.bytes, 1});
        } else {
            units[outer].first += e.bytes;
            units[outer].second += 1;
        }
    }
    // A unit inside another is dropped, as its files were added to the outermost one. Empty
    // folders that pass remain, with zero sums.
    for (const auto& [path, sums] : units) {
        bool inner = false;
        for (const auto& a : ancestorsBelow(path, root))
            if (units.count(a))
                inner = true;
        if (!inner)
            found.push_back({path, sums.first, sums.second});
    }
}

// False for a link to a folder, so such a link is neither walked as a root nor treated as
// containing other targets.
bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// True for a dangling link too, since the link itself is what would be removed.
bool lexists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// A folder that cannot be opened counts as not empty, because its content is unknown.
bool emptyListableFolder(const std::string& path) {
    DIR* d = ::opendir(path.c_str());
    if (!d)
        return false;
    bool empty = true;
    while (const dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") {
            empty = false;
            break;
        }
    }
    ::closedir(d);
    return empty;
}

}  // namespace

// Vacuuming alone does not make an option worth showing; it needs at least one deletion or edit.
bool Option::HasWork() const {
    return std::any_of(Targets.begin(), Targets.end(),
                       [](const Target& t) { return t.Kind != "vacuum"; });
}

// Named options win outright: when there are any, the app list, All and preselection are ignored.
// Without them the app list narrows first, then All takes every option and otherwise only
// preselected ones match.
bool Selection::Picks(const std::string& appID, const Option& option) const {
    if (!OptionIDs.empty())
        return std::find(OptionIDs.begin(), OptionIDs.end(), option.ID) != OptionIDs.end();
    if (!Apps.empty() && std::find(Apps.begin(), Apps.end(), appID) == Apps.end())
        return false;
    return All || option.Preselected;
}

std::string lowerID(const std::string& id) {
    const auto b = id.find_first_not_of(" \t\r\n\v\f");
    if (b == std::string::npos)
        return "";
    const auto e = id.find_last_not_of(" \t\r\n\v\f");
    return base::asciiLower(id.substr(b, e - b + 1));
}

// The slash after the prefix is what keeps "/ab" out of "/a". Trailing slashes are dropped first,
// so "/" becomes empty and contains every absolute path.
bool within(const std::string& path, const std::string& folder) {
    if (path == folder)
        return true;
    std::string f = folder;
    while (!f.empty() && f.back() == '/')
        f.pop_back();
    return path.size() > f.size() && path.compare(0, f.size(), f) == 0 && path[f.size()] == '/';
}

// Empty entries must be skipped, because within() would find every absolute path inside an empty
// folder.
bool Scanner::isProtected(const std::string& path) const {
    return std::any_of(protected_.begin(), protected_.end(), [&](const std::string& folder) {
        return !folder.empty() && within(path, folder);
    });
}

// Returns the path of the desktop entry, not of an image. Order within a list matters, and an
// unknown cleaner or an app without an installed entry gives an empty string.
std::string appIcon(const std::string& cleanerID) {
    // The app's desktop entry names its icon; the first one installed is the app's.
    static const std::map<std::string, std::vector<std::string>> table = {
        {"firefox",
         {"/usr/share/applications/firefox-esr.desktop",
          "/usr/share/applications/firefox.desktop"}},
        {"thunderbird", {"/usr/share/applications/thunderbird.desktop"}},
        {"chromium", {"/usr/share/applications/chromium.desktop"}},
        {"google_chrome", {"/usr/share/applications/google-chrome.desktop"}},
        {"brave", {"/usr/share/applications/brave-browser.desktop"}},
        {"microsoft_edge", {"/usr/share/applications/microsoft-edge.desktop"}},
        {"vivaldi", {"/usr/share/applications/vivaldi-stable.desktop"}},
        {"gimp", {"/usr/share/applications/gimp.desktop"}},
        {"libreoffice", {"/usr/share/applications/libreoffice-startcenter.desktop"}},
        {"vlc", {"/usr/share/applications/vlc.desktop"}},
    };
    auto it = table.find(cleanerID);
    if (it == table.end())
        return "";
    for (const auto& candidate : it->second) {
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0)
            return candidate;
    }
    return "";
}

// Serves the edit and vacuum actions. Only "glob" expands patterns; any other search takes the
// path literally and keeps it if it exists. The regex and type filters are not applied here.
std::vector<std::string> Scanner::targetPaths(const defs::Cleaner& cleaner,
                                              const defs::Action& action) {
    std::vector<std::string> out;
    for (const auto& p : cleaner.Paths(env_, action.Path)) {
        if (action.Search == "glob") {
            for (auto& g : env_.Glob(p))
                out.push_back(std::move(g));
        } else if (lexists(p)) {
            out.push_back(p);
        }
    }
    return out;
}

// Turns one delete action into paths with sizes. "file" and "glob" judge each path by itself,
// while the walk modes expand the path to roots and search below them. An unknown search finds
// nothing.
std::vector<foundPath> Scanner::findDelete(const defs::Action& action,
                                           const defs::Cleaner& cleaner) {
    std::vector<foundPath> found;
    const filters f = compileFilters(action);
    if (!f.ok)
        return found;
    const std::string& search = action.Search;
    for (const auto& p : cleaner.Paths(env_, action.Path)) {
        if (search == "file" || search == "glob") {
            std::vector<std::string> candidates;
            if (search == "file") {
                if (lexists(p))
                    candidates.push_back(p);
            } else {
                candidates = env_.Glob(p);
            }
            for (const auto& c : candidates) {
                struct stat st {};
                if (::lstat(c.c_str(), &st) != 0)
                    continue;
                const bool dir = S_ISDIR(st.st_mode);
                if (!f.pass(c, dir))
                    continue;
                if (dir) {
                    // A folder named directly is offered only when it is empty, so a broad glob
                    // cannot take a full folder with it; content is reached through the walk
                    // modes.
                    if (emptyListableFolder(c))
                        found.push_back({c, 0, 0});
                } else {
                    found.push_back({c, static_cast<std::int64_t>(st.st_size), 1});
                }
            }
        } else if (search == "walk.files" || search == "walk.all" || search == "walk.top") {
            for (const auto& root : env_.Glob(p))
                if (isDirectory(root))
                    collectWalk(root, search, found, f);
        }
    }
    return found;
}

// Collects targets action by action, then removes overlaps, then sums. The sums must come last, or
// files inside a folder that is itself a target would count twice.
Option Scanner::ScanOption(const defs::Cleaner& cleaner, const defs::Option& option) {
    Option r;
    r.ID = cleaner.ID + "." + option.ID;
    r.OptionID = option.ID;
    r.Label = option.Label;
    r.Description = option.Description;
    r.Preselected = preselectedOptions().count(option.ID) > 0;
    r.Risk = reviewOptions().count(option.ID) ? "review" : "safe";
    std::set<std::string> deletePaths;
    for (const auto& a : option.Actions) {
        const std::string& cmd = a.Command;
        if (cmd == "delete" || cmd == "cookie") {
            for (const auto& fp : findDelete(a, cleaner)) {
                // Two actions of an option may find the same path; the first one keeps it.
                if (deletePaths.count(fp.path) || isProtected(fp.path))
                    continue;
                deletePaths.insert(fp.path);
                r.Targets.push_back({"delete", cmd, fp.path, fp.bytes, fp.files, 0, {}});
            }
        } else if (cmd == "json" || cmd == "ini" || isDatabaseCommand(cmd)) {
            for (const auto& p : targetPaths(cleaner, a)) {
                if (isProtected(p))
                    continue;
                // Only the database probe sets a row count; ini and json edits keep zero.
                std::int64_t rows = 0;
                bool found;
                if (cmd == "ini") {
                    found = probeINI(p, a.Attr("section"), a.Attr("parameter"));
                } else if (cmd == "json") {
                    found = probeJSON(p, a.Attr("address"));
                } else {
                    const Probe probe = probeSQL(cmd, p);
                    found = probe.found;
                    rows = probe.rows;
                }
                // The action is stored with the target, since an edit needs its attributes as well
                // as the path.
                if (found)
                    r.Targets.push_back({"edit", cmd, p, 0, 0, rows, a});
            }
        } else if (cmd == "sqlite.vacuum") {
            // No probe is made here: the file being there is enough. These targets add nothing to
            // the sums and do not count as work.
            for (const auto& p : targetPaths(cleaner, a))
                r.Targets.push_back({"vacuum", cmd, p, 0, 0, 0, {}});
        } else if (cmd == "defaults") {
            const std::string domain = a.Attr("domain"), key = a.Attr("key");
            // The target's path is not a file here but the "defaults:" text that
            // splitDefaultsTarget takes apart again.
            if (probeDefaults(domain, key))
                r.Targets.push_back({"edit", cmd, defaultsTarget(domain, key), 0, 0, 0, a});
        }
    }
    // Different actions can yield a folder and something inside it, such as "/c/a" and "/c/a/x";
    // only "/c/a" stays. The folder names are copied because erase_if moves the targets while they
    // are compared. Edits inside such a folder are kept.
    std::vector<std::string> folders;
    for (const auto& t : r.Targets)
        if (t.Kind == "delete" && isDirectory(t.Path))
            folders.push_back(t.Path);
    std::erase_if(r.Targets, [&](const Target& t) {
        return t.Kind == "delete" && std::any_of(folders.begin(), folders.end(), [&](auto& f) {
                   return t.Path != f && within(t.Path, f);
               });
    });
    for (const auto& t : r.Targets) {
        if (t.Kind == "edit") {
            r.Count += 1;
            r.Rows += t.Rows;
        } else if (t.Kind == "delete") {
            r.Bytes += t.Bytes;
            // A folder with 12 files adds 12, an empty one still adds 1, so an option with
            // deletions never shows a count of zero. An edit adds 1 whatever its rows.
            r.Count += std::max<std::int64_t>(t.Files, 1);
        }
    }
    return r;
}

// The returned apps point into the cleaners passed in, so that vector must outlive them and not be
// resized meanwhile.
std::vector<App> Scanner::Scan(const std::vector<defs::Cleaner>& cleaners,
                               const Progress& progress) {
    std::vector<App> apps;
    for (std::size_t i = 0; i < cleaners.size(); ++i) {
        const auto& c = cleaners[i];
        // Called before each cleaner with an index from 0, so the last call for three cleaners
        // says 2 of 3; the end of the scan is not announced.
        if (progress)
            progress(i, cleaners.size(), c.Label);
        App app;
        app.Cleaner = &c;
        for (const auto& o : c.Options) {
            Option r = ScanOption(c, o);
            if (r.HasWork())
                app.Options.push_back(std::move(r));
        }
        if (app.Options.empty())
            continue;
        // Asked only for apps with something to do, so the process list is not read when the scan
        // finds nothing.
        app.Running = IsRunning(env_, processes_, c);
        app.Icon = appIcon(c.ID);
        apps.push_back(std::move(app));
    }
    return apps;
}

// Holds edits as well as deletions, including "defaults:" texts. The order is sorted and repeats
// are kept when two options share a path.
std::vector<std::string> PreviewPaths(const std::vector<App>& apps) {
    std::vector<std::string> out;
    for (const auto& a : apps)
        for (const auto& o : a.Options)
            for (const auto& t : o.Targets)
                if (t.Kind != "vacuum")
                    out.push_back(t.Path);
    std::sort(out.begin(), out.end());
    return out;
}

// A non-empty variable replaces the search entirely, and its entries are taken unchecked, empty
// ones included: "a::b" gives three.
std::vector<std::string> DefaultDirs(const std::string& executable) {
    std::vector<std::string> out;
    if (const char* v = std::getenv("TOVRA_PRIVACY_DEFS"); v && *v) {
        const std::string s = v;
        std::size_t start = 0;
        for (;;) {
            const auto colon = s.find(':', start);
            // Without a further colon the length is huge, and substr cuts it at the end of the
            // text.
            out.push_back(s.substr(start, colon - start));
            if (colon == std::string::npos)
                break;
            start = colon + 1;
        }
        return out;
    }
    const auto slash = executable.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : executable.substr(0, slash);
    // For "/opt/t/bin/x" the first base is "/opt/t/bin/../privacy" and the second
    // "/opt/t/bin/../..". The first base holding either subfolder wins, so definitions from both
    // are never mixed.
    for (const std::string& base : {folder + "/../privacy", folder + "/../.."}) {
        for (const char* sub : {"cleaners", "tovra"}) {
            const std::string candidate = base + "/" + sub;
            struct stat st {};
            if (::stat(candidate.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                out.push_back(candidate);
        }
        if (!out.empty())
            return out;
    }
    return out;
}

}  // namespace tovra::privacy
