// Groups of look-alike images from their hashes: every hash within the tolerance of a base hash
// joins that base's group over its shortest link; groups sharing an image are then merged.

#include <algorithm>
#include <set>
#include <unordered_map>

#include "engine/duplicates/core/common/FileEntry.h"
#include "engine/duplicates/core/common/ProgressStopHandler.h"
#include "engine/duplicates/core/common/Threads.h"
#include "engine/duplicates/core/helpers/Fatal.h"
#include "engine/duplicates/core/tools/duplicate/ReferenceFolders.h"
#include "engine/duplicates/core/tools/duplicate/StepLog.h"
#include "engine/duplicates/core/tools/similar_images/SimilarImages.h"

namespace tovra::finder {
namespace {

// Bases are searched in batches of this size. Links found in one batch are visible to the searches
// of the next, but not to those of the same batch.
constexpr std::size_t kChunk = 1000;

using Parents = IndexMap<ImageHash, std::uint32_t>;
using Similarity = IndexMap<ImageHash, std::pair<ImageHash, std::uint32_t>>;
using HashSet = IndexMap<ImageHash, bool>;

// Holds borrowed pointers: the base is a key of the map being searched, and each match pairs a
// distance with a hash handed out by the tree.
struct SearchResult {
    const ImageHash* hash;
    std::vector<std::pair<std::uint32_t, const ImageHash*>> matches;
};

void decrease(Parents& parents, const ImageHash& hash) {
    std::uint32_t* count = parents.find(hash);
    if (count == nullptr) {
        fatal_stop("Cannot find parent hash");
    }
    // An unsigned count would wrap from 0 to its maximum and make a childless base look populated.
    if (*count == 0) {
        fatal_stop("parent count would go below 0");
    }
    --*count;
}

void increase(std::uint32_t& count) {
    if (count == UINT32_MAX) {
        fatal_stop("parent count would go above u32::MAX");
    }
    ++count;
}

// Turns the matches of one batch into links. The parents map gives each base its number of linked
// children, and the similarity map gives each child its base and distance. A hash is kept in at
// most one of the two, and a child changes base only for a strictly smaller distance. Both maps
// carry over from batch to batch.
void connect_results_simplified(const std::vector<SearchResult>& results, Parents& parents,
                                Similarity& similarity, const HashSet& multiple) {
    struct Triple {
        const ImageHash* x;
        std::uint32_t d;
        const ImageHash* y;
    };
    std::vector<Triple> triples;
    for (const auto& result : results) {
        // A result without matches is passed on only for a hash shared by several images, and a
        // base is searched once, so it cannot be a parent yet.
        if (result.matches.empty()) {
            if (!multiple.contains(*result.hash)) {
                fatal_stop("assertion failed: hashes_with_multiple_images.contains(parent)");
            }
            if (parents.contains(*result.hash)) {
                fatal_stop("assertion failed: !hashes_parents.contains_key(parent)");
            }
        }
        for (const auto& [d, y] : result.matches) {
            triples.push_back({result.hash, d, y});
        }
    }
    // Nearest links go first across all bases, and equal distances keep their base order. With A-C
    // at 2 and B-C at 1, C joins B first, and A-C is then dropped because 1 <= 2.
    std::stable_sort(triples.begin(), triples.end(),
                     [](const Triple& a, const Triple& b) { return a.d < b.d; });
    for (const auto& [x, d, y] : triples) {
        // A hash that heads a group is not moved under another one. The search filters these too,
        // but a nearer link of this same batch may have made it a parent since.
        if (parents.contains(*y)) {
            continue;
        }
        // Copied, because the changes to the similarity map below can move or destroy the entry
        // that the link points to.
        std::optional<ImageHash> old_parent;
        if (const auto* link = similarity.find(*y)) {
            if (link->second <= d) {
                continue;
            }
            old_parent = link->first;
        }
        // The base may itself be a child. It stays one if its own link is at least as short as
        // this one; otherwise it leaves its base and starts a group. With its own link at 5 and
        // this match at 3, it is detached and becomes a parent.
        if (const auto* own = similarity.find(*x)) {
            if (own->second <= d) {
                continue;
            }
            ImageHash former = own->first;
            decrease(parents, former);
            // A base left with no children and only one image is no group, so it is dropped and
            // may later become a child itself.
            if (*parents.find(former) == 0 && !multiple.contains(former)) {
                parents.swap_remove(former);
            }
            if (!similarity.swap_remove(*x)) {
                fatal_stop("This should never fail, because we are iterating over this hash");
            }
            if (parents.contains(*x)) {
                fatal_stop("Parent hash should not exist here");
            }
            // The 1 counts the child that is linked below.
            parents.insert_or_assign(*x, 1);
        } else {
            // A base seen for the first time is created with count 0 and then raised to 1.
            increase(parents[*x]);
        }
        // Overwrites an earlier link, so the child has one base at a time; the base it left then
        // loses one from its count.
        similarity.insert_or_assign(*y, {*x, d});
        if (old_parent) {
            decrease(parents, *old_parent);
        }
    }
}

// Checks that hashes with children and linked hashes do not overlap and that no file path turns up
// under two of them. Every problem is logged before the single stop at the end, so one run shows
// them all. Each hash must be present in the full map, since the lookups are dereferenced
// directly.
void consistency_check(const ImagesByHash& all, const Parents& parents,
                       const Similarity& similarity) {
    HashSet hashes;
    std::set<std::string> paths;
    bool found_broken_thing = false;
    auto report = [&](const char* text, const std::string& detail) {
        found_broken_thing = true;
        log_line(LogLevel::Error, kSimilarImagesTarget,
                 std::string("[post-grouping] ") + text + detail);
    };
    auto images_text = [&](const ImageHash& hash) {
        std::string text;
        for (const auto& image : *all.find(hash)) {
            text += debug_text(image) + "; ";
        }
        return text;
    };
    for (const auto& [hash, count] : parents) {
        // A base that lost its children, or a shared hash without neighbours, has count 0 and is
        // left out of the check.
        if (count == 0) {
            continue;
        }
        if (hashes.contains(hash)) {
            report("parent-group hash appears more than once in hashes_parents; images: ",
                   images_text(hash));
        }
        hashes[hash] = true;
        for (const auto& image : *all.find(hash)) {
            if (!paths.insert(image.path).second) {
                report("file path appears in more than one parent group: ", lossy_text(image.path));
            }
        }
    }
    for (const auto& [hash, link] : similarity) {
        if (hashes.contains(hash)) {
            report(
                "hash appears in both hashes_parents and hashes_similarity (should be one or the "
                "other); images: ",
                images_text(hash));
        }
        hashes[hash] = true;
        for (const auto& image : *all.find(hash)) {
            if (!paths.insert(image.path).second) {
                report("file path appears under both a parent group and the similarity map: ",
                       lossy_text(image.path));
            }
        }
    }
    if (found_broken_thing) {
        fatal_stop("assertion failed: !found_broken_thing");
    }
}

// Union-find over image positions: elements belong to the same set when their parent chains end at
// the same root.
struct DisjointSet {
    explicit DisjointSet(std::size_t n) : parent(n), rank(n, 0) {
        for (std::size_t i = 0; i < n; ++i) {
            parent[i] = i;
        }
    }
    std::size_t root(std::size_t x) {
        std::size_t r = x;
        while (parent[r] != r) {
            r = parent[r];
        }
        // Second pass: each element met on the way is pointed straight at the root, which keeps
        // later lookups short.
        while (parent[x] != r) {
            std::size_t next = parent[x];
            parent[x] = r;
            x = next;
        }
        return r;
    }
    void unite(std::size_t a, std::size_t b) {
        std::size_t ra = root(a), rb = root(b);
        if (ra == rb) {
            return;
        }
        // The lower-ranked tree goes under the higher one to keep chains short. Rank grows only
        // when two equal ranks meet, so it stays near the logarithm of the element count and fits
        // in eight bits.
        if (rank[ra] < rank[rb]) {
            parent[ra] = rb;
        } else {
            parent[rb] = ra;
            if (rank[ra] == rank[rb] && rank[ra] < 255) {
                ++rank[ra];
            }
        }
    }
    std::vector<std::size_t> parent;
    std::vector<std::uint8_t> rank;
};

// Compares whole path components, so the folder /a/b covers /a/b/c but not /a/bc. The folder
// itself also counts as inside.
bool starts_with_folder(const std::filesystem::path& path, const std::filesystem::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) {
            continue;  // a trailing separator
        }
        if (p == path.end() || *p != *f) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Joins groups that share an image path, directly or through a chain: {A, B}, {B, C}, {D, E}
// become {A, B, C} and {D, E}. An image listed several times is kept once, with its smallest
// difference. The output follows the order in which images first appear.
std::vector<ImagesGroup> merge_overlapping_groups(const std::vector<ImagesGroup>& groups) {
    std::vector<ImagesEntry> images;
    std::unordered_map<std::string, std::size_t> index;
    for (const auto& group : groups) {
        for (const auto& image : group) {
            // The size before the append is the position the image gets if its path is new.
            auto [it, inserted] = index.try_emplace(image.path, images.size());
            if (inserted) {
                images.push_back(image);
            } else {
                auto& listed = images[it->second].difference;
                listed = std::min(listed, image.difference);
            }
        }
    }
    DisjointSet sets(images.size());
    for (const auto& group : groups) {
        std::vector<std::size_t> members;
        for (const auto& image : group) {
            members.push_back(index.at(image.path));
        }
        std::sort(members.begin(), members.end());
        members.erase(std::unique(members.begin(), members.end()), members.end());
        // Linking each member to the first is enough to connect the group; an empty or one-image
        // group adds no link.
        for (std::size_t i = 1; i < members.size(); ++i) {
            sets.unite(members[0], members[i]);
        }
    }
    std::unordered_map<std::size_t, ImagesGroup> by_root;
    // The unordered map has no dependable order, so the roots are noted as their first image
    // appears and the result order does not depend on hashing.
    std::vector<std::size_t> root_order;
    for (std::size_t i = 0; i < images.size(); ++i) {
        std::size_t r = sets.root(i);
        auto [it, inserted] = by_root.try_emplace(r);
        if (inserted) {
            root_order.push_back(r);
        }
        it->second.push_back(images[i]);
    }
    std::vector<ImagesGroup> merged;
    for (std::size_t r : root_order) {
        // A group that held just one distinct path ends up alone here and is dropped.
        if (by_root[r].size() >= 2) {
            merged.push_back(std::move(by_root[r]));
        }
    }
    return merged;
}

// Builds one group per base hash in `collected` and returns true only when the search was stopped.
// It fills the tree, searches the bases batch by batch, links the matches after each batch, and at
// the end copies the images of bases and children into groups.
bool SimilarImages::compare_hashes_with_non_zero_tolerance(
    const ImagesByHash& all, IndexMap<ImageHash, ImagesGroup>& collected,
    const ProgressSender* progress_sender, const std::atomic<bool>& stop, std::uint32_t tolerance) {
    StepLog step(kSimilarImagesTarget, "compare_hashes_with_non_zero_tolerance");
    HashSet multiple;
    std::vector<const ImageHash*> bases;
    {
        StepLog split(kSimilarImagesTarget, "split_hashes");
        for (const auto& [hash, images] : all) {
            // A hash shared by two or more images is a group even without neighbours, so it is
            // kept as a base and never linked as a child.
            if (images.size() >= 2) {
                multiple[hash] = true;
            }
        }
        // Without reference folders each hash is both stored in the tree and searched for.
        if (!common_data.reference_folders_in_use) {
            for (const auto& [hash, images] : all) {
                hash_tree.add(hash);
                bases.push_back(&hash);
            }
        } else {
            // Hash -> the key stored in `all`, in order of first marking.
            IndexMap<ImageHash, const ImageHash*> reference, normal;
            const auto& folders = common_data.directories.reference_folders;
            for (const auto& [hash, images] : all) {
                for (const auto& image : images) {
                    bool in_reference = std::any_of(
                        folders.begin(), folders.end(),
                        [&](const auto& f) { return starts_with_folder(image.path, f); });
                    (in_reference ? reference : normal)[hash] = &hash;
                }
            }
            // With reference folders only hashes having an image outside them enter the tree, and
            // only hashes having one inside become bases, so two hashes found only among normal
            // images are not compared. A hash with images on both sides is in both maps.
            for (const auto& [hash, key] : normal) {
                hash_tree.add(hash);
            }
            for (const auto& [hash, key] : reference) {
                bases.push_back(key);
            }
        }
    }

    auto progress =
        prepare_thread_handler_common(progress_sender, StageCodes{13, 2, 0}, bases.size(), 0);
    Parents parents;
    Similarity similarity;
    for (std::size_t first = 0; first < bases.size(); first += kChunk) {
        std::size_t count = std::min(kChunk, bases.size() - first);
        // The workers only read the parents, similarity and multiple maps, which change after the
        // whole batch has returned, so they need no lock.
        auto results = threads::parallel_map_while_some<SearchResult>(
            count, 1, [&](std::size_t i) -> std::optional<SearchResult> {
                progress.entries_counter().fetch_add(1, std::memory_order_relaxed);
                if (stop.load(std::memory_order_relaxed)) {
                    return std::nullopt;
                }
                const ImageHash& x = *bases[first + i];
                SearchResult result{&x, {}};
                auto find = hash_tree.find(x, tolerance);
                std::uint32_t d;
                const ImageHash* y;
                while (find.next(d, y)) {
                    // Distance 0 is the base itself; parents and shared hashes head their own
                    // groups.
                    if (d == 0 || parents.contains(*y) || multiple.contains(*y)) {
                        continue;
                    }
                    // Only a strictly shorter link can move a child, so weaker matches are left
                    // out early. The linking step tests again, because links change while it runs.
                    if (const auto* link = similarity.find(*y); link && link->second <= d) {
                        continue;
                    }
                    result.matches.emplace_back(d, y);
                }
                std::sort(result.matches.begin(), result.matches.end(),
                          [](const auto& a, const auto& b) { return a.first < b.first; });
                return result;
            });
        // After a stop the batch may be incomplete, so its results are not used.
        if (stop.load()) {
            progress.join_thread();
            return true;
        }
        std::vector<SearchResult> kept;
        for (auto& result : results) {
            // Ordinary hashes without matches must go, as the linking step treats an empty result
            // for them as a failed assertion.
            if (result && (!result->matches.empty() || multiple.contains(*result->hash))) {
                kept.push_back(std::move(*result));
            }
        }
        connect_results_simplified(kept, parents, similarity, multiple);
    }
    // Shared hashes that gained no neighbour get a parent entry with count 0, so the collection
    // below still turns them into groups.
    for (const auto& [hash, flag] : multiple) {
        if (!parents.contains(hash)) {
            parents.insert_or_assign(hash, 0);
        }
    }
    progress.join_thread();
    // With mirroring on, one picture can have several hashes, so its path may properly occur under
    // more than one of them.
    if (params.mirror_mode == MirrorMode::Off) {
        consistency_check(all, parents, similarity);
    }

    StepLog collect(kSimilarImagesTarget, "collect_hash_compare_result");
    // Groups of all bases are made before any child is added, since the next loop expects to find
    // each child's base. A count of 0 is accepted only for shared hashes.
    for (const auto& [hash, count] : parents) {
        if (count != 0 || multiple.contains(hash)) {
            collected.insert_or_assign(hash, *all.find(hash));
        }
    }
    for (const auto& [child, link] : similarity) {
        ImagesGroup* group = collected.find(link.first);
        if (group == nullptr) {
            fatal_stop("Cannot find parent hash - this should be added in previous step");
        }
        // Taken by value, so the distance to the base is written to the copy and not to the source
        // map.
        for (ImagesEntry image : *all.find(child)) {
            image.difference = link.second;
            group->push_back(std::move(image));
        }
    }
    return false;
}

// Runs the grouping stage: it builds groups, merges overlapping ones, applies the exclusions,
// splits off reference images, counts and then clears the working data. Returns true only when
// stopped, in which case the group lists are not updated; having no hashes counts as a finished
// search.
bool SimilarImages::find_similar_hashes(const StopFlag& stop_flag,
                                        const ProgressSender* progress_sender) {
    StepLog step(kSimilarImagesTarget, "find_similar_hashes");
    if (images_by_hash.empty()) {
        return false;
    }
    ImagesByHash all = std::move(images_by_hash);
    images_by_hash = ImagesByHash{};
    std::uint32_t tolerance = params.similarity;
    std::vector<ImagesGroup> groups;
    // With zero tolerance only equal hashes match, and the map has already brought those together,
    // so no tree search is needed.
    if (tolerance == 0) {
        for (auto& [hash, images] : all) {
            if (images.size() >= 2) {
                groups.push_back(std::move(images));
            }
        }
    } else {
        IndexMap<ImageHash, ImagesGroup> collected;
        if (compare_hashes_with_non_zero_tolerance(all, collected, progress_sender, *stop_flag,
                                                   tolerance)) {
            common_data.search_was_stopped = true;
            return true;
        }
        for (auto& [hash, images] : collected) {
            groups.push_back(std::move(images));
        }
    }
    similar_groups = std::move(groups);
    if (!similar_groups.empty()) {
        similar_groups = merge_overlapping_groups(similar_groups);
    }
    // Keeps the first image of each key within a group and drops groups left with fewer than two:
    // sizes 10, 10, 20 keep two images, while 10, 10 vanishes. Resolution runs after size and sees
    // only what that left.
    auto exclude_by = [&](const char* name, auto key_of) {
        StepLog exclude(kSimilarImagesTarget, name);
        std::vector<ImagesGroup> kept;
        for (auto& group : similar_groups) {
            ImagesGroup narrowed;
            std::set<decltype(key_of(group.front()))> keys;
            for (auto& image : group) {
                if (keys.insert(key_of(image)).second) {
                    narrowed.push_back(std::move(image));
                }
            }
            if (narrowed.size() >= 2) {
                kept.push_back(std::move(narrowed));
            }
        }
        similar_groups = std::move(kept);
    };
    if (params.exclude_same_size) {
        exclude_by("exclude_items_with_same_size", [](const ImagesEntry& e) { return e.size; });
    }
    if (params.exclude_same_resolution) {
        exclude_by("exclude_items_with_same_resolution", [](const ImagesEntry& e) {
            return std::pair{e.width, e.height};
        });
    }
    {
        StepLog reference(kSimilarImagesTarget, "remove_multiple_records_from_reference_folders");
        if (common_data.reference_folders_in_use) {
            referenced_groups =
                filter_reference_folders(common_data.directories, std::move(similar_groups));
            similar_groups.clear();
        }
    }
    if (common_data.reference_folders_in_use) {
        for (const auto& [reference, others] : referenced_groups) {
            // The reference image is held apart from the others, so all of them count as similar.
            information.similar_count += others.size();
            information.group_count += 1;
        }
    } else {
        for (const auto& group : similar_groups) {
            // One image per group is not counted: a group of four adds 3. Groups here have at
            // least two images, so the subtraction cannot wrap.
            information.similar_count += group.size() - 1;
            information.group_count += 1;
        }
    }
    images_by_hash = ImagesByHash{};
    pending_images.clear();
    hash_tree = BKTree<Hamming>{};
    return false;
}

}  // namespace tovra::finder
