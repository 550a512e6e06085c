/*
 * Lists removable apps, previews what removing the chosen ones would take, and carries out a plan
 * made from such a preview. dryRun keeps a record of what it found and, when given a file, writes
 * a plan of the preselected groups; both carry the same run. apply accepts a plan entry only if
 * its section, id and path match a recorded group. What apply must know of an app travels as JSON
 * in the label of its "app" group. Progress and results are events, which UninstallText turns into
 * lines when a person reads along.
 */
#include "engine/runner/uninstall/Uninstall.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>

#include "base/Fd.h"
#include "base/JsonText.h"
#include "engine/common/ExitStatus.h"
#include "engine/runner/PlanFile.h"
#include "engine/runner/TextOutput.h"
#include "engine/runner/apply/ApplyCore.h"
#include "engine/runner/apply/TreeWalk.h"
#include "engine/runner/system/RunningPrograms.h"
#include "engine/runner/system/SystemPrograms.h"
#include "platform/Paths.h"

namespace tovra::engine {
namespace fs = std::filesystem;
namespace {

// ---- text for a person ----

std::string tilde(const std::string& path) {
    // A path outside the home is returned whole. With the home at /home/ana, /home/ana/.config/foo
    // becomes ~/.config/foo. This form is for labels and display; roots and tops in the record
    // keep the full path.
    const std::string home = platform::homeDir().string();
    return within(path, home) ? "~" + path.substr(home.size()) : path;
}

// Turns events into lines for a terminal. A type without a branch here, such as "progress" or
// "need", leaves line empty and writes nothing. Most fields are read with a default, so an event
// may leave out what does not apply to it.
class UninstallText {
  public:
    explicit UninstallText(int out) : out_(out) {}
    void event(std::string_view type, const Fields& f) {
        std::string line;
        // Rows of --list are items too and are told apart by their section. This test has to stay
        // ahead of the plain item branch, which would otherwise catch them.
        if (type == "item" && f.value("section", "") == "apps") {
            std::string name = f.value("label", "");
            // The name is padded to 32 bytes but not cut when longer; the source below is fitted
            // to exactly 10, cut if need be.
            name.resize(std::max<std::size_t>(name.size(), 32), ' ');
            std::string source = f.value("source", "app");
            source.resize(10, ' ');
            const std::string size =
                f.contains("bytes") ? sizeText(f["bytes"].get<std::int64_t>()) : "?";
            line =
                "  " + name + source + size +
                (f.value("protected", false) ? "  (protected: " + f.value("note", "") + ")" : "") +
                "\n";
        } else if (type == "section") {
            line = "\n" + f.value("title", "") + "  " + tilde(f.value("path", "")) +
                   (f.value("running", false) ? "  (open)" : "") + "\n";
        } else if (type == "item") {
            const std::string risk = f.value("risk", "");
            const bool chosen = f.value("selectedByDefault", false);
            std::string kind = f.value("kind", "");
            kind.resize(10, ' ');
            // A tick marks what the dry run puts in the plan, "kept" marks review rows, and blanks
            // stand for rows that are not preselected, such as personal data.
            line = std::string("  ") +
                   (risk == "review" ? "kept "
                    : chosen         ? "  \u2713  "
                                     : "     ") +
                   kind + tilde(f.value("path", "")) +
                   (risk == "review" ? "  (a system file: kept)"
                                     : "  " + sizeText(f.value("bytes", std::int64_t{0}))) +
                   (risk == "personal" ? "  (your data)" : "") + "\n";
        } else if (type == "warning") {
            line = "  ! " + f.value("message", "") + "\n";
        } else if (type == "removed") {
            line = (f.value("to", "") == "trash" ? "Moved to Trash: " : "Removed: ") +
                   f.value("path", "") + "\n";
        } else if (type == "skipped") {
            line = "Skipped " + f.value("path", "") + ": " + f.value("reason", "") +
                   (f.contains("detail") ? " (" + f.value("detail", "") + ")" : "") + "\n";
        } else if (type == "section_end") {
            line = "Removed " + f.value("id", "") + ".\n";
        } else if (type == "summary") {
            line = (f.value("cancelled", false) ? "Stopped. " : "Done. ") +
                   sizeText(f.value("bytes", std::int64_t{0})) + " freed.\n";
        }
        if (!line.empty())
            (void)base::writeAll(out_, line);
    }

