// The content stages of a duplicate search: a head-and-tail digest narrows each size group, a
// whole-content digest confirms what is left. Both read through a 256 KiB buffer per thread (it
// stays in the core's cache between the read and the hashing) and skip files whose digest a
// cache already holds.

#include <string.h>

#include <algorithm>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string_view>

#include "engine/duplicates/core/common/ProgressStopHandler.h"
#include "engine/duplicates/core/common/SystemMemory.h"
#include "engine/duplicates/core/common/Threads.h"
#include "engine/duplicates/core/common/cache/Cache.h"
#include "engine/duplicates/core/tools/duplicate/DuplicateFinder.h"
#include "engine/duplicates/core/tools/duplicate/Hashers.h"
#include "engine/duplicates/core/tools/duplicate/ReferenceFolders.h"
#include "engine/duplicates/core/tools/duplicate/StepLog.h"

namespace tovra::finder {
namespace {

using SizeEntries = SizeMap<DuplicateEntry>;

// One size's files after a pass, sorted by digest so that equal digests stand side by side (a
// map per digest cost several hundred bytes per file on trees of millions).
struct WorkResult {
    std::uint64_t size = 0;
    std::vector<DuplicateEntry> entries;
    std::vector<std::string> errors;
};

void sort_by_digest(std::vector<DuplicateEntry>& entries) {
    std::stable_sort(
        entries.begin(), entries.end(),
        [](const DuplicateEntry& a, const DuplicateEntry& b) { return a.hash < b.hash; });
}

// Calls `fn(first, last)` for every run of two or more equal digests of sorted entries.
template <typename F>
void for_each_shared_digest(std::vector<DuplicateEntry>& entries, F fn) {
    for (auto first = entries.begin(); first != entries.end();) {
        auto last = std::find_if(first, entries.end(),
                                 [&](const DuplicateEntry& e) { return e.hash != first->hash; });
        if (last - first >= 2) {
            fn(first, last);
        }
        first = last;
    }
}

std::span<std::byte> thread_buffer() {
    // Made on the thread's first hashing work and given back when the thread ends. Mapped, not
    // taken from the heap: a prehash touches 8 KiB of it and the other pages never cost memory,
    // where a heap block may lie on pages that earlier work touched, and a freed one stays with
    // the heap of the thread that had it.
    thread_local MappedBytes buffer(kHashBufferSize);
    return buffer.bytes();
}

enum class Pass { Prehash, Full };

constexpr std::size_t kFilesPerChunk = 65536;
// Files per task of a prehash: files of one folder stand side by side, and a task opens each
// folder once.
constexpr std::size_t kPrehashFilesPerTask = 32;

// The hash of the folder part of a path: sorting by it brings files of one folder together.
std::size_t folder_key(const std::string& path) {
    // memrchr, not rfind: rfind steps back a byte at a time, and this runs once per file.
    const auto* slash = static_cast<const char*>(::memrchr(path.data(), '/', path.size()));
    return std::hash<std::string_view>{}(
        std::string_view(path.data(), slash == nullptr ? 0 : slash - path.data()));
}

// Hashes every file of every (size, entries) item on the pool. A whole-file pass gives each file a
// task of its own, so that the files of one size (three equal 4 GiB files) are read side by side;
// its files are few, and open by their full paths.
// Results come back per size in input order and end before the first size that a stop left
// unfinished.
std::vector<WorkResult> run_pass(Pass pass, SizeEntries input, HashType type,
                                 ProgressThreadHandler& progress, const std::atomic<bool>& stop) {
    std::vector<std::pair<std::uint64_t, std::vector<DuplicateEntry>>> items(
        std::make_move_iterator(input.begin()), std::make_move_iterator(input.end()));
    struct Slot {
        std::uint32_t item;
        std::uint32_t member;
    };
    std::vector<Slot> files;
    for (std::uint32_t i = 0; i < items.size(); ++i) {
        for (std::uint32_t m = 0; m < items[i].second.size(); ++m) {
            files.push_back({i, m});
        }
    }
    auto entry_at = [&](std::size_t i) -> DuplicateEntry& {
        return items[files[i].item].second[files[i].member];
    };
    // The order files are hashed in: by folder, so that a task's files share their folders.
    std::vector<std::pair<std::size_t, std::uint32_t>> order(files.size());
    constexpr std::size_t kKeysPerTask = 4096;
    threads::parallel_for_each_index(
        (files.size() + kKeysPerTask - 1) / kKeysPerTask, 1, [&](std::size_t block) {
            const std::size_t end = std::min(files.size(), (block + 1) * kKeysPerTask);
            for (std::size_t i = block * kKeysPerTask; i < end; ++i) {
                order[i] = {folder_key(entry_at(i).path), static_cast<std::uint32_t>(i)};
            }
            return true;
        });
    std::sort(order.begin(), order.end());
    const std::size_t per_task = pass == Pass::Prehash ? kPrehashFilesPerTask : 1;
    const std::size_t tasks = (files.size() + per_task - 1) / per_task;
    // A file's outcome; a failed file holds its message in `hash` until the results are sorted.
    enum class Outcome : std::uint8_t { Pending, Hashed, Failed };
    std::vector<Outcome> outcome(files.size(), Outcome::Pending);
    // Each task opens and closes its own files, and nothing else.
    threads::parallel_for_each_index_own_descriptors(tasks, [&](std::size_t task) {
        FileOpener opener;
        FileOpener* by_folder = pass == Pass::Prehash ? &opener : nullptr;
        // A prehash task's short files are counted together when it ends: all threads adding to
        // the shared counters file by file keep moving their cache line between the cores. A
        // whole file counts as it is read, so that a large one shows progress.
        std::atomic<std::uint64_t> task_bytes{0};
        std::uint64_t task_files = 0;
        std::atomic<std::uint64_t>& bytes =
            pass == Pass::Prehash ? task_bytes : progress.bytes_counter();
        struct CountOnExit {
            ProgressThreadHandler& progress;
            std::atomic<std::uint64_t>& task_bytes;
            std::uint64_t& task_files;
            ~CountOnExit() {
                progress.bytes_counter().fetch_add(task_bytes.load(std::memory_order_relaxed),
                                                   std::memory_order_relaxed);
                progress.entries_counter().fetch_add(task_files, std::memory_order_relaxed);
            }
        } count_on_exit{progress, task_bytes, task_files};
        const std::size_t end = std::min(files.size(), (task + 1) * per_task);
        for (std::size_t k = task * per_task; k < end; ++k) {
            if (stop.load(std::memory_order_relaxed)) {
                return false;
            }
            const std::uint32_t i = order[k].second;
            DuplicateEntry& entry = entry_at(i);
            std::span<std::byte> buffer = thread_buffer();
            HashResult hashed =
                pass == Pass::Prehash
                    ? hash_calculation_limit(buffer, entry, type, kPrehashLimit, bytes, by_folder)
                    : hash_calculation(buffer, entry, type, bytes, stop, by_folder);
            if (std::holds_alternative<HashStopped>(hashed)) {
                return false;
            }
            if (auto* failure = std::get_if<HashFailure>(&hashed)) {
                entry.hash = std::move(failure->message);
                outcome[i] = Outcome::Failed;
            } else {
                entry.hash = std::move(std::get<HashDigest>(hashed).text);
                outcome[i] = Outcome::Hashed;
            }
            ++task_files;
        }
        return true;
    });
    std::vector<WorkResult> collected;
    std::size_t next = 0;
    for (auto& [size, entries] : items) {
        auto outcomes = outcome.begin() + static_cast<std::ptrdiff_t>(next);
        if (std::find(outcomes, outcomes + static_cast<std::ptrdiff_t>(entries.size()),
                      Outcome::Pending) != outcomes + static_cast<std::ptrdiff_t>(entries.size())) {
            break;
        }
        WorkResult result{size, std::move(entries), {}};
        std::size_t kept = 0;
        for (std::size_t m = 0; m < result.entries.size(); ++m) {
            if (outcomes[static_cast<std::ptrdiff_t>(m)] == Outcome::Failed) {
                result.errors.push_back(std::move(result.entries[m].hash));
            } else if (kept++ != m) {
                result.entries[kept - 1] = std::move(result.entries[m]);
            }
        }
        next += result.entries.size();
        result.entries.resize(kept);
        collected.push_back(std::move(result));
    }
    return collected;
}

std::pair<std::uint64_t, std::uint64_t> totals(const SizeEntries& entries, std::uint64_t cap) {
    std::uint64_t files = 0, bytes = 0;
    for (const auto& [size, list] : entries) {
        files += list.size();
        bytes += std::min(size, cap) * list.size();
    }
    return {files, bytes};
}

// One hashing pass with its cache, as both passes run it.
struct HashStage {
    Pass pass;
    std::string cache_name;
    bool use_cache;
    std::uint64_t cache_min_size;
    std::uint8_t first_step;  // progress steps: load, hash, then save
    std::uint64_t bytes_per_file;
};

// Loads and splits the cache, hashes what it lacks, joins the cached files to the fresh ones
// (fresh first within a digest) and starts saving the cache into `save`: the save waits on the
// disk (fsync), so it runs beside the work that follows. Hashing failures become warnings.
// Returns per size the files that share their digest with another, sorted by digest, or nothing
// when a stop came before the hashing.
std::optional<std::vector<WorkResult>> run_hash_stage(const HashStage& stage, SizeEntries input,
                                                      HashType type, CommonToolData& tool,
                                                      const std::atomic<bool>& stop,
                                                      const ProgressSender* progress_sender,
                                                      std::future<Messages>& save) {
    const bool prehash = stage.pass == Pass::Prehash;
    SizeEntries loaded, cached, to_hash;
    {
        auto progress =
            prepare_thread_handler_common(progress_sender, {11, stage.first_step, 0}, 0, 0);
        StepLog load_step(kDuplicateTarget, prehash ? "prehash_load_cache_at_start"
                                                    : "full_hashing_load_cache_at_start");
        std::tie(loaded, cached, to_hash) = load_and_split_cache_generalized_by_size(
            stage.cache_name, stage.use_cache, std::move(input), tool);
        progress.join_thread();
    }
    if (stop.load()) {
        return std::nullopt;
    }
    // Only what the save writes is copied: on a tree of small files that is nothing.
    PathMap<DuplicateEntry> to_save;
    auto save_copy = [&](std::uint64_t size, const std::vector<DuplicateEntry>& entries) {
        if (stage.use_cache && size >= stage.cache_min_size) {
            for (const auto& entry : entries) {
                to_save.insert_or_assign(entry_key(entry.path), entry);
            }
        }
    };
    for (const auto& [size, list] : loaded) {
        save_copy(size, list);
    }
    // A size's fresh files joined by its cached ones, sorted; what the save needs copied; then
    // only the files that share their digest kept.
    auto& warnings = tool.messages.warnings;
    std::vector<WorkResult> results;
    // The sorting, and the letting go of files that share nothing, run side by side per size.
    auto fold = [&](std::vector<WorkResult> batch) {
        for (WorkResult& result : batch) {
            warnings.insert(warnings.end(), result.errors.begin(), result.errors.end());
            tool.not_compared.insert(tool.not_compared.end(), result.errors.begin(),
                                     result.errors.end());
            result.errors.clear();
            if (auto at = cached.find(result.size); at != cached.end()) {
                result.entries.insert(result.entries.end(),
                                      std::make_move_iterator(at->second.begin()),
                                      std::make_move_iterator(at->second.end()));
                cached.erase(at);
            }
        }
        threads::parallel_for_each_index(batch.size(), 64, [&](std::size_t i) {
            sort_by_digest(batch[i].entries);
            return true;
        });
        for (const WorkResult& result : batch) {
            save_copy(result.size, result.entries);
        }
        threads::parallel_for_each_index(batch.size(), 64, [&](std::size_t i) {
            std::vector<DuplicateEntry> shared;
            for_each_shared_digest(batch[i].entries, [&](auto first, auto last) {
                shared.insert(shared.end(), std::make_move_iterator(first),
                              std::make_move_iterator(last));
            });
            batch[i].entries = std::move(shared);
            return true;
        });
        for (WorkResult& result : batch) {
            if (!result.entries.empty()) {
                results.push_back(std::move(result));
            }
        }
    };
    {
        auto [files, bytes] = totals(to_hash, stage.bytes_per_file);
        auto progress = prepare_thread_handler_common(
            progress_sender, {11, static_cast<std::uint8_t>(stage.first_step + 1), 0}, files,
            bytes);
        log_debug(kDuplicateTarget,
                  prehash ? std::string("Starting calculating prehash")
                          : "Starting full hashing of " + std::to_string(files) + " files");
        // In chunks of sizes, each folded before the next is read: most files share their digest
        // with none, and they (with their paths) are let go at once instead of all being held.
        while (!to_hash.empty() && !stop.load()) {
            SizeEntries chunk;
            std::size_t in_chunk = 0;
            while (!to_hash.empty() && in_chunk < kFilesPerChunk) {
                auto node = to_hash.extract(to_hash.begin());
                in_chunk += node.mapped().size();
                chunk.insert(std::move(node));
            }
            fold(run_pass(stage.pass, std::move(chunk), type, progress, stop));
        }
        log_debug(kDuplicateTarget,
                  prehash ? "Completed calculating prehash" : "Finished full hashing");
        progress.join_thread();
    }
    auto progress = prepare_thread_handler_common(
        progress_sender, {11, static_cast<std::uint8_t>(stage.first_step + 2), 0}, 0, 0);
    StepLog save_step(kDuplicateTarget,
                      prehash ? "prehash_save_cache_at_exit" : "full_hashing_save_cache_at_exit");
    std::vector<WorkResult> only_cached;
    while (!cached.empty()) {
        auto node = cached.extract(cached.begin());
        only_cached.push_back(WorkResult{node.key(), std::move(node.mapped()), {}});
    }
    fold(std::move(only_cached));
    if (stage.use_cache) {
        save = std::async(std::launch::async,
                          [name = stage.cache_name, entries = std::move(to_save),
                           json = tool.write_json_cache_copy, min_size = stage.cache_min_size] {
                              return save_cache_to_file_generalized(name, entries, json, min_size);
                          });
    }
    progress.join_thread();
    return results;
}

// The two stages of check_files_hash; each starts its cache save into the given future.
bool hash_stages(DuplicateFinder& finder, const std::atomic<bool>& stop,
                 const ProgressSender* progress_sender, std::future<Messages>& prehash_save,
                 std::future<Messages>& full_save) {
    const DuplicateSearchParameters& params = finder.params;
    CommonToolData& common_data = finder.common_data;
    auto& size_groups = finder.size_groups;
    auto& hash_groups = finder.hash_groups;
    auto& referenced_hash_groups = finder.referenced_hash_groups;
    DuplicateInfo& information = finder.information;
    SizeEntries full_hash_candidates;

    if (!size_groups.empty()) {
        StepLog step(kDuplicateTarget, "prehashing");
        SizeEntries input = std::move(size_groups);
        size_groups.clear();
        auto results = run_hash_stage(
            {Pass::Prehash, prehash_cache_file_name(), params.prehash_cache_enabled,
             params.prehash_cache_min_size, 1, 2 * kPrehashLimit},
            std::move(input), kPrehashType, common_data, stop, progress_sender, prehash_save);
        if (!results || stop.load()) {
            return true;
        }
        for (auto& result : *results) {
            // Up to twice the prehash limit the prehash read the whole file: of the search's own
            // kind, it is the digest.
            const bool whole = params.hash_type == kPrehashType && result.size <= 2 * kPrehashLimit;
            for_each_shared_digest(result.entries, [&](auto first, auto last) {
                if (whole) {
                    hash_groups[result.size].emplace_back(std::make_move_iterator(first),
                                                          std::make_move_iterator(last));
                } else {
                    auto& list = full_hash_candidates[result.size];
                    list.insert(list.end(), std::make_move_iterator(first),
                                std::make_move_iterator(last));
                }
            });
        }
    }

    if (!full_hash_candidates.empty()) {
        // The prehash let go of most files; the whole-file reads map buffers of their own.
        give_back_free_heap();
        StepLog step(kDuplicateTarget, "full_hashing");
        auto results =
            run_hash_stage({Pass::Full, full_hash_cache_file_name(params.hash_type),
                            common_data.cache_enabled, params.hash_cache_min_size, 4, UINT64_MAX},
                           std::move(full_hash_candidates), params.hash_type, common_data, stop,
                           progress_sender, full_save);
        if (!results || stop.load()) {
            return true;
        }
        for (auto& result : *results) {
            for_each_shared_digest(result.entries, [&](auto first, auto last) {
                hash_groups[result.size].emplace_back(std::make_move_iterator(first),
                                                      std::make_move_iterator(last));
            });
        }
    }

    StepLog reference_step(kDuplicateTarget, "hash_reference_folders");
    if (common_data.reference_folders_in_use) {
        auto groups = std::move(hash_groups);
        hash_groups.clear();
        for (auto& [size, list] : groups) {
            auto pairs = filter_reference_folders(common_data.directories, std::move(list));
            if (!pairs.empty()) {
                std::uint64_t key = pairs.front().first.size;
                referenced_hash_groups.insert_or_assign(key, std::move(pairs));
            }
        }
    }
    GroupTally tally;
    for (const auto& [size, pairs] : referenced_hash_groups) {
        for (const auto& pair : pairs) {
            tally.add(pair, size);
        }
    }
    for (const auto& [size, groups] : hash_groups) {
        for (const auto& group : groups) {
            tally.add(group, size);
        }
    }
    information.hash_group_count += tally.groups;
    information.hash_duplicate_count += tally.duplicates;
    information.hash_wasted_bytes += tally.wasted_bytes;
    return false;
}

}  // namespace

bool DuplicateFinder::check_files_hash(const StopFlag& stop_flag,
                                       const ProgressSender* progress_sender) {
    if (params.checking_method != CheckingMethod::Hash) {
        fatal_stop("assertion `left == right` failed: checking_method must be Hash");
    }
    const std::atomic<bool>& stop = *stop_flag;
    std::future<Messages> prehash_save, full_save;
    const bool stopped = hash_stages(*this, stop, progress_sender, prehash_save, full_save);
    for (auto* save : {&prehash_save, &full_save}) {
        if (save->valid()) {
            common_data.messages.extend_with_another_messages(save->get());
        }
    }
    return stopped;
}

}  // namespace tovra::finder
