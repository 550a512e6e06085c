#pragma once

// The look-alike image tool: perceptual hashes of every image, grouped within a Hamming distance.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/duplicates/core/common/DirTraversal.h"
#include "engine/duplicates/core/common/ToolData.h"
#include "engine/duplicates/core/common/bk_tree/BkTree.h"
#include "engine/duplicates/core/common/image/DecodeBudget.h"
#include "engine/duplicates/core/common/image/ImageLoading.h"
#include "engine/duplicates/core/helpers/ProgressData.h"
#include "engine/duplicates/core/tools/similar_images/ConfinedHashing.h"
#include "engine/duplicates/core/tools/similar_images/Hamming.h"
#include "engine/duplicates/core/tools/similar_images/ImagesEntry.h"
#include "engine/duplicates/core/tools/similar_images/IndexMap.h"
#include "engine/duplicates/core/tools/similar_images/SimilarImagesParameters.h"

namespace tovra::finder {

// The extensions an image search accepts.
const std::vector<std::string>& image_extensions();

struct SimilarImagesInfo {
    std::uint64_t images_found = 0;
    std::uint64_t similar_count = 0;
    std::uint64_t group_count = 0;
    bool operator==(const SimilarImagesInfo&) const = default;
};

using ImagesGroup = std::vector<ImagesEntry>;

// A picture the search could not compare with the others: it could not be decoded, or its
// picture has no detail to tell it by (one colour throughout). `why` is for the user.
struct UncomparedImage {
    ImagesEntry entry;
    std::string why;
    bool operator==(const UncomparedImage&) const = default;
};
using ReferencedImages = std::pair<ImagesEntry, std::vector<ImagesEntry>>;
using ImagesByHash = IndexMap<ImageHash, std::vector<ImagesEntry>>;

class SimilarImages {
  public:
    explicit SimilarImages(SimilarImagesParameters parameters);

    void search(const StopFlag& stop_flag, const ProgressSender* progress_sender);

    // Steps of a search; each returns true when it was stopped.
    bool check_for_similar_images(const StopFlag& stop_flag, const ProgressSender* progress_sender);
    bool hash_images(const StopFlag& stop_flag, const ProgressSender* progress_sender);
    bool find_similar_hashes(const StopFlag& stop_flag, const ProgressSender* progress_sender);
    bool delete_files(const StopFlag& stop_flag, const ProgressSender* progress_sender);

    CommonToolData common_data{ToolType::SimilarImages};
    BKTree<Hamming> hash_tree;
    std::vector<ImagesGroup> similar_groups;
    std::vector<ReferencedImages> referenced_groups;
    ImagesByHash images_by_hash;
    SimilarImagesInfo information;
    std::chrono::nanoseconds search_time{0};
    std::map<std::string, ImagesEntry> pending_images;
    // Every picture found that no comparison could take, with why; the failures among them are
    // in the messages' errors too.
    std::vector<UncomparedImage> uncompared;
    // Every picture the comparison took, without its hashes (the comparison uses up
    // images_by_hash).
    std::vector<ImagesEntry> compared;
    SimilarImagesParameters params;
    // Pictures are decoded in processes of their own within these limits (ConfinedHashing.h);
    // none decodes them in this process, within decode_memory_budget.
    std::optional<DecodingLimits> confined_decoding = DecodingLimits{};
    // Decoded pictures held at once by the hashing stage in this process, in bytes
    // (DecodeBudget.h).
    std::uint64_t decode_memory_budget = kSearchDecodeMemory;

  private:
    bool compare_hashes_with_non_zero_tolerance(const ImagesByHash& all,
                                                IndexMap<ImageHash, ImagesGroup>& collected,
                                                const ProgressSender* progress_sender,
                                                const std::atomic<bool>& stop,
                                                std::uint32_t tolerance);
};

// Joins groups that share an image (by path), keeping the smaller difference of a repeated one.
std::vector<ImagesGroup> merge_overlapping_groups(const std::vector<ImagesGroup>& groups);

// The record with the size and hashes of its loaded picture, or the load's error text.
base::Expected<ImagesEntry, std::string> hash_loaded_image(
    ImagesEntry entry, base::Expected<LoadedImage, std::string> loaded,
    const SimilarImagesParameters& params);

// Hashes one image in this process; the updated record or the error text of its load.
base::Expected<ImagesEntry, std::string> hash_one_image(ImagesEntry entry,
                                                        const SimilarImagesParameters& params);

}  // namespace tovra::finder
