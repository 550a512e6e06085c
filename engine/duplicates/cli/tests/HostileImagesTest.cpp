// Real look-alike scans over small crafted pictures that once made a scan take gigabytes: the
// scan must end normally, with one error for a file it cannot read, and stay small in memory.

#include <ImfHeader.h>
#include <ImfRgbaFile.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HostileFiles.h"
#include "base/tests/TempDir.h"
#include "engine/duplicates/core/tools/similar_images/ConfinedHashing.h"

namespace tovra::duplicates {
namespace {
namespace fs = std::filesystem;

struct ScanRun {
    int status = -1;
    // The peak resident memory of the child, or of a process it started and waited for, whichever
    // is larger.
    long peak_kb = 0;
    std::string err;
    std::string out;
    // From the interrupt to the end of the scan.
    std::chrono::steady_clock::duration afterInterrupt{};
};

constexpr long kLimitMb = 2048;

// Runs a look-alike scan of `folder` in a child held to kLimitMb: by the address space limit in
// a plain build, by the sanitizer's resident-memory limit under AddressSanitizer, whose shadow
// memory reserves far more address space than that. With `interruptOnce`, the scan gets a SIGINT
// as soon as that file appears.
ScanRun scanImages(const fs::path& home, const fs::path& cache,
                   const std::string& program = TOVRA_DUPLICATES_BIN,
                   const std::vector<std::pair<std::string, std::string>>& env = {},
                   const fs::path& interruptOnce = {}, bool events = false) {
    fs::path outFile = cache / "stdout.txt";
    fs::path errFile = cache / "stderr.txt";
    pid_t pid = ::fork();
    if (pid == 0) {
        int fd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || out < 0 || ::dup2(out, 1) < 0 || ::dup2(fd, 2) < 0)
            ::_exit(120);
        for (const auto& [name, value] : env)
            ::setenv(name.c_str(), value.c_str(), 1);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("TOVRA_CACHE_DIR", cache.c_str(), 1);
        ::setenv("TOVRA_DUPLICATES_DEBUG", "1", 1);
        ::unsetenv("TOVRA_EVENTS_FD_READY");
        ::unsetenv("TOVRA_FINDER_CACHE_DIR");
#if defined(TOVRA_ADDRESS_SANITIZER)
        const char* asan = std::getenv("ASAN_OPTIONS");
        std::string options =
            std::string(asan ? asan : "") + ":hard_rss_limit_mb=" + std::to_string(kLimitMb);
        ::setenv("ASAN_OPTIONS", options.c_str(), 1);
#else
        rlimit limit{static_cast<rlim_t>(kLimitMb) << 20, static_cast<rlim_t>(kLimitMb) << 20};
        ::setrlimit(RLIMIT_AS, &limit);
#endif
        if (events)
            ::execl(program.c_str(), program.c_str(), "~/pics", "--kind", "images", "--min-size",
                    "1", "--events", static_cast<char*>(nullptr));
        else
            ::execl(program.c_str(), program.c_str(), "~/pics", "--kind", "images", "--min-size",
                    "1", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ScanRun run;
    int status = 0;
    rusage usage{};
    auto interrupted = std::chrono::steady_clock::now();
    if (pid > 0 && !interruptOnce.empty()) {
        auto giveUp = interrupted + std::chrono::minutes(2);
        while (!fs::exists(interruptOnce) && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::kill(pid, SIGINT);
        interrupted = std::chrono::steady_clock::now();
    }
    if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid) {
        run.afterInterrupt = std::chrono::steady_clock::now() - interrupted;
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.peak_kb = usage.ru_maxrss;
    }
    std::ifstream in(errFile);
    run.err.assign(std::istreambuf_iterator<char>(in), {});
    std::ifstream report(outFile);
    run.out.assign(std::istreambuf_iterator<char>(report), {});
    return run;
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

void put16(std::string& s, std::size_t at, std::uint32_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
}

void put32(std::string& s, std::size_t at, std::uint32_t v) {
    put16(s, at, v & 0xFFFF);
    put16(s, at + 2, v >> 16);
}

// A run-length BMP one pixel wide and 1.5 million tall whose data is only its end code: a valid
// black picture of 60 bytes.
std::string tallBmp() {
    std::string bmp(14 + 40 + 4 + 2, '\0');
    bmp[0] = 'B', bmp[1] = 'M';
    put32(bmp, 2, static_cast<std::uint32_t>(bmp.size()));
    put32(bmp, 10, 58);
    put32(bmp, 14, 40);
    put32(bmp, 18, 1);
    put32(bmp, 22, 1'500'000);
    put16(bmp, 26, 1);
    put16(bmp, 28, 8);
    put32(bmp, 30, 1);  // 8-bit run-length coding
    put32(bmp, 46, 1);  // one palette entry
    bmp[59] = 1;        // end of picture
    return bmp;
}

// The 18-byte header of a 16384 x 8192 true-colour TGA with five bytes of pixel data.
std::string tgaHeader() {
    std::string tga(23, '\0');
    tga[2] = 2;
    put16(tga, 12, 16384);
    put16(tga, 14, 8192);
    tga[16] = 32;
    return tga;
}

class HostileImagesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Not under /tmp, which the scan treats as a transient place.
        root = fs::current_path() / ("hostile-" + std::to_string(::getpid()));
        fs::create_directories(root / "home" / "pics");
        fs::create_directories(root / "cache");
    }
    void TearDown() override { fs::remove_all(root); }

    ScanRun scanOne(const std::string& name, const std::string& bytes) {
        std::ofstream(root / "home" / "pics" / name, std::ios::binary) << bytes;
        return scanImages(root / "home", root / "cache");
    }

    fs::path root;
};

TEST_F(HostileImagesTest, ATallPictureIsHashedWithLittleMemory) {
    ScanRun run = scanOne("tall.bmp", tallBmp());
    EXPECT_EQ(run.status, 0) << run.err.substr(0, 2000);
    EXPECT_EQ(count(run.err, "Cannot open image file"), 0u) << run.err;
    // About 90 MB is the sanitizer's and the program's own; resampling this 6 MB picture as
    // before took 120 MB more.
    EXPECT_LT(run.peak_kb, 170L << 10) << "peak " << run.peak_kb << " KB";
}

TEST_F(HostileImagesTest, AHeaderWithoutPixelsIsOneErrorAndGetsNoPicture) {
    ScanRun run = scanOne("header.tga", tgaHeader());
    EXPECT_EQ(run.status, 0) << run.err.substr(0, 2000);
    EXPECT_EQ(count(run.err, "Cannot open image file"), 1u) << run.err;
    EXPECT_NE(run.err.find("truncated pixel data"), std::string::npos) << run.err;
    // A 512 MiB buffer used to be zero-filled for it before the pixels were found missing.
    EXPECT_LT(run.peak_kb, 200L << 10) << "peak " << run.peak_kb << " KB";
}

// A copy of the program whose decoder processes load decoders that allocate without end, loop or
// crash on marked PNG files (HostileDecoderModule.cpp), as the real ones might on a hostile file.
void installHostilePrograms(const fs::path& bin) {
    fs::create_directories(bin);
    for (auto [from, to] : {std::pair{TOVRA_DUPLICATES_BIN, "tovra-duplicates"},
                            std::pair{TOVRA_IMAGE_DECODER_BIN, "tovra-image-decoder"}}) {
        std::error_code linked;
        fs::create_hard_link(from, bin / to, linked);
        if (linked)
            fs::copy_file(from, bin / to);
    }
    fs::copy_file(TOVRA_HOSTILE_DECODERS, bin / "tovra-image-decoders.so");
}

// A 24-bit BMP of a pattern; `flip` changes one byte of its pixels.
std::string patternBmp(int seed, bool flip = false) {
    const std::uint32_t w = 64, h = 48, row = w * 3;
    std::string bmp(54 + row * h, '\0');
    bmp[0] = 'B', bmp[1] = 'M';
    put32(bmp, 2, static_cast<std::uint32_t>(bmp.size()));
    put32(bmp, 10, 54);
    put32(bmp, 14, 40);
    put32(bmp, 18, w);
    put32(bmp, 22, h);
    put16(bmp, 26, 1);
    put16(bmp, 28, 24);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            char* p = &bmp[54 + y * row + x * 3];
            p[0] = static_cast<char>((x * seed + y * 7) % 256);
            p[1] = static_cast<char>((y * 5 + x) % 256);
            p[2] = static_cast<char>((x * 4) % 256);
        }
    }
    if (flip)
        bmp[60] = static_cast<char>(bmp[60] ^ 0x10);
    return bmp;
}

