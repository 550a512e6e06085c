/*
 * Checks how macOS folder names are turned into their Linux counterparts. mapMacPath() takes the
 * home and the XDG folders from the environment, which each test sets for its own length, while
 * mapMacPathUnder() is given a home and must not look at those variables.
 */
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include "base/tests/ScopedEnv.h"

using namespace tovra::platform;
using tovra::base::ScopedEnv;

TEST(Paths, MacFoldersMapThroughOneTable) {
    ScopedEnv home("HOME", "/home/u");
    ScopedEnv data("XDG_DATA_HOME", "/x/data");
    ScopedEnv cache("XDG_CACHE_HOME", "relative/cache");  // ignored: not absolute
    ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);

    // The program's own folder is renamed as well as moved, other names are kept. A prefix matches
    // only whole path components, so "CachesNot" stays where it is.
    const std::pair<const char*, const char*> cases[] = {
        {"~/Library/Application Support/Tovra/plans", "/x/data/tovra/plans"},
        {"~/Library/Application Support/Other", "/x/data/Other"},
        {"~/Library/Caches/app.corvane.tovra", "/home/u/.cache/tovra"},
        {"~/Library/Caches/com.example", "/home/u/.cache/com.example"},
        {"~/Library/CachesNot", "/home/u/Library/CachesNot"},
        {"~/Library/Preferences/x.plist", "/home/u/.config/x.plist"},
        {"/Library/Application Support/Tovra/battery.conf", "/etc/tovra/battery.conf"},
        {"/Library/Logs/Tovra/battery-helper.log", "/var/log/tovra/battery-helper.log"},
        {"~", "/home/u"},
        {"/usr/bin", "/usr/bin"},
    };
    for (auto [mac, expected] : cases)
        EXPECT_EQ(mapMacPath(mac), expected) << mac;
    EXPECT_EQ(plansDir(), "/x/data/tovra/plans");
}

TEST(Paths, UnderAGivenHomeTheTableIgnoresTheEnvironment) {
    ScopedEnv data("XDG_DATA_HOME", "/x/data");
    ScopedEnv state("XDG_STATE_HOME", "/x/state");
    // With the variable obeyed this would be /x/data/tovra/protect.
    EXPECT_EQ(mapMacPathUnder("/home/a", "~/Library/Application Support/Tovra/protect"),
              "/home/a/.local/share/tovra/protect");
    EXPECT_EQ(mapMacPathUnder("/home/a", "~/Library/Logs/Tovra"), "/home/a/.local/state/tovra");
    EXPECT_EQ(mapMacPathUnder("/home/a", "~/Library/Caches/app.corvane.tovra"),
              "/home/a/.cache/tovra");
    // Without a leading "~" the path is the system's, so the given home plays no part.
    EXPECT_EQ(mapMacPathUnder("/home/a", "/Library/Logs/Tovra"), "/var/log/tovra");
}
