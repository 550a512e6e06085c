/*
 * Each run handles one request: flags choose the output form, and the remaining words become a
 * BatteryCommand. A status request is answered from a single snapshot. A changing command is
 * checked against a snapshot, sent through a HelperLink as words, and followed by a second
 * snapshot when the output is for a program. Tool holds the output form and the link for all these
 * steps, and a refusal leaves through its fail(), so the link and the event writer have to be set
 * up before the words are parsed.
 */
#include "engine/battery/cli/BatteryTool.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/Fd.h"
#include "base/RunId.h"
#include "engine/battery/core/Helper.h"
#include "engine/battery/core/Policy.h"
#include "engine/common/EventWriter.h"

namespace tovra::battery {
namespace {

using namespace std::chrono_literals;

// Shown whenever perform() gives no reply. SocketHelper returns the same empty result for a
// missing socket, a refused peer, a timeout and an unreadable answer, so the text has to cover
// them all.
constexpr const char* kNotApproved =
    "The Tovra battery helper is not running or does not accept you. Install it with its service "
    "(tovra-battery-helper.service) and make sure you are in the \"tovra\" group.";
constexpr const char* kNoBattery = "Battery control needs a laptop battery with charge controls.";
// Used when the adapter cannot be cut. If it can, the refused command must have been maintain or
// charge, and kNoLimit explains that case better.
constexpr const char* kNoControl = "This computer has no charge control Tovra can use for that.";
constexpr const char* kNoLimit =
    "This battery's driver has no charge-limit control; only discharge and adapter work here.";

// An empty variable counts as unset, so the root never becomes an empty path.
std::string sysfsRoot() {
    const char* root = std::getenv("TOVRA_SYSFS_ROOT");
    return root && *root ? root : "/sys";
}

// runBatteryTool fills the fields in before it uses the methods. Without a fake machine
// currentStatus() dereferences helper unchecked, and fail() reports an event only if events is
// already set.
struct Tool {
    bool json = false;
    std::unique_ptr<engine::EventWriter> events;
    std::optional<FakeMachine> fake;
    std::unique_ptr<HelperLink> helper;

    // The message goes to standard error in every output form, and to the event stream as well
    // when there is one. With --json alone, standard output stays empty. std::exit does not unwind
    // the stack, so destructors of the caller's local objects do not run.
    [[noreturn]] void fail(int code, const std::string& message) {
        if (events) {
            engine::Fields f = engine::Fields::object();
            f["fatal"] = true;
            f["message"] = message;
            f["section"] = nullptr;
            events->emit("error", f);
        }
        (void)base::writeAll(STDERR_FILENO, message + "\n");
        std::exit(code);
    }

    // The settings come from the same file in both branches. Only the reading, the keys and the
    // helper state differ between a simulated and a real machine.
    BatteryStatus currentStatus() {
        BatteryStatus s;
        s.settings = readSettings(paths::settings());
        if (fake) {
            s.reading = fake->reading;
            s.keys = fake->keys;
            s.helper = fake->helper;
            // What the helper would enforce on these settings.
            const Decision d = decide(
                s.settings, {fake->reading.level, std::nullopt, fake->reading.adapterConnected});
            // A simulated machine has no control files to read back, so both flags are what
            // decide() derives from the settings, the level and the adapter state.
            s.chargingEnabled = d.charging;
            s.adapterEnabled = d.adapter;
            return s;
        }
        s.reading = BatteryReading::fromSysfs(sysfsRoot());
        SysfsChargeAccess access(sysfsRoot());
        s.keys = KeySet::probe(access);
        // A reply with any code proves that the helper is there; only an empty result counts as
        // missing. Two seconds bound the wait for that reply, so a silent helper does not hold up
        // a status for the ten seconds a change may take.
        s.helper = helper->perform({"status"}, 2s) ? "enabled" : "missing";
        // Both flags are read back from the driver's controls, not worked out from the settings,
        // so they can differ from what the settings ask for.
        s.chargingEnabled = s.keys.chargingEnabled(access);
        s.adapterEnabled = s.keys.adapterEnabled(access);
        return s;
    }

