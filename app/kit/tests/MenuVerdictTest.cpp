// The verdict rules over readings decoded from status JSON: thresholds at their edges, the one
// active alert that counts, the battery states that are not "low", the order of the lines, and
// the texts and fixes each line carries.

#include <gtest/gtest.h>

#include "app/kit/features/health/HealthFormat.h"
#include "app/kit/features/menubar/MenuVerdict.h"
#include "app/kit/shared/L.h"

namespace tovra::kit {
namespace {

using V = MenuVerdict;

std::vector<V> verdictsOf(const std::string& json) {
    const auto s = StatusSnapshot::read(json);
    EXPECT_TRUE(s) << json;
    return s ? V::all(*s) : std::vector<V>{};
}

TEST(MenuVerdict, RulesAndTheirEdges) {
    const std::string procs =
        R"("top_processes":[{"name":"a","cpu":10,"memory_bytes":5},{"name":"b","cpu":60,)"
        R"("memory_bytes":9},{"name":"c","cpu":60,"memory_bytes":9}])";
    const std::pair<std::string, std::vector<V>> cases[] = {
        {R"({})", {}},
        // the first active alert decides; letter case matters; no status counts as active
        {R"({"process_alerts":[{"name":"x","status":"Active"},{"name":"spin","cpu":99}]})",
         {{V::Runaway{"spin", 99}}}},
        {R"({"process_alerts":[{"name":"","status":"active"},{"name":"y"}],"cpu":{"usage":85}})",
         {{V::Busy{85, std::nullopt}}}},
        {R"({"process_alerts":[{"name":"y","status":"active"}],"cpu":{"usage":95}})",
         {{V::Runaway{"y", 0}}}},
        // disk: exactly 10 % free is fine; used above total or total 0 say nothing
        {R"({"disks":[{"mount":"/","used":90,"total":100}]})", {}},
        {R"({"disks":[{"mount":"/","used":91,"total":100}]})", {{V::DiskFull{9}}}},
        {R"({"disks":[{"mount":"/","used":101,"total":100}]})", {}},
        {R"({"disks":[{"mount":"/","used":0,"total":0}]})", {}},
        // free is what the user can write, and root's reserve is neither used nor free: 30 used
        // and 3 available is 91 % in use, as df counts it; 30 and 4 is 88 %
        {R"({"disks":[{"mount":"/","used":30,"total":100,"available":3}]})", {{V::DiskFull{3}}}},
        {R"({"disks":[{"mount":"/","used":30,"total":100,"available":4}]})", {}},
        {R"({"disks":[{"mount":"/","used":95,"total":100,"available":40}]})", {}},
        // a home on a volume of its own is watched too, and the fuller of the two speaks
        {R"({"disks":[{"mount":"/","used":40,"total":100},)"
         R"({"mount":"/home","used":94,"total":100,"available":6,"home":true}]})",
         {{V::DiskFull{6}}}},
        {R"({"disks":[{"mount":"/","used":98,"total":100},)"
         R"({"mount":"/home","used":94,"total":100,"available":6,"home":true}]})",
         {{V::DiskFull{2}}}},
        {R"({"disks":[{"mount":"/","used":40,"total":100},)"
         R"({"mount":"/data","used":94,"total":100,"available":6}]})",
         {}},
        // memory: pressure words, or 90 % used when the word is another one
        {R"({"memory":{"pressure":"warn","used_percent":40},)" + procs + "}",
         {{V::Memory{"b", 9}}}},
        {R"({"memory":{"pressure":"normal","used_percent":95}})",
         {{V::Memory{std::nullopt, std::nullopt}}}},
        {R"({"memory":{"pressure":"Critical"}})", {}},
        {R"({"memory":{}})", {}},
        // heat and a busy processor name the first of the busiest
        {R"({"thermal":{"cpu_temp":90},)" + procs + "}", {{V::Hot{90, "b"}}}},
        {R"({"thermal":{"cpu_temp":89.9}})", {}},
        {R"({"cpu":{"usage":84.9}})", {}},
        // battery: below 15 % and not on power; only the first battery counts
        {R"({"batteries":[{"percent":14.9,"status":"AC Attached"}]})", {}},
        {R"({"batteries":[{"percent":14.9,"status":"CHARGING"}]})", {}},
        {R"({"batteries":[{"percent":14.9,"status":"discharging"},{"percent":1}]})",
         {{V::BatteryLow{14.9}}}},
        {R"({"batteries":[{"percent":15}]})", {}},
        // everything at once, in rule order, without busy next to runaway
        {R"({"process_alerts":[{"name":"r","cpu":200}],"disks":[{"mount":"/","used":99,)"
         R"("total":100}],"memory":{"pressure":"critical"},"thermal":{"gpu_temp":95},)"
         R"("batteries":[{"percent":3}],"cpu":{"usage":99},)" +
             procs + "}",
         {{V::Runaway{"r", 200}},
          {V::DiskFull{1}},
          {V::Memory{"b", 9}},
          {V::Hot{95, "b"}},
          {V::BatteryLow{3}}}},
    };
    for (const auto& [json, want] : cases)
        EXPECT_EQ(verdictsOf(json), want) << json;
}

TEST(MenuVerdict, TextsAndFixes) {
    const V::Fix monitor{L::text("menu.verdict.showApps"), std::nullopt};
    EXPECT_EQ((V{V::Runaway{"spin", 99.5}}.detail()),
              L::format("menu.verdict.runawayDetail", "100%"));
    EXPECT_EQ((V{V::Runaway{"spin", 99.5}}.fix()), monitor);
    EXPECT_EQ((V{V::DiskFull{5}}.fix()),
              (V::Fix{L::text("menu.verdict.cleanUp"), QUrl("tovra://scan/clean")}));
    EXPECT_FALSE((V{V::Memory{"a", std::nullopt}}.detail()));
    EXPECT_EQ((V{V::Memory{"a", 2000}}.detail()), L::format("menu.verdict.uses", "a", "2 KB"));
    EXPECT_EQ((V{V::Hot{91.5, std::nullopt}}.detail()), QString::fromUtf8("92°C"));
    EXPECT_EQ((V{V::Hot{91.5, "b"}}.detail()),
              L::format("menu.verdict.hotTop", QString::fromUtf8("92°C"), "b"));
    EXPECT_FALSE((V{V::Busy{90, std::nullopt}}.detail()));
    EXPECT_FALSE((V{V::BatteryLow{3}}.fix()));
    EXPECT_FALSE((V{V::Fine{}}.fix()));
    EXPECT_EQ((V{V::Fine{}}.sentence()), L::text("menu.verdict.fine"));
}

TEST(HealthFormat, PercentAndTemperature) {
    const std::pair<std::optional<double>, QString> percents[] = {
        {42.5, "43%"},
        {0.4, "0%"},
        {130, "130%"},
        {-1, QString::fromUtf8("—")},
        {std::nullopt, QString::fromUtf8("—")},
        {std::nan(""), QString::fromUtf8("—")}};
    for (const auto& [v, text] : percents)
        EXPECT_EQ(HealthFormat::percent(v), text);
    EXPECT_EQ(HealthFormat::temp(45.5), QString::fromUtf8("46°C"));
    EXPECT_EQ(HealthFormat::temp(-0.4), QString::fromUtf8("0°C"));
}

}  // namespace
}  // namespace tovra::kit
