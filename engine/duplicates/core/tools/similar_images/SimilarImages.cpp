/*
 * Carries a look-alike image search from the folder walk through hashing and grouping to optional
 * deletion. The walk fills pending_images, hashing empties it into images_by_hash, and grouping
 * compares those hashes before deletion works on the resulting groups. The stages share their data
 * through members of SimilarImages, so they must run in that order, and a stage that returns true
 * ends the search as stopped. A picture that cannot be decoded, or whose hashes carry no detail,
 * goes to uncompared while the others continue. Hashing runs either in confined processes or on
 * threads of this process, and both ways fill the same list of outcomes.
 */
#include "engine/duplicates/core/tools/similar_images/SimilarImages.h"

#include <sys/stat.h>

#include <chrono>
#include <new>

#include "engine/duplicates/core/common/Deletion.h"
#include "engine/duplicates/core/common/ProgressStopHandler.h"
#include "engine/duplicates/core/common/Threads.h"
#include "engine/duplicates/core/common/cache/Cache.h"
#include "engine/duplicates/core/common/image/DecodeBudget.h"
#include "engine/duplicates/core/common/image/ImageLoading.h"
#include "engine/duplicates/core/localizer_core/Localizer.h"
#include "engine/duplicates/core/tools/duplicate/StepLog.h"
#include "engine/duplicates/core/tools/similar_images/ConfinedHashing.h"
#include "engine/duplicates/core/tools/similar_images/PerceptualHash.h"

namespace tovra::finder {
namespace {

// True when all bits are equal: {0, 0} and {255, 255} qualify, {0, 255} does not. An empty hash
// qualifies too, because all_of holds over no elements.
bool uniform(const ImageHash& hash) {
    bool zeros = std::all_of(hash.begin(), hash.end(), [](std::uint8_t b) { return b == 0; });
    bool ones = std::all_of(hash.begin(), hash.end(), [](std::uint8_t b) { return b == 255; });
    return zeros || ones;
}

}  // namespace

const std::vector<std::string>& image_extensions() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // returned reference. Entries are lower case and have no leading dot.
    static const std::vector<std::string> kExtensions = {
        "jpg",   "jpeg", "png",   "tiff", "tif",  "tga", "ff",  "jif", "jfi", "bmp",
        "webp",  "exr",  "qoi",   "jxl",  "avif", "ari", "cr3", "cr2", "crw", "dng",
        "erf",   "raf",  "3fr",   "kdc",  "dcs",  "dcr", "iiq", "mos", "mef", "mrw",
        "nef",   "nrw",  "orf",   "rw2",  "pef",  "srw", "arw", "srf", "sr2", "heif",
        "heifs", "heic", "heics", "avci", "avcs", "hif"};
    return kExtensions;
}

SimilarImages::SimilarImages(SimilarImagesParameters parameters) : params(parameters) {}

base::Expected<ImagesEntry, std::string> hash_one_image(ImagesEntry entry,
                                                        const SimilarImagesParameters& params) {
    // A failed load is passed on as it is; hash_loaded_image turns it into the returned error.
    auto loaded = get_dynamic_image_from_path(entry.path, std::nullopt, true);
    return hash_loaded_image(std::move(entry), std::move(loaded), params);
}

base::Expected<ImagesEntry, std::string> hash_loaded_image(
    ImagesEntry entry, base::Expected<LoadedImage, std::string> loaded,
    const SimilarImagesParameters& params) {
    if (!loaded) {
        return base::unexpected(loaded.error());
    }
    // The dimensions come from the decoded picture, not from the walk's record. If hashing then
    // runs out of memory, this changed entry is dropped and the caller gets just the error text.
    entry.width = loaded->image.width;
    entry.height = loaded->image.height;
    try {
        entry.hashes = image_hashes(loaded->image, params);
    } catch (const std::bad_alloc&) {
        // One picture too large for the memory left ends only its own hashing.
        return base::unexpected(flc("core_image_open_failed", {{"path", lossy_text(entry.path)},
                                                               {"reason", "out of memory"}}));
    }
    return entry;
}