    // --json wins when both flags are given, even though an event writer exists by then.
    void printStatus(const BatteryStatus& status) {
        if (json) {
            (void)base::writeAll(STDOUT_FILENO, status.fieldsJson(true) + "\n");
        } else if (events) {
            engine::Fields f;
            status.fields(f);
            events->emit("battery", f);
        } else {
            (void)base::writeAll(STDOUT_FILENO, statusText(status) + "\n");
        }
    }
};

// F_GETFD only asks for the descriptor's flags, so the probe fails on a closed descriptor and
// changes nothing on an open one.
bool fd3Open() {
    return ::fcntl(3, F_GETFD) != -1;
}

}  // namespace

// Collects whole lines first and joins them at the end, so optional lines can drop out without
// leaving gaps. The result has no final newline; printStatus adds it.
std::string statusText(const BatteryStatus& status) {
    using Mode = BatterySettings::Mode;
    const BatteryReading& r = status.reading;
    // Without a battery the mode and the details have nothing to describe, so this one line is the
    // whole text.
    if (!r.present)
        return "No battery in this computer.";
    std::vector<std::string> lines;
    const std::string level = r.level ? std::to_string(*r.level) + " %" : "?";
    // The adapter is tested first, so the charging flag matters only while power is connected.
    const std::string state = !r.adapterConnected ? "on battery"
                              : r.charging        ? "charging"
                                                  : "on power, not charging";
    lines.push_back("Battery " + level + " \u00B7 " + state);
    const BatterySettings& s = status.settings;
    switch (s.mode) {
        case Mode::normal:
            lines.push_back("Mode      normal charging");
            break;
        case Mode::maintain: {
            const int limit = s.limit.value_or(0);
            // A limit of 80 with a sail of 5 reads "kept at 80 % (starts again below 75 %)".
            lines.push_back("Mode      kept at " + std::to_string(limit) +
                            " % (starts again below " +
                            std::to_string(restartThreshold(limit, s.sail)) + " %)");
            break;
        }
        case Mode::charge:
            // A missing target shows as 100, the highest level the usage text gives for charge.
            lines.push_back("Mode      charging to " + std::to_string(s.target.value_or(100)) +
                            " %");
            break;
        case Mode::discharge:
            // A missing target shows as 15, the lowest level the usage text gives for discharge.
            lines.push_back("Mode      running on battery to " +
                            std::to_string(s.target.value_or(15)) + " %");
            break;
    }
    // The adapter switch is stored apart from the mode, so this line can follow any of the modes
    // above.
    if (s.adapterOff)
        lines.push_back("Adapter   off (running on battery)");
    std::vector<std::string> details;
    if (r.health)
        details.push_back("health " + std::to_string(*r.health) + " %");
    if (r.cycles)
        details.push_back(std::to_string(*r.cycles) + " cycles");
    if (r.temperature) {
        char buf[32];
        // Rounds to whole degrees, so 30.4 prints as 30. snprintf stops at the buffer's size,
        // which cuts an absurdly large number short instead of writing past the end.
        std::snprintf(buf, sizeof buf, "%.0f \u00B0C", *r.temperature);
        details.push_back(buf);
    }
    if (r.watts)
        details.push_back(std::to_string(*r.watts) + " W adapter");
    if (!details.empty()) {
        std::string joined;
        for (std::size_t i = 0; i < details.size(); ++i)
            joined += (i ? " \u00B7 " : "") + details[i];
        lines.push_back("Details   " + joined);
    }
    // A driver that can only cut the adapter gets the first message, and one with no usable
    // control gets the second, so at most one of them appears.
    if (status.supported() && !status.keys.canLimitCharging())
        lines.push_back(
            "Charge limit: not available on this battery's driver (adapter control only).");
    else if (!status.supported())
        lines.push_back("This battery's driver has no charge control Tovra can use; status only.");
    // Any word but "enabled" brings up this hint, including other words from a simulated machine's
    // file.
    if (status.helper != "enabled")
        lines.push_back(
            "Helper    not running: start tovra-battery-helper.service, and join the \"tovra\" "
            "group.");
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i)
        out += (i ? "\n" : "") + lines[i];
    return out;
}

// Describes the request itself, not a new reading. Status has no sentence and yields an empty
// string; runBatteryTool returns before it would print that.
std::string confirmationLine(const BatteryCommand& command) {
    if (auto* m = std::get_if<Maintain>(&command))
        return "Battery kept at " + std::to_string(m->limit) + " % (charging starts again below " +
               std::to_string(restartThreshold(m->limit, m->sail)) + " %).";
    if (auto* c = std::get_if<Charge>(&command))
        return "Charging to " + std::to_string(c->level) + " %, then back to the limit.";
    if (auto* d = std::get_if<Discharge>(&command))
        return "Running on battery to " + std::to_string(d->level) + " %, then back to the limit.";
    if (auto* a = std::get_if<Adapter>(&command))
        return a->on ? "Adapter on."
                     : "Adapter off: running on battery (it comes back on at 15 %).";
    if (std::holds_alternative<MaintainStop>(command))
        return "Normal charging is back.";
    return {};
}

