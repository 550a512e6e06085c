// Real look-alike scans over small crafted pictures that once made a scan take gigabytes: the
// scan must end normally, with one error for a file it cannot read, and stay small in memory.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/tests/TempDir.h"

namespace tovra::duplicates {
namespace {
namespace fs = std::filesystem;

struct ScanRun {
    int status = -1;
    long peak_kb = 0;  // the child's peak resident memory
    std::string err;
};

constexpr long kLimitMb = 2048;

// Runs a look-alike scan of `folder` in a child held to kLimitMb: by the address space limit in
// a plain build, by the sanitizer's resident-memory limit under AddressSanitizer, whose shadow
// memory reserves far more address space than that.
ScanRun scanImages(const fs::path& home, const fs::path& cache) {
    fs::path errFile = cache / "stderr.txt";
    pid_t pid = ::fork();
    if (pid == 0) {
        int fd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (fd < 0 || null < 0 || ::dup2(null, 1) < 0 || ::dup2(fd, 2) < 0)
            ::_exit(120);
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
        ::execl(TOVRA_DUPLICATES_BIN, TOVRA_DUPLICATES_BIN, "~/pics", "--kind", "images",
                "--min-size", "1", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ScanRun run;
    int status = 0;
    rusage usage{};
    if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid) {
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.peak_kb = usage.ru_maxrss;
    }
    std::ifstream in(errFile);
    run.err.assign(std::istreambuf_iterator<char>(in), {});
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

}  // namespace
}  // namespace tovra::duplicates