TEST_F(HostileImagesTest, ADecoderThatAllocatesLoopsOrCrashesFailsOnlyItsPicture) {
    installHostilePrograms(root / "bin");
    fs::path pics = root / "home" / "pics";
    std::ofstream(pics / "good.bmp", std::ios::binary) << patternBmp(3);
    std::ofstream(pics / "good-copy.bmp", std::ios::binary) << patternBmp(3, true);
    std::ofstream(pics / "other.bmp", std::ios::binary) << patternBmp(11);
    for (const char* kind : {"allocate", "loop", "crash"}) {
        std::ofstream(pics / (std::string(kind) + ".png"), std::ios::binary)
            << "\x89PNG\r\n\x1a\n"
            << std::string(64, '\0') << "tovra-test:" << kind;
    }
    ScanRun run =
        scanImages(root / "home", root / "cache", (root / "bin" / "tovra-duplicates").string(),
                   {{"TOVRA_DECODER_MEMORY_MB", "160"}, {"TOVRA_DECODER_SECONDS", "3"}});
    EXPECT_EQ(run.status, 0) << run.err.substr(0, 2000);
    // One error line for each of them, and the report lists them; the one that ran out of time,
    // also when tried again alone, says so.
    EXPECT_EQ(count(run.err, "could not be decoded: too large or damaged"), 2u) << run.err;
    EXPECT_EQ(count(run.err, "could not be decoded: took over 3 s of processor time"), 1u)
        << run.err;
    for (const char* kind : {"allocate", "loop", "crash"}) {
        std::string name = std::string(kind) + ".png";
        EXPECT_EQ(count(run.err, name), 1u) << name << "\n" << run.err;
        EXPECT_EQ(count(run.out, name), 1u) << name << "\n" << run.out;
    }
    EXPECT_NE(run.out.find("3 files could not be compared"), std::string::npos) << run.out;
    // The other pictures were compared: the pair is found, the third stays out.
    EXPECT_NE(run.out.find("2 photos"), std::string::npos) << run.out;
    EXPECT_EQ(count(run.out, "good.bmp"), 2u) << run.out;  // the group's name and its member
    EXPECT_EQ(count(run.out, "good-copy.bmp"), 1u) << run.out;
    EXPECT_EQ(count(run.out, "other.bmp"), 0u) << run.out;
    // The scan and every decoder process it waited for stayed under 300 MB.
    EXPECT_LT(run.peak_kb, 300L << 10) << "peak " << run.peak_kb << " KB";
}

