/*
 * Computes the digests that decide whether files have equal content, either over the whole file or
 * over its head and tail. Both calculations open the file through an optional FileOpener, which
 * remembers the last folder, and report a digest, a failure text or, for whole files, a stop.
 * Whole files are fed to a streaming hasher block by block, while head and tail are gathered in
 * the caller's buffer and hashed in one go. Both add the bytes they handle to a shared progress
 * counter.
 */
#include "engine/duplicates/core/tools/duplicate/Hashers.h"

#include <blake3.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#define XXH_STATIC_LINKING_ONLY  // XXH3_state_t
#include <xxhash.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "base/Fd.h"
#include "base/QuietRead.h"
#include "engine/duplicates/core/helpers/Fatal.h"
#include "engine/duplicates/core/tools/duplicate/HashMessages.h"

namespace tovra::finder {
namespace {

std::string blake3_text(const blake3_hasher& state) {
    std::uint8_t out[BLAKE3_OUT_LEN];
    blake3_hasher_finalize(&state, out, sizeof out);
    static constexpr char kHex[] = "0123456789abcdef";
    // Two digits per byte, the high half first: 0xAF becomes "af". The 32 bytes of the digest give
    // 64 characters.
    std::string text(2 * sizeof out, '0');
    for (std::size_t i = 0; i < sizeof out; ++i) {
        text[2 * i] = kHex[out[i] >> 4];
        text[2 * i + 1] = kHex[out[i] & 0xF];
    }
    return text;
}

class Blake3Hasher final : public MyHasher {
  public:
    Blake3Hasher() { blake3_hasher_init(&state_); }
    void update(std::span<const std::byte> bytes) override {
        blake3_hasher_update(&state_, bytes.data(), bytes.size());
    }
    std::string finalize() override { return blake3_text(state_); }

  private:
    blake3_hasher state_;
};

class Crc32Hasher final : public MyHasher {
  public:
    void update(std::span<const std::byte> bytes) override {
        // The running value goes back in with each block, so the split into blocks does not affect
        // the result. crc32_z takes a size_t length, where plain crc32 takes a narrower type.
        crc_ = crc32_z(crc_, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
    }
    std::string finalize() override { return std::to_string(crc_); }

  private:
    uLong crc_ = crc32_z(0, nullptr, 0);
};

class Xxh3Hasher final : public MyHasher {
  public:
    Xxh3Hasher() {
        // The state is a plain member with no initial value, so it is prepared here before the
        // first reset.
        XXH3_INITSTATE(&state_);
        XXH3_64bits_reset(&state_);
    }

    void update(std::span<const std::byte> bytes) override {
        XXH3_64bits_update(&state_, bytes.data(), bytes.size());
    }
    std::string finalize() override { return std::to_string(XXH3_64bits_digest(&state_)); }

