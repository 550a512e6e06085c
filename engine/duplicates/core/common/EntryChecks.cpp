#include "engine/duplicates/core/common/EntryChecks.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "engine/duplicates/core/common/Cloud.h"
#include "engine/duplicates/core/localizer_core/Localizer.h"

namespace tovra::finder {

namespace fs = std::filesystem;

namespace {

std::string reason(int err) {
    return std::error_code(err, std::system_category()).message();
}

// The other-file-system rule: true skips the path; a failed lookup becomes a warning and the
// path is kept. `known` is the path's own status when it is already read and is not a link (then
// following links would read the same record).
bool skipped_as_other_filesystem(const std::string& path, const Directories& directories,
                                 std::vector<std::string>& warnings,
                                 const Metadata* known = nullptr) {
    if (!directories.other_filesystem_rule_on()) {
        return false;
    }
    auto answer = known != nullptr ? directories.is_on_other_filesystems(path, *known)
                                   : directories.is_on_other_filesystems(fs::path(path));
    if (!answer) {
        warnings.push_back(answer.error());
        return false;
    }
    return *answer;
}

bool inside_excluded_folder(const fs::path& path, const Directories& directories) {
    for (const fs::path& folder : directories.excluded_folders) {
        if (path_starts_with(path, folder)) {
            return true;
        }
    }
    return false;
}

// The entry's own status (links not followed), by name inside its open folder when there is one.
// Returns 0 or the error number.
int stat_entry(const DirEntry& entry, const std::string& path, Metadata& out) {
    int rc = entry.dir_fd >= 0
                 ? ::fstatat(entry.dir_fd, entry.name.data(), &out, AT_SYMLINK_NOFOLLOW)
                 : ::lstat(path.c_str(), &out);
    return rc == 0 ? 0 : errno;
}

int64_t nanoseconds(const struct timespec& time) {
    return static_cast<int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// The record of a file whose status was read once; later steps work from it instead of asking
// the file system again.
FileEntry entry_of(std::string path, const Metadata& metadata, uint64_t modified) {
    FileEntry entry;
    entry.path = std::move(path);
    entry.size = static_cast<uint64_t>(metadata.st_size);
    entry.modified_date = modified;
    entry.stamp =
        FileStamp{static_cast<uint64_t>(metadata.st_dev), static_cast<uint64_t>(metadata.st_ino),
                  nanoseconds(metadata.st_mtim), nanoseconds(metadata.st_ctim)};
    entry.links = static_cast<uint32_t>(metadata.st_nlink);
    return entry;
}

}  // namespace

fs::path DirEntry::full_path() const {
    return fs::path(full_text());
}

std::string DirEntry::full_text() const {
    const std::string& base = folder->native();
    std::string text;
    text.reserve(base.size() + 1 + name.size());
    text.append(base);
    if (text.empty() || text.back() != '/') {
        text.push_back('/');
    }
    text.append(name);
    return text;
}

DirListing::DirListing(fs::path folder)
    : folder_(std::make_unique<const fs::path>(std::move(folder))) {}

DirListing::DirListing(DirListing&& other) noexcept
    : folder_(std::move(other.folder_)),
      fd_(std::exchange(other.fd_, -1)),
      records_(std::move(other.records_)),
      items_(std::move(other.items_)) {}

DirListing::~DirListing() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

namespace {

// A folder's records as getdents64 wrote them, and the error that ended the reading (0 at the end).
struct FolderRecords {
    std::unique_ptr<char[]> data;
    std::size_t used = 0;
    int error = 0;
};

// Reads the open folder's records into one buffer grown as needed: getdents64 straight, as
// opendir() would add a status read, two fcntl calls and a 32 KiB allocation per folder.
FolderRecords read_folder_records(int fd) {
    constexpr std::size_t kFirstSize = 16 * 1024;
    constexpr std::size_t kRoomForRecord = 4096;  // more than the longest record (a 255-byte name)
    FolderRecords out;
    std::size_t capacity = kFirstSize;
    out.data = std::make_unique_for_overwrite<char[]>(capacity);
    for (;;) {
        if (capacity - out.used < kRoomForRecord) {
            auto grown = std::make_unique_for_overwrite<char[]>(capacity * 2);
            std::memcpy(grown.get(), out.data.get(), out.used);
            out.data = std::move(grown);
            capacity *= 2;
        }
        const long n =
            ::syscall(SYS_getdents64, fd, out.data.get() + out.used, capacity - out.used);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            out.error = errno;
            return out;
        }
        if (n == 0) {
            return out;
        }
        out.used += static_cast<std::size_t>(n);
    }
}

}  // namespace

std::optional<DirListing> common_read_dir(const fs::path& folder,
                                          std::vector<std::string>& warnings, int* error) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (error) {
            *error = err;
        }
        warnings.push_back(
            flc("core_cannot_open_dir", {{"dir", lossy_text(folder)}, {"reason", reason(err)}}));
        return std::nullopt;
    }
    std::optional<DirListing> listing(std::in_place, folder);
    listing->fd_ = fd;
    FolderRecords records = read_folder_records(fd);
    const fs::path* owner = listing->folder_.get();
    // Counted first, so the list is made once at its size: grown step by step, it leaves the
    // freed steps between the walk's lasting records, memory the process keeps.
    std::size_t count = 0;
    for (std::size_t at = 0; at < records.used; ++count) {
        at += reinterpret_cast<const dirent64*>(records.data.get() + at)->d_reclen;
    }
    listing->items_.reserve(count + (records.error != 0));
    for (std::size_t at = 0; at < records.used;) {
        const auto* record = reinterpret_cast<const dirent64*>(records.data.get() + at);
        at += record->d_reclen;
        std::string_view name = record->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        listing->items_.push_back({DirEntry{owner, name, record->d_type, fd}, {}});
    }
    if (records.error != 0) {
        listing->items_.push_back(
            {std::nullopt, std::error_code(records.error, std::system_category())});
    }
    listing->records_ = std::move(records.data);
    return listing;
}

