/*
 * Encodes and decodes the primitive values of the cache files, with a writer and a reader that
 * mirror each other. Every write passes through put and every read through take, and these two
 * enforce the size limit and pick between file and memory. The stream holds no field names or
 * types, so values must be read in the order and with the kinds they were written. A writer on a
 * file needs a final flush(), because nothing else pushes out the last buffered bytes.
 */
#include "engine/duplicates/core/common/cache/CacheCodec.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/duplicates/core/common/FileEntry.h"

namespace tovra::finder {

namespace {
constexpr std::size_t BUFFER_SIZE = 8192;

// Writes the lowest byte first, whatever the byte order of the machine: 0x1234 in two bytes
// becomes 34 12.
void store_le(char* out, uint64_t value, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) {
        out[i] = static_cast<char>(value >> (8 * i));
    }
}
}  // namespace

CacheWriter::CacheWriter(std::FILE* file) : file_(file) {
    if (file_ != nullptr) {
        buffer_.reserve(BUFFER_SIZE);
    }
}

CacheWriter::CacheWriter(std::string& sink) : file_(nullptr), sink_(&sink) {}

void CacheWriter::put(const void* data, std::size_t size) {
    // Checked before anything is counted or stored, so a refused block leaves both the total and
    // the output unchanged.
    if (written_ + size > CACHE_SIZE_LIMIT) {
        throw CacheCodecError("the cache would exceed the size limit of 8 GiB");
    }
    written_ += size;
    const char* bytes = static_cast<const char*>(data);
    if (sink_ != nullptr) {
        sink_->append(bytes, size);
    }
    if (file_ == nullptr) {
        return;
    }
    // Earlier bytes must reach the file before a large block is written directly, or the output
    // would be out of order. A block of exactly 8192 bytes skips this flush only when the buffer
    // is empty.
    if (buffer_.size() + size > BUFFER_SIZE) {
        flush();
    }
    if (size >= BUFFER_SIZE) {
        if (std::fwrite(bytes, 1, size, file_) != size) {
            throw CacheCodecError(std::string("write failed: ") + std::strerror(errno));
        }
        return;
    }
    buffer_.insert(buffer_.end(), bytes, bytes + size);
}

void CacheWriter::flush() {
    if (file_ == nullptr) {
        return;
    }
    if (!buffer_.empty() &&
        std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
        throw CacheCodecError(std::string("write failed: ") + std::strerror(errno));
    }
    buffer_.clear();
    // fwrite may only have filled the stdio buffer, so an error such as a full disk can first show
    // up here.
    if (std::fflush(file_) != 0) {
        throw CacheCodecError(std::string("write failed: ") + std::strerror(errno));
    }
}

void CacheWriter::varint(uint64_t value) {
    char out[9];
    std::size_t size = 0;
    // First bytes from 0xFB up are reserved for tags, so 251 already needs the long form. 250 is
    // written as FA, 251 as FB FB 00, and 65536 as FC 00 00 01 00.
    if (value <= 250) {
        out[0] = static_cast<char>(value);
        size = 1;
    } else if (value <= 0xFFFF) {
        out[0] = static_cast<char>(0xFB);
        store_le(out + 1, value, 2);
        size = 3;
    } else if (value <= 0xFFFFFFFFull) {
        out[0] = static_cast<char>(0xFC);
        store_le(out + 1, value, 4);
        size = 5;
    } else {
        out[0] = static_cast<char>(0xFD);
        store_le(out + 1, value, 8);
        size = 9;
    }
    put(out, size);
}

void CacheWriter::text(std::string_view utf8) {
    // Checked before the length goes out, so a rejected text leaves no half-written field.
    if (!is_valid_utf8(utf8)) {
        throw CacheCodecError("text contains invalid UTF-8 characters");
    }
    bytes(utf8);
}

void CacheWriter::bytes(std::string_view raw) {
    varint(raw.size());
    put(raw.data(), raw.size());
}

CacheReader::CacheReader(std::FILE* file) : file_(file), buffer_(BUFFER_SIZE) {}
CacheReader::CacheReader(std::string_view memory) : memory_(memory) {}

void CacheReader::take(void* out, std::size_t size) {
    if (consumed_ + size > CACHE_SIZE_LIMIT) {
        throw CacheCodecError("the cache exceeds the size limit of 8 GiB");
    }
    char* dest = static_cast<char*>(out);
    if (file_ == nullptr) {
        // pos_ never passes the end of memory_, so this subtraction cannot wrap.
        if (memory_.size() - pos_ < size) {
            throw CacheCodecError("unexpected end of file");
        }
        std::memcpy(dest, memory_.data() + pos_, size);
        pos_ += size;
        consumed_ += size;
        return;
    }
    std::size_t done = 0;
    while (done < size) {
        // Both positions start at 0, so the first call fills the buffer. A request may span
        // several refills, and a short fread is fine as long as it returns something.
        if (pos_ == end_) {
            end_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
            pos_ = 0;
            if (end_ == 0) {
                throw CacheCodecError(std::ferror(file_) != 0 ? "read error"
                                                              : "unexpected end of file");
            }
        }
        std::size_t n = std::min(size - done, end_ - pos_);
        std::memcpy(dest + done, buffer_.data() + pos_, n);
        pos_ += n;
        done += n;
    }
    consumed_ += size;
}

uint64_t CacheReader::varint() {
    unsigned char first = 0;
    take(&first, 1);
    std::size_t bytes = 0;
    switch (first) {
        case 0xFB:
            bytes = 2;
            break;
        case 0xFC:
            bytes = 4;
            break;
        case 0xFD:
            bytes = 8;
            break;
        case 0xFE:
        case 0xFF:
            throw CacheCodecError("invalid variable-length integer tag " + std::to_string(first));
        default:
            // Anything up to 250 is the value itself. Longer forms are not required to be the
            // shortest: FB 05 00 reads as 5.
            return first;
    }
    unsigned char raw[8] = {};
    take(raw, bytes);
    uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
        value |= uint64_t{raw[i]} << (8 * i);
    }
    return value;
}

uint32_t CacheReader::varint_u32() {
    uint64_t value = varint();
    if (value > 0xFFFFFFFFull) {
        throw CacheCodecError("value " + std::to_string(value) + " does not fit 32 bits");
    }
    return static_cast<uint32_t>(value);
}

std::string CacheReader::bytes() {
    uint64_t size = varint();
    // The length comes from the data and can be close to 2^64, so it is compared with what is left
    // of the limit; adding it to consumed_ could wrap.
    if (size > CACHE_SIZE_LIMIT - consumed_) {
        throw CacheCodecError("the cache exceeds the size limit of 8 GiB");
    }
    std::string out;
    // Grow as the bytes arrive, so a corrupt length cannot reserve gigabytes up front.
    constexpr std::size_t CHUNK = 1 << 16;
    while (out.size() < size) {
        // A length of 100000 is read as 65536 and then 34464 bytes.
        std::size_t n = std::min<uint64_t>(CHUNK, size - out.size());
        std::size_t old = out.size();
        out.resize(old + n);
        take(out.data() + old, n);
    }
    return out;
}

std::string CacheReader::text() {
    std::string out = bytes();
    if (!is_valid_utf8(out)) {
        throw CacheCodecError("text contains invalid UTF-8 characters");
    }
    return out;
}

std::string encode_varint(uint64_t value) {
    std::string out;
    // No flush is needed, since a string sink receives its bytes directly in put.
    CacheWriter writer(out);
    writer.varint(value);
    return out;
}

}  // namespace tovra::finder