void SimilarImages::search(const StopFlag& stop_flag, const ProgressSender* progress_sender) {
    StepLog step(kSimilarImagesTraitsTarget, "find_similar_images", LogLevel::Info);
    auto start = std::chrono::steady_clock::now();
    // The lambda lets every early return leave the stages and still reach the line that sets
    // search_time.
    [&] {
        auto optimized = common_data.directories.optimize_directories(
            common_data.recurse_into_subfolders, false);
        // Messages are kept in both cases: the value carries those of a successful run, the error
        // those that end the search just below.
        common_data.messages.extend_with_another_messages(optimized ? std::move(optimized).value()
                                                                    : optimized.error());
        if (!optimized) {
            return;
        }
        if (auto critical =
                common_data.extensions.set_and_validate_extensions(image_extensions())) {
            common_data.messages.critical = std::move(*critical);
            return;
        }
        // delete_files reads this to choose between similar_groups and referenced_groups, so it
        // has to be set before the stages run. A single reference file is enough to set it.
        common_data.reference_folders_in_use = !common_data.directories.reference_folders.empty() ||
                                               !common_data.directories.reference_files.empty();
        // The || stops at the first stage that returns true, so a stopped walk is never hashed and
        // a stopped comparison never reaches deletion.
        if (check_for_similar_images(stop_flag, progress_sender) ||
            hash_images(stop_flag, progress_sender) ||
            find_similar_hashes(stop_flag, progress_sender)) {
            common_data.search_was_stopped = true;
            return;
        }
        if (delete_files(stop_flag, progress_sender)) {
            common_data.search_was_stopped = true;
        }
    }();
    search_time = std::chrono::steady_clock::now() - start;
}

// Walks the folders with files grouped by inode, then turns each group into records keyed by path
// in pending_images. Returns true on a stop, in which case images_found is not updated.
bool SimilarImages::check_for_similar_images(const StopFlag& stop_flag,
                                             const ProgressSender* progress_sender) {
    StepLog step(kSimilarImagesTarget, "check_for_similar_images");
    auto grouped =
        walk_grouped(common_data, inode, CheckingMethod::None, stop_flag, progress_sender);
    if (!grouped) {
        return true;
    }
    // The groups move into a vector so that the parallel loop can reach them by index.
    std::vector<std::pair<std::optional<FileIdentity>, std::vector<FileEntry>>> groups(
        std::make_move_iterator(grouped->begin()), std::make_move_iterator(grouped->end()));
    // Progress counts groups, not files: an inode with three paths advances it by one.
    auto progress =
        prepare_thread_handler_common(progress_sender, StageCodes{13, 0, 0}, groups.size(), 0);
    const std::atomic<bool>& stop = *stop_flag;
    bool per_inode = common_data.one_path_per_inode;
    using Records = std::vector<std::pair<std::string, ImagesEntry>>;
    // Each call touches only groups[i], which is why it can move the files out without a lock.
    auto records = threads::parallel_map_while_some<Records>(
        groups.size(), 100, [&](std::size_t i) -> std::optional<Records> {
            if (stop.load(std::memory_order_relaxed)) {
                return std::nullopt;
            }
            progress.entries_counter().fetch_add(1, std::memory_order_relaxed);
            std::vector<FileEntry>& files = groups[i].second;
            // One path per file: the first the walk met.
            if (per_inode) {
                files = take_1_per_inode({groups[i].first, std::move(files)});
            }
            Records out;
            for (const auto& file : files) {
                out.emplace_back(file.path, into_images_entry(file));
            }
            return out;
        });
    // A missing list means a stop was seen, so merging ends there; the stop check below then
    // discards the partial result by returning true.
    for (auto& list : records) {
        if (!list) {
            break;
        }
        for (auto& [key, entry] : *list) {
            // The path is the key, so a path that turns up twice leaves one record, the later one.
            pending_images.insert_or_assign(std::move(key), std::move(entry));
        }
    }
    // The progress thread is joined before the stop check so that both ways out of the method pass
    // through it.
    progress.join_thread();
    if (stop.load()) {
        return true;
    }
    information.images_found = pending_images.size();
    log_debug(kSimilarImagesTarget,
              "check_files - Found " + std::to_string(pending_images.size()) + " image files.");
    return false;
}

