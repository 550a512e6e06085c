#include "engine/duplicates/core/common/DirTraversal.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <iterator>

#include "engine/duplicates/core/common/Diagnostics.h"
#include "engine/duplicates/core/common/EntryChecks.h"
#include "engine/duplicates/core/common/ProgressStopHandler.h"
#include "engine/duplicates/core/common/Threads.h"
#include "engine/duplicates/core/helpers/Log.h"

namespace tovra::finder {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view LOG_TARGET = "tovra_finder_core::common::dir_traversal";
constexpr std::size_t kFoldersPerBatch = 128;
constexpr std::size_t kEntriesPerPart = 1024;

struct FolderResult {
    std::vector<fs::path> sub_folders;
    std::vector<std::string> warnings;
    std::vector<FileEntry> files;
};

// Byte order of the paths' text (valid UTF-8 here). Paths that all begin with `shared` bytes
// (one folder's files) are ordered by the rest alone.
void sort_by_path_text(std::vector<FileEntry>& files, std::size_t shared = 0) {
    if (files.size() < 2) {
        return;
    }
    std::stable_sort(files.begin(), files.end(), [shared](const FileEntry& a, const FileEntry& b) {
        return std::string_view(a.path).substr(shared) < std::string_view(b.path).substr(shared);
    });
}

enum class EntryKind { Link, File, Folder, Other, Unknown };

EntryKind kind_of(const DirEntry& entry) {
    switch (entry.d_type) {
        case DT_LNK:
            return EntryKind::Link;
        case DT_REG:
            return EntryKind::File;
        case DT_DIR:
            return EntryKind::Folder;
        case DT_UNKNOWN:
            break;
        default:
            return EntryKind::Other;
    }
    struct stat st {};
    if (::lstat(entry.full_path().c_str(), &st) != 0) {
        return EntryKind::Unknown;
    }
    if (S_ISLNK(st.st_mode)) {
        return EntryKind::Link;
    }
    if (S_ISREG(st.st_mode)) {
        return EntryKind::File;
    }
    return S_ISDIR(st.st_mode) ? EntryKind::Folder : EntryKind::Other;
}

// Examines the listing's items [begin, end) into `out`; false when a stop came.
bool examine_items(const DirListing& listing, std::size_t begin, std::size_t end,
                   const fs::path& folder, const FolderPatterns& patterns, const WalkSettings& s,
                   const platform::CloudFiles& cloud_files, FolderResult& out,
                   std::atomic<uint64_t>& entries_counter) {
    uint64_t count = 0;
    for (std::size_t i = begin; i < end; ++i) {
        if (s.stop_flag->load(std::memory_order_relaxed)) {
            return false;
        }
        auto entry = common_get_entry_data(listing.items()[i], out.warnings, folder);
        if (!entry) {
            continue;
        }
        switch (kind_of(*entry)) {
            case EntryKind::Link:
                if (s.collect == CollectMode::Symlinks) {
                    ++count;
                    process_symlink_in_symlink_mode(*entry, out.warnings, out.files, s.extensions,
                                                    s.directories, s.excluded_items);
                }
                break;
            case EntryKind::File:
                ++count;
                if (s.collect == CollectMode::Files) {
                    process_file_in_file_mode(*entry, out.warnings, out.files, s.extensions,
                                              s.directories, patterns, cloud_files, s.min_file_size,
                                              s.max_file_size);
                }
                break;
            case EntryKind::Folder:
                process_dir_in_file_symlink_mode(s.recurse_into_subfolders, *entry, s.directories,
                                                 out.sub_folders, out.warnings, s.excluded_items);
                break;
            case EntryKind::Other:
            case EntryKind::Unknown:
                break;
        }
    }
    entries_counter.fetch_add(count, std::memory_order_relaxed);
    return true;
}

std::optional<FolderResult> folder_task(const fs::path& folder, const WalkSettings& s,
                                        const platform::CloudFiles& cloud_files,
                                        std::atomic<uint64_t>& entries_counter) {
    FolderResult result;
    auto listing = common_read_dir(folder, result.warnings);
    if (!listing) {
        return result;
    }
    const std::size_t size = listing->items().size();
    const FolderPatterns patterns(s.excluded_items, folder.native());
    if (size <= kEntriesPerPart) {
        result.files.reserve(size);
        if (!examine_items(*listing, 0, size, folder, patterns, s, cloud_files, result,
                           entries_counter)) {
            return std::nullopt;
        }
    } else {
        // A folder of many entries (a manual section of 17,000 pages) is examined in parts side
        // by side, so that one folder does not keep the rest of the pool waiting.
        std::vector<FolderResult> parts((size + kEntriesPerPart - 1) / kEntriesPerPart);
        const bool completed =
            threads::parallel_for_each_index(parts.size(), 1, [&](std::size_t part) {
                const std::size_t begin = part * kEntriesPerPart;
                return examine_items(*listing, begin, std::min(size, begin + kEntriesPerPart),
                                     folder, patterns, s, cloud_files, parts[part],
                                     entries_counter);
            });
        if (!completed) {
            return std::nullopt;
        }
        result.files.reserve(size);
        for (FolderResult& part : parts) {
            std::move(part.files.begin(), part.files.end(), std::back_inserter(result.files));
            std::move(part.sub_folders.begin(), part.sub_folders.end(),
                      std::back_inserter(result.sub_folders));
            std::move(part.warnings.begin(), part.warnings.end(),
                      std::back_inserter(result.warnings));
        }
    }
    // Each file's path is the folder's text, a '/' where it has none at its end, then the name.
    const std::string& text = folder.native();
    sort_by_path_text(result.files,
                      text.empty() || text.back() != '/' ? text.size() + 1 : text.size());
    return result;
}

}  // namespace

