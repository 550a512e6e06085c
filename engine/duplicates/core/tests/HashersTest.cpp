/*
 * Checks digests on two levels: hashers fed from memory, and the file functions that read through
 * a buffer supplied by the caller. digest_of gives the in-memory reference, while HashFileTest
 * writes real files and compares what its helpers prehash and full return with that reference.
 * hash_calculation_limit takes only the head and tail of a larger file, hash_calculation all of
 * it, and both add to a byte counter. The later tests cover access times, files that cannot be
 * hashed, a stop request and a file shorter than its entry says.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "ImageFixtures.h"
#include "base/tests/TempDir.h"
#include "engine/duplicates/core/tools/duplicate/Hashers.h"

namespace tovra::finder {
namespace {

// The input of the official BLAKE3 test vectors: bytes 0, 1, ..., 250, 0, 1, ...
std::vector<std::byte> vector_input(std::size_t length) {
    std::vector<std::byte> bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        // 251 is prime, so the pattern does not repeat in step with 4096-byte blocks: byte 4096 is
        // 80, not 0, and swapped or misplaced blocks change the digest.
        bytes[i] = static_cast<std::byte>(i % 251);
    }
    return bytes;
}

// run is the number of bytes handed over per update, and 0 means everything in one call. 150 bytes
// with a run of 67 arrive as 67, 67 and 16; the digest must not depend on this.
std::string digest_of(HashType type, std::span<const std::byte> bytes, std::size_t run = 0) {
    auto h = hasher(type);
    if (run == 0) {
        h->update(bytes);
    } else {
        for (std::size_t at = 0; at < bytes.size(); at += run) {
            h->update(bytes.subspan(at, std::min(run, bytes.size() - at)));
        }
    }
    return h->finalize();
}

// The span points into the caller's text without copying it, so the text must outlive the span.
std::span<const std::byte> as_bytes(std::string_view text) {
    return std::as_bytes(std::span(text.data(), text.size()));
}

TEST(HashersTest, Blake3MatchesOfficialVectors) {
    // The lengths sit at and around multiples of 1024, the BLAKE3 chunk size, where the shape of
    // the hash tree changes.
    const std::pair<std::size_t, const char*> cases[] = {
        {0, "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262"},
        {1, "2d3adedff11b61f14c886e35afa036736dcd87a74d27b5c1510225d0f592e213"},
        {1023, "10108970eeda3eb932baac1428c7a2163b0e924c9a9e25b35bba72b28f70bd11"},
        {1024, "42214739f095a406f3fc83deb889744ac00df831c10daa55189b5d121c855af7"},
        {1025, "d00278ae47eb27b34faecf67b4fe263f82d5412916c1ffd97c8cb7fb814b8444"},
        {2048, "e776b6028c7cd22a4d0ba182a8bf62205d2ef576467e838ed6f2529b85fba24a"},
        {2049, "5f4d72f40d7a5f82b15ca2b2e44b1de3c2ef86c426c95c1af0b6879522563030"},
        {3072, "b98cb0ff3623be03326b373de6b9095218513e64f1ee2edd2525c7ad1e5cffd2"},
        {3073, "7124b49501012f81cc7f11ca069ec9226cecb8a2c850cfe644e327d22d3e1cd3"},
        {4096, "015094013f57a5277b59d8475c0501042c0b642e531b0a1c8f58d2163229e969"},
        {4097, "9b4052b38f1c5fc8b1f9ff7ac7b27cd242487b3d890d15c96a1c25b8aa0fb995"},
        {5120, "9cadc15fed8b5d854562b26a9536d9707cadeda9b143978f319ab34230535833"},
        {5121, "628bd2cb2004694adaab7bbd778a25df25c47b9d4155a55f8fbd79f2fe154cff"},
        {6144, "3e2e5b74e048f3add6d21faab3f83aa44d3b2278afb83b80b3c35164ebeca205"},
        {6145, "f1323a8631446cc50536a9f705ee5cb619424d46887f3c376c695b70e0f0507f"},
        {7168, "61da957ec2499a95d6b8023e2b0e604ec7f6b50e80a9678b89d2628e99ada77a"},
        {7169, "a003fc7a51754a9b3c7fae0367ab3d782dccf28855a03d435f8cfe74605e7817"},
        {8192, "aae792484c8efe4f19e2ca7d371d8c467ffb10748d8a5a1ae579948f718a2a63"},
        {8193, "bab6c09cb8ce8cf459261398d2e7aef35700bf488116ceb94a36d0f5f1b7bc3b"},
        {16384, "f875d6646de28985646f34ee13be9a576fd515f76b5b0a26bb324735041ddde4"},
        {31744, "62b6960e1a44bcc1eb1a611a8d6235b6b4b78f32e7abc4fb4c6cdcce94895c47"},
        {102400, "bc3e3d41a1146b069abffad3c0d44860cf664390afce4d9661f7902e7943e085"},
    };
    for (const auto& [length, expected] : cases) {
        auto input = vector_input(length);
        EXPECT_EQ(digest_of(HashType::Blake3, input), expected) << length;
        // Odd run lengths cross every chunk and block boundary of the tree.
        EXPECT_EQ(digest_of(HashType::Blake3, input, 67), expected) << length;
    }
}

TEST(HashersTest, Crc32AndXxh3AsDecimalText) {
    // Unlike the hexadecimal BLAKE3 text, these digests are decimal numbers: 3421780262 is
    // 0xCBF43926, the usual CRC-32 check value for "123456789".
    EXPECT_EQ(digest_of(HashType::Crc32, as_bytes("123456789")), "3421780262");
    EXPECT_EQ(digest_of(HashType::Crc32, {}), "0");
    EXPECT_EQ(digest_of(HashType::Xxh3, {}), std::to_string(0x2d06800538d394c2ULL));
    EXPECT_EQ(digest_of(HashType::Xxh3, as_bytes("abc")), std::to_string(0x78af5f94892f3950ULL));
    // XXH3 uses another method for inputs above 240 bytes, which "abc" does not reach.
    const std::pair<std::size_t, std::uint64_t> xxh3[] = {{1023, 0xd3d91d80ac495685ULL},
                                                          {8193, 0xd6735a2b792cf505ULL},
                                                          {102400, 0x1428e17f1cac2837ULL}};
    for (const auto& [length, expected] : xxh3) {
        auto input = vector_input(length);
        EXPECT_EQ(digest_of(HashType::Xxh3, input), std::to_string(expected)) << length;
        EXPECT_EQ(digest_of(HashType::Xxh3, input, 67), std::to_string(expected)) << length;
        // CRC-32 has no fixed value here; this only shows that splitting the input leaves the
        // result alone.
        EXPECT_EQ(digest_of(HashType::Crc32, input), digest_of(HashType::Crc32, input, 67));
    }
}

// GoogleTest builds a new fixture for each test, so the folder starts empty and the counter at 0.
// Within one test the counter keeps adding up over all helper calls.
class HashFileTest : public ::testing::Test {
  protected:
    // The entry's size is the number of bytes given, and writing the same name again replaces the
    // content. Tests that need a wrong size change it afterwards.
    DuplicateEntry write(const std::string& name, const std::vector<std::byte>& bytes) {
        auto path = dir_.path() / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return DuplicateEntry{path, 0, bytes.size(), ""};
    }
    // The limit of 4096 applies to each end, and the buffer has room for both. std::get throws if
    // hashing failed, so a failure ends the test rather than yielding an empty text.
    std::string prehash(const DuplicateEntry& entry, HashType type = HashType::Blake3) {
        std::vector<std::byte> buffer(8192);
        auto result = hash_calculation_limit(buffer, entry, type, 4096, bytes_);
        return std::get<HashDigest>(result).text;
    }
    // The stop flag stays false, so the caller can vary the buffer size and expect a digest of the
    // whole file.
    std::string full(const DuplicateEntry& entry, std::size_t buffer_size,
                     HashType type = HashType::Blake3) {
        std::vector<std::byte> buffer(buffer_size);
        std::atomic<bool> stop{false};
        auto result = hash_calculation(buffer, entry, type, bytes_, stop);
        return std::get<HashDigest>(result).text;
    }

    base::TempDir dir_;
    std::atomic<std::uint64_t> bytes_{0};
};

TEST_F(HashFileTest, PrehashCoversHeadAndTailOnly) {
    auto concat = [](std::span<const std::byte> a, std::span<const std::byte> b) {
        std::vector<std::byte> out(a.begin(), a.end());
        out.insert(out.end(), b.begin(), b.end());
        return out;
    };
    // Empty and small files: the whole content.
    EXPECT_EQ(prehash(write("empty", {})), digest_of(HashType::Blake3, {}));
    EXPECT_EQ(prehash(write("empty", {}), HashType::Crc32), "0");
    auto small = vector_input(8192);
    // At 8192 bytes head and tail meet without gap or overlap, so the prehash equals the full
    // digest.
    EXPECT_EQ(prehash(write("8192", small)), digest_of(HashType::Blake3, small));

    // 8193 bytes: byte 4096 is never read.
    auto a = vector_input(8193);
    auto b = a;
    b[4096] = std::byte{0xEE};
    EXPECT_EQ(prehash(write("a8193", a)), prehash(write("b8193", b)));
    // The head is bytes 0 to 4095 and the tail 4097 to 8192, 4096 each, which leaves out just the
    // byte that was changed.
    auto head_tail = concat(std::span(a).first(4096), std::span(a).subspan(4097));
    EXPECT_EQ(prehash(write("a8193", a)), digest_of(HashType::Blake3, head_tail));

    // Large files: first and last 4096 bytes, whatever lies between.
    auto big = vector_input(3'000'000);
    auto other = big;
    // This byte was 1'500'000 % 251 = 24, so the two contents do differ.
    other[1'500'000] = std::byte{0x01};
    EXPECT_EQ(prehash(write("big", big)), prehash(write("other", other)));
    // The full hash must see the difference that the prehash misses. The buffer of 2'097'152 bytes
    // is smaller than the file, so more than one read is needed.
    EXPECT_NE(full(write("big", big), 1 << 21), full(write("other", other), 1 << 21));
    auto tail = concat(std::span(big).first(4096), std::span(big).last(4096));
    // The calls above have already added to the counter; without the reset, the check for 2 x 4096
    // bytes would fail.
    bytes_ = 0;
    EXPECT_EQ(prehash(write("big", big)), digest_of(HashType::Blake3, tail));
    EXPECT_EQ(bytes_.load(), 8192u);
}

TEST_F(HashFileTest, FullHashIndependentOfBufferSize) {
    for (auto type : {HashType::Blake3, HashType::Crc32, HashType::Xxh3}) {
        auto content = vector_input(300'001);
        auto entry = write("f", content);
        auto expected = digest_of(type, content);
        // From single-byte reads to one buffer larger than the file. Size 7 leaves a short last
        // read: 42'857 x 7 = 299'999, so 2 bytes remain, and stale buffer bytes must not be hashed
        // with them.
        for (std::size_t size : {1u, 7u, 4096u, 1u << 21}) {
            EXPECT_EQ(full(entry, size, type), expected) << size;
        }
    }
}

// Comparing a file is no use of it: hashing leaves its access time, which others read as the
// last time it was used (a program's last start, what a backup looks at again).
TEST_F(HashFileTest, HashingLeavesTheAccessTime) {
    auto entry = write("app.AppImage", vector_input(20'000));
    const std::string path = entry.path;
    // The first entry is the access time, the second the modification time, which is left as it
    // is. The access time is thus older than the modification time, so even a relatime mount
    // updates it on a plain read.
    const struct timespec longAgo[2] = {{1500000000, 0}, {0, UTIME_OMIT}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), longAgo, 0), 0);
    auto accessed = [&] {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0);
        return st.st_atim.tv_sec;
    };
    // Prehash, full hash and the call with a FileOpener all run before the single check, so one of
    // them moving the time is enough to fail it.
    prehash(entry);
    full(entry, 4096);
    FileOpener opener;
    std::vector<std::byte> buffer(4096);
    std::atomic<bool> stop{false};
    (void)hash_calculation(buffer, entry, HashType::Blake3, bytes_, stop, &opener);
    EXPECT_EQ(accessed(), 1500000000);
    // A plain read on the same file system does move it: the check above means something.
    {
        std::ifstream in(path);
        std::string text((std::istreambuf_iterator<char>(in)), {});
    }
    // If the plain read did not move the time either, the check above proves nothing, and the test
    // counts as skipped instead of passed.
    if (accessed() == 1500000000)
        GTEST_SKIP() << "this file system does not record reads (noatime)";
}

TEST_F(HashFileTest, UnreadableFileCountsItsBytesAndExplains) {
    DuplicateEntry missing{dir_.path() / "gone", 0, 50'000, ""};
    std::vector<std::byte> buffer(8192);
    std::atomic<bool> stop{false};
    auto result = hash_calculation(buffer, missing, HashType::Blake3, bytes_, stop);
    ASSERT_TRUE(std::holds_alternative<HashFailure>(result));
    EXPECT_EQ(testing::plain(std::get<HashFailure>(result).message),
              "Unable to check hash of file \"" + missing.path +
                  "\", reason No such file or directory (os error 2)");
    // Nothing was read, yet the entry's whole size is counted, so a progress total built from
    // entry sizes is still reached. The prehash below counts only its share, 2 x 4096 = 8192.
    EXPECT_EQ(bytes_.load(), 50'000u);
    bytes_ = 0;
    result = hash_calculation_limit(buffer, missing, HashType::Blake3, 4096, bytes_);
    ASSERT_TRUE(std::holds_alternative<HashFailure>(result));
    EXPECT_EQ(bytes_.load(), 8192u);

    // A folder opens but is no file.
    DuplicateEntry folder{dir_.path(), 0, 10, ""};
    result = hash_calculation(buffer, folder, HashType::Blake3, bytes_, stop);
    ASSERT_TRUE(std::holds_alternative<HashFailure>(result));
    EXPECT_NE(std::get<HashFailure>(result).message.find("no longer a regular file"),
              std::string::npos);
}

// A file replaced by a FIFO after the walk: hashing must fail at once instead of waiting for a
// writer. Should it wait, the test opens the writer end itself so that the run can end.
TEST_F(HashFileTest, FifoInPlaceOfAFileFailsWithoutWaiting) {
    DuplicateEntry fifo{dir_.path() / "was-a-file", 0, 10, ""};
    ASSERT_EQ(::mkfifo(fifo.path.c_str(), 0600), 0);
    for (bool prehash : {false, true}) {
        // Hashing runs on its own thread so that the test can give up after ten seconds. Buffer,
        // flag and counter live inside the lambda, and each round has its own.
        auto hashing = std::async(std::launch::async, [&] {
            std::vector<std::byte> buffer(8192);
            std::atomic<bool> stop{false};
            std::atomic<std::uint64_t> counter{0};
            return prehash ? hash_calculation_limit(buffer, fifo, HashType::Blake3, 4096, counter)
                           : hash_calculation(buffer, fifo, HashType::Blake3, counter, stop);
        });
        if (hashing.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "hashing waits on a FIFO";
            int writer = ::open(fifo.path.c_str(), O_WRONLY | O_NONBLOCK);
            hashing.wait();
            ::close(writer);
            continue;
        }
        auto result = hashing.get();
        ASSERT_TRUE(std::holds_alternative<HashFailure>(result));
        EXPECT_NE(std::get<HashFailure>(result).message.find("no longer a regular file"),
                  std::string::npos);
    }
}

TEST_F(HashFileTest, StopEndsAfterTheCurrentRead) {
    auto entry = write("f", vector_input(100'000));
    std::vector<std::byte> buffer(1000);
    // The flag is set before the start, yet one buffer of 1000 bytes is read and counted: the flag
    // ends the work after a read, not before the first. Unlike a failure, a stop does not count
    // the remaining bytes.
    std::atomic<bool> stop{true};
    auto result = hash_calculation(buffer, entry, HashType::Blake3, bytes_, stop);
    EXPECT_TRUE(std::holds_alternative<HashStopped>(result));
    EXPECT_EQ(bytes_.load(), 1000u);
}

TEST_F(HashFileTest, ShrunkFileHashesWhatIsThere) {
    auto content = vector_input(20'000);
    auto entry = write("f", content);
    entry.size = 50'000;  // recorded before the file shrank
    std::vector<std::byte> buffer(8192);
    // The tail would start at 50'000 - 4096 = 45'904, beyond the 20'000 bytes present, so that
    // read yields nothing and is no failure.
    auto result = hash_calculation_limit(buffer, entry, HashType::Xxh3, 4096, bytes_);
    // The tail lies past the end: only the head is hashed.
    EXPECT_EQ(std::get<HashDigest>(result).text,
              digest_of(HashType::Xxh3, std::span(content).first(4096)));
    // The full hash goes by the end of the file, not by the recorded size.
    EXPECT_EQ(full(entry, 4096, HashType::Xxh3), digest_of(HashType::Xxh3, content));
}

}  // namespace
}  // namespace tovra::finder