// Splits pending_images into pictures with cached hashes and pictures still to hash, hashes the
// latter, passes everything to the cache step and indexes it by hash. A stop does not skip the
// later steps: whatever was finished is still handed to the cache and indexed before true is
// returned.
bool SimilarImages::hash_images(const StopFlag& stop_flag, const ProgressSender* progress_sender) {
    StepLog step(kSimilarImagesTarget, "hash_images");
    if (pending_images.empty()) {
        return false;
    }
    // The settings that shape a hash are part of the file name, so hashes made with different
    // settings never share a cache file.
    std::string cache_file = get_similar_images_cache_file(
        params.hash_size, params.hash_algorithm, params.resize_filter, params.mirror_mode);
    PathMap<ImagesEntry> loaded, cached, to_hash;
    {
        StepLog load(kSimilarImagesTarget, "hash_images_load_cache");
        std::tie(loaded, cached, to_hash) = load_and_split_cache_generalized_by_path(
            cache_file, std::move(pending_images), common_data);
        // A moved-from map is valid but its contents are unspecified; clearing it makes it surely
        // empty.
        pending_images.clear();
    }
    std::vector<ImagesEntry> work;
    std::uint64_t bytes = 0;
    for (auto& [key, entry] : to_hash) {
        bytes += entry.size;
        work.push_back(std::move(entry));
    }
    // The pictures as found, for those whose hashing fails (the hashing takes them over).
    const std::vector<ImagesEntry> found = work;
    auto progress =
        prepare_thread_handler_common(progress_sender, StageCodes{13, 1, 0}, work.size(), bytes);
    log_debug(kSimilarImagesTarget, "hash_images - start hashing images");
    const std::atomic<bool>& stop = *stop_flag;
    using Outcome = base::Expected<ImagesEntry, std::string>;
    // One budget is shared by all hashing threads of this process. The confined branch does not
    // use it.
    DecodeBudget budget(decode_memory_budget);
    std::optional<ConfinedImageHasher> confined;
    if (confined_decoding) {
        // No more workers than pictures: with 8 threads and 3 pictures the count is 3.
        confined.emplace(*confined_decoding, std::min(threads::get_working_threads(), work.size()));
    }
    auto count_done = [&](std::uint64_t size) {
        progress.entries_counter().fetch_add(1, std::memory_order_relaxed);
        progress.bytes_counter().fetch_add(size, std::memory_order_relaxed);
    };
    // One slot per picture, at the same index as in work and found. A slot left empty marks a
    // picture that was never finished because of a stop.
    std::vector<std::optional<Outcome>> outcomes(work.size());
    if (confined) {
        // Sizes are noted before the entries go to hash_all, so the callback does not have to read
        // an entry the hashing may have taken over.
        std::vector<std::uint64_t> sizes;
        sizes.reserve(work.size());
        for (const auto& entry : work) {
            sizes.push_back(entry.size);
        }
        confined->hash_all(work, params, stop, [&](std::size_t i, Outcome outcome) {
            outcomes[i] = std::move(outcome);
            count_done(sizes[i]);
        });
    } else {
        outcomes = threads::parallel_map_while_some<Outcome>(
            work.size(), 1, [&](std::size_t i) -> std::optional<Outcome> {
                if (stop.load(std::memory_order_relaxed)) {
                    return std::nullopt;
                }
                // The size is read first because the entry is moved away two lines below.
                std::uint64_t size = work[i].size;
                // The scope lives until the call returns, so it covers both decoding and hashing.
                DecodeBudgetScope scope(&budget);
                Outcome outcome = hash_one_image(std::move(work[i]), params);
                count_done(size);
                return outcome;
            });
    }
    std::vector<ImagesEntry> hashed;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        auto& outcome = outcomes[i];
        if (!outcome) {
            continue;  // not started because of a stop
        }
        if (*outcome) {
            hashed.push_back(std::move(*outcome).value());
        } else {
            common_data.messages.errors.push_back(outcome->error());
            // The failed outcome holds just a text, so the picture's record comes from found,
            // which shares its index.
            uncompared.push_back({found[i], outcome->error()});
        }
    }
    log_debug(kSimilarImagesTarget,
              "hash_images - end hashing " + std::to_string(hashed.size()) + " images");
    progress.join_thread();
    // Cached records join the new ones here, so both reach the cache step and the comparison
    // below.
    for (auto& [key, entry] : cached) {
        hashed.push_back(std::move(entry));
    }
    {
        StepLog save(kSimilarImagesTarget, "save_to_cache");
        // This comes before pictures without detail are sorted out, so their hashes are handed to
        // the cache as well.
        save_and_connect_cache_generalized_by_path(cache_file, hashed, std::move(loaded),
                                                   common_data);
    }
    for (const auto& entry : hashed) {
        // A picture of one colour (or one whose pixels a decoder never wrote) looks like every
        // other such picture: it is told apart by nothing, and said so.
        if (std::all_of(entry.hashes.begin(), entry.hashes.end(),
                        [](const ImageHash& h) { return uniform(h); })) {
            ImagesEntry plain = entry;
            plain.hashes.clear();
            uncompared.push_back({std::move(plain), "the picture has no detail to compare"});
            continue;
        }
        ImagesEntry plain = entry;
        plain.hashes.clear();
        compared.push_back(std::move(plain));
        for (const auto& hash : entry.hashes) {
            // A picture can have one uniform hash among detailed ones. It is then indexed under
            // the detailed ones alone, or it would match unrelated plain pictures.
            if (uniform(hash)) {
                continue;
            }
            auto& list = images_by_hash[hash];
            // Adding by path keeps a picture at most once in a list, even if its record lists the
            // same hash twice.
            bool present = std::any_of(list.begin(), list.end(),
                                       [&](const ImagesEntry& e) { return e.path == entry.path; });
            if (!present) {
                list.push_back(entry);
            }
        }
    }
    // The stop is reported only now, after the finished work has been handed to the cache.
    return stop.load();
}

