#include "engine/duplicates/cli/ContentHash.h"

#include <cstddef>
#include <memory>
#include <span>

#include "engine/duplicates/core/tools/duplicate/Hashers.h"

namespace tovra::duplicates {

std::optional<std::string> content_hash(const std::filesystem::path& path,
                                        const CancelFlag& cancel) {
    // One buffer for every file a thread hashes, never cleared: making and zeroing 2 MiB for
    // each file cost more than hashing the file itself when a plan names thousands of copies.
    constexpr std::size_t kBufferSize = 2 * 1024 * 1024;
    thread_local const std::unique_ptr<std::byte[]> buffer(new std::byte[kBufferSize]);
    std::atomic<std::uint64_t> counter{0};
    finder::DuplicateEntry entry;
    entry.path = path;
    auto result = finder::hash_calculation(std::span(buffer.get(), kBufferSize), entry,
                                           finder::HashType::Blake3, counter, *cancel);
    if (auto* digest = std::get_if<finder::HashDigest>(&result))
        return digest->text;
    return std::nullopt;
}

}  // namespace tovra::duplicates