// Byte-identical copies are one set of look-alike photos whatever their decoder makes of them: a
// decoder that gives new noise at each decoding, or leaves every pixel unwritten. A picture that
// could not be compared is named and counted, never dropped without a word.
TEST_F(HostileImagesTest, IdenticalCopiesAreOneSetWhateverTheDecoderDoes) {
    installHostilePrograms(root / "bin");
    fs::path pics = root / "home" / "pics";
    auto png = [](const std::string& marker, const std::string& salt) {
        return std::string("\x89PNG\r\n\x1a\n") + std::string(64, '\0') + "tovra-test:" + marker +
               "\n" + salt;
    };
    for (int copy = 0; copy < 6; ++copy)
        std::ofstream(pics / ("noise-" + std::to_string(copy) + ".png"), std::ios::binary)
            << png("noise", "one picture");
    for (int copy = 0; copy < 3; ++copy)
        std::ofstream(pics / ("blank-" + std::to_string(copy) + ".png"), std::ios::binary)
            << png("blank", "another picture");
    std::ofstream(pics / "lone-blank.png", std::ios::binary) << png("blank", "a third picture");
    std::ofstream(pics / "broken.png", std::ios::binary) << png("crash", "");
    ScanRun run = scanImages(root / "home", root / "cache",
                             (root / "bin" / "tovra-duplicates").string(), {}, {}, true);
    EXPECT_EQ(run.status, 0) << run.err.substr(0, 2000);
    std::map<std::string, std::set<std::string>> groups;
    std::map<std::string, std::string> skipped;
    nlohmann::json summary;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        const auto e = nlohmann::json::parse(line);
        if (e["type"] == "item")
            groups[e["group"]].insert(fs::path(e["path"].get<std::string>()).filename());
        if (e["type"] == "skipped")
            skipped[fs::path(e["path"].get<std::string>()).filename()] = e["reason"];
        if (e["type"] == "summary")
            summary = e;
    }
    std::set<std::set<std::string>> sets;
    for (const auto& [id, names] : groups)
        sets.insert(names);
    EXPECT_EQ(sets,
              (std::set<std::set<std::string>>{{"noise-0.png", "noise-1.png", "noise-2.png",
                                                "noise-3.png", "noise-4.png", "noise-5.png"},
                                               {"blank-0.png", "blank-1.png", "blank-2.png"}}))
        << run.out;
    EXPECT_EQ(skipped, (std::map<std::string, std::string>{{"lone-blank.png", "not_compared"},
                                                           {"broken.png", "not_compared"}}))
        << run.out;
    EXPECT_EQ(summary["skipped"], 2) << summary.dump();
}

