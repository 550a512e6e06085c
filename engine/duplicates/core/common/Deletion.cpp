/*
 * Carries out a prepared set of removals or hard links and turns it into counts, error texts and
 * dry-run notes. delete_work sums the totals for progress, lets parallel pieces act and keep their
 * own outcomes, and folds these together only after the parallel run, so the result itself needs
 * no lock. add_delete_result_to_messages then hands the texts to the tool. deletion_range and
 * deletion_sorts_by_size hold the mode rules by which the header's templates pick entries
 * beforehand.
 */
#include "engine/duplicates/core/common/Deletion.h"

#include <memory>
#include <optional>

#include "engine/duplicates/core/common/FileOps.h"
#include "engine/duplicates/core/common/Threads.h"
#include "engine/duplicates/core/helpers/DelayedSender.h"

namespace tovra::finder {

namespace fs = std::filesystem;

namespace {

// What became of one entry, filled by a worker and read after the parallel run. An empty error
// stands for success and for a dry run alike.
struct Outcome {
    fs::path path;
    uint64_t size = 0;
    std::optional<fs::path> original;  // hard links: the kept file
    std::optional<std::string> error;
};

std::string quoted(const fs::path& path) {
    return "\"" + lossy_text(path) + "\"";
}

}  // namespace

DeleteResult delete_work(bool dry_run, bool send_to_trash, const std::atomic<bool>& stop_flag,
                         const ProgressSender* sender, const DeleteWork& work) {
    bool links = work.kind == DeleteWork::Kind::HardLinks;
    uint64_t entries_to_check = 0;
    uint64_t bytes_to_check = 0;
    // The totals must be complete before the first piece runs, as each progress message carries
    // them. For hard links the kept original is left out: one original with three links of 10
    // bytes gives 3 entries and 30 bytes.
    auto count = [&](const std::vector<DeleteWork::Item>& items) {
        for (const auto& item : items) {
            ++entries_to_check;
            bytes_to_check += item.size;
        }
    };
    if (links) {
        for (const auto& [original, items] : work.pairs) {
            count(items);
        }
    } else {
        count(work.items);
    }

    std::unique_ptr<DelayedSender> delayed;
    if (sender != nullptr) {
        delayed = std::make_unique<DelayedSender>(*sender, std::chrono::milliseconds(200));
    }
    std::atomic<uint64_t> items_done{0};
    std::atomic<uint64_t> bytes_done{0};
    // fetch_add returns the value before the addition, so adding the own share again gives this
    // call's running total without a lock. Relaxed order is enough because no other data is
    // published through these counters.
    auto report = [&](uint64_t bytes) {
        uint64_t done_items = items_done.fetch_add(1, std::memory_order_relaxed) + 1;
        uint64_t done_bytes = bytes_done.fetch_add(bytes, std::memory_order_relaxed) + bytes;
        if (delayed) {
            ProgressData data;
            data.stage = links ? 7 : 4;
            data.entries_checked = done_items;
            data.entries_to_check = entries_to_check;
            data.bytes_checked = done_bytes;
            data.bytes_to_check = bytes_to_check;
            delayed->send(data);
        }
    };

    // A hard-link group is one piece, so its links are made one after another by the same call.
    std::size_t pieces = links ? work.pairs.size() : work.items.size();
    auto outcomes = threads::parallel_map_while_some<std::vector<Outcome>>(
        pieces, 1, [&](std::size_t i) -> std::optional<std::vector<Outcome>> {
            // Checked once per piece: a hard-link group that has begun is carried through to its
            // last link.
            if (stop_flag.load(std::memory_order_relaxed)) {
                return std::nullopt;
            }
            std::vector<Outcome> out;
            if (!links) {
                const auto& item = work.items[i];
                report(item.size);
                Outcome outcome{item.path, item.size, std::nullopt, std::nullopt};
                if (!dry_run) {
                    outcome.error =
                        work.kind == DeleteWork::Kind::Folders
                            ? remove_folder_if_contains_only_empty_folders(item.path, send_to_trash)
                            : remove_single_file(item.path, send_to_trash);
                }
                out.push_back(std::move(outcome));
                return out;
            }
            const auto& [original, items] = work.pairs[i];
            uint64_t pair_bytes = 0;
            for (const auto& item : items) {
                pair_bytes += item.size;
            }
            report(pair_bytes);
            for (const auto& item : items) {
                Outcome outcome{item.path, item.size, original, std::nullopt};
                if (!dry_run) {
                    // A failed link is recorded and the loop goes on, so the group's other links
                    // are still tried.
                    if (auto linked = make_hard_link(original, item.path); !linked) {
                        outcome.error = "Failed to hardlink " + quoted(item.path) + " to " +
                                        quoted(original) + ": " + linked.error().text;
                    }
                }
                out.push_back(std::move(outcome));
            }
            return out;
        });

    DeleteResult result;
    for (auto& piece : outcomes) {
        // Pieces given up because of a stop count neither as done nor as failed; those finished
        // before it still count.
        if (!piece) {
            continue;
        }
        for (Outcome& outcome : *piece) {
            // With three entries of 10 bytes and one failing, items_done is 2, items_failed 1 and
            // gained_bytes 20. A dry run counts what it would have handled.
            if (outcome.error) {
                result.errors.push_back(std::move(*outcome.error));
                ++result.items_failed;
                continue;
            }
            ++result.items_done;
            result.gained_bytes += outcome.size;
            if (dry_run) {
                result.dry_run_notes.push_back(outcome.original
                                                   ? "Would hardlink: " + quoted(outcome.path) +
                                                         " to " + quoted(*outcome.original)
                                                   : "Would delete: " + quoted(outcome.path));
            }
        }
    }
    return result;
}

// The flag is read again here, so a stop that came after the last piece also drops the texts. Only
// errors and notes are passed on, not the counts.
bool add_delete_result_to_messages(CommonToolData& tool, const std::atomic<bool>& stop_flag,
                                   DeleteResult result) {
    if (stop_flag.load()) {
        return true;
    }
    Messages messages;
    messages.errors = std::move(result.errors);
    messages.infos = std::move(result.dry_run_notes);
    tool.messages.extend_with_another_messages(std::move(messages));
    return false;
}

// Relies on the group being sorted ascending. For three entries KeepNewest gives [0, 2) and
// KeepOldest [1, 3), while DeleteNewest gives [2, 3). A single entry survives the Keep modes but
// not the Delete ones. The check for zero keeps n - 1 from wrapping around.
std::pair<std::size_t, std::size_t> deletion_range(DeletionMode mode, std::size_t n) {
    if (n == 0) {
        return {0, 0};
    }
    switch (mode) {
        case DeletionMode::DeleteAll:
            return {0, n};
        case DeletionMode::KeepNewest:
        case DeletionMode::KeepBiggest:
            return {0, n - 1};
        case DeletionMode::KeepOldest:
        case DeletionMode::KeepSmallest:
            return {1, n};
        case DeletionMode::DeleteOldest:
        case DeletionMode::DeleteSmallest:
            return {0, 1};
        case DeletionMode::DeleteNewest:
        case DeletionMode::DeleteBiggest:
            return {n - 1, n};
        case DeletionMode::None:
        case DeletionMode::HardLink:
            break;
    }
    return {0, 0};
}

// Compares enumerator values, so the answer depends on the order in DeletionMode: a mode placed at
// or after KeepBiggest is sorted by size.
bool deletion_sorts_by_size(DeletionMode mode) {
    return static_cast<uint8_t>(mode) >= static_cast<uint8_t>(DeletionMode::KeepBiggest);
}

}  // namespace tovra::finder
