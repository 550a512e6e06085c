#include "base/JsonText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

using namespace tovra::base;
using json = nlohmann::ordered_json;

// Names as a file system holds them come back byte for byte, a name with a real U+FFFD is never
// the one with a bad byte, and a name that is valid UTF-8 is written as it always was.
TEST(JsonText, EveryNameComesBackExactAndValidOnesAreWrittenAsBefore) {
    struct Case {
        const char* what;
        std::string name;
        bool twin;
    };
    const Case cases[] = {
        {"bad byte", "/h/raw\xe9 name.txt", true},
        {"literal U+FFFD", "/h/raw\xef\xbf\xbd name.txt", false},
        {"newline", "/h/two\nlines", false},
        {"trailing space", "/h/space ", false},
        {"cut sequence at the end", "/h/k\xe2\x82", true},
        {"plain", "/h/caf\xc3\xa9", false},
    };
    for (const auto& c : cases) {
        std::string out;
        json doc = {{"path", c.name}, {"n", 1}};
        appendJson(out, doc, JsonEscaping::standard);
        const auto back = nlohmann::json::parse(out);
        EXPECT_EQ(back.contains("pathB64"), c.twin) << c.what;
        EXPECT_EQ(exactText(back, "path"), c.name) << c.what;
        if (!c.twin) {
            std::string plain;
            appendJsonString(plain, c.name, JsonEscaping::standard);
            EXPECT_EQ(out, "{\"path\":" + plain + ",\"n\":1}") << c.what;
        }
    }
    std::vector<std::string> names;
    for (const auto& c : cases)
        names.push_back(c.name);
    std::string out;
    appendJson(out, json{{"excludedPaths", names}}, JsonEscaping::standard);
    auto back = exactTexts(nlohmann::json::parse(out), "excludedPaths").value();
    std::sort(back.begin(), back.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(back, names);
    // The readable form of the bad-byte name is not an entry of the array: it would name the
    // file whose name holds a real U+FFFD.
    EXPECT_EQ(json::parse(out)["excludedPaths"].size(), 4u);
    // A twin that is not base64 gives nothing, never the readable text in its place.
    const auto broken = nlohmann::json::parse(R"({"p":"a\ufffd","pB64":"!!","l":[],"lB64":["!"]})");
    EXPECT_EQ(exactText(broken, "p"), std::nullopt);
    EXPECT_EQ(exactTexts(broken, "l"), std::nullopt);
}

TEST(JsonText, Base64HasOneFormPerByteString) {
    using namespace std::string_literals;
    for (const std::string& bytes : {""s, "a"s, "ab"s, "abc"s, "\xff\x00\xe9"s, "raw\xe9 name"s})
        EXPECT_EQ(fromBase64(toBase64(bytes)), bytes);
    EXPECT_EQ(toBase64("\xff\x00\xe9"s), "/wDp");
    for (const char* bad : {"QQ", "QR==", "Q===", "A*==", "QQ=A", "QUJD\n"})
        EXPECT_FALSE(fromBase64(bad)) << bad;
}
