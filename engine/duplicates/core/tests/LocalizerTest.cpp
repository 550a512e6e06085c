#include "engine/duplicates/core/localizer_core/Localizer.h"

#include <gtest/gtest.h>

#include "engine/duplicates/core/helpers/Messages.h"

namespace tovra::finder {
namespace {

TEST(LocalizerTest, MessagesComeFromTheEmbeddedEnglishFile) {
    EXPECT_EQ(flc("core_cannot_set_config_cache_path"),
              "Cannot set config/cache path - config and cache will not be used.");
    EXPECT_EQ(flc("core_error_removing", {{"file", "/a/b"}, {"error", "No such file"}}),
              "Error while removing \"\u2068/a/b\u2069\": \u2068No such file\u2069");
    EXPECT_EQ(flc("core_cannot_open_dir", {{"dir", "/x"}, {"reason", "denied"}}),
              "Cannot open dir \u2068/x\u2069, reason \u2068denied\u2069");
    EXPECT_EQ(flc("core_no_such_message"), "No localization for id: \"core_no_such_message\"");
}

TEST(MessagesTest, MergeKeepsOrderAndReplacesCriticalOnlyWhenGiven) {
    Messages a{{"i1"}, {"w1"}, {"e1"}, "first"};
    a.extend_with_another_messages(Messages{{"i2"}, {"w2"}, {}, std::nullopt});
    EXPECT_EQ(a, (Messages{{"i1", "i2"}, {"w1", "w2"}, {"e1"}, "first"}));
    a.extend_with_another_messages(Messages{{}, {}, {"e2"}, "second"});
    EXPECT_EQ(a, (Messages{{"i1", "i2"}, {"w1", "w2"}, {"e1", "e2"}, "second"}));
}

}  // namespace
}  // namespace tovra::finder
