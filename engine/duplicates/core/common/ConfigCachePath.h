#pragma once

// The finder's configuration and cache folders, settled once per process from the
// TOVRA_FINDER_CONFIG_DIR / TOVRA_FINDER_CACHE_DIR overrides or a default under the app's cache
// folder. No usable folder switches caching off instead of failing.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::finder {

struct ConfigCachePath {
    std::filesystem::path config_folder;
    std::filesystem::path cache_folder;
    bool operator==(const ConfigCachePath&) const = default;
};

struct ConfigCachePathSetResult {
    std::vector<std::string> infos;
    std::vector<std::string> warnings;
    bool config_folder_overridden = false;
    bool cache_folder_overridden = false;
    bool default_config_folder_existed = false;
    bool default_cache_folder_existed = false;
};

// Fatal stop when called twice.
ConfigCachePathSetResult set_config_cache_path(std::string_view name,
                                               std::string_view second_name = {});
// Fatal stop before set_config_cache_path; nothing when caching is off.
std::optional<ConfigCachePath> get_config_cache_path();

// Closes on destruction.
struct CacheFile {
    CacheFile() = default;
    explicit CacheFile(std::FILE* f) : file(f) {}
    CacheFile(CacheFile&& other) noexcept : file(other.file) { other.file = nullptr; }
    CacheFile& operator=(CacheFile&& other) noexcept;
    ~CacheFile();
    std::FILE* get() const { return file; }
    explicit operator bool() const { return file != nullptr; }
    // Flushes, fsyncs and closes; false when any of it failed.
    bool close();

    std::FILE* file = nullptr;
};

struct OpenedCacheFiles {
    CacheFile binary;
    std::filesystem::path binary_path;
    CacheFile json;
    std::filesystem::path json_path;
    // When saving, the files are written under temporary names and moved over these on commit().
    std::filesystem::path binary_temp_path;
    std::filesystem::path json_temp_path;
};

std::string json_cache_name(std::string_view cache_file_name);

// Loading opens the binary file, or only when that fails and `use_json` is set the JSON twin.
// Saving creates both (0600, in a 0700 folder) under temporary names; commit_cache_file() moves
// each one into place once it is complete.
std::optional<OpenedCacheFiles> open_cache_folder(std::string_view cache_file_name,
                                                  bool save_to_cache, bool use_json,
                                                  std::vector<std::string>& warnings);
std::optional<OpenedCacheFiles> open_cache_folder_in(const std::filesystem::path& cache_folder,
                                                     std::string_view cache_file_name,
                                                     bool save_to_cache, bool use_json,
                                                     std::vector<std::string>& warnings);
// Closes `file` and renames `temp` over `final_path`; on failure the temporary file is removed and
// the old file stays. Returns the error text on failure.
std::optional<std::string> commit_cache_file(CacheFile& file, const std::filesystem::path& temp,
                                             const std::filesystem::path& final_path);
void discard_cache_file(CacheFile& file, const std::filesystem::path& temp);

// For tests: forgets the stored folders so set_config_cache_path may run again.
void reset_config_cache_path_for_tests();

}  // namespace tovra::finder
