// Hashes must come from the picture alone. Two runs of this program hash the same HEIF, EXR and
// GIF files with the allocator filling new memory with different bytes; any byte a decoder leaves
// unwritten shows as a different hash.

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "ImageFixtures.h"
#include "base/Process.h"
#include "base/tests/TempDir.h"
#include "engine/duplicates/core/common/image/ImageLoading.h"
#include "engine/duplicates/core/tools/similar_images/PerceptualHash.h"

namespace tovra::finder {
namespace {
namespace fs = std::filesystem;
using namespace tovra::finder::testing;

// Hands the folder to the child process. In an ordinary run it is unset, and the child's test
// skips itself.
constexpr const char* kFolderVariable = "TOVRA_TEST_HASH_FOLDER";

// Runs in the child: one line per file of the folder, its name and its hashes.
TEST(ImageDeterminismChild, PrintHashes) {
    const char* folder = std::getenv(kFolderVariable);
    if (folder == nullptr)
        GTEST_SKIP() << "run by ImageDeterminismTest";
    // The child is a fresh process, so the hooks are registered here, before the first picture is
    // loaded.
    register_image_decoding_hooks();
    // A directory is listed in no fixed order; the sorted set gives both runs the same order,
    // which the comparison of whole texts needs.
    std::set<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        // The second run finds the first run's hashes.txt in the folder and must not take it for a
        // picture.
        if (entry.path().extension() != ".txt")
            files.insert(entry.path());
    }
    std::ofstream out(fs::path(folder) / "hashes.txt");
    auto params = SimilarImagesParameters::make(0, 16, HashAlgorithm::Mean, ResizeFilter::Triangle,
                                                false, false, MirrorMode::Off);
    for (const auto& file : files) {
        auto loaded = get_dynamic_image_from_path(file.string(), std::nullopt, true);
        out << file.filename().string();
        if (!loaded) {
            // A refused file still gets its line, so the line count holds, and a refusal in only
            // one of the runs shows as a difference.
            out << " refused\n";
            continue;
        }
        for (const auto& hash : image_hashes(loaded->image, params)) {
            out << ' ';
            for (auto byte : hash)
                out << static_cast<int>(byte) << ',';
        }
        out << '\n';
    }
}

// A 97 x 61 GIF whose only frame, a 40 x 30 gradient, covers part of the screen.
void write_partial_frame_gif(const fs::path& path) {
    std::vector<GifColorType> colors(256);
    for (int i = 0; i < 256; ++i)
        colors[i] = {static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i), 128};
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    ASSERT_NE(gif, nullptr);
    ColorMapObject* map = GifMakeMapObject(256, colors.data());
    ASSERT_EQ(EGifPutScreenDesc(gif, 97, 61, 8, 0, map), GIF_OK);
    // The frame covers columns 20 to 59 and rows 12 to 41. No pixel data exists for the rest of
    // the screen, so the decoder has to fill it itself.
    ASSERT_EQ(EGifPutImageDesc(gif, 20, 12, 40, 30, false, nullptr), GIF_OK);
    std::vector<GifPixelType> line(40);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x)
            line[x] = static_cast<GifPixelType>(x * 6 + y);
        ASSERT_EQ(EGifPutLine(gif, line.data(), 40), GIF_OK);
    }
    GifFreeMapObject(map);
    EGifCloseFile(gif, &error);
}

// Starts this same program again with only the child's test selected and returns the text it
// wrote. fill sets the byte for new memory, both for AddressSanitizer and for glibc's malloc.
std::string hashesWithFill(const fs::path& folder, int fill) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        // Inherited settings are taken out first, so that each variable appears once, with the
        // value set below.
        if (!kv.starts_with("ASAN_OPTIONS=") && !kv.starts_with("MALLOC_PERTURB_="))
            env.push_back(kv);
    }
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Inherited options stay in front, and the later ones win. The size limit is raised because
    // AddressSanitizer by default fills only the start of a large block.
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                  ":malloc_fill_byte=" + std::to_string(fill) + ":max_malloc_fill_size=2147483647");
    env.push_back("MALLOC_PERTURB_=" + std::to_string(fill));
    env.push_back(std::string(kFolderVariable) + "=" + folder.string());
    base::RunOptions options;
    options.spawn.argv = {fs::read_symlink("/proc/self/exe").string(),
                          "--gtest_filter=ImageDeterminismChild.PrintHashes"};
    options.spawn.environment = env;
    auto run = base::runProcess(options);
    EXPECT_TRUE(run && run->status.success()) << (run ? run->out + run->err : "not started");
    std::ifstream in(folder / "hashes.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ImageDeterminismTest, HashesDoNotDependOnTheAllocatorsFill) {
    base::TempDir dir;
    bool heif = false;
    // Odd sizes, where decoders pad rows and planes.
    for (auto [w, h] : {std::pair{97u, 61u}, std::pair{64u, 33u}}) {
        Raster picture = make_picture(w, w, h);
        std::string stem = std::to_string(w) + "x" + std::to_string(h);
        write_exr(dir.path() / (stem + ".exr"), picture);
        // write_heif stands left of the || so that it runs for both sizes, even after the first
        // has succeeded.
        heif = write_heif(dir.path() / (stem + ".heic"), picture) || heif;
    }
    // Damaged copies: cut short, as a broken download leaves them.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        std::string bytes = base::readFile(entry.path());
        for (std::size_t keep : {bytes.size() * 9 / 10, bytes.size() * 2 / 3}) {
            base::writeFile(dir.path() / ("cut" + std::to_string(keep) + "-" +
                                          entry.path().filename().string()),
                            bytes.substr(0, keep));
        }
    }
    write_partial_frame_gif(dir.path() / "partial-frame.gif");
    // For allocated memory glibc uses the complement of the value, so 1 fills with 254 and 254
    // with 1; the runs differ either way. A value of 0 would switch its filling off.
    std::string zeros = hashesWithFill(dir.path(), 1);
    std::string ones = hashesWithFill(dir.path(), 254);
    // Two sizes in two formats make 4 files, each with two cut copies: 12, and the GIF makes 13.
    // Without HEIF it is 2 + 4 + 1 = 7. The count also catches two runs that agree only because
    // both printed nothing.
    EXPECT_EQ(std::count(zeros.begin(), zeros.end(), '\n'), heif ? 13 : 7) << zeros;
    EXPECT_EQ(zeros, ones);
}

}  // namespace
}  // namespace tovra::finder
