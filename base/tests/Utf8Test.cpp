/*
 * Pins down how bytes are split into UTF-8 characters: the length of the sequence at a position,
 * the validity and repair of whole texts, a character cut off at the end, and prefixes counted in
 * characters. Bad bytes are grouped the same way in the length and repair checks.
 */
#include "base/Utf8.h"

#include <gtest/gtest.h>

using namespace tovra::base;

TEST(Utf8, SequenceLengthsAndMaximalInvalidSubparts) {
    struct Case {
        std::string bytes;
        // A length of 0 marks an invalid start; `maximal` then tells how many bytes make up one
        // bad piece, and equals the length for a valid character.
        std::size_t length, maximal;
    };
    const Case cases[] = {
        {"a", 1, 1},
        {"\xC3\xA9", 2, 2},
        {"\xE2\x82\xAC", 3, 3},
        {"\xF0\x9F\x98\x80", 4, 4},
        {"\xC0\xAF", 0, 1},          // overlong lead
        {"\xE0\x80\x80", 0, 1},      // overlong three-byte form
        {"\xED\xA0\x80", 0, 1},      // surrogate
        {"\xF4\x90\x80\x80", 0, 1},  // above U+10FFFF
        {"\xE2\x82", 0, 2},          // cut short: two bytes could still have become valid
        {"\xF0\x9F\x98(", 0, 3},
        {"\x80", 0, 1},
    };
    for (const auto& c : cases) {
        std::size_t maximal = 0;
        EXPECT_EQ(utf8SequenceAt(c.bytes, 0, &maximal), c.length) << c.bytes;
        EXPECT_EQ(maximal, c.maximal) << c.bytes;
    }
    EXPECT_TRUE(isValidUtf8("plain ascii text, longer than eight bytes \xC3\xA9"));
    EXPECT_FALSE(isValidUtf8("plain ascii text, longer than eight bytes \xC3"));
    // F0 9F 98 is one bad piece of three bytes, so it becomes a single U+FFFD and the `(` that
    // broke it is kept.
    EXPECT_EQ(repairedUtf8("a\xF0\x9F\x98(b\xFF"), "a\uFFFD(b\uFFFD");
}

TEST(Utf8, RepairsInvalidSequencesAndFindsSplitCharacters) {
    EXPECT_TRUE(isValidUtf8("caf\xC3\xA9 \xF0\x9F\x98\x80"));
    EXPECT_FALSE(isValidUtf8("\xC0\xAF"));      // overlong
    EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));  // surrogate
    EXPECT_FALSE(isValidUtf8("ab\xE2\x82"));    // cut short
    // The literal is split because a hex escape takes in every hex digit after it: `\x82b` would
    // be read as one escape.
    EXPECT_EQ(repairedUtf8("a\xE2\x82"
                           "b"),
              "a\uFFFD"
              "b");  // one U+FFFD per subpart
    // The result counts the trailing bytes that more input could still complete: E2 82 gives 2,
    // and with AC added the character is whole and gives 0.
    EXPECT_EQ(incompleteUtf8Tail("ab\xE2\x82"), 2u);
    EXPECT_EQ(incompleteUtf8Tail("ab\xF0"), 1u);
    EXPECT_EQ(incompleteUtf8Tail("\xF0\x9F\x98"), 3u);
    EXPECT_EQ(incompleteUtf8Tail("ab\xE2\x82\xAC"), 0u);
    EXPECT_EQ(incompleteUtf8Tail("ab\xC0"), 0u);  // never a valid start
    EXPECT_EQ(incompleteUtf8Tail("ab\x82"), 0u);
    EXPECT_EQ(incompleteUtf8Tail("ab\xE0\x80"), 0u);  // overlong: never becomes valid
    EXPECT_EQ(incompleteUtf8Tail(""), 0u);
}

TEST(Utf8, PrefixesCountCharactersAndNeverCutOne) {
    struct Case {
        std::string text;
        std::size_t characters;
        std::string prefix;
    };
    const Case cases[] = {
        {"abc", 2, "ab"},
        {"abc", 9, "abc"},
        {"", 3, ""},
        {"\u00e9t\u00e9", 2, "\u00e9t"},
        {"\u65e5\u672c\u8a9e", 2, "\u65e5\u672c"},
        {"a\U0001F600b", 2, "a\U0001F600"},
        {"\xff\xfe"
         "ab",
         3,
         "\xff\xfe"
         "a"},
        {std::string(3999, 'x') + "\u00e9\u00e9", 4000, std::string(3999, 'x') + "\u00e9"},
    };
    // Each stray byte counts as one character, so FF FE and `a` make three. In the last case 4000
    // characters take 4001 bytes, as the final one needs two.
    for (const Case& c : cases) {
        EXPECT_EQ(utf8Prefix(c.text, c.characters), c.prefix) << c.text;
        if (isValidUtf8(c.text))
            EXPECT_TRUE(isValidUtf8(utf8Prefix(c.text, c.characters))) << c.text;
    }
}