// Pictures that run out of processor time beside the others but not alone (as on a machine where
// the decoders crowd each other) are decoded when tried again after them, and are compared.
TEST_F(HostileImagesTest, APictureThatRunsOutOfTimeOnceIsTriedAgainAlone) {
    installHostilePrograms(root / "bin");
    fs::path pics = root / "home" / "pics";
    std::ofstream(pics / "good.bmp", std::ios::binary) << patternBmp(3);
    std::ofstream(pics / "good-copy.bmp", std::ios::binary) << patternBmp(3, true);
    for (const char* name : {"slow-a", "slow-b"}) {
        std::ofstream(pics / (std::string(name) + ".png"), std::ios::binary)
            << "\x89PNG\r\n\x1a\n"
            << std::string(64, '\0') << "tovra-test:slow-once:" << name << '\n';
    }
    fs::create_directories(root / "flags");
    ScanRun run = scanImages(
        root / "home", root / "cache", (root / "bin" / "tovra-duplicates").string(),
        {{"TOVRA_DECODER_SECONDS", "1"}, {"TOVRA_TEST_SLOW_ONCE", (root / "flags").string()}});
    EXPECT_EQ(run.status, 0) << run.err.substr(0, 2000);
    EXPECT_EQ(count(run.err, "could not be decoded"), 0u) << run.err;
    // Both ran out of time once, and then form their own set beside the pair.
    EXPECT_TRUE(fs::exists(root / "flags" / "slow-a") && fs::exists(root / "flags" / "slow-b"));
    EXPECT_EQ(count(run.out, "2 photos"), 2u) << run.out;
    EXPECT_EQ(count(run.out, "slow-a.png") + count(run.out, "slow-b.png"), 3u) << run.out;
}

// A sound 64 x 64 HEVC picture, as its configuration box and its coded data, so that a crafted
// file's primary picture decodes and the decoder goes on to the items around it.
struct CodedHevc {
    std::string hvcC;
    std::string data;
};

CodedHevc codedHevc(const fs::path& scratch) {
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_image* image = nullptr;
    CodedHevc coded;
    if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code ==
            heif_error_Ok &&
        heif_image_create(64, 64, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image).code ==
            heif_error_Ok &&
        heif_image_add_plane(image, heif_channel_interleaved, 64, 64, 8).code == heif_error_Ok) {
        int stride = 0;
        std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64 * 3; ++x)
                plane[y * stride + x] = static_cast<std::uint8_t>(x * 3 + y * 5);
        }
        if (heif_context_encode_image(context, image, encoder, nullptr, nullptr).code ==
                heif_error_Ok &&
            heif_context_write_to_file(context, scratch.c_str()).code == heif_error_Ok) {
            std::ifstream in(scratch, std::ios::binary);
            std::string file((std::istreambuf_iterator<char>(in)), {});
            // The file holds one picture: the configuration box in its properties, its data
            // alone in the media data box.
            auto boxAt = [&](const char* type) -> std::string {
                auto at = file.find(type);
                if (at == std::string::npos || at < 4)
                    return {};
                std::uint32_t size = 0;
                for (int i = 0; i < 4; ++i)
                    size = (size << 8) | static_cast<unsigned char>(file[at - 4 + i]);
                return file.substr(at - 4, size);
            };
            coded.hvcC = boxAt("hvcC");
            std::string mdat = boxAt("mdat");
            coded.data = mdat.size() > 8 ? mdat.substr(8) : std::string();
        }
    }
    if (image != nullptr)
        heif_image_release(image);
    if (encoder != nullptr)
        heif_encoder_release(encoder);
    heif_context_free(context);
    return coded;
}