  private:
    XXH3_state_t state_;  // held here, not allocated: a prehash makes one hasher per file
};

// The digest of bytes that are all at hand, as a hasher fed them would give it, without one.
std::string digest_of(HashType type, std::span<const std::byte> bytes) {
    // Each case has to give the same text as the hasher class for that type, hexadecimal for
    // Blake3 and decimal for the other two.
    switch (type) {
        case HashType::Blake3: {
            blake3_hasher state;
            blake3_hasher_init(&state);
            blake3_hasher_update(&state, bytes.data(), bytes.size());
            return blake3_text(state);
        }
        case HashType::Crc32:
            return std::to_string(crc32_z(crc32_z(0, nullptr, 0),
                                          reinterpret_cast<const Bytef*>(bytes.data()),
                                          bytes.size()));
        case HashType::Xxh3:
            return std::to_string(XXH3_64bits(bytes.data(), bytes.size()));
    }
    fatal_stop("invalid hash type");
}

// `name` relative to the folder descriptor (AT_FDCWD: a path as given).
base::Expected<base::UniqueFd, std::string> open_regular(int folder, const char* name) {
    // Read to be compared, never used: the file keeps its access time.
    const int fd = base::openWithoutAtime(folder, name, O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    // errno is turned into text at once, before another call can change it.
    if (fd < 0) {
        return base::unexpected(os_error_reason(std::error_code(errno, std::system_category())));
    }
    base::UniqueFd file(fd);
    struct stat st {};
    // The path may have come to name something else since it was listed. Testing the open
    // descriptor, not the path, ties the answer to the very file that will be read. O_NONBLOCK in
    // the open keeps a named pipe without a writer from blocking before this test is reached.
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return base::unexpected(std::string("no longer a regular file"));
    }
    return file;
}

// Reads `part.size()` bytes at `offset`, or fewer at end of file.
base::Expected<std::size_t, std::error_code> read_at(int fd, std::span<std::byte> part,
                                                     std::uint64_t offset) {
    std::size_t count = 0;
    // pread may return less than asked for, so the loop goes on until the part is full or the file
    // ends. A short count is therefore a sign of end of file, not an error.
    while (count < part.size()) {
        ssize_t n = ::pread(fd, part.data() + count, part.size() - count,
                            static_cast<off_t>(offset + count));
        if (n == 0) {
            break;
        }
        if (n < 0) {
            // A signal interrupted the call before any byte was read, so the same range is tried
            // again.
            if (errno == EINTR) {
                continue;
            }
            return base::unexpected(std::error_code(errno, std::system_category()));
        }
        count += static_cast<std::size_t>(n);
    }
    return count;
}

base::Expected<base::UniqueFd, std::string> open_file(const std::string& path, FileOpener* opener) {
    return opener != nullptr ? opener->open(path) : open_regular(AT_FDCWD, path.c_str());
}

}  // namespace

// Opens a file relative to its folder and keeps that folder's descriptor for the next call. A run
// of files from one folder then has the folder path resolved only once. The remembered folder and
// descriptor are changed without a lock, so threads must not share an opener at the same time.
base::Expected<base::UniqueFd, std::string> FileOpener::open(const std::string& path) {
    // memrchr, not rfind, which steps back a byte at a time: this runs once per file.
    const auto* at = static_cast<const char*>(::memrchr(path.data(), '/', path.size()));
    // Without a slash there is no folder part, and with a slash at the end there is no name, so
    // such paths are opened whole.
    if (at == nullptr || at + 1 == path.data() + path.size()) {
        return open_regular(AT_FDCWD, path.c_str());
    }
    const auto slash = static_cast<std::size_t>(at - path.data());
    // "/a/b/c.txt" splits into folder "/a/b" and name "c.txt". For "/c.txt" the slash is at
    // position 0, and one character is kept so that the folder is "/" and not empty.
    const std::string_view folder(path.data(), slash == 0 ? 1 : slash);
    // The validity test matters as well as the name: after a failed open the name is already
    // stored, and the folder must be tried again.
    if (!folder_fd_.valid() || folder != folder_) {
        folder_.assign(folder);
        // O_PATH asks only for the search right a full-path open needs.
        folder_fd_.reset(::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!folder_fd_.valid()) {
            // The full path gives the reason the user should see.
            return open_regular(AT_FDCWD, path.c_str());
        }
    }
    // The name is the tail of the path's own text, so it ends with the same terminating zero and
    // needs no copy.
    return open_regular(folder_fd_.get(), path.c_str() + slash + 1);
}

std::unique_ptr<MyHasher> hasher(HashType type) {
    switch (type) {
        case HashType::Blake3:
            return std::make_unique<Blake3Hasher>();
        case HashType::Crc32:
            return std::make_unique<Crc32Hasher>();
        case HashType::Xxh3:
            return std::make_unique<Xxh3Hasher>();
    }
    // Reached only by a value outside the enumeration, as each named type returns above.
    fatal_stop("invalid hash type");
}

HashResult hash_calculation(std::span<std::byte> buffer, const DuplicateEntry& entry, HashType type,
                            std::atomic<std::uint64_t>& bytes_counter,
                            const std::atomic<bool>& stop_flag, FileOpener* opener) {
    auto opened = open_file(entry.path, opener);
    if (!opened) {
        // The file's full size is counted even though nothing was read, so that the progress can
        // still reach a total made up of file sizes.
        bytes_counter.fetch_add(entry.size, std::memory_order_relaxed);
        return HashFailure{unable_check_hash_message(entry.path, opened.error())};
    }
    base::UniqueFd file = std::move(*opened);
    // Whole-file reads are sequential; let the kernel read ahead generously.
    if (entry.size > buffer.size()) {
        ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    auto state = hasher(type);
    // Reads until the end of the file and not up to entry.size, so the digest covers what the file
    // holds now. The buffer must not be empty: a read of length zero returns 0, which would pass
    // for the end of the file.
    for (;;) {
        ssize_t n = ::read(file.get(), buffer.data(), buffer.size());
        if (n < 0) {
            return HashFailure{error_checking_hash_message(
                entry.path, os_error_reason(std::error_code(errno, std::system_category())))};
        }
        if (n == 0) {
            return HashDigest{state->finalize()};
        }
        state->update(buffer.first(static_cast<std::size_t>(n)));
        bytes_counter.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
        // Looked at after each block, so a stop waits for one buffer at most. A file whose last
        // block was just read still counts as stopped, since its digest is not made until the next
        // read returns 0.
        if (stop_flag.load(std::memory_order_relaxed)) {
            return HashStopped{};
        }
    }
}

HashResult hash_calculation_limit(std::span<std::byte> buffer, const DuplicateEntry& entry,
                                  HashType type, std::uint64_t limit,
                                  std::atomic<std::uint64_t>& bytes_counter, FileOpener* opener) {
    // Head and tail lie next to each other in the buffer, so a limit of 4096 needs at least 8192
    // bytes.
    if (buffer.size() < 2 * limit) {
        fatal_stop("hash_calculation_limit: buffer shorter than twice the limit");
    }
    auto opened = open_file(entry.path, opener);
    if (!opened) {
        // Counts what a successful read would have added: the whole of a small file, otherwise
        // head plus tail.
        bytes_counter.fetch_add(std::min(entry.size, 2 * limit), std::memory_order_relaxed);
        return HashFailure{unable_check_hash_message(entry.path, opened.error())};
    }
    base::UniqueFd file = std::move(*opened);
    // Head and tail side by side in the buffer, hashed at once.
    std::size_t filled = 0;
    // Appends one part behind what is already in the buffer and moves filled on by the bytes
    // really read. The order of the calls is thus the order in which the bytes are hashed.
    auto read_part = [&](std::size_t count,
                         std::uint64_t offset) -> std::optional<std::error_code> {
        auto read = read_at(file.get(), buffer.subspan(filled, count), offset);
        if (!read) {
            return read.error();
        }
        filled += *read;
        bytes_counter.fetch_add(*read, std::memory_order_relaxed);
        return std::nullopt;
    };
    auto failure = [&](std::error_code error) {
        return HashFailure{error_checking_hash_message(entry.path, os_error_reason(error))};
    };
    // With a limit of 4096, a file of 10000 bytes gives bytes 0 to 4095 and 5904 to 9999. At 8192
    // bytes or fewer the parts would meet or overlap, so the file is read once as a whole, and the
    // digest then covers all of it.
    if (entry.size > 2 * limit) {
        if (auto error = read_part(limit, 0)) {
            return failure(*error);
        }
        if (auto error = read_part(limit, entry.size - limit)) {
            return failure(*error);
        }
    } else if (auto error = read_part(entry.size, 0)) {
        return failure(*error);
    }
    // Only the filled part is hashed. If the file has shrunk since it was listed, leftovers from
    // an earlier file in the buffer stay out of the digest.
    return HashDigest{digest_of(type, buffer.first(filled))};
}

}  // namespace tovra::finder
