#include "engine/duplicates/core/common/image/DecoderModule.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "ImageFixtures.h"
#include "base/tests/TempDir.h"

namespace tovra::finder {
namespace {

using ::testing::HasSubstr;

// A module that is missing, or a library that is no module, fails with the reason; the program
// then decodes nothing, and says why, instead of stopping.
TEST(DecoderModuleTest, ALoadThatFailsSaysWhy) {
    struct Case {
        std::string path;
        std::string reason;
    };
    for (const Case& c : {Case{"/nonexistent/tovra-image-decoders.so", "No such file"},
                          Case{"libz.so.1", "has no tovra_image_decoders"}}) {
        auto loaded = load_decoder_module(c.path);
        ASSERT_FALSE(loaded) << c.path;
        EXPECT_THAT(loaded.error(), HasSubstr("Cannot load the image decoders")) << c.path;
        EXPECT_THAT(loaded.error(), HasSubstr(c.reason)) << c.path;
    }
}

// The module beside the program is found and decodes through its table, as the program's own
// decode functions do through it.
TEST(DecoderModuleTest, TheModuleBesideTheProgramDecodes) {
    const auto& module = decoder_module();
    ASSERT_TRUE(module) << module.error();
    base::TempDir dir;
    const auto file = dir.path() / "p.png";
    testing::write_png(file, testing::make_picture(1, 40, 30));
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    auto decoded = (*module)->png(bytes);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->width, 40u);
    EXPECT_EQ(decoded->height, 30u);
    EXPECT_EQ(decode_png(bytes)->data, decoded->data);
}

}  // namespace
}  // namespace tovra::finder
