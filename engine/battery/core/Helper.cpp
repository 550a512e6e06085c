/*
 * Carries a battery command to whoever acts on it: one line with a JSON array of words goes out,
 * and one line with a JSON object comes back. SocketHelper does this over a Unix socket, while
 * FakeHelper calls runHelperCommand directly for a simulated machine. runHelperCommand decides on
 * the request and saves the resulting settings. Both links return an empty result when there is no
 * answer at all, whereas a refusal is a reply with a nonzero code.
 */
#include "engine/battery/core/Helper.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/Fd.h"
#include "engine/battery/core/Command.h"

namespace tovra::battery {
namespace {

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline) {
    // Rounded up, so the wait never ends before the deadline.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    // Clamped at zero because poll() takes a negative timeout as no limit. 0.4 ms left becomes 1,
    // and a passed deadline becomes 0.
    return static_cast<int>(std::max<long long>(0, left.count()));
}

// The JSON parser takes a NUL byte for the end of its input and would accept what follows it.
bool hasNul(std::string_view line) {
    return line.find('\0') != std::string_view::npos;
}

}  // namespace

// Line breaks inside a word are escaped by JSON, so the encoded request stays on one line. The
// replace handler substitutes invalid UTF-8, on which dump() would otherwise throw.
std::string encodeRequest(const std::vector<std::string>& words) {
    return nlohmann::json(words).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// All or nothing: one element that is not a string refuses the whole line. An empty array is valid
// and gives no words, which parseCommand reads as status.
std::optional<std::vector<std::string>> decodeRequest(std::string_view line) {
    if (hasNul(line))
        return std::nullopt;
    try {
        auto j = nlohmann::json::parse(line);
        if (!j.is_array())
            return std::nullopt;
        std::vector<std::string> words;
        for (const auto& w : j) {
            if (!w.is_string())
                return std::nullopt;
            words.push_back(w.get<std::string>());
        }
        return words;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string encodeReply(const HelperReply& reply) {
    return nlohmann::json{{"code", reply.code}, {"message", reply.message}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<HelperReply> decodeReply(std::string_view line) {
    if (hasNul(line))
        return std::nullopt;
    try {
        auto j = nlohmann::json::parse(line);
        // contains() comes before each lookup because operator[] on a non-const object would add
        // the missing key as null. A code such as 0.5 is refused, and extra keys are ignored.
        if (!j.is_object() || !j.contains("code") || !j["code"].is_number_integer() ||
            !j.contains("message") || !j["message"].is_string())
            return std::nullopt;
        return HelperReply{j["code"].get<int>(), j["message"].get<std::string>()};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<HelperReply> SocketHelper::perform(const std::vector<std::string>& words,
                                                 std::chrono::milliseconds timeout) {
    // Fixed once, so replies in small pieces or interrupted calls do not extend the wait for the
    // answer.
    const auto deadline = Clock::now() + timeout;
    base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid())
        return std::nullopt;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = socket_.string();
    // A path of exactly the array's size is refused too, since the copy below includes the
    // terminating NUL.
    if (path.size() >= sizeof addr.sun_path)
        return std::nullopt;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return std::nullopt;
    // The newline marks the end of the request.
    if (!base::writeAllNoSigpipe(fd.get(), encodeRequest(words) + "\n"))
        return std::nullopt;
    std::string in;
    char buf[4096];
    // A stream socket may deliver the reply in pieces, so they are collected until the first
    // newline.
    while (in.find('\n') == std::string::npos) {
        pollfd p{fd.get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        // Zero means that the deadline passed, a negative value that poll() failed; both end
        // without a reply.
        if (ready <= 0)
            return std::nullopt;
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;  // closed without an answer: a refused peer reads the same
        in.append(buf, static_cast<std::size_t>(n));
        // Limits memory use when a peer keeps sending without ever ending the line.
        if (in.size() > 64 * 1024)
            return std::nullopt;
    }
    // Only the first line counts; bytes after the newline are dropped.
    return decodeReply(std::string_view(in).substr(0, in.find('\n')));
}

// The checks run before anything is written, so a refused command leaves the settings file as it
// was. The controller may be null, and an empty level means that the charge is not known.
HelperReply runHelperCommand(const std::vector<std::string>& words, const KeySet& keys,
                             const std::filesystem::path& settingsFile, Controller* controller,
                             std::optional<int> level) {
    BatteryCommand command;
    try {
        command = parseCommand(words);
    } catch (const ParseError& e) {
        return {2, e.what()};
    }
    const HelperReply noKey{3, "this machine has no charge control for that"};
    // Answered before the key checks, so a machine without charge controls can still tell that its
    // helper is running.
    if (std::holds_alternative<Status>(command))
        return {0, "ok"};
    if ((std::holds_alternative<Maintain>(command) || std::holds_alternative<Charge>(command)) &&
        !keys.canLimitCharging())
        return noKey;
    if ((std::holds_alternative<Adapter>(command) || std::holds_alternative<Discharge>(command)) &&
        !keys.canCutAdapter())
        return noKey;
    // With the battery at 45 %, a discharge to 50 is already met: the reply is a success and
    // nothing is saved. An unknown level skips this shortcut.
    if (auto* d = std::get_if<Discharge>(&command); d && level && *level <= d->level)
        return {0, "already at " + std::to_string(*level) + " %"};

    // Starts from the saved settings, so fields that the command does not touch survive the
    // rewrite.
    const BatterySettings next = applyCommand(command, readSettings(settingsFile));
    if (auto error = writeSettings(settingsFile, next))
        return {1, "could not save " + settingsFile.string() + ": " + *error};
    // Comes after the save, so a failed write leaves the controller as it was.
    if (std::holds_alternative<MaintainStop>(command) && controller)
        controller->reset();
    return {0, "ok"};
}

// Gives nothing only when the file cannot be read or does not hold a JSON object. Inside the
// object, a missing or wrongly typed field falls back on its own, so "{}" is a machine with a
// battery and no known level.
std::optional<FakeMachine> FakeMachine::load(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(text.str());
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!doc.is_object())
        return std::nullopt;
    FakeMachine m;
    m.reading.present = true;
    const nlohmann::json reading = doc.contains("reading") && doc["reading"].is_object()
                                       ? doc["reading"]
                                       : nlohmann::json::object();
    auto boolean = [&](const char* k, bool fallback) {
        return reading.contains(k) && reading[k].is_boolean() ? reading[k].get<bool>() : fallback;
    };
    auto whole = [&](const char* k) -> std::optional<int> {
        if (!reading.contains(k) || !reading[k].is_number())
            return std::nullopt;
        const double v = reading[k].get<double>();
        // Checked before the cast, since converting a double that does not fit into an int is
        // undefined. Values within 1e9 fit, and the fraction is cut off: 57.9 becomes 57.
        if (!std::isfinite(v) || std::fabs(v) > 1e9)
            return std::nullopt;
        return static_cast<int>(std::trunc(v));
    };
    m.reading.present = boolean("present", true);
    m.reading.level = whole("level");
    m.reading.charging = boolean("charging", false);
    m.reading.adapterConnected = boolean("adapter", false);
    m.reading.watts = whole("watts");
    m.reading.health = whole("health");
    m.reading.cycles = whole("cycles");
    if (reading.contains("temperature") && reading["temperature"].is_number())
        m.reading.temperature = reading["temperature"].get<double>();

    if (doc.contains("keys") && doc["keys"].is_object()) {
        const auto& keys = doc["keys"];
        // value() throws when a key holds another type than its default, so one entry that is not
        // a string makes the whole object ignored.
        const bool allStrings =
            std::all_of(keys.begin(), keys.end(), [](const auto& v) { return v.is_string(); });
        if (allStrings) {
            const std::string charging = keys.value("charging", "");
            const std::string adapter = keys.value("adapter", "");
            // An unknown name counts as no control, so commands that need it are refused.
            m.keys.charging = charging == "chte"   ? KeySet::Charging::chte
                              : charging == "ch0b" ? KeySet::Charging::ch0b
                                                   : KeySet::Charging::none;
            m.keys.adapter = adapter == "chie"   ? KeySet::AdapterKey::chie
                             : adapter == "ch0j" ? KeySet::AdapterKey::ch0j
                             : adapter == "ch0i" ? KeySet::AdapterKey::ch0i
                                                 : KeySet::AdapterKey::none;
        }
    }
    // Any text is kept, but FakeHelper answers only for "enabled".
    if (doc.contains("helper") && doc["helper"].is_string())
        m.helper = doc["helper"].get<std::string>();
    return m;
}

std::optional<HelperReply> FakeHelper::perform(const std::vector<std::string>& words,
                                               std::chrono::milliseconds) {
    // Looks the same to the caller as a socket that gives no answer, so the tool's exit status 4
    // can be tried without a service.
    if (machine_.helper != "enabled")
        return std::nullopt;
    // Saves to the real settings path function's file, with no controller to reset. The level
    // comes from the simulated reading, and the timeout is not used because nothing waits.
    return runHelperCommand(words, machine_.keys, paths::settings(), nullptr,
                            machine_.reading.level);
}

}  // namespace tovra::battery