namespace detail {

std::optional<std::vector<std::string>> run_walk(
    const WalkSettings& s, const std::function<void(std::vector<FileEntry>&)>& merge) {
    log_line(LogLevel::Debug, LOG_TARGET, "run(collecting files/dirs)");
    auto start = std::chrono::steady_clock::now();
    auto done = [&] {
        if (log_enabled(LogLevel::Debug)) {
            log_line(LogLevel::Debug, LOG_TARGET,
                     "run(collecting files/dirs): Done in " +
                         format_duration(std::chrono::steady_clock::now() - start));
        }
    };
    if (s.tool_type == ToolType::None) {
        fatal_stop("Tool type cannot be None");
    }
    std::vector<std::string> warnings;
    uint8_t stage = s.tool_type == ToolType::EmptyFolders ? 3 : 2;
    ProgressThreadHandler progress = prepare_thread_handler_common(
        s.progress_sender, StageCodes{stage, static_cast<uint8_t>(s.checking_method), 0}, 0, 0);
    std::atomic<uint64_t>& counter = progress.entries_counter();

    const platform::CloudFiles cloud_files = platform::CloudFiles::fromEnvironment();
    std::vector<FileEntry> named;
    for (auto it = s.start_files.rbegin(); it != s.start_files.rend(); ++it) {
        auto metadata = common_get_metadata_from_path(*it, warnings);
        if (!metadata || !S_ISREG(metadata->st_mode)) {
            continue;
        }
        counter.fetch_add(1, std::memory_order_relaxed);
        if (s.collect == CollectMode::Files) {
            process_file_in_file_mode_path_check(*it, *metadata, warnings, named, s.extensions,
                                                 s.excluded_items, s.directories, cloud_files,
                                                 s.min_file_size, s.max_file_size);
        }
    }
    sort_by_path_text(named);
    merge(named);

    uint64_t collected = 0;
    // A level goes in batches of folders, each merged while the next is read: the merge runs on
    // one thread, and the pool would wait for it. A batch is merged before the one after the
    // next is read, or a level of a million files would hold every record twice, as read and
    // as merged; and a level is merged whole before the next level is read, as the grouping may
    // look at what the walk has not reached yet.
    std::vector<std::optional<FolderResult>> unmerged;
    auto merge_batch = [&](std::vector<std::optional<FolderResult>>& batch) {
        for (auto& result : batch) {
            if (result) {
                collected += result->files.size();
                merge(result->files);
            }
        }
        batch.clear();
    };
    std::vector<fs::path> level = s.start_folders;
    std::vector<fs::path> next;
    std::size_t begin = 0;
    bool stopped = false;
    for (;;) {
        if (begin == level.size()) {
            merge_batch(unmerged);
            level = std::move(next);
            next.clear();
            begin = 0;
            if (level.empty()) {
                break;
            }
        }
        if (s.stop_flag->load()) {
            stopped = true;
            break;
        }
        const std::size_t count = std::min(kFoldersPerBatch, level.size() - begin);
        std::vector<std::optional<FolderResult>> results;
        threads::run_side_by_side(
            [&] {
                results =
                    threads::parallel_map_while_some<FolderResult>(count, 2, [&](std::size_t i) {
                        return folder_task(level[begin + i], s, cloud_files, counter);
                    });
            },
            [&] { merge_batch(unmerged); });
        for (auto& result : results) {
            if (!result) {
                continue;
            }
            std::move(result->sub_folders.begin(), result->sub_folders.end(),
                      std::back_inserter(next));
            std::move(result->warnings.begin(), result->warnings.end(),
                      std::back_inserter(warnings));
        }
        unmerged = std::move(results);
        begin += count;
    }
    progress.join_thread();
    if (stopped) {
        done();
        return std::nullopt;
    }
    if (log_enabled(LogLevel::Debug)) {
        log_line(LogLevel::Debug, LOG_TARGET,
                 "Collected " + std::to_string(collected + named.size()) + " files");
    }
    done();
    return warnings;
}

}  // namespace detail

std::optional<FileIdentity> inode(const FileEntry& entry) {
    struct stat st {};
    if (::stat(entry.path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

std::vector<FileEntry> take_1_per_inode(
    std::pair<std::optional<FileIdentity>, std::vector<FileEntry>> group) {
    if (group.first && group.second.size() > 1) {
        group.second.resize(1);
    }
    return std::move(group.second);
}

}  // namespace tovra::finder
