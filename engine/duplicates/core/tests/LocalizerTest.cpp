/*
 * Checks how message ids become user-visible text and how message lists are merged. The first
 * tests look up the embedded English file through flc and Localizations, then build a
 * MessageLoader from a hand-made table and several locale names to see which file it picks and
 * when it falls back to English. The last test needs no localization: it merges one Messages into
 * another.
 */
#include "engine/duplicates/core/localizer_core/Localizer.h"

#include <gtest/gtest.h>

#include "engine/duplicates/core/helpers/Messages.h"

namespace tovra::finder {
namespace {

TEST(LocalizerTest, MessagesComeFromTheEmbeddedEnglishFile) {
    EXPECT_EQ(flc("core_cannot_set_config_cache_path"),
              "Cannot set config/cache path - config and cache will not be used.");
    // Each substituted argument comes back between U+2068 and U+2069, the Unicode isolate marks
    // that keep a right-to-left path from reordering the text around it. A comparison without them
    // fails although the printed text looks the same.
    EXPECT_EQ(flc("core_error_removing", {{"file", "/a/b"}, {"error", "No such file"}}),
              "Error while removing \"\u2068/a/b\u2069\": \u2068No such file\u2069");
    EXPECT_EQ(flc("core_cannot_open_dir", {{"dir", "/x"}, {"reason", "denied"}}),
              "Cannot open dir \u2068/x\u2069, reason \u2068denied\u2069");
    // An unknown id is not an error for the caller: the returned text names the id.
    EXPECT_EQ(flc("core_no_such_message"), "No localization for id: \"core_no_such_message\"");
}

// The table holds every language the program ships, English alone today, by file name.
TEST(LocalizerTest, TheTableNamesEachLanguagesFile) {
    EXPECT_EQ(Localizations::names(), (std::vector<std::string_view>{"en/tovra_finder_core.ftl"}));
    // A backslash finds the same entry as a slash; the pointer comparison below shows it is the
    // very same object, not an equal copy.
    const EmbeddedFile* english = Localizations::get("en\\tovra_finder_core.ftl");
    ASSERT_NE(english, nullptr);
    EXPECT_EQ(english, Localizations::get("en/tovra_finder_core.ftl"));
    EXPECT_NE(english->data.find("core_error_removing = "), std::string_view::npos);
    EXPECT_EQ(Localizations::contents("en/tovra_finder_core.ftl"),
              (std::vector<std::string_view>{english->data}));
    EXPECT_EQ(Localizations::get("de/tovra_finder_core.ftl"), nullptr);
    // A folder name alone matches nothing, and a miss gives an empty list.
    EXPECT_TRUE(Localizations::contents("en").empty());
}

// A language's file, once the program carries one, is read over English for the system's
// language: its own messages in it, the others in English; no file of that language, English.
TEST(LocalizerTest, TheSystemsLanguageIsReadOverEnglish) {
    const EmbeddedFile* english = Localizations::get("en/tovra_finder_core.ftl");
    ASSERT_NE(english, nullptr);
    const EmbeddedFile table[] = {
        {"de-DE/tovra_finder_core.ftl",
         "core_error_removing = Fehler beim Entfernen von { $file }"},
        {"en/tovra_finder_core.ftl", english->data},
        {"fr/tovra_finder_core.ftl", "core_error_removing = { $file"},  // does not read
    };
    const MessageArgs file{{"file", "/a"}};
    struct Case {
        const char* locale;
        const char* language;
        std::string removing;
    };
    const std::string inGerman = "Fehler beim Entfernen von \u2068/a\u2069";
    // Only file is passed, so the English text keeps its unfilled {$error}, still inside the
    // isolate marks. The German message has no such placeholder.
    const std::string inEnglish = "Error while removing \"\u2068/a\u2069\": \u2068{$error}\u2069";
    // The encoding suffix is ignored, and de_AT or plain de settles for de-DE because the language
    // matches. French has an entry that cannot be parsed, so it ends in English like C, the empty
    // name and ja_JP, which have none.
    const Case cases[] = {
        {"de_DE.UTF-8", "de-DE", inGerman}, {"de_AT", "de-DE", inGerman}, {"de", "de-DE", inGerman},
        {"fr_FR.UTF-8", "en", inEnglish},   {"C", "en", inEnglish},       {"", "en", inEnglish},
        {"ja_JP", "en", inEnglish},
    };
    for (const Case& c : cases) {
        const MessageLoader loader(table, c.locale);
        EXPECT_EQ(loader.language(), c.language) << c.locale;
        EXPECT_EQ(loader.format("core_error_removing", file), c.removing) << c.locale;
        EXPECT_EQ(loader.format("core_cannot_set_config_cache_path", {}),
                  "Cannot set config/cache path - config and cache will not be used.")
            << c.locale;
    }
}

TEST(MessagesTest, MergeKeepsOrderAndReplacesCriticalOnlyWhenGiven) {
    Messages a{{"i1"}, {"w1"}, {"e1"}, "first"};
    // The nullopt leaves "first" in place, while the lists are appended behind the existing
    // entries.
    a.extend_with_another_messages(Messages{{"i2"}, {"w2"}, {}, std::nullopt});
    EXPECT_EQ(a, (Messages{{"i1", "i2"}, {"w1", "w2"}, {"e1"}, "first"}));
    a.extend_with_another_messages(Messages{{}, {}, {"e2"}, "second"});
    EXPECT_EQ(a, (Messages{{"i1", "i2"}, {"w1", "w2"}, {"e1", "e2"}, "second"}));
}

}  // namespace
}  // namespace tovra::finder
