/*
 * Builds engine output by hand, so that a test can spell out a run as a list of events and play it
 * without starting a process. Each event builder fills one payload struct and wraps it in E; a
 * field the builder doesn't set keeps the default EngineEvent gives it. Apps and files have many
 * optional properties, so they go through a spec struct first, and previewOf combines a section
 * and its files into one app's preview. The engine double answers from its script, but first
 * writes a plan to disk when the arguments ask for one.
 */
#pragma once

// Engine events and a fake engine for the Uninstall store and screen tests: list items, dry-run
// sections and files, removal events, and a scripted engine that leaves the plan file a dry run
// names, as the real one does.

#include <QStringList>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/engine/EngineEvent.h"
#include "app/kit/features/uninstall/UninstallStore.h"
#include "app/kit/tests/support/EngineTesting.h"

namespace tovra::kit::testing::uninstall {

namespace fs = std::filesystem;
using E = EngineEvent;
using Script = ScriptedEngine::Script;

// The scripted engine, plus the plan file a dry run leaves (unless a test says it does not).
class PlanLeavingEngine final : public EngineRunning {
  public:
    using EngineRunning::run;
    // The plan is written before the scripted run starts, so it is on disk by the time a caller
    // can react to an event. The temporary stream closes at the end of its statement, which
    // flushes the text. The arguments go on unchanged.
    std::unique_ptr<EngineRun> run(const QString& command, const QStringList& arguments,
                                   const EngineEnvironment& environment,
                                   std::shared_ptr<EngineReplies> replies) override {
        const qsizetype at = arguments.indexOf(QStringLiteral("--plan-out"));
        // A flag that comes last, with no path after it, writes nothing instead of reading past
        // the list.
        if (at >= 0 && at + 1 < arguments.size() && leavesPlan)
            std::ofstream(arguments[at + 1].toStdString())
                << R"({"v":1,"command":"uninstall","run":"r-1","createdAt":"2027-01-15T08:00:00Z",)"
                   R"("engineVersion":"9.9","selected":[],"excludedPaths":["/keep"]})";
        return scripted.run(command, arguments, environment, std::move(replies));
    }
    // Public so that a test can reach the inner engine directly; run hands it every call.
    ScriptedEngine scripted;
    // When false, the run still plays its script but no plan file appears, as a test of a missing
    // plan needs.
    bool leavesPlan = true;
};

// Quits nothing: it keeps the desktop ids in the order they were asked for, repeats included, for
// a test to compare.
class RecordingQuitter final : public AppQuitting {
  public:
    void requestQuit(const QString& desktopId) override { asked << desktopId; }
    QStringList asked;
};

struct AppSpec {
    // Ordered so that a brace list can stop after the fields a test cares about:
    // {"/apps/c.desktop", "Gamma", 3000, false} sets an unknown size and leaves the rest at the
    // defaults. An isProtected left empty stays distinct from an explicit false.
    AppSpec(std::string path, std::string name, std::optional<qint64> bytes = 100,
            bool sizeKnown = true, std::optional<std::string> lastUsed = {},
            std::optional<std::string> source = {}, std::optional<bool> isProtected = {},
            bool selectable = true, std::optional<std::string> bundleId = {},
            std::string section = "apps")
        : path(std::move(path)),
          name(std::move(name)),
          bytes(bytes),
          sizeKnown(sizeKnown),
          lastUsed(std::move(lastUsed)),
          source(std::move(source)),
          isProtected(isProtected),
          selectable(selectable),
          bundleId(std::move(bundleId)),
          section(std::move(section)) {}
    std::string path;
    std::string name;
    std::optional<qint64> bytes;
    bool sizeKnown;
    std::optional<std::string> lastUsed;
    std::optional<std::string> source;
    std::optional<bool> isProtected;
    bool selectable;
    std::optional<std::string> bundleId;
    std::string section;
};

// The id comes from the name, not the path: "Alpha" gives "id:Alpha". Two specs with the same name
// therefore share an id, and a test that needs both apart must name them differently.
inline E appItem(const AppSpec& a) {
    E::Item i;
    i.section = a.section;
    i.id = "id:" + a.name;
    i.label = a.name;
    // An empty path leaves the optional unset, which stands for an item without a path rather than
    // one with a blank path.
    if (!a.path.empty())
        i.path = a.path;
    i.bytes = a.bytes;
    i.sizeKnown = a.sizeKnown;
    i.lastUsed = a.lastUsed;
    i.source = a.source;
    i.protected_ = a.isProtected;
    i.selectable = a.selectable;
    i.bundleId = a.bundleId;
    return E{i};
}

inline E appSection(std::string id, std::optional<std::string> path, std::string group = "app",
                    std::optional<bool> running = std::nullopt) {
    E::Section s;
    s.id = std::move(id);
    s.group = std::move(group);
    s.path = std::move(path);
    // Reads s.id because the id parameter has already been moved from. Section "sa" gets
    // "org.example.sa".
    s.bundleId = "org.example." + s.id;
    s.running = running;
    return E{s};
}

struct FileSpec {
    // Takes three separate flags in a row, so their order matters: whether the file can be ticked,
    // whether it starts ticked, and whether it goes with the data. Nothing here checks that they
    // agree.
    FileSpec(std::string section, std::string path, std::string kind = "config",
             std::string risk = "safe", bool selectable = true, bool byDefault = true,
             bool withData = false, qint64 bytes = 10, bool sizeKnown = true)
        : section(std::move(section)),
          path(std::move(path)),
          kind(std::move(kind)),
          risk(std::move(risk)),
          selectable(selectable),
          byDefault(byDefault),
          withData(withData),
          bytes(bytes),
          sizeKnown(sizeKnown) {}
    std::string section;
    std::string path;
    std::string kind;
    std::string risk;
    bool selectable;
    bool byDefault;
    bool withData;
    qint64 bytes;
    bool sizeKnown;
};

// The path gives both the id and the label: "/home/u/sa/config" becomes "f:/home/u/sa/config" and
// "config". Unlike appItem, it sets the path even when that is empty.
inline E fileItem(const FileSpec& f) {
    E::Item i;
    i.section = f.section;
    i.id = "f:" + f.path;
    i.label = fs::path(f.path).filename().string();
    i.path = f.path;
    i.kind = f.kind;
    i.risk = f.risk;
    i.selectable = f.selectable;
    i.selectedByDefault = f.byDefault;
    i.withData = f.withData;
    i.bytes = f.bytes;
    i.sizeKnown = f.sizeKnown;
    return E{i};
}

// Pass nullopt as the section for a warning that belongs to no section.
inline E warningOf(std::optional<std::string> section, std::string message) {
    E::Warning w;
    w.section = std::move(section);
    w.message = std::move(message);
    return E{w};
}

inline E progressOf(std::string section, qint64 done, std::optional<std::string> current = {}) {
    E::Progress p;
    p.section = std::move(section);
    p.done = done;
    p.current = std::move(current);
    return E{p};
}

inline E sectionEnd(std::string id) {
    return E{E::SectionEnd{std::move(id)}};
}

// The byte total is whatever the test passes; it isn't added up from the items sent earlier, so a
// test can make the two differ.
inline E summaryOf(qint64 bytes, bool cancelled = false) {
    E::Summary s;
    s.bytes = bytes;
    s.cancelled = cancelled;
    return E{s};
}

inline E skippedOf(std::string path, std::string reason) {
    E::Skipped s;
    s.path = std::move(path);
    s.reason = std::move(reason);
    return E{s};
}

inline E needOf(std::string kind, std::string id, std::string detail) {
    return E{E::Need{std::move(kind), std::move(id), std::move(detail)}};
}

// Three unprotected apps A, B and C (sections sa, sb, sc) and a protected one P.
inline const std::vector<AppSpec> kThree = {
    {"/apps/a.desktop", "Alpha", 1000},
    {"/apps/b.desktop", "Beta", 2000},
    {"/apps/c.desktop", "Gamma", 3000, false},
    {"/apps/p.desktop", "Shell", 50, true, {}, {}, true},
};

// One app's preview: its bundle (always removed), a default-selected config, a cache the
// engine leaves unticked and a personal folder that goes with the data.
inline std::vector<E> previewOf(const std::string& section, const std::string& app) {
    // For "sa" the three leftovers lie under /home/u/sa. With the bundle the sizes are 500 + 20 +
    // 30 + 40 = 590, of which just the config's 20 is selected by default. The list has no section
    // end or summary, so a script that needs them must append them.
    const std::string base = "/home/u/" + section;
    return {appSection(section, app),
            fileItem({section, app, "app", "safe", false, false, false, 500}),
            fileItem({section, base + "/config", "config", "safe", true, true, false, 20}),
            fileItem({section, base + "/cache", "cache", "safe", true, false, false, 30}),
            fileItem({section, base + "/data", "data", "personal", true, false, true, 40})};
}

}  // namespace tovra::kit::testing::uninstall