  private:
    int out_;
};

// ---- the dry run's record ----

// Everything at `path` with its identity, contents before their folder, links never followed,
// nothing on another mount than the folder holding it; each mount met is reported to `out`.
void recordTop(RecordGroup& g, const std::string& path, RunReporter& out, bool walk = true) {
    struct stat st {};
    // A path that is gone or cannot be examined leaves the group without a top.
    if (::lstat(path.c_str(), &st) != 0)
        return;
    const fs::path parent = fs::path(path).parent_path();
    // The top goes in before the walk because each entry recorded under it carries its index. Its
    // parent is stored as the base, which offeredPlace later compares with the path.
    g.tops.push_back({parent.string(), path, static_cast<std::int64_t>(st.st_mtime)});
    const std::size_t top = g.tops.size() - 1;
    const auto add = [&](const std::string& p, const struct stat& s) {
        RecordEntry e = recordEntryOf(p, s, top);
        g.bytes += e.bytes;
        // Folders get an entry but are not counted: a tree of two folders and five files gives 5.
        g.files += e.type != 'd';
        g.entries.push_back(std::move(e));
    };
    // With walk off, a folder is recorded as a single entry without its contents. dryRun asks for
    // this with packages, whose files are the package manager's to remove.
    if (!S_ISDIR(st.st_mode) || !walk)
        return add(path, st);
    // The walk gets a stop test that is never true, so an interruption does not cut a top short;
    // dryRun looks for one between apps instead.
    static const std::function<bool()> never = [] { return false; };
    TreeWalk w(never);
    TreeWalk::Visitor v;
    v.entry = add;
    v.mountPoint = [&](const std::string& p) {
        out.skipped(g.section, p, "protected", "mount point");
    };
    base::UniqueFd fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid() || !w.base(fd.get()) ||
        !w.walk(fd.get(), path, fs::path(path).filename().string(), v))
        g.tops.pop_back();
}

// Makes an id of letters, digits and underscores: index 2 with the id org.foo.Bar gives
// app_2_org_foo_Bar. The index keeps sections apart when ids differ only in their signs, as
// foo.bar and foo-bar do, or when the same path is given twice.
std::string sectionIdFor(const InstalledApp& a, std::size_t index) {
    std::string id = "app_" + std::to_string(index) + "_";
    for (char c : a.id)
        id += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return id;
}

// What the apply needs to know of an app, kept in its group's label. Its paths are bytes, so it
// goes through the event protocol's writer: a name that is not UTF-8 keeps its exact twin.
struct AppMeta {
    // source decides how the app is removed, package and installation pick it out for its package
    // manager, and executables and folders are what appRunning compares processes with.
    std::string source, name, package, installation, path;
    std::vector<std::string> executables, folders;
};

// The order must follow the declarations in AppMeta. Five of the seven members are plain strings,
// so a swapped pair would still compile.
AppMeta metaOf(const InstalledApp& a) {
    return {a.source, a.name,        a.package,          a.installation,
            a.path,   a.executables, a.executableFolders};
}

// The keys have to stay the same as those decodeMeta asks for, or apply skips the app as
// not_in_preview.
std::string encodeMeta(const AppMeta& m) {
    const nlohmann::ordered_json doc = {{"source", m.source},
                                        {"name", m.name},
                                        {"package", m.package},
                                        {"installation", m.installation},
                                        {"executables", m.executables},
                                        {"folders", m.folders},
                                        {"path", m.path}};
    std::string out;
    base::appendJson(out, doc, base::JsonEscaping::standard);
    return out;
}

// Nothing for a label that is not an app's meta.
std::optional<AppMeta> decodeMeta(const std::string& label) {
    // With exceptions turned off, bad text gives a discarded value instead of throwing. One member
    // that cannot be read is enough to return nothing, so a caller gets either a full AppMeta or
    // none.
    const auto doc = nlohmann::json::parse(label, nullptr, false);
    AppMeta m;
    for (auto [key, to] : {std::pair{"source", &m.source},
                           {"name", &m.name},
                           {"package", &m.package},
                           {"installation", &m.installation},
                           {"path", &m.path}}) {
        auto text = base::exactText(doc, key);
        if (!text)
            return std::nullopt;
        *to = std::move(*text);
    }
    auto exes = base::exactTexts(doc, "executables");
    auto folders = base::exactTexts(doc, "folders");
    if (!exes || !folders)
        return std::nullopt;
    m.executables = std::move(*exes);
    m.folders = std::move(*folders);
    return m;
}

// Sources whose files belong to a package manager. dryRun records only the entry of such an app,
// and apply runs flatpak or apt for it instead of Removal. apply treats any packaged source other
// than "flatpak" as a Debian package, so a new source here needs a branch there.
bool packagedSource(const std::string& source) {
    return source == "flatpak" || source == "deb";
}

// Asks flatpak for the application ids now running, one to a line, and compares whole lines, so
// org.foo.Bar is not mistaken for org.foo.BarBeta. Without a flatpak program the answer is false.
bool flatpakRunning(const std::string& id) {
    const std::string flatpak = systemProgram("flatpak");
    if (flatpak.empty())
        return false;
    const ProgramRun r = runProgram({flatpak, "ps", "--columns=application"},
                                    timeLimit("TOVRA_TIMEOUT_SHORT_QUERY_SEC", 5));
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);)
        if (line == id)
            return true;
    return false;
}