// Huge auxiliary and thumbnail pictures beside a sound primary picture: the primary one is hashed,
// with no error and little memory, and the rest of the folder is compared.
TEST_F(HostileImagesTest, HugeItemsBesideASoundPrimaryPictureStayBounded) {
    using namespace hostile;
    CodedHevc coded = codedHevc(root / "cache" / "sound.heic");
    ASSERT_FALSE(coded.hvcC.empty());
    ASSERT_FALSE(coded.data.empty());
    const std::string junk(64, '\x5a');
    // Item 1 is the sound picture; item 2 claims 60000 x 60000 with `data` and is its `ref`.
    auto beside = [&](const std::string& ref, bool alpha, const std::string& data) {
        std::vector<std::string> props{coded.hvcC, ispe(64, 64), ispe(60000, 60000), auxC()};
        std::vector<std::uint16_t> big{1, 3};
        if (alpha)
            big.push_back(4);
        return heifFile("heic", 1, props,
                        {{1, "hvc1", coded.data, {1, 2}}, {2, "hvc1", data, big, true}},
                        ref.empty() ? std::vector<HeifRef>{} : std::vector<HeifRef>{{ref, 2, {1}}});
    };
    // The alpha of the sound picture: a 60000 x 60000 grid of four sound tiles.
    auto alphaGrid = [&] {
        std::vector<HeifItem> items{{1, "hvc1", coded.data, {1, 2}},
                                    {2, "grid", gridData(2, 2, 60000, 60000), {3, 4}, true}};
        HeifRef dimg{"dimg", 2, {}};
        for (std::uint16_t id = 3; id < 7; ++id) {
            items.push_back({id, "hvc1", coded.data, {1, 2}, true});
            dimg.to.push_back(id);
        }
        return heifFile("heic", 1, {coded.hvcC, ispe(64, 64), ispe(60000, 60000), auxC()}, items,
                        {{"auxl", 2, {1}}, dimg});
    };
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain.heic", beside("", false, coded.data)},
        {"alpha-coded.heic", beside("auxl", true, coded.data)},
        {"alpha-junk.heic", beside("auxl", true, junk)},
        {"thumbnail-coded.heic", beside("thmb", false, coded.data)},
        {"thumbnail-junk.heic", beside("thmb", false, junk)},
        {"alpha-grid.heic", alphaGrid()},
    };
    fs::path pics = root / "home" / "pics";
    std::ofstream(pics / "good.bmp", std::ios::binary) << patternBmp(5);
    std::ofstream(pics / "good-copy.bmp", std::ios::binary) << patternBmp(5, true);
    fs::copy_file(root / "cache" / "sound.heic", pics / "sound.heic");
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        std::ofstream(pics / name, std::ios::binary) << bytes;
        ScanRun run = scanImages(root / "home", root / "cache", TOVRA_DUPLICATES_BIN,
                                 {{"TOVRA_DECODER_MEMORY_MB", "256"}});
        fs::remove(pics / name);
        EXPECT_EQ(run.status, 0) << run.err.substr(0, 2000);
        EXPECT_EQ(run.err, "");
        EXPECT_NE(run.out.find("2 photos"), std::string::npos) << run.out;
        // Its primary picture was decoded and hashed: it has its line in the sound file's group
        // (whichever of the two is kept).
        EXPECT_NE(run.out.find("~/pics/" + name + "  "), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("~/pics/sound.heic  "), std::string::npos) << run.out;
        EXPECT_LT(run.peak_kb, 300L << 10) << "peak " << run.peak_kb << " KB";
    }
}

// A 2 x 2 grid of the coded picture, 128 x 128. With `tile` below 64 the tiles say they are
// smaller than they are, and a band of the grid gets no tile's pixels.
std::string heifGrid(const CodedHevc& coded, std::uint32_t tile) {
    using namespace hostile;
    std::vector<HeifItem> items{{1, "grid", gridData(2, 2, 128, 128), {3}}};
    HeifRef dimg{"dimg", 1, {}};
    for (std::uint16_t id = 2; id < 6; ++id) {
        items.push_back({id, "hvc1", coded.data, {1, 2}, true});
        dimg.to.push_back(id);
    }
    return heifFile("heic", 1, {coded.hvcC, ispe(tile, tile), ispe(128, 128)}, items, {dimg});
}

