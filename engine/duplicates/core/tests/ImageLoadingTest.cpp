/*
 * Checks the image loader from the outside: files are written to a temporary directory, loaded
 * with get_dynamic_image_from_path, and judged by the picture or the error text that comes back. A
 * loaded result carries the pixels and, separately, the stored width and height, which differ once
 * an Exif orientation has turned the picture. Lossy formats are compared by mean difference and
 * perceptual hash, lossless ones exactly. Other tests damage files, cross size limits or call the
 * Exif helpers directly on bytes in memory.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <random>
#include <string>

#include <turbojpeg.h>

#include "ImageFixtures.h"
#include "base/tests/TempDir.h"
#include "engine/duplicates/core/common/image/ExifOrientation.h"
#include "engine/duplicates/core/common/image/ImageLoading.h"
#include "engine/duplicates/core/tools/similar_images/Hamming.h"
#include "engine/duplicates/core/tools/similar_images/PerceptualHash.h"

namespace tovra::finder {
namespace {

using namespace tovra::finder::testing;

// The decoding hooks are registered before each test body, so no test depends on another having
// run first. GoogleTest builds a new fixture object per test, so each has its own directory member
// and names such as a.jpg can be reused.
class ImageLoadingTest : public ::testing::Test {
  protected:
    void SetUp() override { register_image_decoding_hooks(); }
    std::string at(const std::string& name) { return (dir_.path() / name).string(); }
    base::TempDir dir_;
};

// Sends one picture through each writer and the loader, then checks size, samples and hash. The
// second picture is a control: it shows that a small hash distance means the right picture and not
// a hash that matches anything.
TEST_F(ImageLoadingTest, EveryFormatDecodes) {
    Raster picture = make_picture(7, 192, 128);
    Raster other = make_picture(8, 192, 128);
    struct Case {
        std::string name;
        // Writers without a result are joined with true by the comma operator, so they count as
        // done; the HEIF, AVIF and JPEG XL writers pass on their own result.
        std::function<bool(const std::string&)> write;
        double tolerance;  // mean absolute difference per sample
    };
    std::vector<Case> cases = {
        {"a.jpg", [&](auto p) { return write_jpeg(p, picture, 95), true; }, 4},
        {"a.png", [&](auto p) { return write_png(p, picture), true; }, 0},
        {"a.tif", [&](auto p) { return write_tiff(p, picture), true; }, 0},
        {"a.webp", [&](auto p) { return write_webp(p, picture), true; }, 6},
        {"a.gif", [&](auto p) { return write_gif(p, picture), true; }, 20},
        {"a.bmp", [&](auto p) { return write_bmp(p, picture), true; }, 0},
        {"a.tga", [&](auto p) { return write_tga(p, picture, false), true; }, 0},
        {"rle.tga", [&](auto p) { return write_tga(p, picture, true), true; }, 0},
        {"a.ff", [&](auto p) { return write_farbfeld(p, picture), true; }, 0},
        {"a.qoi", [&](auto p) { return write_qoi(p, picture), true; }, 0},
        {"a.exr", [&](auto p) { return write_exr(p, picture), true; }, 1},
        {"a.heic", [&](auto p) { return write_heif(p, picture); }, 8},
        {"a.avif", [&](auto p) { return write_avif(p, picture); }, 8},
        {"a.jxl", [&](auto p) { return write_jxl(p, picture); }, 6},
        // Developed from linear samples: tone curve and colour differ, the picture does not.
        {"a.dng", [&](auto p) { return write_dng(p, picture), true; }, 80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A missing encoder fails the test but lets the other formats run, whereas a failed load
        // below ends the test at once.
        if (!c.write(at(c.name))) {
            ADD_FAILURE() << "no encoder for " << c.name;
            continue;
        }
        auto loaded = get_dynamic_image_from_path(at(c.name));
        ASSERT_TRUE(loaded) << loaded.error();
        EXPECT_EQ(loaded->width, 192u);
        EXPECT_EQ(loaded->height, 128u);
        // The loaded layout may differ from Rgb8, for example wide integers or floats;
        // mean_difference converts both sides first. A tolerance of 0 demands an exact round trip.
        EXPECT_LE(mean_difference(loaded->image, picture), c.tolerance);
        auto gradient = [](const Raster& r) {
            return perceptual_hash(to_luma8(r), HashAlgorithm::Gradient, 16,
                                   ResizeFilter::Triangle);
        };
        // The 216-colour GIF palette bands the gradients, and raw development changes tones;
        // both stay far closer to their picture than to another one.
        std::uint32_t bits = c.name == "a.gif" ? 40 : c.name == "a.dng" ? 60 : 12;
        auto decoded = gradient(loaded->image);
        EXPECT_LE(hamming_distance(decoded, gradient(picture)), bits);
        // The bound of 90 for the wrong picture lies above the loosest bound of 60 for the right
        // one, so the two checks cannot both hold for the same distance.
        EXPECT_GT(hamming_distance(decoded, gradient(other)), 90u);
    }
}

// Damaged files of every format: each load ends in a picture or one error text, never in a crash
// or a memory error (the tests run under AddressSanitizer).
TEST_F(ImageLoadingTest, DamagedFilesNeverCrash) {
    Raster picture = make_picture(9, 64, 48);
    // Orientation 6 here and in the AVIF makes the loader's turning step part of what the damaged
    // files go through.
    write_jpeg(at("a.jpg"), picture, 80, 6);
    write_png(at("a.png"), picture);
    write_tiff(at("a.tif"), picture);
    write_webp(at("a.webp"), picture);
    write_gif(at("a.gif"), picture);
    write_bmp(at("a.bmp"), picture);
    write_tga(at("a.tga"), picture, true);
    write_farbfeld(at("a.ff"), picture);
    write_qoi(at("a.qoi"), picture);
    write_exr(at("a.exr"), picture);
    write_avif(at("a.avif"), picture, 6);
    write_jxl(at("a.jxl"), picture);
    write_dng(at("a.dng"), picture);
    // A fixed seed keeps the sequence of random numbers the same from run to run.
    std::mt19937 random(3);
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        std::string ext = entry.path().extension().string();
        for (int round = 0; round < 12; ++round) {
            std::string damaged = bytes;
            if (round < 4) {
                // Rounds 0 to 3 keep one to four fifths of the file: 1000 bytes become 200, 400,
                // 600 and 800.
                damaged.resize(damaged.size() * (round + 1) / 5);
            } else {
                for (int flips = 0; flips < round; ++flips) {
                    // Rounds 4 to 11 change as many bytes as the round number. The mask is 1 to
                    // 255 and never 0, so every step really alters the byte it hits.
                    damaged[random() % damaged.size()] ^= static_cast<char>(1 + random() % 255);
                }
            }
            // The extension is kept so that the damaged file is still loaded under the name of its
            // format.
            std::string path = at("damaged" + std::to_string(round) + ext);
            write_bytes(path, damaged);
            auto loaded = get_dynamic_image_from_path(path);
            // A damaged file may still decode, so success is accepted as it is; only a failure has
            // something to check, namely that it gives a reason.
            if (!loaded) {
                EXPECT_FALSE(loaded.error().empty());
            }
        }
    }
}

// Orientation 6 turns the 40 x 30 picture into 30 x 40 pixels, while the reported width and height
// stay those of the file.
TEST_F(ImageLoadingTest, ExifOrientationTurnsJpegButKeepsStoredSize) {
    Raster picture = make_picture(3, 40, 30);
    write_jpeg(at("turned.jpg"), picture, 95, 6);
    auto loaded = get_dynamic_image_from_path(at("turned.jpg"));
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->image.width, 30u);
    EXPECT_EQ(loaded->image.height, 40u);
    EXPECT_EQ(loaded->width, 40u);
    EXPECT_EQ(loaded->height, 30u);
    // Both quarter turns give the same size, so only the samples tell them apart: close to the
    // clockwise turn and clearly away from the other.
    EXPECT_LE(mean_difference(loaded->image, rotate90(picture)), 12);
    EXPECT_GT(mean_difference(loaded->image, rotate270(picture)), 20);

    // Orientation values outside 1..8 leave the picture as stored.
    write_jpeg(at("nine.jpg"), picture, 95, 9);
    loaded = get_dynamic_image_from_path(at("nine.jpg"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->image.width, 40u);

    // AVIF is turned by the loader too; a HEIF-family extension is not.
    if (write_avif(at("turned.avif"), picture, 6)) {
        loaded = get_dynamic_image_from_path(at("turned.avif"));
        ASSERT_TRUE(loaded) << loaded.error();
        EXPECT_EQ(loaded->image.width, 30u);
        // The copy has the same bytes, so the extension alone accounts for the different result.
        std::filesystem::copy_file(at("turned.avif"), at("turned.heic"));
        loaded = get_dynamic_image_from_path(at("turned.heic"));
        ASSERT_TRUE(loaded) << loaded.error();
        EXPECT_EQ(loaded->image.width, 40u);
    }
}

// The coding is lossless, so the result must be equal, not just near. A width of 97 is not a
// multiple of three or four, which brings in the short end of a row as well as literal blocks.
TEST_F(ImageLoadingTest, RunLengthBmp) {
    Raster gray = to_luma8(make_picture(4, 97, 31));
    // These are the first 40 pixels of the top row, which the writer stores last because its rows
    // run bottom up.
    for (std::size_t i = 0; i < 40; ++i) {
        gray.data[i] = 9;  // a long run
    }
    write_bmp_rle8(at("rle.bmp"), gray);
    auto loaded = get_dynamic_image_from_path(at("rle.bmp"));
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(to_luma8(loaded->image), gray);
}

// Loads the same file in colour and again with the gray flag set. The gray result must be one byte
// per pixel and be turned the same way, yet still report the stored width of 320.
TEST_F(ImageLoadingTest, GrayJpegPathMatchesTheColourPath) {
    Raster picture = make_picture(5, 320, 240);
    write_jpeg(at("c.jpg"), picture, 80, 8);
    auto colour = get_dynamic_image_from_path(at("c.jpg"));
    auto gray = get_dynamic_image_from_path(at("c.jpg"), std::nullopt, true);
    ASSERT_TRUE(colour && gray);
    EXPECT_EQ(gray->image.layout, PixelLayout::Gray8);
    EXPECT_EQ(gray->image.width, 240u);  // turned upright like the colour picture
    EXPECT_EQ(gray->width, 320u);
    auto hash = [](const Raster& r) {
        return perceptual_hash(to_luma8(r), HashAlgorithm::Gradient, 16, ResizeFilter::Triangle);
    };
    // Two bits of slack allow for rounding, since one luma comes from decoded colour and the other
    // straight from the gray load.
    EXPECT_LE(hamming_distance(hash(colour->image), hash(gray->image)), 2u);
}

// The picture is not square and its pixels are all different, so each of the eight orientations
// gives its own result and a mix-up cannot go unnoticed. Value 6, for example, gives the rows da,
// eb, fc: a clockwise quarter turn.
TEST_F(ImageLoadingTest, OrientationTable) {
    // 3 x 2 picture with distinct gray pixels:  a b c / d e f
    Raster p{3, 2, PixelLayout::Gray8, {'a', 'b', 'c', 'd', 'e', 'f'}};
    struct Case {
        std::uint8_t value;
        std::uint32_t w, h;
        std::string pixels;
    };
    const Case cases[] = {
        {1, 3, 2, "abcdef"}, {2, 3, 2, "cbafed"}, {3, 3, 2, "fedcba"}, {4, 3, 2, "defabc"},
        {5, 2, 3, "adbecf"}, {6, 2, 3, "daebfc"}, {7, 2, 3, "fcebda"}, {8, 2, 3, "cfbead"},
        {0, 3, 2, "abcdef"}, {9, 3, 2, "abcdef"},
    };
    // Values 0 and 9 lie just outside the defined range and must change nothing, as must a missing
    // value. The braces print the number, since a plain uint8_t would print as a character.
    for (const auto& c : cases) {
        Raster out = apply_exif_orientation(p, c.value);
        EXPECT_EQ(out.width, c.w) << int{c.value};
        EXPECT_EQ(out.height, c.h) << int{c.value};
        EXPECT_EQ(std::string(out.data.begin(), out.data.end()), c.pixels) << int{c.value};
    }
    EXPECT_EQ(apply_exif_orientation(p, std::nullopt), p);
}

// A camera's EXIF names the camera, or the moment the picture was taken in its EXIF directory;
// an Orientation alone (what editors and converters keep) says nothing of where it came from.
TEST(CameraExif, TheCameraOrTheMomentItWasTakenIsInTheExif) {
    auto u16 = [](std::string& s, std::uint32_t v) {
        s += char(v >> 8);
        s += char(v & 0xff);
    };
    auto u32 = [&](std::string& s, std::uint32_t v) {
        u16(s, v >> 16);
        u16(s, v & 0xffff);
    };
    // A big-endian TIFF block: IFD0 with `tags`, and an EXIF directory with `exifTags` when given.
    auto tiff = [&](std::vector<std::uint32_t> tags, std::vector<std::uint32_t> exifTags) {
        std::string t = std::string("MM\0*", 4);
        u32(t, 8);
        // The link to the EXIF directory is itself an entry, so it counts towards the size of the
        // first directory.
        const std::size_t count = tags.size() + (exifTags.empty() ? 0 : 1);
        u16(t, std::uint32_t(count));
        // The second directory begins right after the first. With one tag plus the link that is 8
        // + 2 + 2 * 12 + 4 = 38.
        const std::uint32_t exifAt = std::uint32_t(8 + 2 + count * 12 + 4);
        for (auto tag : tags) {
            // Each tag is a text of length one whose single byte, a NUL, sits in the entry itself.
            // The expected results thus rest on a tag being present and not on what it says.
            u16(t, tag), u16(t, 2), u32(t, 1), u32(t, 0);
        }
        if (!exifTags.empty()) {
            // This entry is a 32-bit offset to the EXIF directory, counted from the start of the
            // TIFF block and not of the file.
            u16(t, 0x8769), u16(t, 4), u32(t, 1), u32(t, exifAt);
        }
        u32(t, 0);
        if (!exifTags.empty()) {
            u16(t, std::uint32_t(exifTags.size()));
            for (auto tag : exifTags) {
                u16(t, tag), u16(t, 2), u32(t, 1), u32(t, 0);
            }
            u32(t, 0);
        }
        return t;
    };
    // Wraps the block in the smallest JPEG shell: start marker, one APP1 segment and end marker,
    // with no picture. The length covers itself, the prefix and the block.
    auto jpeg = [&](const std::string& block) {
        std::string b = "\xFF\xD8\xFF\xE1";
        u16(b, std::uint32_t(2 + 6 + block.size()));
        return b + std::string("Exif\0\0", 6) + block + "\xFF\xD9";
    };
    struct Case {
        const char* what;
        std::string bytes;
        bool camera;
    };
    // The cut case keeps 20 bytes. Twelve of them are markers, length and prefix, so just the
    // 8-byte TIFF header remains and its directory offset points past the end; the answer must be
    // no. The raw case passes the bare block, without a JPEG around it.
    const Case cases[] = {
        {"JPEG naming its camera's maker", jpeg(tiff({0x010F}, {})), true},
        {"JPEG naming its camera's model", jpeg(tiff({0x0112, 0x0110}, {})), true},
        {"JPEG with the moment it was taken", jpeg(tiff({0x0112}, {0x9003})), true},
        {"JPEG with an orientation alone", jpeg(tiff({0x0112}, {})), false},
        {"JPEG without EXIF", std::string("\xFF\xD8\xFF\xD9"), false},
        {"camera raw (a TIFF file)", tiff({0x0100, 0x010F}, {}), true},
        {"EXIF cut short", jpeg(tiff({0x010F}, {})).substr(0, 20), false},
    };
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> bytes(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(has_camera_exif(bytes), c.camera) << c.what;
    }
}

// Covers failures at different stages: an unknown content, a missing file, a cut file and a raw
// file of garbage. Each must come back as an error value.
TEST_F(ImageLoadingTest, FailuresBecomeOneText) {
    write_bytes(at("bad.jpg"), "this is not a picture at all");
    auto loaded = get_dynamic_image_from_path(at("bad.jpg"));
    ASSERT_FALSE(loaded);
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test. The reason that follows is left open, while the text for the missing file below is
    // compared in full.
    EXPECT_EQ(plain(loaded.error()).rfind("Cannot open image file \"" + at("bad.jpg") + "\": ", 0),
              0u)
        << loaded.error();

    loaded = get_dynamic_image_from_path(at("missing.png"));
    ASSERT_FALSE(loaded);
    EXPECT_EQ(plain(loaded.error()), "Cannot open image file \"" + at("missing.png") +
                                         "\": No such file or directory (os error 2)");

    // A truncated PNG and a JPEG cut in its header fail inside their decoders.
    write_png(at("cut.png"), make_picture(1, 64, 64));
    // Sixty bytes still hold the signature and the complete header chunk, 33 bytes together, so
    // the size can be read but the picture cannot.
    std::filesystem::resize_file(at("cut.png"), 60);
    EXPECT_FALSE(get_dynamic_image_from_path(at("cut.png")));

    // Upper-case camera-raw extensions take the raw route, whose reason says so.
    write_bytes(at("photo.NEF"), "garbage");
    loaded = get_dynamic_image_from_path(at("photo.NEF"));
    ASSERT_FALSE(loaded);
    EXPECT_NE(loaded.error().find("Cannot create raw source from path"), std::string::npos)
        << loaded.error();
    // Extensions are passed in lower case and without the dot. A fragment such as ef must not
    // count just because nef does.
    EXPECT_TRUE(is_camera_raw_extension("cr2"));
    EXPECT_TRUE(is_camera_raw_extension("xnef"));
    EXPECT_FALSE(is_camera_raw_extension("ef"));
    EXPECT_FALSE(is_camera_raw_extension("jpg"));
}

TEST_F(ImageLoadingTest, SizeAndPixelLimits) {
    // A sparse file one byte over the limit is refused before it is read.
    {
        // The file is given its length without any data being written, so the test needs neither
        // the disk space nor the time for 500 MB.
        int fd = ::open(at("huge.png").c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kMaxImageFileSize + 1)), 0);
        ::close(fd);
    }
    auto loaded = get_dynamic_image_from_path(at("huge.png"));
    ASSERT_FALSE(loaded);
    EXPECT_EQ(plain(loaded.error()),
              "Image file is too large (524288001 bytes) - exceeds the 500 MB limit");

    // An empty result means the size is accepted. 40000 x 50000 is exactly 2000000000 pixels and
    // passes; one more column gives 2000050000 and is refused, so the limit itself is allowed.
    EXPECT_FALSE(check_decoded_dimensions(40'000, 50'000, "p"));
    EXPECT_EQ(plain(*check_decoded_dimensions(40'001, 50'000, "p")),
              "Image is too large (40001x50000) - more than supported 2000000000 pixels");
    EXPECT_EQ(plain(*check_decoded_dimensions(0, 5, "p")), "Image has zero width or height \"p\"");

    // A header that claims a picture beyond the decoder's memory limit is refused unallocated.
    std::string bmp = "BM";
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bmp += static_cast<char>(v >> (8 * i));
    };
    // The file is 54 bytes of header and nothing else, yet claims 60000 x 60000 pixels of three
    // bytes, about 10.8 GB. That is also over the pixel limit, but the message expected here is
    // the decoder's own memory one.
    put32(0), put32(0), put32(54), put32(40), put32(60'000), put32(60'000);
    bmp += std::string("\x01\x00\x18\x00", 4);
    bmp.append(24, '\0');
    write_bytes(at("bomb.bmp"), bmp);
    loaded = get_dynamic_image_from_path(at("bomb.bmp"));
    ASSERT_FALSE(loaded);
    EXPECT_NE(loaded.error().find("Memory limit exceeded"), std::string::npos) << loaded.error();
}

// A fatal error that follows a warning (stray bytes before a marker, common in real files) still
// ends the decode: the picture was never written.
TEST_F(ImageLoadingTest, AJpegThatFailsAfterAWarningIsAnError) {
    Raster picture = make_picture(4, 64, 64);
    tjhandle tj = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // Progressive mode splits the picture into several scans, which gives the test a second scan
    // header to put bytes in front of.
    ASSERT_EQ(tjCompress2(tj, picture.data.data(), 64, 0, 64, TJPF_RGB, &jpeg, &size, TJSAMP_420,
                          90, TJFLAG_PROGRESSIVE),
              0);
    std::string bytes(reinterpret_cast<char*>(jpeg), size);
    tjFree(jpeg);
    tjDestroy(tj);
    // Starting two bytes after the first scan marker makes the search skip that marker and find
    // the next one.
    const std::size_t second_scan = bytes.find("\xFF\xDA", bytes.find("\xFF\xDA") + 2);
    ASSERT_NE(second_scan, std::string::npos);
    std::string stray = bytes;
    stray.insert(second_scan, "\x12\x34\x56");
    write_bytes(at("stray.jpg"), stray);
    // Shows that the stray bytes alone are only a warning, so the failure further down must come
    // from the bad scan header.
    EXPECT_TRUE(get_dynamic_image_from_path(at("stray.jpg")));

    // The same stray bytes, then a scan whose spectral range ends past coefficient 63.
    std::string broken = bytes;
    const auto components = static_cast<std::size_t>(broken[second_scan + 4]);
    // In a scan header the component count stands at offset 4, followed by two bytes per
    // component, then the first and last coefficient. With one component the last coefficient is
    // at offset 8. This edit must come before the insertion, which shifts everything from
    // second_scan on by three bytes.
    broken[second_scan + 5 + 2 * components + 1] = 70;
    broken.insert(second_scan, "\x12\x34\x56");
    write_bytes(at("broken.jpg"), broken);
    // Both the colour and the gray decode have to report the error.
    for (bool gray : {false, true}) {
        auto loaded = get_dynamic_image_from_path(at("broken.jpg"), std::nullopt, gray);
        ASSERT_FALSE(loaded) << "gray " << gray;
        EXPECT_NE(loaded.error().find("progressive"), std::string::npos) << loaded.error();
    }
}

TEST_F(ImageLoadingTest, ATiffWithADamagedStripIsAnError) {
    write_tiff(at("whole.tif"), make_picture(5, 64, 48));
    std::ifstream in(at("whole.tif"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // Loading the untouched file first proves that the later failure is due to the overwritten
    // bytes.
    ASSERT_TRUE(get_dynamic_image_from_path(at("whole.tif")));
    // The strips lie between the 8-byte header and the directory at the end.
    for (std::size_t i = 8 + (bytes.size() - 8) / 3; i < 8 + (bytes.size() - 8) / 2; ++i)
        bytes[i] = '\x55';
    // Only the stretch from a third to half of the data was overwritten. For 3008 bytes that is
    // 1008 up to 1508, so the header and the directory still describe a normal picture and the
    // error has to come from decoding the strips.
    write_bytes(at("damaged.tif"), bytes);
    EXPECT_FALSE(get_dynamic_image_from_path(at("damaged.tif")));
}

// A progressive JPEG whose last scan is repeated `copies` more times: each repeat is only a
// warning to the decoder, which would otherwise decode them all.
std::string jpeg_with_repeated_scans(const Raster& rgb, int copies) {
    tjhandle tj = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    EXPECT_EQ(tjCompress2(tj, rgb.data.data(), rgb.width, 0, rgb.height, TJPF_RGB, &jpeg, &size,
                          TJSAMP_420, 90, TJFLAG_PROGRESSIVE),
              0);
    std::string bytes(reinterpret_cast<char*>(jpeg), size);
    tjFree(jpeg);
    tjDestroy(tj);
    // Entropy-coded data never holds FF DA (a data FF is followed by 00), so this is the last SOS.
    const std::size_t last_scan = bytes.rfind("\xFF\xDA");
    const std::size_t end = bytes.size() - 2;  // EOI
    // The piece runs from the last scan marker up to the end marker. It carries no Huffman tables,
    // but those it needs were defined earlier in the file and still apply to each copy.
    const std::string scan = bytes.substr(last_scan, end - last_scan);
    // Everything but the end marker is kept, so the copies follow the original last scan and one
    // end marker closes the file.
    std::string out = bytes.substr(0, end);
    for (int i = 0; i < copies; ++i)
        out += scan;
    return out + "\xFF\xD9";
}

// Twenty extra scans must still load and 600 must not, so the loader's limit lies between the two.
// The picture is only 64 x 64, which means the refusal cannot come from its size.
TEST_F(ImageLoadingTest, AJpegWithEndlessScansIsRefused) {
    Raster picture = make_picture(3, 64, 64);
    write_bytes(at("few.jpg"), jpeg_with_repeated_scans(picture, 20));
    EXPECT_TRUE(get_dynamic_image_from_path(at("few.jpg")));

    write_bytes(at("many.jpg"), jpeg_with_repeated_scans(picture, 600));
    auto loaded = get_dynamic_image_from_path(at("many.jpg"));
    ASSERT_FALSE(loaded);
    EXPECT_NE(loaded.error().find("scans"), std::string::npos) << loaded.error();
}

}  // namespace
}  // namespace tovra::finder
