#include "engine/runner/updates/UpdatesCommand.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "base/Fd.h"
#include "engine/common/ExitStatus.h"
#include "engine/runner/relay/Relay.h"
#include "engine/runner/relay/ToolEnvironment.h"
#include "engine/runner/system/AdminCommands.h"
#include "engine/runner/system/SystemPrograms.h"

namespace tovra::engine {
namespace {

constexpr std::size_t kFieldsOf(char type) {
    return type == 'U' ? 3 : type == 'D' || type == 'A' ? 6 : 0;
}

bool allDigits(const std::string& s) {
    return !s.empty() && s.size() < 20 &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The store tool beside this program; a test run may name a stand-in.
std::optional<std::string> storeTool() {
    if (testMode())
        if (const char* s = std::getenv("TOVRA_STORE_BIN"); s && *s)
            return std::string(s);
    const std::string beside = toolDir() + "/tovra-store";
    if (::access(beside.c_str(), X_OK) == 0)
        return beside;
    return std::nullopt;
}

}  // namespace

std::vector<UpdateRecord> parseUpdateRecords(const std::string& out) {
    std::vector<UpdateRecord> records;
    UpdateRecord current;
    std::string field;
    for (char c : out) {
        if (c != '\0') {
            field.push_back(c);
            continue;
        }
        current.fields.push_back(std::move(field));
        field.clear();
        const std::string& type = current.fields.front();
        const std::size_t want = type.size() == 1 ? kFieldsOf(type[0]) : 0;
        if (want == 0) {  // not a record this engine knows: resynchronise at the next field
            current.fields.clear();
            continue;
        }
        if (current.fields.size() == want) {
            records.push_back(std::move(current));
            current = {};
        }
    }
    return records;
}

int runUpdates(const Invocation& inv, const std::string& run) {
    auto tool = toolPath(inv.command, "tovra-updates");
    if (!tool)
        return exit_status::failure;
    std::vector<std::string> args = inv.args;
    if (inv.events)
        args.insert(args.begin(), "--events");
    // An update run: of a plan, or of what the check finds (--yes); either hands on records.
    const bool apply = std::find(args.begin(), args.end(), "--apply-plan") != args.end() ||
                       std::find(args.begin(), args.end(), "--yes") != args.end();
    std::vector<std::string> env = toolEnvironment(currentEnvironment(), run, true, inv.command);
    // An update run may upgrade a Debian package: the tool is the engine's own, gives the helper
    // only to the sudo it runs for the engine, as the engine does, and is told of to the app so
    // that the password sheet answers that sudo.
    const bool asksForPassword = apply && !askpassHelper().empty();
    if (asksForPassword)
        env.push_back("SUDO_ASKPASS=" + askpassHelper());
    std::string out;
    RelayOptions relay;
    relay.capturedStdout = &out;
    relay.runsSudoForEngine = asksForPassword;
    ChildResult r = runRelayed(*tool, args, env, relay);
    EventWriter events(STDOUT_FILENO, run, engineEventStyle());
    // Every run ends with its summary, a stopped one too: the tool's own is passed on marked
    // as stopped, and one is written for a tool that was stopped before it could write it.
    const auto stoppedSummary = [&] {
        if (!inv.events || r.sawSummary)
            return;
        Fields s = Fields::object();
        s["bytes"] = 0;
        s["items"] = 0;
        s["skipped"] = 0;
        s["failed"] = 0;
        s["partial"] = true;
        s["cancelled"] = true;
        events.emit("summary", s);
    };
    const bool stoppedEarly = interrupted() || r.status == exit_status::interrupted;
    if (!apply || (r.status != 0 && !stoppedEarly)) {
        // In event mode the tool's words ("Ignored …") are for people, not for the event stream.
        (void)base::writeAll(inv.events ? STDERR_FILENO : STDOUT_FILENO, out);
        if (stoppedEarly) {
            stoppedSummary();
            return exit_status::interrupted;
        }
        return mapToolExit(inv.command, r.status);
    }

    std::int64_t updated = 0, failed = 0;
    for (const UpdateRecord& rec : parseUpdateRecords(out)) {
        const auto& f = rec.fields;
        if (f[0] == "U") {
            updated += std::strtoll(f[1].c_str(), nullptr, 10);
            failed += std::strtoll(f[2].c_str(), nullptr, 10);
            continue;
        }
        if (f[0] != "A")
            continue;
        // A, adam id, id, path, current, available. None is begun after a stop; the counts of
        // the records after it still count.
        if (stoppedEarly || interrupted())
            continue;
        const auto store = storeTool();
        bool ok = false;
        std::string why = "the store tool is not installed";
        if (store && allDigits(f[1])) {
            // Nothing of its output is read (its messages go where the engine's go), and it has
            // the time any one update has. It installs through its own sudo when it must: it gets
            // the helper and is told of to the app, as the updates tool is.
            RelayOptions o;
            o.discardStdout = true;
            o.timeLimit = std::chrono::seconds(900);
            o.runsSudoForEngine = !askpassHelper().empty();
            const ChildResult done =
                runRelayed(*store, {"update", f[1]}, environmentWithAskpass(askpassHelper()), o);
            ok = done.status == 0 && !done.timedOut;
            if (!ok)
                why = done.timedOut ? "the store did not finish in time"
                                    : "the store could not update it";
        } else if (store) {
            why = "no App Store id";
        }
        if (ok) {
            ++updated;
            if (inv.events) {
                Fields e = Fields::object();
                e["section"] = "updates";
                e["id"] = f[2];
                e["path"] = f[3];
                e["from"] = f[4];
                e["to"] = f[5];
                e["source"] = "appstore";
                events.emit("updated", e);
            } else {
                (void)base::writeAll(STDERR_FILENO,
                                     "Updated " + f[2] + " " + f[4] + " → " + f[5] + "\n");
            }
        } else {
            ++failed;
            if (inv.events) {
                Fields e = Fields::object();
                e["section"] = "updates";
                e["path"] = f[3];
                e["reason"] = "failed";
                e["detail"] = why;
                events.emit("skipped", e);
            } else {
                (void)base::writeAll(STDERR_FILENO, "Left alone: " + f[2] + " (" + why + ")\n");
            }
        }
    }
    const bool stopped = stoppedEarly || interrupted();
    if (inv.events) {
        Fields s = Fields::object();
        s["bytes"] = 0;
        s["items"] = updated;
        s["skipped"] = 0;
        s["failed"] = failed;
        s["partial"] = stopped;
        s["cancelled"] = stopped;
        events.emit("summary", s);
    } else {
        (void)base::writeAll(STDOUT_FILENO, std::to_string(updated) + " updated, " +
                                                std::to_string(failed) + " not updated.\n");
    }
    return stopped ? exit_status::interrupted : exit_status::ok;
}

}  // namespace tovra::engine