// Flatpak apps are looked up through flatpak; others are recognised by a process whose executable
// is listed or lies within one of the app's folders. With neither executables nor folders there is
// nothing to compare, and the app counts as not open.
bool appRunning(const AppMeta& meta) {
    if (meta.source == "flatpak")
        return flatpakRunning(meta.package);
    const auto& exes = meta.executables;
    const auto& folders = meta.folders;
    if (exes.empty() && folders.empty())
        return false;
    return !ownProcessesRunning([&](const std::string& exe) {
                return std::find(exes.begin(), exes.end(), exe) != exes.end() ||
                       std::any_of(folders.begin(), folders.end(),
                                   [&](const std::string& f) { return within(exe, f); });
            }).empty();
}

// Debian package names: lower-case letters, digits, + - . and at least two characters.
bool plainPackageName(const std::string& p) {
    // The first character must be a letter or digit, which keeps out a leading "-" that apt-get
    // would read as an option. Upper-case letters pass that first test but fail the second, which
    // covers the whole string. "g++" passes; "a", "-y" and "Foo" do not.
    return p.size() >= 2 && std::isalnum(static_cast<unsigned char>(p[0])) &&
           std::all_of(p.begin(), p.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
                      c == '.';
           });
}

// The packages apt would take out with this one; an app whose removal would take others along
// is not for this screen to decide.
std::vector<std::string> aptWouldRemove(const std::string& package) {
    std::vector<std::string> out;
    const std::string apt = systemProgram("apt-get");
    if (apt.empty())
        return out;
    // The -s option makes apt-get only simulate, so nothing is removed here.
    const ProgramRun r =
        runProgram({apt, "-s", "remove", package}, timeLimit("TOVRA_TIMEOUT_PKG_LIST_SEC", 30));
    std::istringstream in(r.out);
    // In "Remv foo [1.2]" the name starts at 5 and the next space is at 8, so 8 - 5 = 3 characters
    // give "foo". Without that space the length becomes huge and substr stops at the end of the
    // line. The requested package is listed as well, which is why callers test for more than one.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Remv ", 0) == 0)
            out.push_back(line.substr(5, line.find(' ', 5) - 5));
    return out;
}

// Makes one row of --list. bytes is set only when the size is known, and UninstallText prints "?"
// without it. A protected app is still listed, but cannot be selected, and its note gives the
// reason.
Fields appItem(const InstalledApp& a) {
    Fields f = Fields::object();
    f["section"] = "apps";
    f["id"] = a.id;
    f["label"] = a.name;
    f["sizeKnown"] = a.sizeKnown;
    f["count"] = 1;
    f["selectedByDefault"] = false;
    f["selectable"] = !a.isProtected;
    f["provisional"] = false;
    f["risk"] = "safe";
    f["path"] = a.path;
    if (a.sizeKnown)
        f["bytes"] = a.bytes;
    f["source"] = a.source;
    f["bundleId"] = a.id;
    if (!a.lastUsed.empty())
        f["lastUsed"] = a.lastUsed;
    f["protected"] = a.isProtected;
    if (!a.note.empty())
        f["note"] = a.note;
    return f;
}

int list(const UninstallContext& ctx, RunReporter& out) {
    for (const InstalledApp& a : listInstalledApps(ctx.folders))
        out.emit("item", appItem(a));
    return exit_status::ok;
}

