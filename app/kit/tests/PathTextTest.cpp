#include "app/kit/engine/PathText.h"

#include <gtest/gtest.h>

namespace tovra::kit {
namespace {

// Every byte string comes back from its QString form, two names that read the same stay two
// strings, and the text for a person shows U+FFFD where a byte is not text.
TEST(PathText, BytesSurviveAQStringAndReadAsText) {
    using namespace std::string_literals;
    const std::string bad = "/h/raw\xe9 name", literal = "/h/raw\xef\xbf\xbd name";
    for (const std::string& bytes :
         {bad, literal, "/h/two\nlines"s, "/h/space "s, "/h/\xf0\x9f\x98\x80\xed\xa0\x80"s,
          "/h/caf\xc3\xa9"s, "/h/cut\xe2\x82"s, ""s}) {
        EXPECT_EQ(pathToBytes(pathFromBytes(bytes)), bytes) << bytes;
    }
    EXPECT_NE(pathFromBytes(bad), pathFromBytes(literal));
    EXPECT_EQ(readablePath(pathFromBytes(bad)), pathFromBytes(literal));
    EXPECT_EQ(pathFromBytes("/h/caf\xc3\xa9"), QStringLiteral("/h/caf\u00e9"));
    EXPECT_EQ(fileUrl(pathFromBytes(bad)).toEncoded(), QByteArray("file:///h/raw%E9%20name"));
}

}  // namespace
}  // namespace tovra::kit
