// What a decoder holds at most, counted allocation by allocation: the picture once, and nothing
// before pixel data is there to fill it.

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <string>

#include "engine/duplicates/core/common/image/Decoders.h"
#include "engine/duplicates/core/tests/AllocationPeak.h"

namespace tovra::finder {
namespace {

using testing::AllocationPeak;

// Writes v in place, low byte first, and keeps only its lower 16 bits; s must already reach at + 2
// bytes. For example 16384, which is 0x4000, becomes the bytes 00 40.
void put16(std::string& s, std::size_t at, std::uint32_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
}

// The low half goes first, so 4096 becomes 00 10 00 00.
void put32(std::string& s, std::size_t at, std::uint32_t v) {
    put16(s, at, v & 0xFFFF);
    put16(s, at + 2, v >> 16);
}

// The result points into s and copies nothing, so s must outlive its use. A temporary passed
// straight into a decode call lives until that call has returned.
Bytes bytesOf(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A true-colour TGA header; `data` follows it.
std::string tga(std::uint32_t w, std::uint32_t h, bool rle, const std::string& data) {
    std::string s(18, '\0');
    s[2] = static_cast<char>(rle ? 10 : 2);
    put16(s, 12, w);
    put16(s, 14, h);
    s[16] = 24;
    return s + data;
}

// The size the allocations may reach: the picture and some small change.
std::size_t picture(std::size_t w, std::size_t h, std::size_t bpp) {
    return w * h * bpp + (64 << 10);
}

class DecoderMemoryTest : public ::testing::Test {
  protected:
    // Skipping in SetUp keeps the test body from running, so no limit is checked against a count
    // that was not taken.
    void SetUp() override {
        if (!AllocationPeak::available())
            GTEST_SKIP() << "allocations are counted through the address sanitizer";
    }
};

TEST_F(DecoderMemoryTest, TgaHoldsItsPictureOnceAndNothingWithoutPixels) {
    std::string packets;
    // 8192 packets of 128 pixels give 1048576, exactly 1024 x 1024, from only 32 KiB of input.
    for (int i = 0; i < 1024 * 1024 / 128; ++i)
        packets += std::string("\xFF\x10\x20\x30", 4);  // 128 pixels of one colour
    {
        AllocationPeak peak;
        auto decoded = decode_tga(bytesOf(tga(1024, 1024, true, packets)));
        ASSERT_TRUE(decoded) << decoded.error();
        // TGA stores blue, green, red; the packet's last byte is therefore the first one of the
        // RGB output.
        EXPECT_EQ(decoded->data[0], 0x30);
        EXPECT_LT(peak.bytes(), picture(1024, 1024, 3));
    }
    for (bool rle : {false, true}) {
        AllocationPeak peak;
        // The header claims 16384 x 8192 x 3 bytes, 384 MiB, but five bytes follow; the decoder
        // must fail before it reserves the picture.
        auto decoded = decode_tga(bytesOf(tga(16384, 8192, rle, "\x01\x02\x03\x04\x05")));
        EXPECT_FALSE(decoded);
        EXPECT_LT(peak.bytes(), std::size_t{64} << 10) << rle;
    }
}

TEST_F(DecoderMemoryTest, RunLengthBmpAllocatesOnlyOnceItsCodesBegin) {
    std::string bmp(14 + 40 + 4, '\0');
    bmp[0] = 'B', bmp[1] = 'M';
    // The pixel data offset is the header's own length, 58, so the file ends exactly where its
    // codes would begin.
    put32(bmp, 10, static_cast<std::uint32_t>(bmp.size()));
    put32(bmp, 14, 40);
    put32(bmp, 18, 4096);
    put32(bmp, 22, 4096);
    put16(bmp, 26, 1);
    put16(bmp, 28, 8);
    put32(bmp, 30, 1);
    put32(bmp, 46, 1);
    {
        AllocationPeak peak;
        EXPECT_FALSE(decode_bmp(bytesOf(bmp)));
        EXPECT_LT(peak.bytes(), std::size_t{64} << 10);
    }
    AllocationPeak peak;
    // The two bytes are the end-of-bitmap code, which leaves every pixel at palette entry 0, black
    // here. The explicit length matters because the text starts with a zero byte.
    auto black = decode_bmp(bytesOf(bmp + std::string("\0\1", 2)));
    ASSERT_TRUE(black) << black.error();
    EXPECT_EQ(black->data[4096 * 4096 * 3 - 1], 0);
    EXPECT_LT(peak.bytes(), picture(4096, 4096, 3));
}

TEST_F(DecoderMemoryTest, CmykJpegConvertsRowByRow) {
    constexpr int kSide = 1024;
    std::vector<unsigned char> cmyk(kSide * kSide * 4);
    for (std::size_t i = 0; i < cmyk.size(); ++i)
        cmyk[i] = static_cast<unsigned char>(i % 4 == 3 ? 255 : (i / 4) % 200);
    tjhandle tj = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    ASSERT_EQ(
        tjCompress2(tj, cmyk.data(), kSide, 0, kSide, TJPF_CMYK, &jpeg, &size, TJSAMP_444, 90, 0),
        0);
    // The compressed bytes are copied out because tjFree releases the library's buffer on the next
    // line.
    std::string bytes(reinterpret_cast<char*>(jpeg), size);
    tjFree(jpeg);
    tjDestroy(tj);

    // Counting starts after the encoding, so the encoder's memory stays out of the peak.
    AllocationPeak peak;
    auto decoded = decode_jpeg(bytesOf(bytes));
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->layout, PixelLayout::Rgb8);
    // The limit is about 4 MiB: 3 MiB of RGB plus slack. A full CMYK copy beside the result would
    // need 7 MiB.
    EXPECT_LT(peak.bytes(), picture(kSide, kSide, 3) + (1 << 20));
}

}  // namespace
}  // namespace tovra::finder
