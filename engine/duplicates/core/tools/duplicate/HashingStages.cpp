// The content stages of a duplicate search: a head-and-tail digest narrows each size group, a
// whole-content digest confirms what is left. Both read through a 2 MiB buffer per thread and
// skip files whose digest a cache already holds.

#include <algorithm>
#include <memory>

#include "engine/duplicates/core/common/ProgressStopHandler.h"
#include "engine/duplicates/core/common/Threads.h"
#include "engine/duplicates/core/common/cache/Cache.h"
#include "engine/duplicates/core/tools/duplicate/DuplicateFinder.h"
#include "engine/duplicates/core/tools/duplicate/Hashers.h"
#include "engine/duplicates/core/tools/duplicate/ReferenceFolders.h"
#include "engine/duplicates/core/tools/duplicate/StepLog.h"

namespace tovra::finder {
namespace {

constexpr std::string_view kTarget = "tovra_finder_core::tools::duplicate::core";

using SizeEntries = SizeMap<DuplicateEntry>;
using DigestMap = std::map<std::string, std::vector<DuplicateEntry>>;

struct WorkResult {
    std::uint64_t size = 0;
    DigestMap by_digest;
    std::vector<std::string> errors;
};

std::span<std::byte> thread_buffer() {
    // Made on the thread's first hashing work and kept until the thread ends. Left uninitialised:
    // a prehash touches 8 KiB of it, and untouched pages cost no memory.
    thread_local std::unique_ptr<std::byte[]> buffer;
    if (!buffer) {
        buffer = std::make_unique_for_overwrite<std::byte[]>(kHashBufferSize);
    }
    return {buffer.get(), kHashBufferSize};
}

enum class Pass { Prehash, Full };

// Hashes every file of every (size, entries) item on the pool, file by file, so that the files of
// one size (three equal 4 GiB files) are read side by side. Results come back per size in input
// order and end before the first size that a stop left unfinished.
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
    // A file's outcome; a failed file holds its message in `hash` until the results are sorted.
    enum class Outcome : std::uint8_t { Pending, Hashed, Failed };
    std::vector<Outcome> outcome(files.size(), Outcome::Pending);
    threads::parallel_for_each_index(
        files.size(), pass == Pass::Prehash ? 16 : 1, [&](std::size_t i) {
            if (stop.load(std::memory_order_relaxed)) {
                return false;
            }
            DuplicateEntry& entry = items[files[i].item].second[files[i].member];
            std::span<std::byte> buffer = thread_buffer();
            HashResult hashed =
                pass == Pass::Prehash
                    ? hash_calculation_limit(buffer, entry, type, kPrehashLimit,
                                             progress.bytes_counter())
                    : hash_calculation(buffer, entry, type, progress.bytes_counter(), stop);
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
            progress.entries_counter().fetch_add(1, std::memory_order_relaxed);
            return true;
        });
    std::vector<WorkResult> collected;
    std::size_t next = 0;
    for (auto& [size, entries] : items) {
        if (std::any_of(outcome.begin() + static_cast<std::ptrdiff_t>(next),
                        outcome.begin() + static_cast<std::ptrdiff_t>(next + entries.size()),
                        [](Outcome o) { return o == Outcome::Pending; })) {
            break;
        }
        WorkResult result{size, {}, {}};
        for (DuplicateEntry& entry : entries) {
            if (outcome[next++] == Outcome::Failed) {
                result.errors.push_back(std::move(entry.hash));
            } else {
                std::string digest = entry.hash;
                result.by_digest[std::move(digest)].push_back(std::move(entry));
            }
        }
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

}  // namespace

bool DuplicateFinder::check_files_hash(const StopFlag& stop_flag,
                                       const ProgressSender* progress_sender) {
    if (params.checking_method != CheckingMethod::Hash) {
        fatal_stop("assertion `left == right` failed: checking_method must be Hash");
    }
    const std::atomic<bool>& stop = *stop_flag;
    SizeEntries full_hash_candidates;

    // Prehash.
    if (!size_groups.empty()) {
        StepLog step(kTarget, "prehashing");
        SizeEntries loaded, cached, to_hash;
        {
            auto progress = prepare_thread_handler_common(progress_sender, {11, 1, 0}, 0, 0);
            StepLog load_step(kTarget, "prehash_load_cache_at_start");
            SizeEntries input = std::move(size_groups);
            size_groups.clear();
            std::tie(loaded, cached, to_hash) = load_and_split_cache_generalized_by_size(
                prehash_cache_file_name(params.hash_type), params.prehash_cache_enabled,
                std::move(input), common_data);
            progress.join_thread();
        }
        if (stop.load()) {
            return true;
        }
        std::vector<WorkResult> results;
        {
            auto [files, bytes] = totals(to_hash, 2 * kPrehashLimit);
            auto progress =
                prepare_thread_handler_common(progress_sender, {11, 2, 0}, files, bytes);
            log_debug(kTarget, "Starting calculating prehash");
            results = run_pass(Pass::Prehash, std::move(to_hash), params.hash_type, progress, stop);
            log_debug(kTarget, "Completed calculating prehash");
            progress.join_thread();
        }
        auto progress = prepare_thread_handler_common(progress_sender, {11, 3, 0}, 0, 0);
        std::map<std::uint64_t, DigestMap> merged;
        for (auto& [size, entries] : cached) {
            for (auto& entry : entries) {
                auto& list = merged[size][entry.hash];
                list.push_back(std::move(entry));
            }
        }
        auto& warnings = common_data.messages.warnings;
        for (auto& result : results) {
            warnings.insert(warnings.end(), result.errors.begin(), result.errors.end());
            common_data.not_compared.insert(common_data.not_compared.end(), result.errors.begin(),
                                            result.errors.end());
            for (auto& [digest, list] : result.by_digest) {
                auto& target = merged[result.size][digest];
                target.insert(target.end(), std::make_move_iterator(list.begin()),
                              std::make_move_iterator(list.end()));
            }
        }
        {
            StepLog save_step(kTarget, "prehash_save_cache_at_exit");
            if (params.prehash_cache_enabled) {
                PathMap<DuplicateEntry> to_save;
                auto add = [&](const DuplicateEntry& entry) {
                    if (entry.size >= params.prehash_cache_min_size) {
                        to_save.insert_or_assign(entry_key(entry.path), entry);
                    }
                };
                for (const auto& [size, list] : loaded) {
                    for (const auto& entry : list) {
                        add(entry);
                    }
                }
                for (const auto& [size, digests] : merged) {
                    for (const auto& [digest, list] : digests) {
                        for (const auto& entry : list) {
                            add(entry);
                        }
                    }
                }
                common_data.messages.extend_with_another_messages(save_cache_to_file_generalized(
                    prehash_cache_file_name(params.hash_type), to_save,
                    common_data.write_json_cache_copy, params.prehash_cache_min_size));
            }
        }
        for (auto& [size, digests] : merged) {
            for (auto& [digest, list] : digests) {
                if (list.size() < 2) {
                    continue;
                }
                auto& flat = full_hash_candidates[size];
                flat.insert(flat.end(), std::make_move_iterator(list.begin()),
                            std::make_move_iterator(list.end()));
            }
        }
        progress.join_thread();
        if (stop.load()) {
            return true;
        }
    }

    // Full hash.
    if (!full_hash_candidates.empty()) {
        StepLog step(kTarget, "full_hashing");
        SizeEntries loaded, cached, to_hash;
        {
            auto progress = prepare_thread_handler_common(progress_sender, {11, 4, 0}, 0, 0);
            StepLog load_step(kTarget, "full_hashing_load_cache_at_start");
            std::tie(loaded, cached, to_hash) = load_and_split_cache_generalized_by_size(
                full_hash_cache_file_name(params.hash_type), common_data.cache_enabled,
                std::move(full_hash_candidates), common_data);
            progress.join_thread();
        }
        if (stop.load()) {
            return true;
        }
        std::vector<WorkResult> results;
        {
            auto [files, bytes] = totals(to_hash, UINT64_MAX);
            auto progress =
                prepare_thread_handler_common(progress_sender, {11, 5, 0}, files, bytes);
            log_debug(kTarget, "Starting full hashing of " + std::to_string(files) + " files");
            results = run_pass(Pass::Full, std::move(to_hash), params.hash_type, progress, stop);
            log_debug(kTarget, "Finished full hashing");
            progress.join_thread();
        }
        {
            auto progress = prepare_thread_handler_common(progress_sender, {11, 6, 0}, 0, 0);
            StepLog save_step(kTarget, "full_hashing_save_cache_at_exit");
            // Cached digests join the results of their size (after the fresh ones), so that the
            // groups below see every file; without a cache there is nothing to join.
            if (common_data.cache_enabled) {
                for (auto& [size, entries] : cached) {
                    auto it = std::find_if(results.begin(), results.end(),
                                           [&](const WorkResult& r) { return r.size == size; });
                    if (it == results.end()) {
                        results.push_back(WorkResult{size, {}, {}});
                        it = std::prev(results.end());
                    }
                    for (auto& entry : entries) {
                        it->by_digest[entry.hash].push_back(std::move(entry));
                    }
                }
                PathMap<DuplicateEntry> to_save;
                for (const auto& [size, list] : loaded) {
                    for (const auto& entry : list) {
                        to_save.insert_or_assign(entry_key(entry.path), entry);
                    }
                }
                for (const auto& result : results) {
                    for (const auto& [digest, list] : result.by_digest) {
                        for (const auto& entry : list) {
                            to_save.insert_or_assign(entry_key(entry.path), entry);
                        }
                    }
                }
                common_data.messages.extend_with_another_messages(save_cache_to_file_generalized(
                    full_hash_cache_file_name(params.hash_type), to_save,
                    common_data.write_json_cache_copy, params.hash_cache_min_size));
            }
            progress.join_thread();
        }
        if (stop.load()) {
            return true;
        }
        auto& warnings = common_data.messages.warnings;
        for (auto& result : results) {
            warnings.insert(warnings.end(), result.errors.begin(), result.errors.end());
            common_data.not_compared.insert(common_data.not_compared.end(), result.errors.begin(),
                                            result.errors.end());
            for (auto& [digest, list] : result.by_digest) {
                if (list.size() >= 2) {
                    hash_groups[result.size].push_back(std::move(list));
                }
            }
        }
    }

    StepLog reference_step(kTarget, "hash_reference_folders");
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
        for (const auto& [size, pairs] : referenced_hash_groups) {
            for (const auto& pair : pairs) {
                information.hash_duplicate_count += pair.second.size();
                information.hash_group_count += 1;
                information.hash_wasted_bytes += pair.second.size() * size;
            }
        }
    } else {
        for (const auto& [size, groups] : hash_groups) {
            for (const auto& group : groups) {
                information.hash_duplicate_count += group.size() - 1;
                information.hash_group_count += 1;
                information.hash_wasted_bytes += (group.size() - 1) * size;
            }
        }
    }
    return false;
}

}  // namespace tovra::finder
