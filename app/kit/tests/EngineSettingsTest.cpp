/*
 * Checks how JSON reports become EngineSettings and CLIStatus values, and which paths EnginePaths
 * builds under a home folder. The settings cases start from one well-formed report whose clean
 * list and timeouts can be swapped, so a refusal there points at the swapped part. Everything
 * works on strings in memory, with no files needed.
 */
#include "app/kit/engine/EngineSettings.h"

#include <gtest/gtest.h>

#include "app/kit/engine/EnginePaths.h"

namespace tovra::kit {
namespace {

// Both arguments are pasted in as raw JSON, so a caller can also supply a value of the wrong type.
// The fixed part carries an unknown "future" key, which decode has to tolerate for the default
// report to be accepted.
std::string report(const std::string& cleanList =
                       R"({"file":"/c","state":"custom","patterns":["b","a"],"defaults":[]})",
                   const std::string& timeouts = R"({"A":1,"B":2})") {
    return R"({"configDir":"/cfg","logDir":"/log","cleanList":)" + cleanList +
           R"(,"optimizeList":{"file":"/o","state":"default","ids":[]},)"
           R"("purgePaths":{"file":"/p","state":"unreadable","paths":[],"defaults":[]},)"
           R"("lastPreview":"","engineConf":{"file":"/e","values":{}},"timeouts":)" +
           timeouts + R"(,"activityLog":false,"router":"/r","future":{"x":[1]}})";
}

TEST(EngineSettings, DecodesTheReportAndComparesMapsAsSetsListsInOrder) {
    auto a = EngineSettings::decode(report());
    ASSERT_TRUE(a) << a.error().message.toStdString();
    EXPECT_EQ(a->cleanList.patterns, (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(a->purgePaths.state, EngineSettings::ListState::unreadable);
    auto reordered = EngineSettings::decode(
        report(R"({"file":"/c","state":"custom","patterns":["b","a"],"defaults":[]})",
               R"({"B":2,"A":1})"));
    ASSERT_TRUE(reordered);
    // The timeouts are a JSON object, so A before B or B before A means the same. The patterns are
    // an array, so b, a and a, b are different settings.
    EXPECT_EQ(*a, *reordered);
    auto swapped = EngineSettings::decode(
        report(R"({"file":"/c","state":"custom","patterns":["a","b"],"defaults":[]})"));
    ASSERT_TRUE(swapped);
    EXPECT_NE(*a, *swapped);
}

TEST(EngineSettings, RefusesReportsThatBreakTheRules) {
    // The state word is matched with its case, and "defaults" may not be left out.
    // 9223372036854775808 is 2^63, one more than a signed 64-bit integer can hold, so it must be
    // refused rather than wrapped or rounded.
    const std::string bad[] = {
        report(R"({"file":"/c","state":"Custom","patterns":[],"defaults":[]})"),
        report(R"({"file":"/c","state":"custom","patterns":[]})"),
        report(R"({"file":"/c","state":"custom","patterns":[1],"defaults":[]})"),
        report(R"({"file":"/c","state":"custom","patterns":[],"defaults":[]})", R"({"A":1.5})"),
        report(R"({"file":"/c","state":"custom","patterns":[],"defaults":[]})",
               R"({"A":9223372036854775808})"),
        report(R"({"file":"/c","state":"custom","patterns":[],"defaults":[]})", "[]"),
        "[]",
    };
    for (const auto& text : bad)
        EXPECT_FALSE(EngineSettings::decode(text)) << text;
}

TEST(CLIStatus, DecodesLinksInTheEnginesOrder) {
    auto s = CLIStatus::decode(
        R"({"router":"/r","links":[{"dir":"/b","state":"other"},{"dir":"/a","state":"ours"}]})");
    ASSERT_TRUE(s);
    ASSERT_EQ(s->links.size(), 2u);
    // "/b" stays ahead of "/a": the links keep the order of the text and are not sorted.
    EXPECT_EQ(s->links[0], (CLIStatus::Link{"/b", CLIStatus::Link::State::other}));
    EXPECT_EQ(s->links[1].state, CLIStatus::Link::State::ours);
    // One unknown state word refuses the whole status instead of dropping that link.
    EXPECT_FALSE(CLIStatus::decode(R"({"router":"/r","links":[{"dir":"/b","state":"mine"}]})"));
    EXPECT_FALSE(CLIStatus::decode(R"({"router":"/r"})"));
}

TEST(EnginePaths, FoldersUnderTheGivenHome) {
    EXPECT_EQ(EnginePaths::cleanList("/home/a"), "/home/a/.local/share/tovra/protect/clean.list");
    EXPECT_EQ(EnginePaths::optimizeList("/home/a"),
              "/home/a/.local/share/tovra/protect/optimize.list");
    EXPECT_EQ(EnginePaths::purgePaths("/home/a"), "/home/a/.local/share/tovra/purge-paths.list");
    EXPECT_EQ(EnginePaths::logDir("/home/a"), "/home/a/.local/state/tovra");
}

}  // namespace
}  // namespace tovra::kit