const DirEntry* common_get_entry_data(const DirListItem& item, std::vector<std::string>& warnings,
                                      const fs::path& folder) {
    if (item.entry) {
        return &*item.entry;
    }
    warnings.push_back(flc("core_cannot_read_entry_dir",
                           {{"dir", lossy_text(folder)}, {"reason", item.error.message()}}));
    return nullptr;
}

std::optional<Metadata> common_get_metadata_dir(const DirEntry& entry,
                                                std::vector<std::string>& warnings,
                                                const fs::path& entry_path) {
    Metadata st{};
    if (int err = stat_entry(entry, entry_path.native(), st); err != 0) {
        warnings.push_back(flc("core_cannot_read_metadata_dir",
                               {{"dir", lossy_text(entry_path)}, {"reason", reason(err)}}));
        return std::nullopt;
    }
    return st;
}

std::optional<Metadata> common_get_metadata_from_path(const fs::path& path,
                                                      std::vector<std::string>& warnings) {
    Metadata st{};
    if (::stat(path.c_str(), &st) != 0) {
        warnings.push_back(flc("core_cannot_read_metadata_file",
                               {{"file", lossy_text(path)}, {"reason", reason(errno)}}));
        return std::nullopt;
    }
    return st;
}

uint64_t get_modified_time(const Metadata& metadata, std::vector<std::string>& warnings,
                           const std::string& path, bool is_folder) {
    // Linux always records a modification time; only the pre-1970 case can occur.
    if (metadata.st_mtim.tv_sec < 0) {
        warnings.push_back(
            flc(is_folder ? "core_folder_modified_before_epoch" : "core_file_modified_before_epoch",
                {{"name", lossy_text(path)}}));
        return 0;
    }
    return static_cast<uint64_t>(metadata.st_mtim.tv_sec);
}

