#include "engine/updates/cli/Tool.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "engine/runner/system/SystemPrograms.h"
#include "engine/updates/cli/Apply.h"
#include "engine/updates/cli/Output.h"
#include "engine/updates/cli/Plans.h"
#include "engine/updates/cli/Scan.h"
#include "engine/updates/cli/ToolPaths.h"
#include "engine/updates/core/BundleCollector.h"

namespace tovra::updates {
namespace fs = std::filesystem;
namespace {

// Ends the run at once: nothing the tool writes is left half-done by an exit, as files are
// replaced whole.
void onInterrupt(int) {
    ::_exit(130);
}

std::string trimBlanks(const std::string& s) {
    const auto a = s.find_first_not_of(" \t");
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

const char* helpText() {
    return "Usage: tovra updates [OPTIONS]\n"
           "\n"
           "Find apps with a newer version and update them from their own source: the app's\n"
           "own updater, the App Store, Homebrew, APT (Debian packages) or Flatpak. Read\n"
           "only unless --yes is given.\n"
           "\n"
           "Options:\n"
           "  --source NAME         Only this source (repeatable): sparkle, appstore, brew,\n"
           "                        deb or flatpak\n"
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
           "  -h, --help            Show this help\n"
           "\n"
           "Examples:\n"
           "  tovra updates\n"
           "  tovra updates --yes\n"
           "  tovra updates --source brew --json\n"
           "  tovra updates ignore com.example.App@2.0\n";
}

Options parse(const std::vector<std::string>& args) {
    Options o;
    std::set<std::string> given;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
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
        else
            throw Refused{"Unknown option: " + a};
    }
    if (!given.empty())
        o.sources = given;
    return o;
}

int runTool(int argc, char** argv) {
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    ::sigaction(SIGINT, &sa, nullptr);
    // The askpass helper is for the engine's sudo alone: no other program this tool runs
    // (brew, flatpak, a store tool) may have the app ask for the password.
    engine::takeAskpassHelper();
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
            Out::emit(
                "error",
                {{"section", nullptr}, {"message", "plan refused: " + r.message}, {"fatal", true}});
            return 2;
        } catch (...) {
            return 1;
        }
        emitSection();
        const Apply::Result result = Apply::run(plan.plan, plan.preview);
        Out::data(record({"U", std::to_string(result.updated), std::to_string(result.failed)}));
        return 0;
    }

    emitSection();
    std::vector<Candidate> candidates =
        Scan::run(o.sources, [](const std::string& stage, std::int64_t done,
                                std::optional<std::int64_t> total, std::optional<std::string> cur) {
            Out::emit("progress", {{"section", "updates"},
                                   {"done", done},
                                   {"total", total ? nlohmann::ordered_json(*total) : nullptr},
                                   {"current", cur ? nlohmann::ordered_json(*cur) : nullptr},
                                   {"stage", stage}});
        });
    if (!o.only.empty())
        std::erase_if(candidates, [&](const Candidate& c) {
            return std::find(o.only.begin(), o.only.end(), lowered(c.id)) == o.only.end() &&
                   std::find(o.only.begin(), o.only.end(), lowered(c.name)) == o.only.end();
        });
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
    if (o.events) {
        std::int64_t selectable = 0;
        for (const Candidate& c : candidates) {
            Out::emit("item", item(c));
            selectable += c.selectable ? 1 : 0;
        }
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
    if (!o.json)
        printTable(candidates);
    else
        Out::data(jsonDocument(candidates));
    return 0;
}

}  // namespace tovra::updates
