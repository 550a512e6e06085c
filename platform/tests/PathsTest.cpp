#include "platform/Paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>

using namespace tovra::platform;

TEST(Paths, MacFoldersMapThroughOneTable) {
    ::setenv("HOME", "/home/u", 1);
    ::setenv("XDG_DATA_HOME", "/x/data", 1);
    ::setenv("XDG_CACHE_HOME", "relative/cache", 1);  // ignored: not absolute
    ::unsetenv("XDG_CONFIG_HOME");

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
    for (auto [mac, expected] : cases) EXPECT_EQ(mapMacPath(mac), expected) << mac;
    EXPECT_EQ(plansDir(), "/x/data/tovra/plans");
}
