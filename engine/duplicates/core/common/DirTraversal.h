#pragma once

// The directory walk every search begins with: breadth-first, one level at a time, the folders of
// a level in parallel on the pool. Accepted files become FileEntry records grouped in an ordered
// map under a key the calling tool chooses.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "engine/duplicates/core/common/Directories.h"
#include "engine/duplicates/core/common/ExcludedItems.h"
#include "engine/duplicates/core/common/Extensions.h"
#include "engine/duplicates/core/common/FileEntry.h"
#include "engine/duplicates/core/common/ToolData.h"
#include "engine/duplicates/core/helpers/Fatal.h"
#include "engine/duplicates/core/helpers/ProgressData.h"

namespace tovra::finder {

using StopFlag = std::shared_ptr<std::atomic<bool>>;

enum class CollectMode : uint8_t { Symlinks = 0, Files = 1 };

// The resolved settings of one walk.
struct WalkSettings {
    uint64_t min_file_size = 0;
    uint64_t max_file_size = UINT64_MAX;
    std::vector<std::filesystem::path> start_folders;
    std::vector<std::filesystem::path> start_files;
    Directories directories;
    ExcludedItems excluded_items;
    Extensions extensions;
    StopFlag stop_flag;
    const ProgressSender* progress_sender = nullptr;  // borrowed; the caller keeps it alive
    CollectMode collect = CollectMode::Files;
    bool recurse_into_subfolders = false;
    CheckingMethod checking_method = CheckingMethod::None;
    ToolType tool_type = ToolType::None;
};

// The folders a walk was refused for want of permission, and the walk's text about each. They are
// told apart from the other warnings: a folder never read is no file that could not be compared.
struct RefusedFolders {
    std::vector<std::filesystem::path> folders;
    std::vector<std::string> warnings;
};

namespace detail {
// Walks and hands each folder's accepted files, already in walk order, to `merge` on the calling
// thread. With `read_ahead` the walk reads on while `merge` runs; without it, a folder is read only
// after its parent's files were merged. Returns the warnings, or nothing when the walk was stopped;
// the folders it was refused (no permission to read them) are added to `refused`, not to the
// warnings.
std::optional<std::vector<std::string>> run_walk(
    const WalkSettings& settings, bool read_ahead,
    const std::function<void(std::vector<FileEntry>&)>& merge, RefusedFolders* refused = nullptr);
}  // namespace detail

template <typename K, typename R = FileEntry>
struct DirTraversalResult {
    struct Completed {
        std::vector<std::string> warnings;
        RefusedFolders unreadable;
        std::map<K, std::vector<R>> grouped_files;
    };
    struct Stopped {};
    std::variant<Completed, Stopped> value;

    bool stopped() const { return std::holds_alternative<Stopped>(value); }
    Completed& completed() { return std::get<Completed>(value); }
};

template <typename K>
class DirTraversal {
  public:
    DirTraversal(WalkSettings settings, std::function<K(const FileEntry&)> grouping)
        : settings_(std::move(settings)), grouping_(std::move(grouping)) {}

    // For a grouping that looks at nothing but the file it is given: the walk then reads on while
    // the files are grouped, instead of reading each folder after its parent's files were.
    DirTraversal read_ahead() && {
        read_ahead_ = true;
        return std::move(*this);
    }

    DirTraversalResult<K> run() && {
        return std::move(*this).run_as([](FileEntry&& entry) { return std::move(entry); });
    }

    // The same walk keeping each file as the record `convert` makes of it: a tool that works on
    // records of its own never holds the walk's records and its own for all files at once.
    template <typename C>
    DirTraversalResult<K, std::invoke_result_t<C, FileEntry&&>> run_as(C convert) && {
        using R = std::invoke_result_t<C, FileEntry&&>;
        typename DirTraversalResult<K, R>::Completed completed;
        // The merge runs on one thread while the pool waits for it. Most files land in a list that
        // already exists (their size is shared), and a hash lookup finds it in one step where
        // the ordered map takes a dozen.
        std::conditional_t<std::is_integral_v<K>, std::unordered_map<K, std::vector<R>*>,
                           std::monostate>
            lists;
        auto list_of = [&](K key) -> std::vector<R>& {
            if constexpr (std::is_integral_v<K>) {
                auto [at, added] = lists.try_emplace(key, nullptr);
                if (added) {
                    at->second = &completed.grouped_files[key];
                }
                return *at->second;
            } else {
                return completed.grouped_files[std::move(key)];
            }
        };
        auto warnings = detail::run_walk(
            settings_, read_ahead_,
            [&](std::vector<FileEntry>& batch) {
                for (FileEntry& entry : batch) {
                    list_of(grouping_(entry)).push_back(convert(std::move(entry)));
                }
            },
            &completed.unreadable);
        if (!warnings) {
            return {typename DirTraversalResult<K, R>::Stopped{}};
        }
        completed.warnings = std::move(*warnings);
        return {std::move(completed)};
    }

