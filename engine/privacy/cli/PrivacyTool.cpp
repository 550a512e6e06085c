/*
 * Reads the privacy command line and carries out one mode: help, naming the planned apps that are
 * running, applying a saved plan, listing apps, or a scan shown as events, JSON or a table.
 * runPrivacyTool tests the modes in a fixed order and returns after the first that applies, so
 * that order decides when several are given. The running and apply modes start from a plan file,
 * which a scan writes when --plan-out is set. Cleaner definitions and the scanner are set up
 * before any mode but help, since the others depend on them.
 */
#include "engine/privacy/cli/PrivacyTool.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "base/Fd.h"
#include "engine/common/IsoTime.h"
#include "engine/privacy/defs/Definitions.h"
#include "engine/privacy/privacy/Output.h"
#include "engine/privacy/privacy/Records.h"
#include "engine/privacy/privacy/Scanner.h"

namespace tovra::privacy {

const char* const kHelpText =
    "Usage: tovra privacy [options]\n"
    "\n"
    "Finds what apps keep of what you did (browser history, cookies, open tabs, recent files,\n"
    "shell history) and removes the options you choose. Bookmarks, passwords and the Keychain\n"
    "are never touched. Caches belong to tovra clean.\n"
    "\n"
    "Options:\n"
    "  --app ID          only this app (repeat, or a comma list)\n"
    "  --option APP.ID   exactly this option (repeat), for example safari.cookies\n"
    "  --all             every option of the chosen apps, not only the ticked ones\n"
    "  --list-apps       the apps and option ids found on this computer\n"
    "  --json            one JSON document, nothing removed\n"
    "  --yes, -y         remove without asking\n"
    "  --dry-run, -n     show what would go, remove nothing\n"
    "\n"
    "Examples:\n"
    "  tovra privacy\n"
    "  tovra privacy --app safari --app google_chrome --yes\n"
    "  tovra privacy --option firefox.url_history --option firefox.forms --yes\n";

// Reads the arguments from left to right and returns the options, or an error text at the first
// one it cannot take. Values may follow an equals sign or stand as the next argument: --app=safari
// and --app safari mean the same.
base::Expected<Options, std::string> parse(const std::vector<std::string>& args) {
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const auto eq = arg.find('=');
        // Without an equals sign eq is npos, and substr then returns the whole argument.
        const std::string name = arg.substr(0, eq);
        // A switch without a value only picks the field to set; a null pointer afterwards means
        // the argument was not one of these.
        bool* flag = nullptr;
        if (name == "-h" || name == "--help")
            flag = &o.help;
        else if (name == "--events")
            flag = &o.events;
        else if (name == "--json")
            flag = &o.json;
        else if (name == "--list-apps")
            flag = &o.listApps;
        else if (name == "--all")
            flag = &o.all;
        if (flag) {
            *flag = true;
            continue;
        }
        if (name == "-n" || name == "--dry-run" || name == "--debug")
            continue;
        const bool takesValue = name == "--app" || name == "--option" || name == "--defs" ||
                                name == "--plan-out" || name == "--running" ||
                                name == "--apply-plan" || name == "--records" ||
                                name == "--backup-dir";
        if (!takesValue)
            return base::unexpected("unknown option: " + arg);
        std::string value;
        if (eq != std::string::npos && name.rfind("--", 0) == 0) {
            // Only the first equals sign separates, so --defs=a=b yields the value a=b.
            value = arg.substr(eq + 1);
        } else {
            if (i + 1 >= args.size())
                return base::unexpected(arg + " needs a value");
            // Advancing i here consumes the value, so the loop does not read it again as an
            // option.
            value = args[++i];
        }
        if (name == "--app") {
            std::size_t start = 0;
            // The bound includes value.size() so that the end of the text closes the last part.
            // For "safari, firefox," the parts are "safari", " firefox" and an empty one; the
            // blank is trimmed, the empty part skipped, and start becomes 17, past the size of 16,
            // which ends the loop.
            while (start <= value.size()) {
                auto comma = value.find(',', start);
                if (comma == std::string::npos)
                    comma = value.size();
                std::string part = value.substr(start, comma - start);
                // Moved on before the blank test, because the continue below would otherwise
                // repeat the same part forever.
                start = comma + 1;
                const auto b = part.find_first_not_of(" \t\r\n");
                if (b == std::string::npos)
                    continue;
                const auto e = part.find_last_not_of(" \t\r\n");
                o.apps.push_back(part.substr(b, e - b + 1));
            }
        } else if (name == "--option") {
            // Taken whole, unlike --app: a comma does not split it, and several options need the
            // switch repeated.
            o.options.push_back(value);
        } else if (name == "--defs") {
            o.defs.push_back(value);
        } else if (name == "--plan-out") {
            // A repeated switch replaces the earlier value here and in the branches below, whereas
            // --app, --option and --defs collect theirs.
            o.planOut = value;
        } else if (name == "--running") {
            o.running = value;
        } else if (name == "--apply-plan") {
            o.applyPlan = value;
        } else if (name == "--records") {
            o.records = value;
        } else {
            o.backupDir = value;
        }
    }
    return o;
}

