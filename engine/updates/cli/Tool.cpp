/*
 * Turns the command line into one mode of the tool and runs it to an exit status. The first mode
 * that matches returns, in the order help, ignore, unignore, list, apply a plan. What is left is a
 * check, whose candidates are filtered, saved as a preview and then either applied or shown as
 * events, JSON or a table. Both ways of updating end in applyAll, which holds a StopScope so that
 * SIGINT and SIGTERM leave it time to tidy.
 */
#include "engine/updates/cli/Tool.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "engine/common/IsoTime.h"
#include "engine/runner/system/SystemPrograms.h"
#include "engine/runner/system/ToolRecord.h"
#include "engine/updates/cli/Apply.h"
#include "engine/updates/cli/Output.h"
#include "engine/updates/cli/Plans.h"
#include "engine/updates/cli/Scan.h"
#include "engine/updates/cli/Stop.h"
#include "engine/updates/cli/ToolPaths.h"
#include "engine/updates/core/BundleCollector.h"

namespace tovra::updates {
namespace fs = std::filesystem;
namespace {

std::string trimBlanks(const std::string& s) {
    const auto a = s.find_first_not_of(" \t");
    // Without this an all-blank string would give npos as the start, and substr would throw.
    if (a == std::string::npos)
        return "";
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

std::string lowered(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

fs::path absoluteFile(const std::string& p) {
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    return ec ? fs::path(p) : a;
}

}  // namespace

std::string helpText(const std::set<std::string>& present) {
    struct Source {
        const char* word;
        const char* name;
    };
    static const Source all[] = {{"sparkle", "the app's own updater"},
                                 {"appstore", "the App Store"},
                                 {"brew", "Homebrew"},
                                 {"deb", "APT (Debian packages)"},
                                 {"flatpak", "Flatpak"}};
    std::vector<const Source*> here, missing;
    for (const Source& s : all)
        (present.count(s.word) ? here : missing).push_back(&s);
    const auto list = [](const std::vector<const Source*>& sources, bool words,
                         const char* last = " or ") {
        std::string out;
        for (std::size_t i = 0; i < sources.size(); ++i) {
            // Three sources read "a, b or c" and two read "a or b": `last` goes before the final
            // one, a comma before those between, nothing before the first.
            out += i == 0 ? "" : i + 1 == sources.size() ? last : ", ";
            out += words ? sources[i]->word : sources[i]->name;
        }
        return out;
    };
    // `lead` as it stands, then the words of `text`, folded at 80 columns onto lines that
    // start with `indent` spaces.
    const auto fold = [](std::string lead, const std::string& text, std::size_t indent) {
        std::string out, line = std::move(lead);
        const bool leadOnly = line.empty();
        for (std::size_t start = 0; start < text.size();) {
            std::size_t end = text.find(' ', start);
            if (end == std::string::npos)
                end = text.size();
            const std::string word = text.substr(start, end - start);
            const bool first = leadOnly && line.empty();
            // The word is counted with a space before it: a line of 75 takes a word of 4 (80) and
            // breaks before one of 5 (81). A line that holds only its indent is not broken again,
            // so a word too long for 80 columns goes there whole instead of leaving a blank line
            // behind.
            if (!first && line.size() + 1 + word.size() > 80 &&
                line.find_first_not_of(' ') != std::string::npos) {
                out += line + "\n";
                line = std::string(indent, ' ');
            }
            if (!line.empty() && line.back() != ' ')
                line += ' ';
            line += word;
            start = end + 1;
        }
        return out + line + "\n";
    };
    std::string text = "Usage: tovra updates [OPTIONS]\n\n";
    text += fold("",
                 "Find apps with a newer version and update them from their own source: " +
                     list(here, false) + ". Read only unless --yes is given.",
                 0);
    text += "\nOptions:\n";
    text += fold("  --source NAME         ",
                 "Only this source (repeat for more): " + list(here, true), 24);
    text +=
        "  --only ID,ID          Only these apps (bundle ids or names)\n"
        "  --json                One JSON document with every update, for scripts\n"
        "  --yes                 Update everything that can be updated after the check\n"
        "  --skip-running        With --yes: leave apps that are open\n"
        "  --plan-out FILE       Write the plan of what would be updated\n"
        "  --apply-plan FILE     Re-check a plan and update its apps\n"
        "  ignore ID[@VERSION]   Never offer this app (or this version of it)\n"
        "  unignore ID           Offer it again\n"
        "  --list-ignored        Show the ignored updates\n"
        "  --events              Machine mode for the Tovra app (NDJSON)\n"
        "  -h, --help            Show this help\n";
    if (!missing.empty())
        text += "\n" + fold("",
                            "Not on this system: " + list(missing, false, " and ") + " (" +
                                list(missing, true, ", ") + ").",
                            0);
    // The example shows the second source present in table order: sparkle, deb and flatpak give
    // deb. With fewer than two it falls back to sparkle.
    text +=
        "\nExamples:\n"
        "  tovra updates\n"
        "  tovra updates --yes\n"
        "  tovra updates --source " +
        std::string(here.size() > 1 ? here[1]->word : "sparkle") +
        " --json\n"
        "  tovra updates ignore com.example.App@2.0\n";
    return text;
}

std::string helpText() {
    // Self-contained apps with an update feed can be anywhere; the App Store and Homebrew casks
    // are macOS's, whatever stand-in a test puts there.
    std::set<std::string> present = {"sparkle"};
    if (Scan::hasDebianPackages())
        present.insert("deb");
    if (Scan::hasFlatpak())
        present.insert("flatpak");
    return helpText(present);
}

// Reads the arguments from left to right and throws at the first bad one, so --help does not hide
// a wrong option after it. Rules about pairs of options wait until the loop is over, which lets
// the two stand in either order.
Options parse(const std::vector<std::string>& args) {
    Options o;
    std::set<std::string> given;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument whatever it looks like and moves `i` past it, so that the loop
        // does not read it as an option: --apply-plan -x gives the path -x.
        const auto value = [&]() -> std::string {
            if (i + 1 >= args.size())
                throw Refused{a + " needs a value"};
            return args[++i];
        };
        if (a == "-h" || a == "--help")
            o.help = true;
        else if (a == "--json")
            o.json = true;
        else if (a == "--events")
            o.events = true;
        else if (a == "--dry-run" || a == "-n")
            continue;
        else if (a == "--source") {
            const std::string v = value();
            if (std::find(Scan::sources.begin(), Scan::sources.end(), v) == Scan::sources.end())
                throw Refused{"--source takes sparkle, appstore, brew, deb or flatpak, not " + v};
            given.insert(v);
        } else if (a == "--only") {
            const std::string v = value();
            std::size_t start = 0;
            // For "a,,b" the pieces are a, an empty one that is dropped, and b. After the last
            // comma `end` is the size, so `start` then passes the size and the loop ends.
            while (start <= v.size()) {
                const std::size_t end = std::min(v.find(',', start), v.size());
                const std::string piece = trimBlanks(v.substr(start, end - start));
                if (!piece.empty())
                    o.only.push_back(lowered(piece));
                start = end + 1;
            }
        } else if (a == "--plan-out")
            o.planOut = value();
        else if (a == "--apply-plan")
            o.applyPlan = value();
        else if (a == "--list-ignored")
            o.listIgnored = true;
        else if (a == "ignore" || a == "--ignore")
            o.ignore = value();
        else if (a == "unignore" || a == "--unignore")
            o.unignore = value();
        else if (a == "--debug")
            continue;
        else if (a == "--yes" || a == "-y")
            o.yes = true;
        else if (a == "--skip-running")
            o.skipRunning = true;
        else
            throw Refused{"Unknown option: " + a};
    }
    // Sources named on the command line replace the default five instead of adding to them, which
    // is why they are gathered in a set of their own. Naming one twice changes nothing.
    if (!given.empty())
        o.sources = given;
    if (o.skipRunning && !o.yes)
        throw Refused{"--skip-running goes with --yes"};
    // runTool looks at applyPlan before yes, so with both given --yes would be dropped without a
    // word.
    if (o.yes && o.applyPlan)
        throw Refused{"--yes and --apply-plan do not go together"};
    return o;
}

namespace {

// An update run: its records for the engine, and 130 when a stop ended it early (once what it
// had begun is tidied away).
int applyAll(const PlanFile& plan, const std::vector<Candidate>& preview) {
    // From here to the return a signal only sets the flag, so the update can tidy what it has
    // begun; without the scope the handler would exit at once.
    StopScope tidyBeforeStopping;
    const Apply::Result result = Apply::run(plan, preview);
    // Written after a stop as well, so the engine learns what was done up to then. Failed updates
    // are told here, not by the exit status.
    Out::data(record({"U", std::to_string(result.updated), std::to_string(result.failed)}));
    return stopRequested() ? kStoppedStatus : 0;
}

}  // namespace

// Returns 0 when the mode did its work, 2 for refused arguments or a refused plan, 1 when
// something could not be read or saved, and 130 after a stop during an update.
int runTool(int argc, char** argv) {
    installStopHandlers();
    // The askpass helper is for the engine's sudo alone: no other program this tool runs
    // (brew, flatpak, a store tool) may have the app ask for the password.
    engine::takeAskpassHelper();
    engine::takeToolRecordChannel();
    std::vector<std::string> args(argv + 1, argv + argc);
    Paths::setProgramPath(argc > 0 ? argv[0] : "");
    setDebugFlag(std::find(args.begin(), args.end(), "--debug") != args.end());

    Options o;
    try {
        o = parse(args);
    } catch (const Refused& r) {
        Out::error(r.message + "\nRun tovra updates --help for the options.");
        return 2;
    }
    if (o.help) {
        Out::data(helpText());
        return 0;
    }
    // The events, the saved preview and the plan all carry the run id set here, so this comes
    // before the first of them.
    Out::setUp(o.events, newRun());
    // Every self-contained app supplies its own feed, key and version; the trust anchors of a
    // test's loopback server can be added.
    FeedEnvironment feeds = bundleFeedEnvironment();
    if (const char* ca = std::getenv("TOVRA_UPDATES_CA_FILE"); ca && *ca)
        feeds.fetch.caFile = ca;
    setFeedEnvironment(feeds);

    if (o.ignore) {
        IgnoreList list = IgnoreList::load();
        if (std::find(list.entries.begin(), list.entries.end(), *o.ignore) == list.entries.end())
            list.entries.push_back(*o.ignore);
        try {
            list.save();
        } catch (const std::exception& e) {
            Out::error(std::string("Could not save the ignore list: ") + e.what());
            return 1;
        }
        Out::data("Ignored " + *o.ignore + ".\n");
        return 0;
    }
    if (o.unignore) {
        IgnoreList list = IgnoreList::load();
        std::erase_if(list.entries, [&](const std::string& e) {
            return e == *o.unignore || e.rfind(*o.unignore + "@", 0) == 0;
        });
        try {
            list.save();
        } catch (const std::exception& e) {
            Out::error(std::string("Could not save the ignore list: ") + e.what());
            return 1;
        }
        Out::data(*o.unignore + " is offered again.\n");
        return 0;
    }
    if (o.listIgnored) {
        const IgnoreList list = IgnoreList::load();
        if (list.entries.empty()) {
            Out::data("No ignored updates.\n");
        } else {
            std::string text;
            for (const std::string& e : list.entries)
                text += e + "\n";
            Out::data(text);
        }
        return 0;
    }
    if (o.applyPlan) {
        ReadPlan plan;
        try {
            plan = Plans::read(absoluteFile(*o.applyPlan));
        } catch (const Refused& r) {
            Out::error("Plan refused: " + r.message);
            // No section is open at this point, hence the null: in this mode emitSection is called
            // only once the plan is accepted.
            Out::emit(
                "error",
                {{"section", nullptr}, {"message", "plan refused: " + r.message}, {"fatal", true}});
            return 2;
        } catch (...) {
            return 1;
        }
        emitSection();
        return applyAll(plan.plan, plan.preview);
    }

    emitSection();
    ScanReport report;
    std::vector<Candidate> candidates = Scan::run(
        o.sources,
        [](const std::string& stage, std::int64_t done, std::optional<std::int64_t> total,
           std::optional<std::string> cur) {
            Out::emit("progress", {{"section", "updates"},
                                   {"done", done},
                                   {"total", total ? nlohmann::ordered_json(*total) : nullptr},
                                   {"current", cur ? nlohmann::ordered_json(*cur) : nullptr},
                                   {"stage", stage}});
        },
        &report);
    // One time taken as the scan ends, so the text and the JSON document tell when the check was
    // done, not when the result was printed.
    const std::int64_t checkedAt = engine::nowSeconds();
    // An app stays when its whole id or name is in the list; case does not count, as parse lowered
    // the list already. The filter comes after the scan, so `report` still counts what was scanned
    // beyond these apps.
    if (!o.only.empty())
        std::erase_if(candidates, [&](const Candidate& c) {
            return std::find(o.only.begin(), o.only.end(), lowered(c.id)) == o.only.end() &&
                   std::find(o.only.begin(), o.only.end(), lowered(c.name)) == o.only.end();
        });
    // A preview that cannot be saved is reported and the check goes on, whereas a plan file asked
    // for with --plan-out ends the run with 1 when it cannot be written.
    try {
        Plans::savePreview(Out::run(), candidates);
    } catch (const std::exception& e) {
        Out::error(std::string("Could not save the preview: ") + e.what());
    }
    std::optional<fs::path> planFile;
    if (o.planOut) {
        planFile = absoluteFile(*o.planOut);
        try {
            Plans::write(*planFile, Out::run(), candidates);
        } catch (const std::exception& e) {
            Out::error(std::string("Could not write the plan: ") + e.what());
            return 1;
        }
    }
    if (o.yes) {
        // The check's own plan, as the app would write it: every update that can be chosen
        // (not the open apps, with --skip-running), applied at once.
        PlanFile plan;
        plan.run = Out::run();
        // An update that cannot be chosen stays out of the plan though it is still listed. Of an
        // open and a closed app, both selectable, --skip-running leaves just the closed one.
        for (const Candidate& c : candidates)
            if (c.selectable && !(o.skipRunning && c.running))
                plan.selected.push_back({c.id, c.path});
        // Standard output carries the run's records: the people's words go to standard error.
        if (!o.events) {
            // The table's text ends with a newline, unlike the other messages given to Out::error,
            // so the last character is taken off.
            std::string text = tableText(candidates) + checkedText(report, checkedAt);
            text.pop_back();
            Out::error(text);
        }
        if (o.events)
            for (const Candidate& c : candidates)
                Out::emit("item", item(c));
        return applyAll(plan, candidates);
    }
    if (o.events) {
        // The summary counts only updates that can be chosen: three candidates of which one needs
        // a newer system give 2, though all three are sent. The report's own items are not
        // counted.
        std::int64_t selectable = 0;
        for (const Candidate& c : candidates) {
            Out::emit("item", item(c));
            selectable += c.selectable ? 1 : 0;
        }
        for (const OutFields& f : reportItems(report))
            Out::emit("item", f);
        Out::emit("section_end", {{"id", "updates"}});
        Out::emit("summary",
                  {{"bytes", 0},
                   {"items", selectable},
                   {"skipped", 0},
                   {"failed", 0},
                   {"freeBefore", nullptr},
                   {"freeAfter", nullptr},
                   {"partial", false},
                   {"cancelled", false},
                   {"planFile", planFile ? nlohmann::ordered_json(planFile->string()) : nullptr}});
        return 0;
    }
    // The --events branch has returned by now, so it wins when both it and --json are given.
    if (!o.json)
        Out::data(tableText(candidates) + checkedText(report, checkedAt));
    else
        Out::data(jsonDocument(candidates, report, checkedAt));
    return 0;
}

}  // namespace tovra::updates
