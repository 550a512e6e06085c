#pragma once

// The record of one file found by a walk, and the small enumerations every tool shares.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tovra::finder {

struct FileEntry {
    // Kept as text: a std::filesystem::path also holds its split components, several hundred
    // bytes more per file on walks of millions. The text is valid UTF-8 (the walk skips others).
    std::string path;
    uint64_t size = 0;
    uint64_t modified_date = 0;  // whole seconds since the Unix epoch; 0 when unknown or pre-1970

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
