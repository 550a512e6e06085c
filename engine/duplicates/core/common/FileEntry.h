#pragma once

// The record of one file found by a walk, and the small enumerations every tool shares.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tovra::finder {

// What tells a file apart from an earlier state of itself without reading it: a stored digest is
// trusted only while all of these still match. Whole seconds are not enough (a file rewritten
// within the same second keeps them), and the change time catches a modification time set back.
struct FileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t modified_ns = 0;
    int64_t changed_ns = 0;

    bool operator==(const FileStamp&) const = default;
};

struct FileEntry {
    // Kept as text: a std::filesystem::path also holds its split components, several hundred
    // bytes more per file on walks of millions. The name's bytes exactly, UTF-8 or not.
    std::string path;
    uint64_t size = 0;
    uint64_t modified_date = 0;  // whole seconds since the Unix epoch; 0 when unknown or pre-1970
    FileStamp stamp{};
    uint32_t links = 1;  // hard links of the file's inode, this path included

    bool operator==(const FileEntry&) const = default;
};

// What a duplicate search compares; walks only carry the code into their progress reports.
enum class CheckingMethod : uint8_t {
    None = 0,
    Name = 1,
    SizeName = 2,
    Size = 3,
    Hash = 4,
    AudioTags = 5,
    AudioContent = 6,
    VideoAudioContent = 7,
    EmptyFilesContent = 8,
};

// A result record as the cache and deletion code see it: it has `path`, `size` and
// `modified_date` members like FileEntry (DuplicateEntry and ImagesEntry both do).
template <typename T>
concept ResultEntry = requires(const T& entry) {
    { entry.path } -> std::convertible_to<std::filesystem::path>;
    { entry.size } -> std::convertible_to<uint64_t>;
    { entry.modified_date } -> std::convertible_to<uint64_t>;
};

// The path's bytes as text, each invalid UTF-8 sequence replaced by U+FFFD.
std::string lossy_text(const std::filesystem::path& path);
std::string lossy_text(const std::string& path);
std::string lossy_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

}  // namespace tovra::finder