// The ranges are written out by hand here, while parseCommand takes them from the limits
// constants. A change to one has to be repeated in the other.
constexpr const char* kUsage =
    "Usage: tovra battery [--json] [COMMAND]\n"
    "\n"
    "Show the battery and limit how far it charges. Changes are made by the root\n"
    "service tovra-battery-helper, for members of the tovra group.\n"
    "\n"
    "Commands:\n"
    "  status                      Show the battery (the default)\n"
    "  maintain LEVEL [--sail N]   Hold the charge at LEVEL % (20-100), letting it\n"
    "                              fall N points (0-20) before charging again\n"
    "  maintain stop               Charge normally again\n"
    "  charge LEVEL                Charge to LEVEL % (1-100) once\n"
    "  discharge LEVEL             Run on battery down to LEVEL % (15-100)\n"
    "  adapter on|off              Use the power adapter, or run on battery while\n"
    "                              plugged in\n"
    "\n"
    "Options:\n"
    "  --json       One JSON object, for scripts\n"
    "  --events     Machine mode for the Tovra app (JSON lines)\n"
    "  -h, --help   Show this help\n"
    "\n"
    "Examples:\n"
    "  tovra battery\n"
    "  tovra battery maintain 80\n";

int runBatteryTool(int argc, char** argv) {
    Tool tool;
    std::vector<std::string> args;
    bool eventsOn = false;
    // The flags may stand anywhere among the words. Everything else, unknown options included, is
    // passed on in order, which is how --sail reaches parseCommand.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            (void)base::writeAll(STDOUT_FILENO, kUsage);
            return 0;
        }
        if (a == "--json")
            tool.json = true;
        else if (a == "--events")
            eventsOn = true;
        else
            args.push_back(a);
    }
    if (const char* fake = std::getenv("TOVRA_BATTERY_FAKE"))
        tool.fake = FakeMachine::load(fake);
    // The choice depends on the fake machine, so it has to follow the load above.
    if (tool.fake)
        tool.helper = std::make_unique<FakeHelper>(*tool.fake);
    else
        tool.helper = std::make_unique<SocketHelper>(paths::socket());
    if (eventsOn) {
        const char* ready = std::getenv("TOVRA_EVENTS_FD_READY");
        // Descriptor 3 is used only if the caller announced it and it is really open. An open
        // descriptor alone could be one inherited by chance, so otherwise events go to standard
        // output.
        const int fd = ready && std::string(ready) == "1" && fd3Open() ? 3 : STDOUT_FILENO;
        const char* run = std::getenv("TOVRA_EVENTS_RUN");
        // An empty run id from the environment is kept as it is; a new one is made only when the
        // variable is unset.
        tool.events =
            std::make_unique<engine::EventWriter>(fd, run ? std::string(run) : base::newRunId());
    }

    BatteryCommand command;
    try {
        command = parseCommand(args);
    } catch (const ParseError& e) {
        // A word the tool does not know points a person at the list of words.
        const std::string what = e.what();
        // The hint is for people. With --events the message stays as parseCommand wrote it.
        tool.fail(2, !eventsOn && what.rfind("unknown battery command", 0) == 0
                         ? what + "; run tovra battery --help for the commands"
                         : what);
    }
    // A status request succeeds even without a battery or a helper; the checks below apply only to
    // changes.
    if (!changesTheMachine(command)) {
        tool.printStatus(tool.currentStatus());
        return 0;
    }
    const BatteryStatus before = tool.currentStatus();
    if (!before.reading.present)
        tool.fail(3, kNoBattery);
    // runHelperCommand tests the keys too, but answers with one general message. Testing here
    // first allows a more precise one.
    if (!supportedBy(command, before.keys))
        tool.fail(3, before.keys.canCutAdapter() ? kNoLimit : kNoControl);
    auto reply = tool.helper->perform(commandWords(command), 10s);
    if (!reply)
        tool.fail(4, kNotApproved);
    // The helper's code becomes the exit status unchanged, for example 1 when the settings could
    // not be saved.
    if (reply->code != 0)
        tool.fail(reply->code, reply->message);
    // Taken again because the snapshot from before the command still holds the old settings.
    const BatteryStatus after = tool.currentStatus();
    if (tool.events || tool.json) {
        tool.printStatus(after);
        return 0;
    }
    (void)base::writeAll(STDOUT_FILENO, confirmationLine(command) + "\n");
    return 0;
}

}  // namespace tovra::battery