  private:
    WalkSettings settings_;
    std::function<K(const FileEntry&)> grouping_;
    bool read_ahead_ = false;
};

struct NoGrouping {};

template <typename K = NoGrouping>
class DirTraversalBuilder {
  public:
    DirTraversalBuilder() = default;

    // Copies the tool's folders, filters, size range, recursion switch and tool type.
    DirTraversalBuilder common_data(const CommonToolData& tool) && {
        start_folders_ = tool.directories.included_folders;
        start_files_ = tool.directories.included_files;
        directories_ = tool.directories;
        extensions_ = tool.extensions;
        excluded_items_ = tool.excluded_items;
        recurse_into_subfolders_ = tool.recurse_into_subfolders;
        min_file_size_ = tool.min_file_size;
        max_file_size_ = tool.max_file_size;
        tool_type_ = tool.tool_type;
        return std::move(*this);
    }

    template <typename F>
    DirTraversalBuilder<std::decay_t<std::invoke_result_t<F, const FileEntry&>>> grouping_function(
        F fn) && {
        using NewKey = std::decay_t<std::invoke_result_t<F, const FileEntry&>>;
        DirTraversalBuilder<NewKey> next;
        next.copy_settings_from(*this);
        next.grouping_ = std::function<NewKey(const FileEntry&)>(std::move(fn));
        return next;
    }

    DirTraversalBuilder stop_flag(StopFlag flag) && { return set(stop_flag_, std::move(flag)); }
    DirTraversalBuilder progress_sender(const ProgressSender* sender) && {
        return set(progress_sender_, sender);
    }
    DirTraversalBuilder checking_method(CheckingMethod m) && { return set(checking_method_, m); }
    DirTraversalBuilder collect(CollectMode mode) && { return set(collect_, mode); }
    DirTraversalBuilder recurse_into_subfolders(bool on) && {
        return set(recurse_into_subfolders_, on);
    }
    DirTraversalBuilder min_file_size(uint64_t v) && { return set(min_file_size_, v); }
    DirTraversalBuilder max_file_size(uint64_t v) && { return set(max_file_size_, v); }
    DirTraversalBuilder start_folders(std::vector<std::filesystem::path> v) && {
        return set(start_folders_, std::move(v));
    }
    DirTraversalBuilder start_files(std::vector<std::filesystem::path> v) && {
        return set(start_files_, std::move(v));
    }
    DirTraversalBuilder directories(Directories v) && { return set(directories_, std::move(v)); }
    DirTraversalBuilder excluded_items(ExcludedItems v) && {
        return set(excluded_items_, std::move(v));
    }
    DirTraversalBuilder extensions(Extensions v) && { return set(extensions_, std::move(v)); }
    DirTraversalBuilder tool_type(ToolType v) && { return set(tool_type_, v); }

    DirTraversal<K> build() && {
        if (!grouping_) {
            fatal_stop("could not build");
        }
        auto grouping = std::move(*grouping_);
        return DirTraversal<K>(std::move(*this).settings(), std::move(grouping));
    }

    // The resolved settings alone, for a walk whose files are not grouped as they come.
    WalkSettings settings() && {
        if (!stop_flag_) {
            fatal_stop("Stop flag must be always initialized");
        }
        if (!directories_ || !excluded_items_) {
            fatal_stop("could not build");
        }
        WalkSettings s;
        s.min_file_size = min_file_size_.value_or(0);
        s.max_file_size = max_file_size_.value_or(UINT64_MAX);
        s.start_folders = std::move(start_folders_);
        s.start_files = std::move(start_files_);
        s.directories = std::move(*directories_);
        s.excluded_items = std::move(*excluded_items_);
        s.extensions = extensions_ ? std::move(*extensions_) : Extensions{};
        s.stop_flag = std::move(stop_flag_);
        s.progress_sender = progress_sender_;
        s.collect = collect_;
        s.recurse_into_subfolders = recurse_into_subfolders_;
        s.checking_method = checking_method_;
        s.tool_type = tool_type_;
        return s;
    }

