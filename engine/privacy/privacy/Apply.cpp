/*
 * Carries out the chosen options: settings, databases and preferences are edited in place, and
 * paths to delete are only reported as records. Scanner::Apply scans each chosen option again,
 * drops targets that the preview does not cover, and backs up a file before its first edit. Within
 * one option the edits come first, then the vacuums, then the delete records. One BackupState is
 * shared by the whole run, so a file edited by several options is saved once, in the state it had
 * before any of them.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>

#include "base/AtomicFile.h"
#include "base/Fd.h"
#include "engine/privacy/privacy/Apply.h"
#include "engine/privacy/privacy/Preferences.h"
#include "engine/privacy/privacy/Records.h"
#include "engine/privacy/privacy/Scanner.h"
#include "engine/privacy/privacy/Sql.h"
#include "engine/privacy/privacy/TextEdit.h"

namespace tovra::privacy {
namespace {

// Reads errno, so it has to be called before anything else can overwrite the failed call's value.
std::string sysError(const std::string& path) {
    return path + ": " + std::strerror(errno);
}

// A path is covered when it or a folder above it is in the preview. With "/a" in the set, "/a/b/c"
// is tried, then "/a/b", then "/a", which matches. Whole components are compared, so "/a/b" does
// not cover "/a/bc".
bool inPreview(const std::string& path, const std::set<std::string>& preview) {
    std::string p = path;
    for (;;) {
        if (preview.count(p))
            return true;
        const auto slash = p.rfind('/');
        std::string parent = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : p.substr(0, slash);
        // The climb ends at "/" or ".", which are their own parents here.
        if (parent == p)
            return false;
        p = std::move(parent);
    }
}

// The counter keeps backups of files with the same base name apart. done holds plain paths, and
// preference domains under a "defaults:" prefix so that the two cannot be confused.
struct BackupState {
    int counter = 0;
    std::set<std::string> done;
};

// 3 and "x.db" give "03-x.db". From 100 on the number simply grows wider.
std::string numbered(int n, const std::string& name) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d-", n);
    return buf + name;
}

// lstat does not follow links, so a dangling link counts as existing.
bool pathExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// "" on success; the error text otherwise.
std::string backUp(const Target& t, const std::string& folder, BackupState& state,
                   Records& records) {
    // An export covers a whole domain, so several keys of one domain need a single backup.
    if (t.Command == "defaults") {
        const auto d = splitDefaultsTarget(t.Path);
        if (state.done.count("defaults:" + d.domain))
            return "";
        if (auto r = base::ensurePrivateDirectory(folder); !r)
            return r.error().message();
        // A slash in the domain would otherwise be taken as a subfolder of the backup folder.
        std::string safe = d.domain;
        for (char& c : safe)
            if (c == '/')
                c = '_';
        const std::string file = folder + "/" + numbered(++state.counter, safe + ".plist");
        if (auto err = exportDefaults(d.domain, file); !err.empty())
            return err;
        records.put({"B", file});
        state.done.insert("defaults:" + d.domain);
        return "";
    }
    if (state.done.count(t.Path))
        return "";
    if (auto r = base::ensurePrivateDirectory(folder); !r)
        return r.error().message();
    const int n = ++state.counter;
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
    const std::string base = t.Path.substr(t.Path.rfind('/') + 1);
    const std::string dest = folder + "/" + numbered(n, base);
    if (auto err = copyFile(t.Path, dest); !err.empty())
        return err;
    records.put({"B", dest});
    // SQLite keeps recent commits in the "-wal" file until a checkpoint, so the main file alone
    // could lack them. The copy keeps the suffix because SQLite looks for the log under the
    // database's own name.
    if (pathExists(t.Path + "-wal")) {
        if (auto err = copyFile(t.Path + "-wal", dest + "-wal"); !err.empty())
            return err;
        records.put({"B", dest + "-wal"});
    }
    // Marked only once both copies exist. After a failure the next target on this path tries
    // again, under a new number.
    state.done.insert(t.Path);
    return "";
}

}  // namespace

std::string copyFile(const std::string& source, const std::string& destination) {
    // The file that an edit will change, so a link is followed to the file it names.
    base::UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid())
        return sysError(source);
    // Asks the open descriptor and not the path, so the check concerns the very file that is read
    // below.
    struct stat st {};
    if (::fstat(in.get(), &st) != 0)
        return sysError(source);
    if (!S_ISREG(st.st_mode))
        return source + ": not a regular file";
    const auto slash = destination.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : destination.substr(0, slash);
    // The temporary file sits in the destination's folder because rename cannot cross file
    // systems.
    std::string tmpl = folder + "/.tovra-backup-XXXXXX";
    base::UniqueFd out(::mkostemp(tmpl.data(), O_CLOEXEC));
    if (!out.valid())
        return sysError(destination);
    // The caller builds the error text as the argument, so errno is read before unlink can change
    // it.
    auto abandon = [&](const std::string& what) {
        ::unlink(tmpl.c_str());
        return what;
    };
    if (::fchmod(out.get(), 0600) != 0)
        return abandon(sysError(destination));
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return abandon(sysError(source));
        if (n == 0)
            break;
        if (!base::writeAll(out.get(), std::string_view(buf, static_cast<std::size_t>(n))))
            return abandon(sysError(destination));
    }
    // Write errors may surface only at sync or close, so both must succeed before the file gets
    // its final name.
    if (::fsync(out.get()) != 0 || !out.close())
        return abandon(sysError(destination));
    if (::rename(tmpl.c_str(), destination.c_str()) != 0)
        return abandon(sysError(destination));
    return "";
}

void Scanner::Apply(const std::vector<defs::Cleaner>& cleaners, const std::vector<std::string>& ids,
                    const std::set<std::string>& preview, const std::string& backupDir,
                    Records& records) {
    std::set<std::string> wanted;
    for (const auto& id : ids)
        wanted.insert(lowerID(id));
    BackupState backups;
    for (const auto& c : cleaners) {
        std::vector<const defs::Option*> chosen;
        for (const auto& o : c.Options)
            if (wanted.count(lowerID(c.ID + "." + o.ID)))
                chosen.push_back(&o);
        if (chosen.empty())
            continue;
        // An open app may still hold or rewrite its data, so each of its chosen options is skipped
        // with a record of its own.
        if (IsRunning(env(), processes(), c)) {
            for (const auto* o : chosen)
                records.put({"S", c.ID + "." + o->ID, c.Label, "busy:" + c.Label, "app is open"});
            continue;
        }
        for (const auto* o : chosen) {
            // Targets come from the disk as it is now, which may have changed since the preview.
            // That is why each edit and delete below is checked against the preview.
            const Option scanned = ScanOption(c, *o);
            std::map<std::string, std::int64_t> rowsRemoved;
            for (const auto& t : scanned.Targets) {
                if (t.Kind != "edit")
                    continue;
                if (!inPreview(t.Path, preview)) {
                    records.put({"S", scanned.ID, t.Path, "not_in_preview", ""});
                    continue;
                }
                // Without a backup there is no edit.
                if (auto err = backUp(t, backupDir, backups, records); !err.empty()) {
                    records.put({"S", scanned.ID, t.Path, "failed", oneLine(err)});
                    continue;
                }
                std::string error;
                bool changed = false;
                std::int64_t rows = 0;
                if (t.Command == "ini") {
                    auto r = applyINI(t.Path, t.Action.Attr("section"), t.Action.Attr("parameter"));
                    // Both arms are cast to void so that the conditional can assign to two
                    // variables of different types.
                    r ? (void)(changed = *r) : (void)(error = r.error());
                } else if (t.Command == "json") {
                    auto r = applyJSON(t.Path, t.Action.Attr("address"));
                    r ? (void)(changed = *r) : (void)(error = r.error());
                } else if (t.Command == "defaults") {
                    const auto d = splitDefaultsTarget(t.Path);
                    auto r = applyDefaults(d.domain, d.key);
                    r ? (void)(changed = *r) : (void)(error = r.error());
                } else {
                    auto r = applySQL(t.Command, t.Path);
                    if (r) {
                        // A statement that succeeds counts as a change even if it removed no rows,
                        // so its record can say 0.
                        changed = true;
                        rows = *r;
                        rowsRemoved[t.Path] += rows;
                    } else {
                        error = r.error();
                    }
                }
                // With neither an error nor a change there was nothing to remove, and no record is
                // written.
                if (!error.empty())
                    records.put({"S", scanned.ID, t.Path, "failed", oneLine(error)});
                else if (changed)
                    records.put({"E", scanned.ID, t.Path, std::to_string(rows)});
            }
            // Runs after all of the option's edits, and only for databases that lost rows. Such a
            // count exists only for a path that passed the preview and was backed up. The result
            // is ignored because the rows are already gone and recorded.
            for (const auto& t : scanned.Targets)
                if (t.Kind == "vacuum" && rowsRemoved[t.Path] > 0)
                    (void)vacuum(t.Path);
            for (const auto& t : scanned.Targets) {
                if (t.Kind != "delete")
                    continue;
                if (inPreview(t.Path, preview))
                    records.put({"D", scanned.ID, t.Path, std::to_string(t.Bytes)});
                else
                    records.put({"S", scanned.ID, t.Path, "not_in_preview", ""});
            }
        }
    }
}

}  // namespace tovra::privacy