// Previews the removal of the apps at paths and leaves their files alone. Each app yields a
// section, rows for its files and leftovers, and warnings, while record and plan fill up
// alongside; they are saved after the loop. An interruption ends the loop early, but what was
// gathered is still saved and the summary is marked partial.
int dryRun(const std::vector<std::string>& paths, std::string planOut, const UninstallContext& ctx,
           RunReporter& out) {
    if (paths.empty()) {
        out.refuse(
            "uninstall --dry-run needs the path of at least one app (tovra uninstall "
            "--list shows them)");
        return exit_status::usage;
    }
    const auto apps = listInstalledApps(ctx.folders);
    // Built from all installed apps, since a folder must be kept for those that stay. Chosen apps
    // count as users too, so two apps removed in one run still keep a folder they share.
    const FolderUsers users(apps, ctx.folders);
    Record record;
    Plan plan;
    plan.command = "uninstall";
    plan.run = ctx.run;
    plan.engineVersion = ctx.engineVersion;
    std::size_t index = 0;
    for (const std::string& path : paths) {
        if (ctx.interrupted())
            break;
        // The path must equal the one in the list exactly; it is not normalised here. An unknown
        // path costs a warning, and the remaining ones go on.
        const auto it = std::find_if(apps.begin(), apps.end(),
                                     [&](const InstalledApp& a) { return a.path == path; });
        if (it == apps.end()) {
            Fields w = Fields::object();
            w["message"] = path + " is not an installed app";
            out.emit("warning", w);
            continue;
        }
        const InstalledApp& a = *it;
        const std::string section = sectionIdFor(a, ++index);
        const bool running = appRunning(metaOf(a));
        Fields s = Fields::object();
        s["id"] = section;
        s["title"] = a.name;
        // An engine that is root asks nobody for rights.
        s["needsAdmin"] = a.needsAdmin && !runsAsRoot();
        s["group"] = "app";
        s["path"] = a.path;
        s["bundleId"] = a.id;
        s["source"] = a.source;
        s["running"] = running;
        out.emit("section", s);
        auto warn = [&](const std::string& message) {
            Fields w = Fields::object();
            w["section"] = section;
            w["message"] = message;
            out.emit("warning", w);
        };
        // The section has already been sent, so the warning has a place to appear. Nothing of a
        // protected app reaches the record or the plan.
        if (a.isProtected) {
            warn(a.name + " is protected: " + a.note);
            continue;
        }
        // The app's group carries what the apply needs to know of it; a package's stands for
        // its entry (or folder) alone, which its package manager removes. Each further file of
        // the app is a group and a row of its own: nothing goes that the dry run did not show.
        const bool packaged = packagedSource(a.source);
        // The app's own path goes first because position 0 becomes the group "app", whose label
        // holds the meta. A repeat of it among appFiles is left out.
        std::vector<std::string> files = {a.path};
        for (const std::string& f : packaged ? std::vector<std::string>{} : a.appFiles)
            if (f != a.path)
                files.push_back(f);
        for (std::size_t k = 0; k < files.size(); ++k) {
            RecordGroup app;
            app.section = section;
            // Ids run app, app_2, app_3. Only the bare "app" is what apply searches for to find
            // the meta.
            app.id = k == 0 ? "app" : "app_" + std::to_string(k + 1);
            app.label = k == 0 ? encodeMeta(metaOf(a)) : tilde(files[k]);
            app.root = files[k];
            recordTop(app, files[k], out, !packaged);
            Fields item = Fields::object();
            item["section"] = section;
            item["id"] = app.id;
            item["label"] = k == 0 ? a.name : tilde(files[k]);
            // A package's group holds its entry alone, so the size and count measured there would
            // mislead; the figures from the app list are used instead.
            item["sizeKnown"] = packaged ? a.sizeKnown : true;
            item["count"] = packaged ? std::int64_t{1} : app.files;
            item["selectedByDefault"] = true;
            item["selectable"] = false;
            item["provisional"] = false;
            item["risk"] = "safe";
            item["path"] = files[k];
            item["bytes"] = packaged ? a.bytes : app.bytes;
            item["kind"] = "app";
            if (a.source == "deb")
                item["note"] = "removed with apt (package " + a.package + ")";
            else if (a.source == "flatpak")
                item["note"] = "removed with flatpak (" + a.installation + " installation)";
            out.emit("item", item);
            // This has to come before the group is moved into the record, as it still reads
            // app.id.
            plan.selected.push_back({section, app.id, files[k]});
            record.groups.push_back(std::move(app));
        }

        std::size_t n = 0;
        for (const Leftover& l : findLeftovers(a, users, ctx.folders)) {
            const bool kept = l.risk == "review";
            RecordGroup g;
            g.section = section;
            // The counter runs on across kinds, for instance config_1, cache_2, data_3. No kind
            // from findLeftovers is "app", so these ids cannot clash with those of the app's own
            // files.
            g.id = l.kind + "_" + std::to_string(++n);
            g.label = tilde(l.path);
            g.risk = l.risk;
            g.root = l.path;
            // A kept row is for display only: it is not measured and gets no group in the record,
            // so apply would turn down a plan that named it.
            if (!kept)
                recordTop(g, l.path, out);
            Fields f = Fields::object();
            f["section"] = section;
            f["id"] = g.id;
            f["label"] = g.label;
            f["sizeKnown"] = !kept;
            f["count"] = g.files;
            f["selectedByDefault"] = l.risk == "safe";
            f["selectable"] = !kept;
            f["provisional"] = false;
            f["risk"] = l.risk;
            f["path"] = l.path;
            if (!kept)
                f["bytes"] = g.bytes;
            f["kind"] = l.kind;
            if (l.withData)
                f["withData"] = true;
            if (!l.note.empty())
                f["note"] = l.note;
            out.emit("item", f);
            if (!kept) {
                // Personal data is recorded but not preselected. Because the record holds it, a
                // plan to which the entry is added can still be matched by apply.
                if (l.risk == "safe")
                    plan.selected.push_back({section, g.id, l.path});
                record.groups.push_back(std::move(g));
            }
        }
        if (running)
            warn(a.name + " is open; it will be asked to quit before anything is removed");
        if (a.source == "deb") {
            // The package itself is in this list, so three names mean two others.
            const auto others = aptWouldRemove(a.package);
            if (others.size() > 1)
                warn("apt would also remove " + std::to_string(others.size() - 1) +
                     " other packages with " + a.package + "; it will be left installed");
            else if (!runsAsRoot())
                warn("removing " + a.package + " asks for your password");
        }
    }
    plan.createdAt = planTime(std::chrono::system_clock::now());
    // The record is kept before the plan is written, so a failure here does not leave a new plan
    // without its record.
    if (auto saved = saveRecord(ctx.run, record, "uninstall"); !saved) {
        (void)base::writeAll(STDERR_FILENO, "tovra: cannot keep the scan's record: " +
                                                saved.error().message() + "\n");
        return saved.error().code == std::errc::no_space_on_device ? exit_status::diskFull
                                                                   : exit_status::failure;
    }
    if (!planOut.empty()) {
        if (auto error = writePlan(planOut, plan)) {
            (void)base::writeAll(STDERR_FILENO, "tovra: " + *error + "\n");
            return exit_status::failure;
        }
        if (!ctx.events)
            (void)base::writeAll(ctx.out,
                                 "\nTo remove what is marked \u2713: tovra uninstall "
                                 "--apply-plan " +
                                     planOut + "\n");
    }
    Fields summary = Fields::object();
    std::int64_t bytes = 0, items = 0;
    for (const RecordGroup& g : record.groups) {
        // The group of a package adds zero, since its entry's size says nothing of what the
        // package manager would free. Personal leftovers do count, though they are not
        // preselected. Labels of the other groups are plain paths and are not decoded.
        const auto meta = g.id == "app" ? decodeMeta(g.label) : std::nullopt;
        const bool packaged = meta && packagedSource(meta->source);
        bytes += packaged ? 0 : g.bytes;
        items += packaged ? 0 : g.files;
    }
    summary["bytes"] = bytes;
    summary["items"] = items;
    summary["skipped"] = 0;
    summary["failed"] = 0;
    summary["partial"] = ctx.interrupted();
    summary["cancelled"] = ctx.interrupted();
    if (!planOut.empty())
        summary["planFile"] = planOut;
    // UninstallText words a summary as space already freed, which would be untrue of a dry run, so
    // it is sent in event mode only.
    if (ctx.events)
        out.emit("summary", summary);
    return ctx.interrupted() ? exit_status::interrupted : exit_status::ok;
}