  private:
    template <typename>
    friend class DirTraversalBuilder;

    template <typename Field, typename V>
    DirTraversalBuilder set(Field& field, V&& value) {
        field = std::forward<V>(value);
        return std::move(*this);
    }

    template <typename Other>
    void copy_settings_from(DirTraversalBuilder<Other>& o) {
        min_file_size_ = o.min_file_size_;
        max_file_size_ = o.max_file_size_;
        start_folders_ = std::move(o.start_folders_);
        start_files_ = std::move(o.start_files_);
        directories_ = std::move(o.directories_);
        excluded_items_ = std::move(o.excluded_items_);
        extensions_ = std::move(o.extensions_);
        stop_flag_ = std::move(o.stop_flag_);
        progress_sender_ = o.progress_sender_;
        collect_ = o.collect_;
        recurse_into_subfolders_ = o.recurse_into_subfolders_;
        checking_method_ = o.checking_method_;
        tool_type_ = o.tool_type_;
    }

    std::optional<uint64_t> min_file_size_;
    std::optional<uint64_t> max_file_size_;
    std::vector<std::filesystem::path> start_folders_;
    std::vector<std::filesystem::path> start_files_;
    std::optional<Directories> directories_;
    std::optional<ExcludedItems> excluded_items_;
    std::optional<Extensions> extensions_;
    std::optional<std::function<K(const FileEntry&)>> grouping_;
    StopFlag stop_flag_;
    const ProgressSender* progress_sender_ = nullptr;
    CollectMode collect_ = CollectMode::Files;
    bool recurse_into_subfolders_ = false;
    CheckingMethod checking_method_ = CheckingMethod::None;
    ToolType tool_type_ = ToolType::None;
};

// Adds a walk's warnings to the tool's messages and to its files not compared, and the folders it
// could not read to the tool's unreadable folders (their texts to the messages alone).
void keep_walk_warnings(CommonToolData& tool, const std::vector<std::string>& warnings,
                        const RefusedFolders& unreadable = {});

// The walk of walk_grouped below, handing each folder's accepted files, in walk order, to `take` on
// the calling thread, for a tool that groups them itself side by side (grouping them there runs
// on one thread). Nothing looks at the files during the walk, so it reads ahead of `take`. The
// walk's warnings go to the tool's messages; false when the walk was stopped.
bool walk_each_folder(CommonToolData& tool, CheckingMethod method, const StopFlag& stop,
                      const ProgressSender* sender,
                      const std::function<void(std::vector<FileEntry>&)>& take);

// The walk each search starts with: the tool's folders and rules, files grouped by `key`. The
// walk's warnings go to the tool's messages; nothing comes back when it was stopped.
// `convert` turns each file into the tool's own record.
template <typename F, typename C = FileEntry (*)(FileEntry&&)>
auto walk_grouped(
    CommonToolData& tool, F key, CheckingMethod method, const StopFlag& stop,
    const ProgressSender* sender, C convert = [](FileEntry&& entry) { return std::move(entry); })
    -> std::optional<std::map<std::decay_t<std::invoke_result_t<F, const FileEntry&>>,
                              std::vector<std::invoke_result_t<C, FileEntry&&>>>> {
    auto result = DirTraversalBuilder<>()
                      .common_data(tool)
                      .grouping_function(std::move(key))
                      .stop_flag(stop)
                      .progress_sender(sender)
                      .checking_method(method)
                      .build()
                      .read_ahead()  // the tools group by size, name or identity alone
                      .run_as(std::move(convert));
    if (result.stopped()) {
        return std::nullopt;
    }
    auto& completed = result.completed();
    keep_walk_warnings(tool, completed.warnings, completed.unreadable);
    return std::move(completed.grouped_files);
}

// A file's identity: (device, inode). The inode number alone is not enough: files on two
// volumes can share one.
using FileIdentity = std::pair<uint64_t, uint64_t>;

// Grouping function of the image walk: the identity of the entry's path (links followed), or
// nothing when its metadata cannot be read.
std::optional<FileIdentity> inode(const FileEntry& entry);
// One group of an identity-grouped walk: with an identity only the first path stays.
std::vector<FileEntry> take_1_per_inode(
    std::pair<std::optional<FileIdentity>, std::vector<FileEntry>> group);

}  // namespace tovra::finder
