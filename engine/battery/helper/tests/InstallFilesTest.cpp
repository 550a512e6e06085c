// What installing the helper puts on a machine must let its unit start: every folder the unit
// may write is made at boot or by the unit itself, and the group it admits exists.

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace tovra::battery {
namespace {

std::string readSource(const char* name) {
    std::ifstream in(std::string(TOVRA_BATTERY_HELPER_SOURCES) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The value words of every line of `text` that starts with `key`.
std::vector<std::string> words(const std::string& text, const std::string& key) {
    std::vector<std::string> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(key, 0) != 0)
            continue;
        std::istringstream rest(line.substr(key.size()));
        for (std::string w; rest >> w;)
            out.push_back(w);
    }
    return out;
}

TEST(HelperInstall, EveryWritableFolderOfTheUnitIsMadeAndTheGroupExists) {
    const std::string unit = readSource("tovra-battery-helper.service.in");
    const std::string tmpfiles = readSource("tovra-tmpfiles.conf");
    const std::string sysusers = readSource("tovra-sysusers.conf");
    ASSERT_FALSE(unit.empty());

    std::set<std::string> made;
    std::istringstream lines(tmpfiles);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string type, path;
        if (fields >> type >> path && type == "d")
            made.insert(path);
    }
    for (const std::string& dir : words(unit, "RuntimeDirectory="))
        made.insert("/run/" + dir);
    for (const std::string& path : words(unit, "ReadWritePaths=")) {
        // A "-" path may be missing; /sys is the kernel's own.
        if (path[0] == '-' || path.rfind("/sys/", 0) == 0)
            continue;
        EXPECT_TRUE(made.count(path)) << path << " is never created, so the unit cannot start";
    }
    EXPECT_EQ(words(sysusers, "g"), (std::vector<std::string>{"tovra", "-"}));
}

}  // namespace
}  // namespace tovra::battery
