/*
 * The builders turn a few arguments into complete engine events, with fixed values where tests
 * need no choice. A test queues such events on TracePlanEngine, which hands them to its inner
 * ScriptedEngine; each run then takes the next queued script and delivers it through the event
 * loop. The error builders make the end of a run, not an event in it. If a run's arguments name a
 * plan file, that file is written before the run is handed out.
 */
#pragma once

// Engine events and a fake engine for the Privacy and Slim store and screen tests: privacy
// sections and trace options, slim app items, apply-run events, and a scripted engine that
// leaves the plan file a dry run names, as the real one does.

#include <QStringList>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/kit/engine/EngineEvent.h"
#include "app/kit/platform/AppQuitting.h"
#include "app/kit/tests/support/EngineTesting.h"

namespace tovra::kit::testing::traces {

using E = EngineEvent;
using Script = ScriptedEngine::Script;

// The scripted engine, plus the plan file a dry run leaves (unless a test says it does not).
class TracePlanEngine final : public EngineRunning {
  public:
    // The command written into the plan file; it is not compared with the command a run is asked
    // for.
    explicit TracePlanEngine(std::string command) : command_(std::move(command)) {}
    using EngineRunning::run;
    std::unique_ptr<EngineRun> run(const QString& command, const QStringList& arguments,
                                   const EngineEnvironment& environment,
                                   std::shared_ptr<EngineReplies> replies) override {
        // The path is the argument right after the flag; a flag in last place is ignored.
        const qsizetype at = arguments.indexOf(QStringLiteral("--plan-out"));
        if (at >= 0 && at + 1 < arguments.size() && leavesPlan)
            std::ofstream(arguments[at + 1].toStdString())
                << R"({"v":1,"command":")" << command_
                << R"(","run":"r_1a","createdAt":"2027-01-15T08:00:00Z",)"
                   R"("engineVersion":"9.9","selected":[{"id":"engine.default"}],)"
                   R"("excludedPaths":["/keep"]})";
        return scripted.run(command, arguments, environment, std::move(replies));
    }
    void enqueue(std::vector<E> events, std::optional<EngineError> end = std::nullopt,
                 bool staysOpen = false) {
        // All events arrive together in one batch. A test that needs several batches queues a
        // Script on `scripted` itself.
        scripted.enqueue(Script{{EngineEventBatch(events.begin(), events.end())}, end, staysOpen});
    }
    // Needs at least one earlier run. The reference points into the list of calls, so the next run
    // may invalidate it.
    const ScriptedEngine::Call& lastCall() const { return scripted.calls.back(); }

    ScriptedEngine scripted;
    bool leavesPlan = true;

  private:
    std::string command_;
};

// Quits nothing; it keeps the ids in the order asked, repeats included, for the test to compare.
class TraceQuitter final : public AppQuitting {
  public:
    void requestQuit(const QString& desktopId) override { asked << desktopId; }
    QStringList asked;
};

inline E privacySection(std::string id, std::string title, std::optional<std::string> icon = {},
                        std::optional<bool> running = {}, std::string group = "privacy") {
    E::Section s;
    s.id = std::move(id);
    s.title = std::move(title);
    s.group = std::move(group);
    s.icon = std::move(icon);
    s.running = running;
    return E{s};
}

// The defaults describe a safe option that can be selected and starts selected, so a test names
// only what differs. The flags are independent: clearing `selectable` leaves `byDefault` true.
struct OptionSpec {
    std::string section;
    std::string id;
    qint64 count = 1;
    std::optional<qint64> rows = {};
    std::string risk = "safe";
    bool byDefault = true;
    bool selectable = true;
    bool provisional = false;
    std::optional<qint64> bytes = {};
};

inline E optionItem(const OptionSpec& o) {
    E::Item i;
    i.section = o.section;
    i.id = o.id;
    i.label = "label of " + o.id;
    i.count = o.count;
    i.rows = o.rows;
    i.risk = o.risk;
    i.selectedByDefault = o.byDefault;
    i.selectable = o.selectable;
    i.provisional = o.provisional;
    i.bytes = o.bytes;
    // The size counts as known just when bytes are given: 0 bytes is a known size, an empty value
    // an unknown one.
    i.sizeKnown = o.bytes.has_value();
    return E{i};
}

struct SlimSpec {
    std::string path;
    std::string name;
    std::optional<qint64> intel = 100;
    std::optional<qint64> app = {};
    bool selectable = true;
    bool byDefault = true;
    std::optional<std::string> skipReason = {};
    bool running = false;
    std::string section = "slim";
    bool provisional = false;
};

// Id and bundle id both come from the name: "Foo" gives slim:Foo and org.example.Foo. Two items in
// one test therefore need different names to be told apart.
inline E slimItem(const SlimSpec& s) {
    E::Item i;
    i.section = s.section;
    i.id = "slim:" + s.name;
    i.label = s.name;
    // An empty path leaves the item's path unset rather than set to an empty string.
    if (!s.path.empty())
        i.path = s.path;
    i.bytes = s.intel;
    i.appBytes = s.app;
    // Unlike optionItem(), this marks the size as known even when `intel` is empty.
    i.sizeKnown = true;
    i.selectable = s.selectable;
    i.selectedByDefault = s.byDefault;
    i.skipReason = s.skipReason;
    i.running = s.running;
    i.bundleId = "org.example." + s.name;
    i.provisional = s.provisional;
    i.risk = "safe";
    return E{i};
}

inline E traceProgress(qint64 done, std::optional<qint64> total = {},
                       std::optional<std::string> current = {}) {
    E::Progress p;
    // A fixed section, so a test cannot tell progress events apart by it. Without a `total` the
    // event carries only the count done.
    p.section = "x";
    p.done = done;
    p.total = total;
    p.current = std::move(current);
    return E{p};
}

inline E traceRemoved(std::string section, std::string path) {
    E::Removed r;
    r.section = std::move(section);
    r.path = std::move(path);
    r.to = "deleted";
    return E{r};
}

inline E traceSkipped(std::string path, std::string reason,
                      std::optional<std::string> detail = {}) {
    E::Skipped s;
    s.path = std::move(path);
    s.reason = std::move(reason);
    s.detail = std::move(detail);
    return E{s};
}

inline E traceNeed(std::string kind, std::string id, std::string detail) {
    // Filled by position, so the arguments must keep the order in which Need declares its fields.
    return E{E::Need{std::move(kind), std::move(id), std::move(detail)}};
}

inline E traceSectionEnd(std::string id) {
    return E{E::SectionEnd{std::move(id)}};
}

// `cancelled` marks only this event; how the run itself ends is set separately through enqueue().
inline E traceSummary(qint64 bytes, bool cancelled = false) {
    E::Summary s;
    s.bytes = bytes;
    s.cancelled = cancelled;
    return E{s};
}

// Meant for the `end` of enqueue(): the run delivers its events first and then finishes with this
// error.
inline EngineError traceRefused() {
    return EngineError{EngineError::Refused{"plan refused"}};
}

// Like traceRefused(), but with an exit status the test picks, for runs that break off instead of
// being turned down.
inline EngineError traceFailed(int status) {
    return EngineError{EngineError::Failed{status, "boom"}};
}

}  // namespace tovra::kit::testing::traces
