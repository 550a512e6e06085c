/*
 * Converts the charge policy to and from its text file and locates the files it lives in. Reading
 * goes from readSettings() through a UTF-8 check to parse(), which turns damaged content into a
 * usable policy instead of an error. Writing goes from text() to an atomic replacement of the
 * file. Parsed modes are repaired at the end, so a parsed maintain has a limit and a parsed charge
 * or discharge has a target.
 */
#include "engine/battery/core/Settings.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "base/AtomicFile.h"
#include "base/KeyValueLines.h"
#include "base/Utf8.h"
#include "platform/Paths.h"

namespace tovra::battery {
namespace {

// Indexed by the enum's value in both directions, so the order must match Mode's declaration and
// the loop bound in modeFromRaw() must match the length.
constexpr std::string_view kModes[] = {"normal", "maintain", "charge", "discharge"};

std::optional<int> inRange(std::string_view text, int lo, int hi) {
    auto v = parseDecimal(text);
    if (!v || *v < lo || *v > hi)
        return std::nullopt;
    return static_cast<int>(*v);
}

}  // namespace

std::string_view rawValue(BatterySettings::Mode mode) {
    return kModes[static_cast<int>(mode)];
}

std::optional<BatterySettings::Mode> modeFromRaw(std::string_view raw) {
    for (int i = 0; i < 4; ++i)
        if (kModes[i] == raw)
            return static_cast<BatterySettings::Mode>(i);
    return std::nullopt;
}

// The sign is taken off by hand because from_chars does not accept a plus. The digit check then
// rejects a second sign, spaces and trailing text: "+5" gives 5, "+-5" and "5%" give nothing.
// Overflow gives nothing too.
std::optional<long long> parseDecimal(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    std::string_view digits = text;
    bool negative = false;
    if (digits[0] == '+' || digits[0] == '-') {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    long long v = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return negative ? -v : v;
}

// Unset values are left out rather than written empty; parse() starts from the defaults, so a
// missing line reads back as unset.
std::string BatterySettings::text() const {
    std::string out = "mode=" + std::string(rawValue(mode)) + "\n";
    out += "sail=" + std::to_string(sail) + "\n";
    if (limit)
        out += "limit=" + std::to_string(*limit) + "\n";
    if (target)
        out += "target=" + std::to_string(*target) + "\n";
    if (adapterOff)
        out += "adapter=off\n";
    return out;
}

// An out-of-range limit or target is cleared, while a bad sail falls back to 5: "limit=10" leaves
// no limit and "sail=30" gives 5.
BatterySettings BatterySettings::parse(std::string_view text) {
    BatterySettings s;
    for (const auto& [key, value] : base::keyValueLines(text)) {
        if (key == "mode")
            s.mode = modeFromRaw(value).value_or(Mode::normal);
        else if (key == "limit")
            s.limit = inRange(value, limits::maintainLow, limits::maintainHigh);
        else if (key == "sail")
            s.sail =
                inRange(value, limits::sailLow, limits::sailHigh).value_or(limits::defaultSail);
        else if (key == "target")
            s.target = inRange(value, limits::chargeLow, limits::chargeHigh);
        else if (key == "adapter")
            s.adapterOff = value == "off";
    }
    // Runs after all the lines are read, since the keys may come in any order. "mode=charge" with
    // "limit=80" but no target becomes maintain at 80; without the limit it becomes normal.
    if (s.mode == Mode::maintain && !s.limit)
        s.mode = Mode::normal;
    if ((s.mode == Mode::charge || s.mode == Mode::discharge) && !s.target)
        s.mode = s.limit ? Mode::maintain : Mode::normal;
    return s;
}

namespace paths {
std::filesystem::path settings() {
    const char* env = std::getenv("TOVRA_BATTERY_CONF");
    return env && *env ? std::filesystem::path(env) : systemSettings();
}
std::filesystem::path systemSettings() {
    return platform::systemSupportDir() / "battery.conf";
}
std::filesystem::path systemLog() {
    return platform::systemLogDir() / "battery-helper.log";
}
std::filesystem::path socket() {
    const char* env = std::getenv("TOVRA_BATTERY_SOCKET");
    return env && *env ? std::filesystem::path(env)
                       : std::filesystem::path("/run/tovra/battery.sock");
}
}  // namespace paths

BatterySettings readSettings(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream text;
    text << in.rdbuf();
    // A file that is not UTF-8 is not one the helper wrote: it reads as the defaults, as the
    // app's reader takes it, so the tool and the screens never disagree on the policy.
    if (!base::isValidUtf8(text.str()))
        return {};
    return BatterySettings::parse(text.str());
}

std::optional<std::string> writeSettings(const std::filesystem::path& file,
                                         const BatterySettings& settings, unsigned mode) {
    std::error_code ec;
    // An existing folder is no error here, so only a real failure to create it returns early,
    // before the settings file is touched.
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec)
        return ec.message();
    auto written = base::writeFileAtomically(file, settings.text(), mode);
    if (!written)
        return written.error().message();
    return std::nullopt;
}

}  // namespace tovra::battery