namespace {

// Makes argv[0] absolute, for finding the default definition folders. In /opt, ./bin/tovra becomes
// /opt/bin/tovra; an absolute path is returned unchanged.
std::string executablePath(const char* argv0) {
    std::string p = argv0 ? argv0 : "";
    if (!p.empty() && p[0] == '/')
        return p;
    if (p.rfind("./", 0) == 0)
        p = p.substr(2);
    char cwd[PATH_MAX];
    // If the working directory cannot be read, the path stays relative.
    if (!::getcwd(cwd, sizeof cwd))
        return p;
    return std::string(cwd) + "/" + p;
}

void print(const std::string& text) {
    (void)base::writeAll(STDOUT_FILENO, text);
}

}  // namespace

// Returns 0 on success and 2 for a command line that does not parse. Later failures go through
// out.fatal with 1 or 2, and the code after such a call uses the value just tested, so fatal must
// not return.
int runPrivacyTool(int argc, char** argv) {
    auto parsed = parse(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed) {
        (void)base::writeAll(STDERR_FILENO, parsed.error() + "\n");
        return 2;
    }
    const Options& opt = *parsed;
    if (opt.help) {
        print(kHelpText);
        return 0;
    }
    // One run id ties together the events, the saved preview and the plan file.
    const std::string run = newRun();
    Output out;
    out.setupEvents(opt.events, run);
    const defs::Env env = defs::Current();

    // Folders given with --defs replace the default ones; they are not added to them.
    std::vector<std::string> folders = opt.defs;
    if (folders.empty())
        folders = DefaultDirs(executablePath(argc > 0 ? argv[0] : nullptr));
    if (folders.empty())
        out.fatal(1, "privacy definitions are missing from this install; reinstall Tovra");
    auto loaded = defs::Load(env, folders);
    if (!loaded)
        out.fatal(1, "privacy definitions: " + loaded.error());
    const std::vector<defs::Cleaner>& cleaners = *loaded;

    std::vector<std::string> protectedFolders;
    for (const char* name : {"TOVRA_CACHE_DIR", "TOVRA_CONFIG_DIR"}) {
        const char* v = std::getenv(name);
        // An unset variable is passed as an empty string, so the scanner gets three entries either
        // way.
        protectedFolders.push_back(v ? v : "");
    }
    protectedFolders.push_back(cacheDir(env));
    Scanner scanner(env, protectedFolders);

    if (!opt.running.empty()) {
        auto p = readPlan(env, opt.running, engine::nowSeconds());
        if (!p)
            out.fatal(2, p.error());
        // An option id starts with its app id: safari.cookies yields safari. The set reduces
        // several options of one app to one entry.
        std::set<std::string> planApps;
        for (const auto& s : p->p.selected)
            planApps.insert(s.id.substr(0, s.id.find('.')));
        std::string text;
        for (const auto& c : cleaners) {
            if (!planApps.count(c.ID))
                continue;
            // With --app given, an app must be both in the plan and on that list to be reported.
            if (!opt.apps.empty() &&
                std::find(opt.apps.begin(), opt.apps.end(), c.ID) == opt.apps.end())
                continue;
            if (IsRunning(env, scanner.processes(), c))
                text += c.ID + "\t" + c.Label + "\n";
        }
        print(text);
        return 0;
    }

    if (!opt.applyPlan.empty()) {
        auto p = readPlan(env, opt.applyPlan, engine::nowSeconds());
        if (!p)
            out.fatal(2, p.error());
        // Checked before the open below, so a missing option does not cost an existing records
        // file its contents.
        if (opt.records.empty() || opt.backupDir.empty())
            out.fatal(2, "--apply-plan needs --records and --backup-dir");
        // O_TRUNC drops records of an earlier run, O_NOFOLLOW refuses a symbolic link as the last
        // path component, and mode 0600 limits a newly created file to its owner.
        base::UniqueFd fd(::open(opt.records.c_str(),
                                 O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.valid())
            out.fatal(1, opt.records + ": " + std::strerror(errno));
        Records records(fd.get());
        std::vector<std::string> ids;
        for (const auto& s : p->p.selected)
            ids.push_back(s.id);
        // What to remove comes from the plan's ids and preview, not from a new Scan. The
        // descriptor is flushed afterwards, before 0 is returned.
        scanner.Apply(cleaners, ids, p->preview, opt.backupDir, records);
        (void)::fsync(fd.get());
        return 0;
    }

    // Stays empty unless events are on. The callback refers to out, which outlives the scan.
    Scanner::Progress progress;
    if (out.events())
        progress = [&](std::size_t i, std::size_t n, const std::string& label) {
            Fields f = Fields::object();
            f["current"] = label;
            f["done"] = i;
            f["section"] = "privacy";
            f["stage"] = "scan";
            f["total"] = n;
            out.emit("progress", f);
        };
    const std::vector<App> apps = scanner.Scan(cleaners, progress);
    Selection selection{opt.apps, opt.options, opt.all};

    if (opt.listApps) {
        // One line per app: id, label and the option ids joined by commas, with tabs between the
        // three.
        std::string text;
        for (const auto& a : apps) {
            text += a.Cleaner->ID + "\t" + a.Cleaner->Label + "\t";
            for (std::size_t i = 0; i < a.Options.size(); ++i)
                text += (i ? "," : "") + a.Options[i].ID;
            text += "\n";
        }
        print(text);
        return 0;
    }

    // The totals cover only options the selection picks. The same test sets selectedByDefault on
    // the item events, so the summary agrees with the ticked items.
    std::vector<std::string> ticked;
    std::int64_t bytes = 0, items = 0, rows = 0;
    for (const auto& a : apps)
        for (const auto& o : a.Options)
            if (selection.Picks(a.Cleaner->ID, o)) {
                ticked.push_back(o.ID);
                bytes += o.Bytes;
                items += o.Count;
                rows += o.Rows;
            }
    // The preview and plan are written before any section or summary is sent, so a summary that
    // names a plan file follows a successful write.
    if (!opt.planOut.empty()) {
        savePreview(env, run, PreviewPaths(apps));
        // An empty string from writePlan means success.
        if (auto err = writePlan(opt.planOut, run, ticked); !err.empty())
            out.fatal(1, "cannot write plan: " + err);
    }
    if (out.events()) {
        // Each app sends a section, then its items, then section_end. Items carry the section's
        // id, so all three must use SectionID().
        for (const auto& a : apps) {
            Fields s = Fields::object();
            s["group"] = "privacy";
            if (!a.Icon.empty())
                s["icon"] = a.Icon;
            s["id"] = a.SectionID();
            s["needsAdmin"] = false;
            s["running"] = a.Running;
            s["title"] = a.Cleaner->Label;
            out.emit("section", s);
            for (const auto& o : a.Options) {
                Fields it = Fields::object();
                it["bytes"] = o.Bytes;
                it["count"] = o.Count;
                it["description"] = o.Description;
                it["id"] = o.ID;
                it["label"] = o.Label;
                it["path"] = nullptr;
                it["provisional"] = false;
                it["risk"] = o.Risk;
                it["rows"] = o.Rows;
                it["running"] = a.Running;
                it["section"] = a.SectionID();
                it["selectable"] = true;
                it["selectedByDefault"] = selection.Picks(a.Cleaner->ID, o);
                it["sizeKnown"] = true;
                out.emit("item", it);
            }
            Fields end = Fields::object();
            end["id"] = a.SectionID();
            out.emit("section_end", end);
        }
        Fields sum = Fields::object();
        sum["bytes"] = bytes;
        sum["cancelled"] = false;
        sum["failed"] = 0;
        sum["freeAfter"] = nullptr;
        sum["freeBefore"] = nullptr;
        sum["items"] = items;
        sum["partial"] = false;
        // Null tells the reader that no plan was written, where an empty string could pass for a
        // path.
        if (opt.planOut.empty())
            sum["planFile"] = nullptr;
        else
            sum["planFile"] = opt.planOut;
        sum["rows"] = rows;
        sum["skipped"] = 0;
        out.emit("summary", sum);
    } else if (opt.json) {
        // Reached only without events, so events take precedence when both are asked for.
        print(jsonDocument(apps, selection));
    } else {
        print(tableText(apps, ticked.size(), items, rows, selection));
    }
    return 0;
}

}  // namespace tovra::privacy