// A 96 x 61 scan-line EXR in chunks of 16 lines, with its second chunk lost from the offset table
// (`cut` false) or with the file cut after its second chunk.
std::string exrMissingChunks(const fs::path& scratch, int seed, bool cut) {
    const int w = 96, h = 61, chunks = 4;
    Imf::Header header(w, h);
    header.compression() = Imf::ZIP_COMPRESSION;
    std::vector<Imf::Rgba> pixels(static_cast<std::size_t>(w * h));
    for (int i = 0; i < w * h; ++i)
        pixels[i] = Imf::Rgba(float(i * seed % 97) / 97.0f, float(i % 13) / 13.0f, 0.5f, 1.0f);
    {
        Imf::RgbaOutputFile out(scratch.c_str(), header, Imf::WRITE_RGBA);
        out.setFrameBuffer(pixels.data(), 1, w);
        out.writePixels(h);
    }
    std::ifstream in(scratch, std::ios::binary);
    std::string file((std::istreambuf_iterator<char>(in)), {});
    // The offset table ends where the first chunk begins.
    auto entry = [&](std::size_t at) {
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i)
            v = (v << 8) | static_cast<unsigned char>(file[at + i]);
        return v;
    };
    std::size_t table = 8;
    while (table + 8 * chunks < file.size() && entry(table) != table + 8 * chunks)
        ++table;
    if (cut)
        return file.substr(0, entry(table + 16));
    file.replace(table + 8, 8, std::string(8, '\0'));
    return file;
}

// Byte-identical copies of a damaged picture all hash alike, each decoded after sound pictures of
// the same sizes in a decoder process that hands their memory out again: a HEIF grid whose
// tiles overlap and leave a band without pixels, an EXR that lost a chunk or was cut short.
TEST_F(HostileImagesTest, CopiesOfADamagedPictureAllHashAlike) {
    CodedHevc coded = codedHevc(root / "cache" / "sound.heic");
    ASSERT_FALSE(coded.data.empty());
    fs::path pics = root / "home" / "pics";
    std::ofstream(pics / "band.heic", std::ios::binary) << heifGrid(coded, 48);
    std::ofstream(pics / "whole.heic", std::ios::binary) << heifGrid(coded, 64);
    std::ofstream(pics / "lost-chunk.exr", std::ios::binary)
        << exrMissingChunks(root / "cache" / "a.exr", 3, false);
    std::ofstream(pics / "cut.exr", std::ios::binary)
        << exrMissingChunks(root / "cache" / "b.exr", 3, true);
    std::ofstream(pics / "other.exr", std::ios::binary)
        << exrMissingChunks(root / "cache" / "c.exr", 11, false);
    // Freed memory is handed out again at once, also under the sanitizer.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string savedAsan = asan ? asan : "";
    ::setenv("ASAN_OPTIONS", (savedAsan + ":quarantine_size_mb=0").c_str(), 1);
    finder::ConfinedImageHasher hasher(finder::DecodingLimits{}, 1, TOVRA_IMAGE_DECODER_BIN);
    asan ? ::setenv("ASAN_OPTIONS", savedAsan.c_str(), 1) : ::unsetenv("ASAN_OPTIONS");
    const auto params = finder::SimilarImagesParameters::make(
        0, 16, finder::HashAlgorithm::Gradient, finder::ResizeFilter::Triangle, false, false,
        finder::MirrorMode::Off);
    auto hashOf = [&](const std::string& name) -> std::string {
        finder::ImagesEntry entry;
        entry.path = (pics / name).string();
        auto hashed = hasher.hash(entry, params);
        if (!hashed)
            return "error: " + hashed.error();
        std::string text;
        for (const auto& hash : hashed->hashes)
            text += std::string(hash.begin(), hash.end()) + "|";
        return text;
    };
    std::map<std::string, std::set<std::string>> seen;
    for (int copy = 0; copy < 6; ++copy) {
        for (const char* damaged : {"band.heic", "lost-chunk.exr", "cut.exr"})
            seen[damaged].insert(hashOf(damaged));
        // Sound pictures of the same sizes leave their pixels in the memory freed after them.
        hashOf("whole.heic");
        hashOf("other.exr");
    }
    for (const auto& [name, hashes] : seen) {
        SCOPED_TRACE(name);
        EXPECT_EQ(hashes.size(), 1u);
    }
    EXPECT_FALSE(seen["band.heic"].begin()->starts_with("error")) << *seen["band.heic"].begin();
    EXPECT_EQ(hasher.pool().startedWorkers(), 1u);

    // A scan of six copies of each, decoded side by side, finds two sets of six.
    fs::path six = root / "six";
    fs::create_directories(six / "pics");
    for (int copy = 0; copy < 6; ++copy) {
        for (const char* name : {"band.heic", "lost-chunk.exr"})
            fs::copy_file(pics / name, six / "pics" / (std::to_string(copy) + "-" + name));
    }
    ScanRun run = scanImages(six, root / "cache");
    EXPECT_EQ(run.status, 0) << run.err.substr(0, 2000);
    EXPECT_EQ(count(run.out, " photos \u00b7 "), 2u) << run.out;
    EXPECT_EQ(count(run.out, " 6 photos \u00b7 "), 2u) << run.out;
}