void process_file_in_file_mode(const DirEntry& entry, std::vector<std::string>& warnings,
                               std::vector<FileEntry>& files, const Extensions& extensions,
                               const Directories& directories, const FolderPatterns& patterns,
                               const platform::CloudFiles& cloud_files, uint64_t min_file_size,
                               uint64_t max_file_size) {
    if (!extensions.check_if_entry_have_valid_extension(entry.name)) {
        return;
    }
    // The path stays text: a std::filesystem::path splits itself into parts, which on a walk of
    // many small files costs more than the rest of the checks. One is made only where a rule
    // compares paths.
    std::string path = entry.full_text();
    if (patterns.is_excluded(path) ||
        (!directories.excluded_files.empty() && directories.is_excluded_file(fs::path(path)))) {
        return;
    }
    // The status is read before the file-system rule asks for it, so that a regular file costs
    // one status read. When it cannot be read, the rule and the read warn in their usual order.
    Metadata status{};
    if (stat_entry(entry, path, status) != 0) {
        (void)skipped_as_other_filesystem(path, directories, warnings);
        (void)common_get_metadata_dir(entry, warnings, path);
        return;
    }
    bool plain = !S_ISLNK(status.st_mode);
    if (skipped_as_other_filesystem(path, directories, warnings, plain ? &status : nullptr)) {
        return;
    }
    auto size = static_cast<uint64_t>(status.st_size);
    if (size < min_file_size || size > max_file_size) {
        return;
    }
    if (cloud_files.isCloudOnly(path)) {
        cloud::note_cloud_skip(path);
        return;
    }
    uint64_t modified = get_modified_time(status, warnings, path, false);
    files.push_back(entry_of(std::move(path), status, modified));
}

void process_symlink_in_symlink_mode(const DirEntry& entry, std::vector<std::string>& warnings,
                                     std::vector<FileEntry>& files, const Extensions& extensions,
                                     const Directories& directories,
                                     const ExcludedItems& excluded_items) {
    if (!extensions.check_if_entry_have_valid_extension(entry.name)) {
        return;
    }
    fs::path path = entry.full_path();
    if (excluded_items.is_excluded(path.native()) ||
        skipped_as_other_filesystem(path.native(), directories, warnings)) {
        return;
    }
    auto metadata = common_get_metadata_dir(entry, warnings, path);
    if (!metadata) {
        return;
    }
    files.push_back(entry_of(path.native(), *metadata,
                             get_modified_time(*metadata, warnings, path.native(), false)));
}

void process_dir_in_file_symlink_mode(bool recurse_into_subfolders, const DirEntry& entry,
                                      const Directories& directories,
                                      std::vector<fs::path>& child_folders,
                                      std::vector<std::string>& warnings,
                                      const FolderPatterns& patterns) {
    if (!recurse_into_subfolders) {
        return;
    }
    fs::path path = entry.full_path();
    if (directories.is_excluded_dir(path) || patterns.is_excluded(path.native())) {
        return;
    }
    // Read by name in the open folder, so the full path is not resolved again; a folder is no
    // link, so this is the status the rule would read through the path. Anything else (a link
    // put in its place) is read through the path as before.
    Metadata status{};
    const bool known =
        directories.other_filesystem_rule_on() && entry.dir_fd >= 0 &&
        ::fstatat(entry.dir_fd, entry.name.data(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(status.st_mode);
    if (skipped_as_other_filesystem(path.native(), directories, warnings,
                                    known ? &status : nullptr)) {
        return;
    }
    child_folders.push_back(std::move(path));
}

void process_file_in_file_mode_path_check(
    const fs::path& path, const Metadata& metadata, std::vector<std::string>& warnings,
    std::vector<FileEntry>& files, const Extensions& extensions,
    const ExcludedItems& excluded_items, const Directories& directories,
    const platform::CloudFiles& cloud_files, uint64_t min_file_size, uint64_t max_file_size) {
    if (!path.has_filename() ||
        !extensions.check_if_entry_have_valid_extension(path.filename().native())) {
        return;
    }
    if (directories.is_excluded_file(path) || inside_excluded_folder(path, directories) ||
        excluded_items.is_excluded(path.native())) {
        return;
    }
    auto size = static_cast<uint64_t>(metadata.st_size);
    if (size < min_file_size || size > max_file_size) {
        return;
    }
    if (cloud_files.isCloudOnly(path.native())) {
        cloud::note_cloud_skip(path);
        return;
    }
    files.push_back(entry_of(path.native(), metadata,
                             get_modified_time(metadata, warnings, path.native(), false)));
}

void process_symlink_in_symlink_mode_path_check(const fs::path& path, const Metadata& metadata,
                                                std::vector<std::string>& warnings,
                                                std::vector<FileEntry>& files,
                                                const Extensions& extensions,
                                                const ExcludedItems& excluded_items) {
    if (!path.has_filename() ||
        !extensions.check_if_entry_have_valid_extension(path.filename().native()) ||
        excluded_items.is_excluded(path.native())) {
        return;
    }
    files.push_back(entry_of(path.native(), metadata,
                             get_modified_time(metadata, warnings, path.native(), false)));
}

}  // namespace tovra::finder
