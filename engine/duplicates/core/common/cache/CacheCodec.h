#pragma once

// The compact binary form of the cache files: a variable-length integer code (one byte up to 250,
// then 0xFB/0xFC/0xFD followed by 2/4/8 little-endian bytes), texts and byte strings as a length
// and raw bytes. Both directions are bounded by an 8 GiB budget.
//
// A record type plugs in with two free functions found by argument-dependent lookup:
//   void cache_encode(CacheWriter&, const T&);
//   void cache_decode(CacheReader&, T&);
// Errors are thrown as CacheCodecError and turned into warnings by the cache layer.

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::finder {

inline constexpr uint64_t CACHE_SIZE_LIMIT = 8'589'934'592;  // 8 GiB

class CacheCodecError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Writes to a FILE through an 8 KiB buffer, appends to a string, or (with neither) only counts the
// bytes it would write, so a save can check the size before it writes anything.
class CacheWriter {
  public:
    explicit CacheWriter(std::FILE* file = nullptr);
    explicit CacheWriter(std::string& sink);
    CacheWriter(const CacheWriter&) = delete;
    CacheWriter& operator=(const CacheWriter&) = delete;

    void varint(uint64_t value);
    void text(std::string_view utf8);  // throws on text that is not valid UTF-8
    void bytes(std::string_view raw);
    void flush();
    uint64_t written() const { return written_; }

  private:
    void put(const void* data, std::size_t size);
    std::FILE* file_;
    std::string* sink_ = nullptr;
    std::vector<char> buffer_;
    uint64_t written_ = 0;
};

// Reads from a FILE through an 8 KiB buffer, or from memory.
class CacheReader {
  public:
    explicit CacheReader(std::FILE* file);
    explicit CacheReader(std::string_view memory);
    CacheReader(const CacheReader&) = delete;
    CacheReader& operator=(const CacheReader&) = delete;

    uint64_t varint();
    uint32_t varint_u32();  // throws when the value does not fit 32 bits
    std::string text();     // throws on bytes that are not valid UTF-8
    std::string bytes();
    uint64_t consumed() const { return consumed_; }

  private:
    void take(void* out, std::size_t size);
    std::FILE* file_ = nullptr;
    std::string_view memory_;
    std::vector<char> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    uint64_t consumed_ = 0;
};

// Encodes one value into a byte string (tests and small helpers).
std::string encode_varint(uint64_t value);

}  // namespace tovra::finder
