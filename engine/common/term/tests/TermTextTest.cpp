/*
 * Checks the measuring, cutting and cleaning of text and the decoding of key bytes against
 * expected results. Keys are compared by name, through a helper that turns a list of keys into
 * strings. The last test feeds one decoder piece by piece, so what one call leaves unfinished
 * carries over to the next.
 */
#include <gtest/gtest.h>

#include "engine/common/term/KeyDecoder.h"
#include "engine/common/term/TextWidth.h"

namespace tovra::term {
namespace {

TEST(TextWidth, ColumnsOfWideCombiningAndStyledText) {
    const std::pair<std::string, std::size_t> cases[] = {
        {"", 0},
        {"abc", 3},
        {"日本", 4},                      // wide
        {"e\xCC\x81", 1},                 // e + combining acute
        {"\x1b[0;31mred\x1b[0m", 3},      // SGR sequences take no column
        {"\x1b]0;title\a!", 1},           // OSC
        {"\xE2\x96\x88\xE2\x96\x8F", 2},  // block characters
        {"\xff", 1},                      // invalid byte shown as one replacement
    };
    for (const auto& [text, width] : cases)
        EXPECT_EQ(displayWidth(text), width) << text;
}

TEST(TextWidth, CuttingNeverSplitsACharacter) {
    EXPECT_EQ(cutToWidth("日本語", 3), "日");
    // ab takes 2 of the 3 columns and the wide character needs 2 more, so the result stays one
    // column short.
    EXPECT_EQ(cutToWidth("ab日", 3), "ab");
    EXPECT_EQ(cutToWidth("\x1b[1mabc", 2), "\x1b[1mab");
    EXPECT_EQ(dropColumns("日本語", 1), "本語");
    // a and e make up the 2 columns; the accent has none of its own and goes with the e.
    EXPECT_EQ(dropColumns("ae\xCC\x81z", 2), "z");
}

TEST(TextWidth, FileNamesCannotDriveTheTerminal) {
    EXPECT_EQ(sanitizeForTerminal("ok name.txt"), "ok name.txt");
    EXPECT_EQ(sanitizeForTerminal("a\x1b[2Jb"), "a\xEF\xBF\xBD[2Jb");
    EXPECT_EQ(sanitizeForTerminal("x\ny\t\x7f"), "x\xEF\xBF\xBDy\xEF\xBF\xBD\xEF\xBF\xBD");
    // The literal is in two parts because a hex escape takes in every hex digit that follows, here
    // the 3 and the 1.
    EXPECT_EQ(sanitizeForTerminal("\xC2\x9B"
                                  "31m"),
              "\xEF\xBF\xBD"
              "31m");  // C1 CSI
    EXPECT_EQ(sanitizeForTerminal("\xff"
                                  "é"),
              "\xEF\xBF\xBD"
              "é");
}

std::vector<std::string> names(const std::vector<Key>& keys) {
    std::vector<std::string> out;
    for (const auto& k : keys)
        out.push_back(keyName(k));
    return out;
}

TEST(KeyDecoder, Table) {
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"\x1b[A\x1b[B\x1b[C\x1b[D", {"up", "down", "right", "left"}},
        {"\x1bOA\x1b[H\x1b[F", {"up", "home", "end"}},
        {"\x1b[1~\x1b[4~\x1b[5~\x1b[6~\x1b[3~", {"home", "end", "pgup", "pgdown", "delete"}},
        {"\x03\r\t\x7f", {"ctrl+c", "enter", "tab", "backspace"}},
        {"q é", {"q", " ", "é"}},  // key tables match the space bar as " "
        {"\x1bq", {"esc", "q"}},
    };
    for (const auto& [bytes, want] : cases) {
        KeyDecoder d;
        // A new decoder for each row keeps leftover bytes out of the next; true settles an
        // unfinished Escape at once.
        EXPECT_EQ(names(d.feed(bytes, true)), want);
    }
}

TEST(KeyDecoder, LoneEscapeWaitsAndSplitInputJoins) {
    KeyDecoder d;
    EXPECT_TRUE(d.feed("\x1b").empty());  // could start a sequence
    EXPECT_TRUE(d.pending());
    EXPECT_EQ(names(d.feed("[A")), std::vector<std::string>{"up"});
    EXPECT_TRUE(d.feed("\x1b").empty());
    // No new bytes, just the flag: the Escape held back so far comes out as a key.
    EXPECT_EQ(names(d.feed("", true)), std::vector<std::string>{"esc"});

    EXPECT_TRUE(d.feed("\xE6\x97").empty());  // half of a wide character
    // E6 97 A5 is one character, so its last byte yields a single key.
    EXPECT_EQ(names(d.feed("\xA5")), std::vector<std::string>{"日"});
    EXPECT_EQ(d.feed("\x1b[", false).size(), 0u);
    EXPECT_EQ(names(d.feed("6~")), std::vector<std::string>{"pgdown"});
}

}  // namespace
}  // namespace tovra::term