// ---- answers ----

class Answers {
  public:
    // The timeout holds for each call of wait, not for the run as a whole.
    Answers(int fd, int timeoutSeconds) : fd_(fd), timeout_(timeoutSeconds) {}
    // "retry" or "skip"; end of input, a broken line or no answer in time are "skip".
    std::string wait(const std::string& id) {
        // The steady clock keeps a change of the system time from shortening or stretching the
        // wait.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_);
        while (true) {
            // One read may bring several lines, so those in the buffer are used up first, and what
            // remains is there for the next call. Lines with another id are dropped: a late answer
            // about an earlier app is not taken for this one.
            for (std::size_t nl; (nl = buffer_.find('\n')) != std::string::npos;) {
                const std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                const auto doc = nlohmann::json::parse(line, nullptr, false);
                if (!doc.is_object())
                    return "skip";
                if (doc.value("id", "") != id)
                    continue;
                return doc.value("answer", "") == "retry" ? "retry" : "skip";
            }
            // Tested only once no full line is left, so answers that came before the end of input
            // still count. A last line without its newline does not.
            if (closed_)
                return "skip";
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return "skip";
            pollfd p{fd_, POLLIN, 0};
            // Each poll lasts a second at most, then the time left is worked out again. With 2500
            // ms to go, the waits are about 1000, 1000 and 500.
            const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
            if (r < 0 && errno != EINTR)
                return "skip";
            if (r > 0) {
                char buf[4096];
                const ssize_t n = ::read(fd_, buf, sizeof buf);
                if (n > 0)
                    buffer_.append(buf, static_cast<std::size_t>(n));
                else if (n == 0 || errno != EINTR)
                    closed_ = true;
            }
        }
    }

  private:
    int fd_, timeout_;
    std::string buffer_;
    bool closed_ = false;
};

// ---- apply ----

struct AppPlan {
    std::string section;
    // The section's "app" group, kept for its label even when the plan does not select the app
    // itself; the member app is set only when it does. These pointers lead into the record that
    // apply holds, so its groups must not be moved or resized while an AppPlan is in use.
    const RecordGroup* meta = nullptr;
    std::vector<PlanEntry> entries;
    std::vector<const RecordGroup*> groups;  // the selected, recorded ones, app first
    const RecordGroup* app = nullptr;
};