bool SimilarImages::delete_files(const StopFlag& stop_flag, const ProgressSender* progress_sender) {
    StepLog step(kSimilarImagesTarget, "delete_files");
    if (common_data.deletion_mode == DeletionMode::None) {
        return false;
    }
    const std::atomic<bool>& stop = *stop_flag;
    // Without reference folders no group has a fixed keeper, so the deletion step gets the whole
    // groups.
    if (!common_data.reference_folders_in_use) {
        return delete_advanced_elements_and_add_to_messages(common_data, stop, progress_sender,
                                                            similar_groups);
    }
    // A hard link needs the file it will point to, so the pairs are passed whole, reference
    // included.
    if (common_data.deletion_mode == DeletionMode::HardLink) {
        return delete_simple_elements_and_add_to_messages(
            common_data, stop, progress_sender,
            DeleteItemType<ImagesEntry>{DeleteHardLinkPairs<ImagesEntry>{referenced_groups}});
    }
    // Only the others of each group are listed: reference R with others A and B adds A and B, so R
    // is not among the files to delete.
    DeleteFiles<ImagesEntry> files;
    for (const auto& [reference, others] : referenced_groups) {
        files.entries.insert(files.entries.end(), others.begin(), others.end());
    }
    return delete_simple_elements_and_add_to_messages(
        common_data, stop, progress_sender, DeleteItemType<ImagesEntry>{std::move(files)});
}

}  // namespace tovra::finder
