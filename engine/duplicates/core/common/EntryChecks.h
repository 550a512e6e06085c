#pragma once

// The walk's decisions about one folder entry or one directly named file. Problems become
// localized warnings appended to the caller's list; none of these functions fails.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/duplicates/core/common/Directories.h"
#include "engine/duplicates/core/common/ExcludedItems.h"
#include "engine/duplicates/core/common/Extensions.h"
#include "engine/duplicates/core/common/FileEntry.h"
#include "platform/CloudFiles.h"

namespace tovra::finder {

// One folder entry: its name, the folder it lies in and its type as the listing gave it.
struct DirEntry {
    const std::filesystem::path* folder = nullptr;  // owned by the listing
    std::string_view name;     // inside the listing's records, followed by a NUL
    unsigned char d_type = 0;  // DT_* value; DT_UNKNOWN means "ask lstat"
    int dir_fd = -1;           // the open folder while its listing lives, for name-relative stats
    std::filesystem::path full_path() const;
    std::string full_text() const;
};

// An item of a folder listing: the entry, or the error met while reading it.
struct DirListItem {
    std::optional<DirEntry> entry;
    std::error_code error;
};

using Metadata = struct ::stat;

// A folder's whole listing; the folder stays open while the listing lives, so its entries can be
// examined by name without resolving the full path again. The names stay in the records the
// kernel wrote: a listing costs one buffer, not one string per entry.
class DirListing {
  public:
    explicit DirListing(std::filesystem::path folder);
    DirListing(DirListing&& other) noexcept;  // entries keep pointing at the same folder
    DirListing& operator=(DirListing&&) = delete;
    ~DirListing();
    const std::vector<DirListItem>& items() const { return items_; }

  private:
    friend std::optional<DirListing> common_read_dir(const std::filesystem::path&,
                                                     std::vector<std::string>&, int*);
    std::unique_ptr<const std::filesystem::path> folder_;  // entries point at it
    int fd_ = -1;
    std::unique_ptr<char[]> records_;  // entries' names point into it
    std::vector<DirListItem> items_;
};

// Nothing after a warning when the folder cannot be opened; the error's number goes to `error`.
std::optional<DirListing> common_read_dir(const std::filesystem::path& folder,
                                          std::vector<std::string>& warnings, int* error = nullptr);
// The item's entry, or null after a warning about the error met reading it.
const DirEntry* common_get_entry_data(const DirListItem& item, std::vector<std::string>& warnings,
                                      const std::filesystem::path& folder);
std::optional<Metadata> common_get_metadata_dir(const DirEntry& entry,
                                                std::vector<std::string>& warnings,
                                                const std::filesystem::path& entry_path);
std::optional<Metadata> common_get_metadata_from_path(const std::filesystem::path& path,
                                                      std::vector<std::string>& warnings);
uint64_t get_modified_time(const Metadata& metadata, std::vector<std::string>& warnings,
                           const std::string& path, bool is_folder);

// `patterns` are the excluded items prepared for the entry's folder.
void process_file_in_file_mode(const DirEntry& entry, std::vector<std::string>& warnings,
                               std::vector<FileEntry>& files, const Extensions& extensions,
                               const Directories& directories, const FolderPatterns& patterns,
                               const platform::CloudFiles& cloud_files, uint64_t min_file_size,
                               uint64_t max_file_size);
void process_symlink_in_symlink_mode(const DirEntry& entry, std::vector<std::string>& warnings,
                                     std::vector<FileEntry>& files, const Extensions& extensions,
                                     const Directories& directories,
                                     const ExcludedItems& excluded_items);
// `patterns` are the excluded items as built for the entry's folder.
void process_dir_in_file_symlink_mode(bool recurse_into_subfolders, const DirEntry& entry,
                                      const Directories& directories,
                                      std::vector<std::filesystem::path>& child_folders,
                                      std::vector<std::string>& warnings,
                                      const FolderPatterns& patterns);
void process_file_in_file_mode_path_check(
    const std::filesystem::path& path, const Metadata& metadata, std::vector<std::string>& warnings,
    std::vector<FileEntry>& files, const Extensions& extensions,
    const ExcludedItems& excluded_items, const Directories& directories,
    const platform::CloudFiles& cloud_files, uint64_t min_file_size, uint64_t max_file_size);
void process_symlink_in_symlink_mode_path_check(const std::filesystem::path& path,
                                                const Metadata& metadata,
                                                std::vector<std::string>& warnings,
                                                std::vector<FileEntry>& files,
                                                const Extensions& extensions,
                                                const ExcludedItems& excluded_items);

}  // namespace tovra::finder
