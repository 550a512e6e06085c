// A HEIF file of a few hundred bytes that names a grid picture of 40000 x 40000 pixels and crops
// it to 8 x 8: the decoder would build the whole grid before finding its one tile broken.

#include <gtest/gtest.h>

#include <string>

#include "engine/duplicates/core/common/image/Decoders.h"
#include "engine/duplicates/core/tests/AllocationPeak.h"

namespace tovra::finder {
namespace {

std::string be16(std::uint32_t v) {
    return {static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string be32(std::uint32_t v) {
    return be16(v >> 16) + be16(v & 0xFFFF);
}

std::string box(const std::string& type, const std::string& body) {
    return be32(static_cast<std::uint32_t>(8 + body.size())) + type + body;
}

std::string fullBox(const std::string& type, std::uint8_t version, std::uint32_t flags,
                    const std::string& body) {
    return box(type, std::string(1, static_cast<char>(version)) + be32(flags).substr(1) + body);
}

std::string ispe(std::uint32_t w, std::uint32_t h) {
    return fullBox("ispe", 0, 0, be32(w) + be32(h));
}

// Item 1 is the grid (the primary picture), item 2 its one tile.
std::string craftedGrid() {
    const std::string grid = std::string("\0\0\0\0", 4) + be16(40000) + be16(40000);
    const std::string tile(32, '\x11');
    std::string hvcC(23, '\0');
    hvcC[0] = 1;   // configuration version
    hvcC[21] = 3;  // length size minus one
    std::string clap;
    for (std::uint32_t v : {8u, 1u, 8u, 1u, 0u, 1u, 0u, 1u})
        clap += be32(v);
    std::string ipco = box(
        "ipco", ispe(40000, 40000) + ispe(40000, 40000) + box("hvcC", hvcC) + box("clap", clap));
    std::string ipma =
        fullBox("ipma", 0, 0, be32(2) + be16(1) + "\x02\x01\x84" + be16(2) + "\x02\x02\x83");
    std::string infe1 = fullBox("infe", 2, 0, be16(1) + be16(0) + "grid" + std::string(1, '\0'));
    std::string infe2 = fullBox("infe", 2, 1, be16(2) + be16(0) + "hvc1" + std::string(1, '\0'));
    std::string iinf = fullBox("iinf", 0, 0, be16(2) + infe1 + infe2);
    std::string iref = fullBox("iref", 0, 0, box("dimg", be16(1) + be16(1) + be16(2)));
    std::string hdlr =
        fullBox("hdlr", 0, 0, be32(0) + "pict" + std::string(12, '\0') + std::string(1, '\0'));
    std::string pitm = fullBox("pitm", 0, 0, be16(1));
    std::string ftyp = box("ftyp", std::string("heic") + be32(0) + "mif1heic");
    // The data offsets depend on the size of everything before the media data.
    auto build = [&](std::uint32_t mdat_at) {
        std::string iloc =
            fullBox("iloc", 0, 0,
                    std::string("\x44\x00", 2) + be16(2) + be16(1) + be16(0) + be16(1) +
                        be32(mdat_at + 8) + be32(grid.size()) + be16(2) + be16(0) + be16(1) +
                        be32(mdat_at + 8 + grid.size()) + be32(tile.size()));
        std::string meta =
            fullBox("meta", 0, 0, hdlr + pitm + iloc + iinf + iref + box("iprp", ipco + ipma));
        return ftyp + meta;
    };
    std::string head = build(0);
    head = build(static_cast<std::uint32_t>(head.size()));
    return head + box("mdat", grid + tile);
}

TEST(HeifLimitTest, AGridIsCountedWholeNotByItsCroppedSize) {
    std::string file = craftedGrid();
    Bytes bytes(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
    testing::AllocationPeak peak;
    auto decoded = decode_heif(bytes);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), "Memory limit exceeded");
    if (testing::AllocationPeak::available()) {
        EXPECT_LT(peak.bytes(), std::size_t{64} << 20);
    }
}

}  // namespace
}  // namespace tovra::finder
