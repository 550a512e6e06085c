/*
 * Converts between command words, BatteryCommand values and battery settings, without touching
 * disk or hardware. parseCommand is where ranges are enforced; the other functions take the
 * numbers in a command as they are. commandWords writes a parsed command back as words that parse
 * to an equal command, which lets it cross a process boundary. supportedBy and applyCommand then
 * answer whether the machine can do it and what the settings become.
 */
#include "engine/battery/core/Command.h"

#include <algorithm>
#include <optional>

namespace tovra::battery {
namespace {

// A missing word and one that is no number get the same message with the range in it; a number
// outside the range gets its own. Percent signs are dropped at both ends, so "80%" and "%80" both
// mean 80.
int level(const std::optional<std::string>& word, int lo, int hi, const std::string& name) {
    const std::string needs =
        name + " needs a level in percent (" + std::to_string(lo) + "-" + std::to_string(hi) + ")";
    if (!word)
        throw ParseError(needs);
    std::string_view w = *word;
    while (!w.empty() && w.front() == '%')
        w.remove_prefix(1);
    while (!w.empty() && w.back() == '%')
        w.remove_suffix(1);
    auto n = parseDecimal(w);
    if (!n)
        throw ParseError(needs);
    // Checked before the cast, so the conversion to int cannot change the value.
    if (*n < lo || *n > hi)
        throw ParseError(name + " must be between " + std::to_string(lo) + " and " +
                         std::to_string(hi) + " %");
    return static_cast<int>(*n);
}

// An empty optional compares unequal to every string, so callers can test for "stop" or "on"
// without checking the length first.
std::optional<std::string> at(const std::vector<std::string>& words, std::size_t i) {
    if (i < words.size())
        return words[i];
    return std::nullopt;
}

}  // namespace

BatteryCommand parseCommand(const std::vector<std::string>& words) {
    if (words.empty() || words[0] == "status")
        return Status{};
    const std::string& first = words[0];
    if (first == "maintain") {
        // Tested before the level is parsed, because level() would refuse "stop" as no number.
        if (at(words, 1) == "stop")
            return MaintainStop{};
        Maintain m;
        m.limit = level(at(words, 1), limits::maintainLow, limits::maintainHigh, "maintain");
        // The two-word form takes precedence over --sail=N. If --sail is the last word, at() gives
        // nothing and level() throws.
        auto separate = std::find(words.begin() + 1, words.end(), "--sail");
        if (separate != words.end()) {
            m.sail = level(at(words, static_cast<std::size_t>(separate - words.begin()) + 1),
                           limits::sailLow, limits::sailHigh, "--sail");
        } else {
            auto joined = std::find_if(words.begin() + 1, words.end(), [](const std::string& w) {
                return w.rfind("--sail=", 0) == 0;
            });
            // The 7 is the length of "--sail=", so "--sail=10" leaves "10".
            if (joined != words.end())
                m.sail = level(joined->substr(7), limits::sailLow, limits::sailHigh, "--sail");
        }
        return m;
    }
    if (first == "charge")
        return Charge{level(at(words, 1), limits::chargeLow, limits::chargeHigh, "charge")};
    if (first == "discharge")
        return Discharge{
            level(at(words, 1), limits::dischargeLow, limits::dischargeHigh, "discharge")};
    if (first == "adapter") {
        if (at(words, 1) == "on")
            return Adapter{true};
        if (at(words, 1) == "off")
            return Adapter{false};
        throw ParseError("adapter needs on or off");
    }
    throw ParseError("unknown battery command: " + first);
}

// The sail is written out even when it is the default, so the receiver does not depend on a
// default of its own. std::visit needs an overload for each alternative, so a new command does not
// compile until it has words here.
std::vector<std::string> commandWords(const BatteryCommand& command) {
    struct Visitor {
        std::vector<std::string> operator()(const Maintain& m) const {
            return {"maintain", std::to_string(m.limit), "--sail", std::to_string(m.sail)};
        }
        std::vector<std::string> operator()(const Charge& c) const {
            return {"charge", std::to_string(c.level)};
        }
        std::vector<std::string> operator()(const Discharge& d) const {
            return {"discharge", std::to_string(d.level)};
        }
        std::vector<std::string> operator()(const Adapter& a) const {
            return {"adapter", a.on ? "on" : "off"};
        }
        std::vector<std::string> operator()(const Status&) const { return {"status"}; }
        std::vector<std::string> operator()(const MaintainStop&) const {
            return {"maintain", "stop"};
        }
    };
    return std::visit(Visitor{}, command);
}

bool changesTheMachine(const BatteryCommand& command) {
    return !std::holds_alternative<Status>(command);
}

// Status and MaintainStop need no control, so normal charging can be restored whatever keys the
// machine has.
bool supportedBy(const BatteryCommand& command, const KeySet& keys) {
    if (std::holds_alternative<Maintain>(command) || std::holds_alternative<Charge>(command))
        return keys.canLimitCharging();
    if (std::holds_alternative<Discharge>(command) || std::holds_alternative<Adapter>(command))
        return keys.canCutAdapter();
    return true;
}

// Works on a copy and changes only the fields the command is about; the rest carry over.
BatterySettings applyCommand(const BatteryCommand& command, const BatterySettings& settings) {
    using Mode = BatterySettings::Mode;
    BatterySettings s = settings;
    if (auto* m = std::get_if<Maintain>(&command)) {
        s.mode = Mode::maintain;
        s.limit = m->limit;
        s.sail = m->sail;
        s.target.reset();
    } else if (auto* c = std::get_if<Charge>(&command)) {
        s.mode = Mode::charge;
        // The limit and sail stay, so they are not lost during a one-time charge: after maintain
        // 80 and charge 100, the target is 100 and the limit still 80.
        s.target = c->level;
    } else if (auto* d = std::get_if<Discharge>(&command)) {
        s.mode = Mode::discharge;
        s.target = d->level;
    } else if (auto* a = std::get_if<Adapter>(&command)) {
        s.adapterOff = !a->on;
    } else if (std::holds_alternative<MaintainStop>(command)) {
        // Resets everything, including adapterOff, not just the mode.
        s = BatterySettings{};
    }
    return s;
}

int restartThreshold(int limit, int sail) {
    // 80 with a sail of 5 gives 75; 30 with a sail of 20 would give 10 and is raised to 20.
    return std::max(limit - sail, 20);
}

}  // namespace tovra::battery
