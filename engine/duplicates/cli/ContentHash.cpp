#include "engine/duplicates/cli/ContentHash.h"

#include <cstddef>
#include <vector>

#include "engine/duplicates/core/tools/duplicate/Hashers.h"

namespace tovra::duplicates {

std::optional<std::string> content_hash(const std::filesystem::path& path,
                                        const CancelFlag& cancel) {
    std::vector<std::byte> buffer(2 * 1024 * 1024);
    std::atomic<std::uint64_t> counter{0};
    finder::DuplicateEntry entry;
    entry.path = path;
    auto result =
        finder::hash_calculation(buffer, entry, finder::HashType::Blake3, counter, *cancel);
    if (auto* digest = std::get_if<finder::HashDigest>(&result))
        return digest->text;
    return std::nullopt;
}

}  // namespace tovra::duplicates
