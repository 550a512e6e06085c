/*
 * Turns the stat fields of one entry into a 64-bit XXH3 mark for the sums in the header. The
 * stat-based functions fill an array of words led by a kind tag and hash it whole; the name-based
 * one passes its tag as the seed.
 */
#include "engine/analyze/TreePrint.h"

#include <xxhash.h>

namespace tovra::analyze {
namespace {

// The tag keeps kinds apart where the other words could agree: a folder and an entry both hash
// five words.
enum Kind : std::uint64_t { folder = 1, entry, mount, unreadable, unstatted };

std::uint64_t nanos(const struct timespec& t) {
    return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u +
           static_cast<std::uint64_t>(t.tv_nsec);
}

// Takes the array by reference, so `sizeof words` covers its N words and not a pointer.
template <std::size_t N>
std::uint64_t mix(const std::uint64_t (&words)[N]) {
    return XXH3_64bits(words, sizeof words);
}

}  // namespace

std::uint64_t folderMark(const struct stat& st) {
    const std::uint64_t w[] = {folder, static_cast<std::uint64_t>(st.st_dev),
                               static_cast<std::uint64_t>(st.st_ino), nanos(st.st_mtim),
                               nanos(st.st_ctim)};
    return mix(w);
}

std::uint64_t entryMark(const struct stat& st) {
    const std::uint64_t w[] = {entry, static_cast<std::uint64_t>(st.st_ino), nanos(st.st_ctim),
                               static_cast<std::uint64_t>(st.st_size),
                               static_cast<std::uint64_t>(st.st_blocks)};
    return mix(w);
}

std::uint64_t mountMark(const struct stat& st) {
    const std::uint64_t w[] = {mount, static_cast<std::uint64_t>(st.st_dev),
                               static_cast<std::uint64_t>(st.st_ino)};
    return mix(w);
}

std::uint64_t unreadableMark(const struct stat& st) {
    const std::uint64_t w[] = {unreadable, static_cast<std::uint64_t>(st.st_dev),
                               static_cast<std::uint64_t>(st.st_ino), nanos(st.st_ctim)};
    return mix(w);
}

std::uint64_t unstattedMark(std::string_view name) {
    return XXH3_64bits_withSeed(name.data(), name.size(), unstatted);
}

}  // namespace tovra::analyze