// A stop while a picture hangs its decoder ends the scan at once, not at the picture's time limit.
TEST_F(HostileImagesTest, AnInterruptDuringAHangingPictureEndsTheScanAtOnce) {
    installHostilePrograms(root / "bin");
    fs::path pics = root / "home" / "pics";
    std::ofstream(pics / "good.bmp", std::ios::binary) << patternBmp(3);
    std::ofstream(pics / "hang.png", std::ios::binary)
        << "\x89PNG\r\n\x1a\n"
        << std::string(64, '\0') << "tovra-test:loop";
    fs::path looping = root / "looping";
    ScanRun run = scanImages(
        root / "home", root / "cache", (root / "bin" / "tovra-duplicates").string(),
        {{"TOVRA_DECODER_SECONDS", "600"}, {"TOVRA_TEST_LOOPING", looping.string()}}, looping);
    ASSERT_TRUE(fs::exists(looping)) << run.err.substr(0, 2000);
    EXPECT_EQ(run.status, 130) << run.err.substr(0, 2000);
    EXPECT_LT(run.afterInterrupt, std::chrono::seconds(30));
    EXPECT_EQ(count(run.err, "could not be decoded"), 0u) << run.err;
}

// Files crafted to make a decoder take far more memory than they hold, in ways the decoders' own
// checks do not all foresee. Each is one error, the rest of the folder is compared, and no process
// of the scan goes over 300 MB: the decoder processes are held to 256 MB here.
TEST_F(HostileImagesTest, CraftedFilesAreOneErrorEachWithBoundedMemory) {
    using namespace hostile;
    const std::string junk(64, '\x5a');
    auto tiles = [&] {
        std::vector<HeifItem> items{{1, "grid", gridData(32, 32, 65536, 65536), {3}}};
        HeifRef dimg{"dimg", 1, {}};
        for (std::uint16_t id = 2; id < 2 + 32 * 32; ++id) {
            items.push_back({id, "hvc1", junk.substr(0, 16), {1, 2}, true});
            dimg.to.push_back(id);
        }
        return heifFile("heic", 1, {hvcC(), ispe(2048, 2048), ispe(65536, 65536)}, items, {dimg});
    };
    auto nested = [&] {
        std::vector<HeifItem> items{{1, "iden", "", {4}},
                                    {2, "grid", gridData(2, 2, 60000, 60000), {4}}};
        std::vector<HeifRef> refs{{"dimg", 1, {2}}, {"dimg", 2, {3, 4, 5, 6}}};
        std::uint16_t tile = 7;
        for (std::uint16_t inner = 3; inner <= 6; ++inner) {
            items.push_back({inner, "grid", gridData(2, 2, 30000, 30000), {3}, true});
            HeifRef r{"dimg", inner, {}};
            for (int k = 0; k < 4; ++k, ++tile) {
                items.push_back({tile, "hvc1", junk, {1, 2}, true});
                r.to.push_back(tile);
            }
            refs.push_back(r);
        }
        return heifFile("heic", 1, {hvcC(), ispe(256, 256), ispe(30000, 30000), ispe(60000, 60000)},
                        items, refs);
    };
    auto withItem = [&](const std::string& ref, bool aux) {
        std::vector<std::string> props{hvcC(), ispe(64, 64), ispe(60000, 60000), auxC()};
        std::vector<std::uint16_t> big{1, 3};
        if (aux)
            big.push_back(4);
        return heifFile("heic", 1, props, {{1, "hvc1", junk, {1, 2}}, {2, "hvc1", junk, big, true}},
                        {{ref, 2, {1}}});
    };
    // 65536 x 65536 in 16 x 16 tiles whose tables lie past the end of the file.
    std::string tiledTiff = tiffFile({{256, 4, 1, 65536},
                                      {257, 4, 1, 65536},
                                      {258, 3, 1, 8},
                                      {259, 3, 1, 8},
                                      {262, 3, 1, 1},
                                      {277, 3, 1, 1},
                                      {322, 4, 1, 16},
                                      {323, 4, 1, 16},
                                      {324, 4, 16'777'216, 0x1000'0000},
                                      {325, 4, 16'777'216, 0x2000'0000}},
                                     junk);
    // A 60000 x 60000 sensor picture of 16-bit samples in one strip of a few bytes.
    std::string hugeDng = tiffFile({{254, 4, 1, 0},
                                    {256, 4, 1, 60000},
                                    {257, 4, 1, 60000},
                                    {258, 3, 1, 16},
                                    {259, 3, 1, 1},
                                    {262, 3, 1, 32803},
                                    {273, 4, 1, 8 + 2 + 13 * 12 + 4},
                                    {277, 3, 1, 1},
                                    {278, 4, 1, 60000},
                                    {279, 4, 1, 0xFFFF'FFF0},
                                    {33421, 3, 2, 0x0002'0002},
                                    {33422, 1, 4, 0x0201'0100},
                                    {50706, 1, 4, 0x0000'0401}},
                                   junk);
    struct Case {
        std::string name;
        std::string bytes;
        std::size_t errors = 1;
    };
    const std::vector<Case> cases = {
        {"single.heic",
         heifFile("heic", 1, {hvcC(), ispe(60000, 60000)}, {{1, "hvc1", junk, {1, 2}}}, {})},
        {"tiles.heic", tiles()},
        {"auxiliary.heic", withItem("auxl", true)},
        {"thumbnail.heic", withItem("thmb", false)},
        {"nested.heic", nested()},
        {"single.avif",
         heifFile("avif", 1, {av1C(), ispe(60000, 60000)}, {{1, "av01", junk, {1, 2}}}, {})},
        {"huge.jxl", jxlHeader(1'000'000)},
        {"inflating.png", inflatingPng(12000, 10000)},
        // The profile is left aside; the picture itself is sound.
        {"profile.png", profileBombPng(200u << 20), 0},
        {"tiles.tif", tiledTiff},
        {"huge.dng", hugeDng},
    };
    fs::path pics = root / "home" / "pics";
    std::ofstream(pics / "good.bmp", std::ios::binary) << patternBmp(5);
    std::ofstream(pics / "good-copy.bmp", std::ios::binary) << patternBmp(5, true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(pics / c.name, std::ios::binary) << c.bytes;
        ScanRun run = scanImages(root / "home", root / "cache", TOVRA_DUPLICATES_BIN,
                                 {{"TOVRA_DECODER_MEMORY_MB", "256"}});
        fs::remove(pics / c.name);
        EXPECT_EQ(run.status, 0) << run.err.substr(0, 2000);
        // One line each: a library's message that ends in a line break is no second line.
        EXPECT_EQ(count(run.err, c.name), c.errors) << run.err.substr(0, 2000);
        EXPECT_EQ(count(run.err, "\n"), c.errors) << run.err.substr(0, 2000);
        EXPECT_NE(run.out.find("2 photos"), std::string::npos) << run.out;
        EXPECT_LT(run.peak_kb, 300L << 10) << "peak " << run.peak_kb << " KB";
    }
}

}  // namespace
}  // namespace tovra::duplicates

// The HEVC encoder behind the crafted HEIF files keeps one allocation for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libx265.so\n";
}
