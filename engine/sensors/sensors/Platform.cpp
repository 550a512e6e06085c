/*
 * Translates between processor families and their text names, and works out which family this
 * machine belongs to. Detection runs in two steps: processorBrand() takes a brand text from the
 * first source that offers one, and platformFromBrand() reduces that text to a family, or to
 * nothing when it recognises none. currentPlatform() repeats both steps on each call, while
 * devicePlatform() keeps its first answer.
 */
#include "engine/sensors/sensors/Platform.h"

#include <array>
#include <fstream>
#include <regex>
#include <sstream>

#include "engine/sensors/smc/Smc.h"

namespace tovra::sensors {
namespace {

// Indexed by the numeric value of Platform, so the order here must match the enum exactly. A new
// family goes into both at the same position, and the array size grows with it.
constexpr std::array<std::string_view, 24> kRaw = {
    "intel",   "m1",    "m1Pro", "m1Max",   "m1Ultra", "m2",    "m2Pro", "m2Max",
    "m2Ultra", "m3",    "m3Pro", "m3Max",   "m3Ultra", "m4",    "m4Pro", "m4Max",
    "m5",      "m5Pro", "m5Max", "m5Ultra", "m6",      "m6Pro", "m6Max", "a18Pro"};

// A file that cannot be opened gives an empty string, which callers treat as "nothing found".
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

std::string_view rawValue(Platform p) {
    return kRaw[static_cast<std::size_t>(p)];
}

std::optional<Platform> platformFromRaw(std::string_view raw) {
    for (std::size_t i = 0; i < kRaw.size(); ++i)
        if (kRaw[i] == raw)
            return static_cast<Platform>(i);
    return std::nullopt;
}

namespace platforms {
using P = Platform;
std::vector<Platform> m1Gen() {
    return {P::m1, P::m1Pro, P::m1Max, P::m1Ultra};
}
std::vector<Platform> m2Gen() {
    return {P::m2, P::m2Pro, P::m2Max, P::m2Ultra};
}
std::vector<Platform> m3Gen() {
    return {P::m3, P::m3Pro, P::m3Max, P::m3Ultra};
}
std::vector<Platform> m4Gen() {
    return {P::m4, P::m4Pro, P::m4Max};
}
std::vector<Platform> m5Gen() {
    return {P::m5, P::m5Pro, P::m5Max, P::m5Ultra};
}
std::vector<Platform> m6Gen() {
    return {P::m6, P::m6Pro, P::m6Max};
}
std::vector<Platform> apple() {
    std::vector<Platform> out;
    for (auto gen : {m1Gen(), m2Gen(), m3Gen(), m4Gen(), m5Gen(), m6Gen()})
        out.insert(out.end(), gen.begin(), gen.end());
    out.push_back(P::a18Pro);
    return out;
}
std::vector<Platform> all() {
    auto out = apple();
    out.push_back(P::intel);
    return out;
}
}  // namespace platforms

std::optional<Platform> platformFromBrand(std::string_view brand) {
    if (brand.find("Intel") != std::string_view::npos)
        return Platform::intel;
    // This name has no "M" followed by a digit, so the pattern below could not pick it up.
    if (brand.find("A18 Pro") != std::string_view::npos)
        return Platform::a18Pro;
    static const std::regex pattern("M(\\d)( (Pro|Max|Ultra))?");
    std::match_results<std::string_view::const_iterator> m;
    if (!std::regex_search(brand.begin(), brand.end(), m, pattern))
        return std::nullopt;
    // Rebuilds the raw name from the match: "Apple M1 Pro" gives "1" and "Pro", hence "m1Pro". For
    // "Apple M4" the third group is unmatched and reads as empty, hence "m4". A combination absent
    // from the table, such as "m4Ultra", yields nullopt.
    return platformFromRaw("m" + m[1].str() + m[3].str());
}

std::string brandFromCpuinfo(std::string_view text) {
    std::istringstream cpuinfo{std::string(text)};
    for (std::string line; std::getline(cpuinfo, line);) {
        // The first "model name" line with a colon decides, and later processors are not looked
        // at. The search for the name starts after the colon, so "model name\t: Foo" gives "Foo".
        if (line.rfind("model name", 0) == 0) {
            auto colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            // A processor may leave its name blank ("model name\t:").
            const auto name = line.find_first_not_of(" \t", colon + 1);
            return name == std::string::npos ? std::string() : line.substr(name);
        }
    }
    return {};
}

std::string processorBrand() {
    if (auto brand = Smc::shared().backend().brand())
        return *brand;
    if (std::string brand = brandFromCpuinfo(readFile("/proc/cpuinfo")); !brand.empty())
        return brand;
    // Linux on Apple silicon names the SoC in the device tree, not in /proc/cpuinfo.
    static const std::vector<std::pair<std::string, std::string>> socs = {
        {"apple,t8103", "Apple M1"},     {"apple,t6000", "Apple M1 Pro"},
        {"apple,t6001", "Apple M1 Max"}, {"apple,t6002", "Apple M1 Ultra"},
        {"apple,t8112", "Apple M2"},     {"apple,t6020", "Apple M2 Pro"},
        {"apple,t6021", "Apple M2 Max"}, {"apple,t6022", "Apple M2 Ultra"}};
    // The device tree property holds several NUL-separated strings. They stay together in one
    // std::string, and find() searches past the NULs.
    const std::string compatible = readFile("/sys/firmware/devicetree/base/compatible");
    for (const auto& [id, brand] : socs)
        if (compatible.find(id) != std::string::npos)
            return brand;
    return {};
}

std::optional<Platform> currentPlatform() {
    return platformFromBrand(processorBrand());
}

std::optional<Platform> devicePlatform() {
    // Initialised once, even with concurrent first callers. A failed detection is kept too, so
    // nullopt is not retried.
    static const std::optional<Platform> platform = currentPlatform();
    return platform;
}

}  // namespace tovra::sensors
