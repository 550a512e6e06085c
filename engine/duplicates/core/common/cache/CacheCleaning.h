#pragma once

// The weekly pruning schedule of the cache files, kept in "cleaning_timestamps.json" of the cache
// folder.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::finder {

inline constexpr uint64_t CACHE_CLEANING_INTERVAL_SECONDS = 604'800;
inline constexpr std::string_view CLEANING_TIMESTAMPS_FILE = "cleaning_timestamps.json";

struct SingleCleaningTimestamp {
    std::string cache_file_name;
    uint64_t last_cleaned_timestamp = 0;
    bool operator==(const SingleCleaningTimestamp&) const = default;
};

struct CleaningTimestamps {
    std::vector<SingleCleaningTimestamp> timestamps;
    bool operator==(const CleaningTimestamps&) const = default;
};

bool should_clean_cache(std::string_view cache_file_name);
void update_cleaning_timestamp(std::string_view cache_file_name);

// Variants on an explicit folder and clock (seconds since the epoch), used by the two above.
bool should_clean_cache_in(const std::filesystem::path& cache_folder,
                           std::string_view cache_file_name, uint64_t now);
void update_cleaning_timestamp_in(const std::filesystem::path& cache_folder,
                                  std::string_view cache_file_name, uint64_t now);

// "1.50 KiB", "1 KiB", "0 B"; "<unknown size>" when the file's metadata cannot be read.
std::string get_cache_size(const std::filesystem::path& file);
std::string format_binary_size(uint64_t bytes);

}  // namespace tovra::finder
