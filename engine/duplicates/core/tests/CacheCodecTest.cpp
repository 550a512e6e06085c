/*
 * Pins the bytes the cache codec writes and the input its reader refuses. Numbers are
 * variable-length, and texts and raw bytes carry their length in front. Writer output is compared
 * as hex, while the reader is also fed handmade bytes and has to throw CacheCodecError on bad
 * ones. The last test does the same for the strict JSON parser, through both its string and its
 * FILE overload.
 */
#include "engine/duplicates/core/common/cache/CacheCodec.h"
#include "engine/duplicates/core/common/cache/StrictJson.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tovra::finder {
namespace {

std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: as a negative char, a byte such as 0xFB would give a negative
    // index into digits.
    for (unsigned char c : bytes) {
        if (!out.empty()) {
            out += ' ';
        }
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

TEST(CacheCodecTest, VarintBoundaryValuesRoundTrip) {
    struct Case {
        uint64_t value;
        std::string bytes;
    };
    // Values up to 250 are their own byte. FB, FC and FD announce 2, 4 or 8 little-endian bytes,
    // so 65536 is FC 00 00 01 00. 251 already needs the long form, because its single byte would
    // read as the tag FB.
    const Case cases[] = {
        {0, "00"},
        {250, "FA"},
        {251, "FB FB 00"},
        {65535, "FB FF FF"},
        {65536, "FC 00 00 01 00"},
        {4294967295ull, "FC FF FF FF FF"},
        {4294967296ull, "FD 00 00 00 00 01 00 00 00"},
        {UINT64_MAX, "FD FF FF FF FF FF FF FF FF"},
    };
    for (const Case& c : cases) {
        std::string encoded = encode_varint(c.value);
        EXPECT_EQ(hex(encoded), c.bytes) << c.value;
        CacheReader reader{std::string_view(encoded)};
        EXPECT_EQ(reader.varint(), c.value);
        // The reader has to stop exactly behind the value, or the next field of a record would
        // start at the wrong byte.
        EXPECT_EQ(reader.consumed(), encoded.size());
    }
}

TEST(CacheCodecTest, ADuplicateEntryRecordHasTheDocumentedBytes) {
    std::string out;
    CacheWriter writer(out);
    writer.text("/a");   // path
    writer.varint(300);  // modified_date
    writer.varint(70000);
    writer.text("");  // hash
    // 300 is 0x012C, giving FB 2C 01; 70000 is 0x00011170, giving FC 70 11 01 00. The empty text
    // is just its length, 00.
    EXPECT_EQ(hex(out), "02 2F 61 FB 2C 01 FC 70 11 01 00 00");
}

TEST(CacheCodecTest, ReaderAcceptsLongFormsAndRejectsBadInput) {
    // A value written in a longer form than needed is still read.
    CacheReader long_form{std::string_view("\xFD\x05\0\0\0\0\0\0\0", 9)};
    EXPECT_EQ(long_form.varint(), 5u);

    // Explicit lengths make the byte count plain. FB 01 promises two bytes and holds one.
    const std::string bad_varints[] = {
        std::string("\xFE", 1),      // reserved tag
        std::string("\xFF", 1),      // reserved tag
        std::string("\xFB\x01", 2),  // truncated 2-byte form
        std::string(""),             // nothing at all
    };
    for (const std::string& bytes : bad_varints) {
        CacheReader reader{std::string_view(bytes)};
        EXPECT_THROW(reader.varint(), CacheCodecError) << hex(bytes);
    }
    // The first literal is split because the escape \x03 would otherwise take a and b as further
    // hex digits. In the second, C3 opens a two-byte sequence that 28 cannot continue.
    const std::string bad_texts[] = {
        std::string("\x03"
                    "ab",
                    3),                  // shorter than its length
        std::string("\x02\xC3\x28", 3),  // not UTF-8
    };
    for (const std::string& bytes : bad_texts) {
        CacheReader reader{std::string_view(bytes)};
        EXPECT_THROW(reader.text(), CacheCodecError) << hex(bytes);
    }
    std::string big = encode_varint(4294967296ull);
    CacheReader too_big{std::string_view(big)};
    // The value is a valid varint, one above the largest 32-bit number, so only the narrowing
    // check can refuse it.
    EXPECT_THROW(too_big.varint_u32(), CacheCodecError);
}

TEST(CacheCodecTest, WriterRefusesTextThatIsNotUtf8ButWritesRawBytes) {
    std::string out;
    CacheWriter writer(out);
    EXPECT_THROW(writer.text("\xFF"), CacheCodecError);
    writer.bytes(std::string("\xFF\x00", 2));
    // Nothing precedes the raw record's 02 FF 00: the refused text left neither its length nor a
    // part of itself in the output.
    EXPECT_EQ(hex(out), "02 FF 00");
    CacheReader reader{std::string_view(out)};
    EXPECT_EQ(reader.bytes(), std::string("\xFF\x00", 2));
}

TEST(CacheCodecTest, CorruptLengthDoesNotReserveHugeMemory) {
    // Claims a 4 GiB text but holds three bytes: fails on the missing bytes, not on allocation.
    std::string data = encode_varint(4294967295ull) + "abc";
    CacheReader reader{std::string_view(data)};
    EXPECT_THROW(reader.bytes(), CacheCodecError);
}

// The JSON twins and the cleaning record: a NUL byte ends nothing early, a key counts once.
TEST(CacheCodecTest, StrictJsonRefusesNulBytesAndRepeatedKeys) {
    EXPECT_EQ(parse_strict_json(std::string_view(R"({"a":[1,2]})"))["a"].size(), 2u);
    for (std::string bad :
         {std::string(R"({"a":1})") + std::string("\0garbage", 8),
          std::string(R"({"a":1})") + std::string("\0", 1), std::string(R"({"a":1,"a":2})")}) {
        EXPECT_THROW(parse_strict_json(std::string_view(bad)), nlohmann::ordered_json::exception);
        std::FILE* file = std::tmpfile();
        std::fwrite(bad.data(), 1, bad.size(), file);
        // The position is at the end after writing, and C requires repositioning before the same
        // stream is read.
        std::rewind(file);
        EXPECT_THROW(parse_strict_json(file), nlohmann::ordered_json::exception);
        std::fclose(file);
    }
}

}  // namespace
}  // namespace tovra::finder