// Carries out a plan app by app: its entries are matched with the record, the app has to be
// closed, then the app goes and its leftovers after it. Removal deals with files and folders in
// the home, while Flatpak and Debian packages are left to their own tools. An app that cannot be
// removed does not end the run; being stopped does.
int apply(const std::string& planFile, bool permanent, const UninstallContext& ctx,
          RunReporter& out) {
    ApplyStart start =
        beginApply(planFile, "uninstall", ctx.engineVersion, !ctx.events, ctx.interrupted, out);
    if (start.status)
        return *start.status;
    const std::string home = ctx.folders.home.string();
    // Has to be read before anything is removed, as finishApply gets it as the figure from before
    // the run.
    const std::int64_t freeBefore = freeBytesAt(home);
    OpLog log("uninstall", start.plan.run);
    // An app left in place is part of what the run did: History shows it.
    out.logSkipsTo(&log);
    RemovalOptions o;
    o.mode = permanent ? RemovalOptions::Mode::remove : RemovalOptions::Mode::trash;
    o.allowedBase = [home](const std::string& b) { return b == home || within(b, home); };
    o.protect = protectedPaths(protectList());
    o.excluded = PathSet(start.plan.excludedPaths);
    o.interrupted = ctx.interrupted;
    o.recordRun = start.plan.run;
    Removal removal(out, log, o);

    // The plan's entries per app, in plan order; each matched against the record.
    std::vector<AppPlan> apps;
    for (const PlanEntry& e : start.plan.selected) {
        auto it = std::find_if(apps.begin(), apps.end(),
                               [&](const AppPlan& a) { return a.section == e.section; });
        if (it == apps.end()) {
            apps.push_back({e.section, nullptr, {}, {}, nullptr});
            // push_back can move the vector's elements, so the old iterator must not be used
            // again.
            it = apps.end() - 1;
            for (const RecordGroup& g : start.record.groups)
                if (g.section == e.section && g.id == "app")
                    it->meta = &g;
        }
        const RecordGroup* found = nullptr;
        for (const RecordGroup& g : start.record.groups)
            if (g.section == e.section && g.id == e.id && g.root == e.path)
                found = &g;
        // Section, id and path must all agree, so a known id with another path counts as not in
        // the preview. Without the section's "app" group there is no meta to say how the app is
        // removed, and the entry is refused as well.
        if (!found || !it->meta) {
            out.skipped(e.section, e.path, "not_in_preview");
            continue;
        }
        it->entries.push_back(e);
        if (found->id == "app")
            it->app = found;
        else
            it->groups.push_back(found);
    }
    // An entry is stored only after the check for meta, so each app that is left has a meta that
    // is not null; the loop below relies on it.
    std::erase_if(apps, [](const AppPlan& a) { return a.entries.empty(); });

    // The record is only trusted as far as a dry run could have written it.
    auto offered = [&](const RecordGroup& g) {
        // One top outside the offered places turns down the whole group, not just that path.
        // Packages do not pass through here, as their entry may lie outside the home.
        for (const RecordTop& t : g.tops)
            if (!offeredPlace(t.base, t.path, ctx.folders)) {
                out.skipped(g.section, t.path, "protected");
                return false;
            }
        return true;
    };
    std::unique_ptr<AdminCommands> admin;
    Answers answers(ctx.in, ctx.answerTimeoutSeconds);
    std::int64_t finished = 0;
    auto skipAll = [&](const AppPlan& a, const std::string& reason, const std::string& detail) {
        for (const PlanEntry& e : a.entries)
            out.skipped(a.section, e.path, reason, detail);
    };
    // The system's packaged apps, read once the first packaged one is to go.
    std::optional<std::vector<InstalledApp>> installed;
    using Refusal = std::pair<std::string, std::string>;
    // Returns the app as the system lists it, with an empty refusal, or no app together with the
    // reason and detail that skipAll reports.
    auto packagedNow = [&](const RecordGroup& app,
                           const AppMeta& meta) -> std::pair<std::optional<InstalledApp>, Refusal> {
        // Read once and reused for later packages, so it shows the system as it was when the first
        // one came up.
        if (!installed)
            installed = listInstalledApps(ctx.folders);
        const std::string &source = meta.source, &package = meta.package;
        const auto it = std::find_if(
            installed->begin(), installed->end(),
            [&](const InstalledApp& x) { return x.path == app.root && x.source == source; });
        if (it == installed->end())
            return {std::nullopt, {"changed", app.root + " is no longer an installed package's"}};
        // The same path may belong to a different package or installation since the dry run. That
        // is reported as changed, so a package the user was not shown is not removed in its place.
        if (it->package != package || it->installation != meta.installation)
            return {std::nullopt,
                    {"changed", app.root + " belongs to " + it->package + ", not " + package}};
        if (it->isProtected)
            return {std::nullopt, {"protected", it->note}};
        return {*it, {}};
    };
    for (std::size_t i = 0; i < apps.size(); ++i) {
        const AppPlan& a = apps[i];
        const std::optional<AppMeta> decoded = decodeMeta(a.meta->label);
        if (!decoded) {
            skipAll(a, "not_in_preview", "");
            continue;
        }
        const AppMeta& meta = *decoded;
        const std::string& name = meta.name;
        // An interruption is passed on through removal.stopped. Reporting starts at i because
        // nothing of this app has been touched yet.
        if (removal.stopped || ctx.interrupted()) {
            removal.stopped = true;
            for (std::size_t j = i; j < apps.size(); ++j)
                skipAll(apps[j], "not_reached", "");
            break;
        }
        Fields p = Fields::object();
        p["section"] = a.section;
        // This counts apps that went completely, not the position in the loop, so it lags behind
        // after a skipped app.
        p["done"] = finished;
        p["total"] = static_cast<std::int64_t>(apps.size());
        p["current"] = name;
        out.emit("progress", p);

        // Open: asked to quit, up to three times; never closed by force.
        bool open = appRunning(meta);
        // The question is put only in event mode, where ctx.in can bring an answer. With text
        // output an open app is skipped at once.
        for (int asked = 0; open && ctx.events && asked < 3; ++asked) {
            Fields need = Fields::object();
            need["kind"] = "close_app";
            need["id"] = a.section;
            need["detail"] = name;
            out.emit("need", need);
            // Any other answer ends the asking. After "retry" the app is checked up to 20 times,
            // 250 ms apart, so for about 5 seconds; if it is still open, the next round asks
            // again.
            if (answers.wait(a.section) != "retry")
                break;
            // The app was asked to quit and may take a moment.
            for (int wait = 0; wait < 20 && (open = appRunning(meta)); ++wait)
                ::usleep(250 * 1000);
        }
        if (open) {
            skipAll(a, "busy:" + name, "app is open");
            continue;
        }
        // Both counts are noted here so that the end of the loop can tell whether anything of this
        // app was skipped or failed.
        const int skippedBefore = out.skippedCount;
        const std::int64_t failedBefore = removal.failed;
        bool appGone = a.app != nullptr;
        const std::string& source = meta.source;
        if (a.app && packagedSource(source)) {
            // The record only says which entry the user chose: what its package manager removes,
            // and whether it may, is what the system says of that entry now.
            const auto [now, refusal] = packagedNow(*a.app, meta);
            if (!now) {
                skipAll(a, refusal.first, refusal.second);
                continue;
            }
            std::string error;
            if (source == "flatpak") {
                // The package and its installation are taken from the system's list, not from the
                // record. The --noninteractive option keeps flatpak from waiting for an answer
                // nobody would give.
                const std::string flatpak = systemProgram("flatpak");
                const ProgramRun r =
                    flatpak.empty()
                        ? ProgramRun{}
                        : runProgram(
                              {flatpak, "uninstall", "--noninteractive",
                               now->installation == "system" ? "--system" : "--user", now->package},
                              timeLimit("TOVRA_TIMEOUT_PKG_CLEANUP_SEC", 300));
                if (!r.ok())
                    error = flatpak.empty() ? "flatpak is not installed" : r.lastLine();
            } else {
                const std::string& pkg = now->package;
                // The name is checked before it goes on apt-get's command line. The simulation is
                // run again because what depends on the package may have changed since the dry
                // run.
                const auto others =
                    plainPackageName(pkg) ? aptWouldRemove(pkg) : std::vector<std::string>{};
                if (!plainPackageName(pkg))
                    error = "not a package name";
                else if (others.size() > 1)
                    error = "apt would remove other packages too";
                else {
                    // Made for the first Debian package that gets this far and kept for the later
                    // ones, so packages without need of it cause no request.
                    if (!admin && ctx.admin)
                        admin = ctx.admin("Tovra needs your password to remove " + now->name + ".");
                    if (!admin || !admin->obtain())
                        error = withoutRights("needs administrator");
                    else if (ctx.aptGet.empty())
                        error = "the system's apt-get is not installed";
                    else if (std::string why; !admin->run({ctx.aptGet, "remove", "-y", pkg}, why))
                        error = why.empty() ? "apt-get failed" : why;
                }
            }
            // An app that stays installed keeps its leftovers: the continue passes over the loop
            // on a.groups. Missing rights are told from other failures by comparing texts, so both
            // calls of withoutRights must keep the same argument.
            if (!error.empty()) {
                ++removal.failed;
                skipAll(a,
                        error == withoutRights("needs administrator") ? "no_permission" : "failed",
                        error);
                continue;
            }
            Fields r = Fields::object();
            r["section"] = a.section;
            r["path"] = a.app->root;
            // The source takes the place that "trash" has for files; UninstallText prints
            // "Removed" for any value but that one.
            r["to"] = source;
            out.emit("removed", r);
            log.note("UNINSTALLED", now->package, source);
            ++removal.items;  // the package manager took the app's files: one app gone
        } else if (a.app && offered(*a.app)) {
            removal.group(*a.app);
        }
        for (const RecordGroup* g : a.groups) {
            // Removal can stop in the middle of an app. Its remaining groups are then reported one
            // by one, and the apps after it further below.
            if (removal.stopped) {
                removal.notReached(*g, 0);
                continue;
            }
            if (offered(*g))
                removal.group(*g);
        }
        if (removal.stopped) {
            for (std::size_t j = i + 1; j < apps.size(); ++j)
                skipAll(apps[j], "not_reached", "");
            break;
        }
        // An app is finished only if the plan selected the app itself and neither count has moved,
        // so a single skipped leftover withholds section_end.
        if (appGone && out.skippedCount == skippedBefore && removal.failed == failedBefore) {
            ++finished;
            Fields end = Fields::object();
            end["id"] = a.section;
            out.emit("section_end", end);
        }
    }
    return finishApply(out, log, removal, freeBefore, home);
}

}  // namespace

// The name cli-uninstall.json also stands in runUninstall as the default, so the two have to be
// changed together.
std::string uninstallUsage() {
    return "Usage: tovra uninstall --list\n"
           "       tovra uninstall --dry-run [--plan-out FILE] APP...\n"
           "       tovra uninstall --apply-plan FILE [--permanent]\n"
           "\n"
           "Remove apps and what they leave in your home folder: your own launchers, Flatpak\n"
           "apps, AppImages in ~/Applications, Steam games and packages you installed. APP\n"
           "is the path --list shows. The dry run shows what would go and writes a plan of\n"
           "what is marked \u2713; applying it removes only what the dry run listed, each file\n"
           "checked again first. Files go to the Trash unless --permanent; Flatpak apps are\n"
           "removed with flatpak, packages with apt (asking for your password). An open app\n"
           "is left alone until you close it.\n"
           "\n"
           "Options:\n"
           "  --list             The apps that can be removed\n"
           "  --dry-run          Show what removing APP would take; nothing is changed\n"
           "  --plan-out FILE    Where the dry run writes its plan (default:\n"
           "                     ~/.local/share/tovra/plans/cli-uninstall.json)\n"
           "  --apply-plan FILE  Remove what the plan selects (within 15 minutes of the\n"
           "                     dry run)\n"
           "  --permanent        Delete files instead of moving them to the Trash\n"
           "  -h, --help         Show this help\n"
           "\n"
           "Examples:\n"
           "  tovra uninstall --list\n"
           "  tovra uninstall --dry-run ~/.local/share/applications/someapp.desktop\n"
           "  tovra uninstall --apply-plan ~/.local/share/tovra/plans/cli-uninstall.json\n";
}

// Reads the arguments, insists on exactly one action and runs it. Argument errors return before a
// reporter exists, so they go to stderr as plain text in event mode too.
int runUninstall(const std::vector<std::string>& args, const UninstallContext& ctx) {
    bool listApps = false, dry = false, permanent = false;
    std::string planOut, applyPlan;
    std::vector<std::string> paths;
    // An option that needs a value but comes last falls through to the error branch, as does an
    // empty argument. A value is taken as it stands: "--plan-out --list" makes "--list" the file
    // name.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--list")
            listApps = true;
        else if (a == "--dry-run")
            dry = true;
        else if (a == "--permanent")
            permanent = true;
        else if (a == "--plan-out" && i + 1 < args.size())
            planOut = args[++i];
        else if (a == "--apply-plan" && i + 1 < args.size())
            applyPlan = args[++i];
        else if (!a.empty() && a[0] != '-')
            paths.push_back(a);
        else {
            (void)base::writeAll(STDERR_FILENO, "tovra: uninstall does not take " + a +
                                                    "; run tovra uninstall --help\n");
            return exit_status::usage;
        }
    }
    // Each of the three terms adds 0 or 1: --list with --dry-run makes 2 and is refused, no action
    // makes 0. An empty file name for --apply-plan counts as no action.
    if (listApps + dry + !applyPlan.empty() != 1) {
        (void)base::writeAll(STDERR_FILENO,
                             "tovra: uninstall needs one of --list, --dry-run or "
                             "--apply-plan; run tovra uninstall --help\n");
        return exit_status::usage;
    }
    // The sink holds a reference to text, so text must be declared before the reporter and outlive
    // it. In event mode both text and sink stay empty.
    std::optional<UninstallText> text;
    if (!ctx.events)
        text.emplace(ctx.out);
    RunReporter::TextSink sink;
    if (text)
        sink = [&text](std::string_view type, const Fields& f) { text->event(type, f); };
    RunReporter out(ctx.out, ctx.run, sink);
    if (listApps)
        return list(ctx, out);
    if (dry) {
        // Only text mode falls back to a default file. With events and no --plan-out, dryRun keeps
        // the record but writes no plan.
        if (!ctx.events && planOut.empty())
            planOut = (platform::plansDir() / "cli-uninstall.json").string();
        return dryRun(paths, planOut, ctx, out);
    }
    return apply(applyPlan, permanent, ctx, out);
}

}  // namespace tovra::engine
