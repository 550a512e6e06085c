/*
 * Runs one of two finder searches, for byte-identical files or for look-alike pictures, and turns
 * the tool's result into a RawSearch. Both paths go through configure, search on the calling
 * thread and then take over what the tool gathered, even after a stop. The picture path goes on to
 * join_identical_copies, which hashes files of equal size and merges sets, and only then looks for
 * camera EXIF in the grouped members. File groups carry a hash and picture groups leave it empty,
 * which is how finish_group in KeepOrder.cpp tells the two apart.
 */
#include "engine/duplicates/cli/FinderSearch.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "engine/duplicates/cli/Rules.h"
#include "engine/duplicates/cli/Text.h"
#include "engine/duplicates/core/common/ToolData.h"
#include "engine/duplicates/core/common/image/ExifOrientation.h"
#include "engine/duplicates/core/common/image/ImageLoading.h"
#include "engine/duplicates/core/tools/duplicate/DuplicateFinder.h"
#include "engine/duplicates/core/tools/duplicate/Hashers.h"
#include "engine/duplicates/core/tools/similar_images/SimilarImages.h"

namespace tovra::duplicates::scan {
namespace fs = std::filesystem;

namespace {

// The folder rules and switches both tools share.
void configure(finder::CommonToolData& tool, const ScanOptions& options) {
    std::vector<fs::path> excluded = rules::excluded_paths(options.home);
    excluded.insert(excluded.end(), options.excludes.begin(), options.excludes.end());
    tool.directories.skip_other_filesystems = true;
    tool.messages.extend_with_another_messages(
        tool.directories.set_included_paths(options.folders));
    tool.messages.extend_with_another_messages(tool.directories.set_excluded_paths(excluded));
    tool.messages.extend_with_another_messages(
        tool.excluded_items.set_excluded_items(rules::excluded_items(options.folders)));
    tool.recurse_into_subfolders = true;
    // A min_size of 0 is raised to 1, so the limit handed to the tool is never zero.
    tool.min_file_size = std::max<std::uint64_t>(options.min_size, 1);
    tool.cache_enabled = true;
    tool.one_path_per_inode = true;
}

// A whole positive number of the environment, or `fallback` (with a warning when it is set but
// cannot be read).
std::uint64_t positiveSetting(const char* name, std::uint64_t fallback) {
    const char* raw = std::getenv(name);
    if (raw == nullptr || *raw == '\0')
        return fallback;
    std::string_view text = raw;
    std::uint64_t value = 0;
    // An unsigned from_chars takes no sign or leading space, and the end check refuses trailing
    // text: "512MB" stops at the M and gets the fallback, as do 0 and a number too big for 64
    // bits.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value == 0) {
        std::fprintf(stderr,
                     "tovra-duplicates: %s: \"%s\" is not a positive whole number; using %llu\n",
                     name, raw, static_cast<unsigned long long>(fallback));
        return fallback;
    }
    return value;
}

// The limits of the processes that decode pictures, from TOVRA_DECODER_MEMORY_MB and
// TOVRA_DECODER_SECONDS (processor time per picture).
finder::DecodingLimits decodingLimits() {
    finder::DecodingLimits limits;
    // The default passes through the setting's unit, so an unset variable gives the default
    // rounded down to whole MiB.
    std::uint64_t mb = positiveSetting("TOVRA_DECODER_MEMORY_MB", limits.memory_bytes >> 20);
    std::uint64_t seconds = positiveSetting(
        "TOVRA_DECODER_SECONDS",
        std::chrono::duration_cast<std::chrono::seconds>(limits.time_per_picture).count());
    // The cap comes before the shift, which therefore cannot overflow: 2^30 shifted by 20 is 2^50
    // bytes, while a setting of 512 gives 536,870,912 bytes.
    limits.memory_bytes = std::min<std::uint64_t>(mb, 1u << 30) << 20;
    // At most one day. The wall limit below follows from this: 10 seconds of processor time allow
    // at least 300 seconds of waiting.
    limits.time_per_picture = std::chrono::seconds(std::min<std::uint64_t>(seconds, 86'400));
    // Only for a decoder that hangs idle: a machine loaded many times over stays well inside it.
    limits.wall_per_picture =
        std::max<std::chrono::milliseconds>(limits.wall_per_picture, 30 * limits.time_per_picture);
    return limits;
}

void printFinderMessages(const finder::Messages& messages) {
    if (!std::getenv("TOVRA_DUPLICATES_DEBUG"))
        return;
    for (const auto* list : {&messages.errors, &messages.warnings}) {
        for (const auto& text : *list)
            std::fprintf(stderr, "tovra-duplicates: %s\n", text.c_str());
    }
}

// The texts of what the search could not compare, as this tool prints them.
std::vector<std::string> plainTexts(std::vector<std::string> texts) {
    for (auto& text : texts)
        text = withoutIsolates(text);
    return texts;
}

// The link count matters later: frees_space counts a copy's bytes as freed only when it has no
// other hard link.
Member memberOf(const finder::DuplicateEntry& e) {
    Member m;
    m.path = e.path;
    m.bytes = e.size;
    m.modified = e.modified_date;
    m.links = e.links;
    return m;
}

// Whether the picture's EXIF says a camera took it; its first bytes tell. The picture's access
// time stays as it was where the system lets us.
bool cameraTaken(const std::string& path) {
    // O_NOATIME is refused with EPERM on a file owned by someone else, hence the second try
    // without it. O_NOFOLLOW makes the open fail when the last component is a link, which counts
    // as no camera.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOATIME);
    if (fd < 0 && errno == EPERM)
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    std::vector<std::uint8_t> head(256 * 1024);
    std::size_t got = 0;
    // Reads may come back short, so this goes on until the buffer is full, the file ends or a real
    // error occurs. After an error the bytes already read are still judged.
    for (ssize_t n;
         got < head.size() && (n = ::read(fd, head.data() + got, head.size() - got)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    head.resize(got);
    return finder::has_camera_exif(head);
}

RawSearch searchFiles(const ScanOptions& options, const CancelFlag& stop,
                      const finder::ProgressSender& sender) {
    finder::DuplicateFinder tool(finder::DuplicateSearchParameters{
        262'144, 262'144, finder::CheckingMethod::Hash, finder::HashType::Blake3, true, false});
    configure(tool.common_data, options);
    tool.search(stop, &sender);
    printFinderMessages(tool.common_data.messages);

    RawSearch raw;
    raw.stopped = tool.common_data.search_was_stopped;
    raw.not_compared = plainTexts(std::move(tool.common_data.not_compared));
    raw.unreadable = std::move(tool.common_data.unreadable_folders);
    for (const auto& [size, groups] : tool.hash_groups) {
        for (const auto& entries : groups) {
            if (entries.size() < 2)
                continue;
            // The id stays blank until order_and_name gives one. The hash has to be filled,
            // because finish_group takes an empty one for a set of pictures.
            Group g{"", entries.front().hash, {}};
            for (const auto& e : entries)
                g.members.push_back(memberOf(e));
            raw.groups.push_back(std::move(g));
        }
    }
    return raw;
}

std::uint32_t tolerance(Similarity level) {
    switch (level) {
        case Similarity::low:
            return 2;
        case Similarity::medium:
            return 5;
        case Similarity::high:
            return 15;
    }
    // Reached only by a value outside the enumerators, which gets the medium tolerance.
    return 5;
}

Member imageMember(const finder::ImagesEntry& e) {
    Member m;
    m.path = e.path;
    m.bytes = e.size;
    m.modified = e.modified_date;
    m.width = e.width;
    m.height = e.height;
    m.similarity = e.difference;
    return m;
}

// The content digest of a whole file; none when it cannot be read.
std::optional<std::string> contentDigest(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOATIME);
    if (fd < 0 && errno == EPERM)
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    auto digest = finder::hasher(finder::HashType::Blake3);
    std::vector<std::byte> buffer(1 << 20);
    bool failed = false;
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // A digest of just the part read could match some other file, so an error discards the
            // result.
            failed = true;
            break;
        }
        digest->update(std::span(buffer.data(), static_cast<std::size_t>(n)));
    }
    ::close(fd);
    if (failed)
        return std::nullopt;
    return digest->finalize();
}

RawSearch searchImages(const ScanOptions& options, const CancelFlag& stop,
                       const finder::ProgressSender& sender) {
    finder::SimilarImages tool(finder::SimilarImagesParameters::make(
        tolerance(options.similarity), 16, finder::HashAlgorithm::Gradient,
        finder::ResizeFilter::Triangle, false, false, finder::MirrorMode::Off));
    configure(tool.common_data, options);
    tool.confined_decoding = decodingLimits();
    tool.search(stop, &sender);
    printFinderMessages(tool.common_data.messages);

    RawSearch raw;
    raw.stopped = tool.common_data.search_was_stopped;
    raw.not_compared = std::move(tool.common_data.not_compared);
    raw.unreadable = std::move(tool.common_data.unreadable_folders);
    // Pictures that could not be decoded (damaged, too large, over the decoders' limits) are
    // listed with their reason rather than left out of the report unseen.
    const auto& failed = tool.common_data.messages.errors;
    raw.not_compared.insert(raw.not_compared.end(), failed.begin(), failed.end());
    raw.not_compared = plainTexts(std::move(raw.not_compared));
    for (const auto& entries : tool.similar_groups) {
        if (entries.size() < 2)
            continue;
        Group g;
        for (const auto& e : entries)
            g.members.push_back(imageMember(e));
        raw.groups.push_back(std::move(g));
    }
    // All compared pictures are handed over, not just the grouped ones, so a copy the comparison
    // left alone can still be matched by its bytes.
    std::vector<Member> compared;
    for (const auto& e : tool.compared)
        compared.push_back(imageMember(e));
    std::vector<std::pair<Member, std::string>> uncompared;
    for (const auto& u : tool.uncompared)
        uncompared.emplace_back(imageMember(u.entry), u.why);
    join_identical_copies(raw.groups, uncompared, compared, stop);
    // This has to follow the join, which can add members and whole groups. Pictures in no group
    // are not opened here.
    for (auto& g : raw.groups)
        for (auto& m : g.members)
            m.camera = cameraTaken(m.path);
    for (auto& [m, why] : uncompared)
        raw.uncompared.emplace_back(m.path, withoutIsolates(why));
    return raw;
}

}  // namespace

// Indexes the pictures by path, hashes those that share a size, unites the sets holding identical
// copies and rebuilds the list. All hashing comes before the first change, so a stop leaves groups
// and uncompared as they came. With sets {a,b}, {c,d}, {e,f} and b identical to e, set 2 gets root
// 0 and the result is {a,b,e,f}, {c,d}.
void join_identical_copies(std::vector<Group>& groups,
                           std::vector<std::pair<Member, std::string>>& uncompared,
                           const std::vector<Member>& compared, const CancelFlag& stop) {
    // Every picture found, by path, and which of them share a size: only those can be alike.
    std::map<std::string, Member> found;
    // emplace keeps the first record of a path, so one from compared wins over the others. The map
    // holds copies, and the pointers taken below stay valid while groups and uncompared change.
    for (const auto& m : compared)
        found.emplace(m.path, m);
    for (const auto& [m, why] : uncompared)
        found.emplace(m.path, m);
    for (const auto& g : groups)
        for (const auto& m : g.members)
            found.emplace(m.path, m);
    std::map<std::uint64_t, std::vector<const Member*>> bySize;
    for (const auto& [path, m] : found)
        bySize[m.bytes].push_back(&m);
    std::map<std::pair<std::uint64_t, std::string>, std::vector<const Member*>> identical;
    for (const auto& [size, members] : bySize) {
        if (members.size() < 2)
            continue;
        for (const Member* m : members) {
            // Checked before each file, so a stop waits for at most one file to be hashed. A null
            // flag means the join cannot be cancelled.
            if (stop && stop->load())
                return;
            // A picture that cannot be read is left out here and keeps whatever place the
            // comparison gave it.
            if (auto digest = contentDigest(m->path))
                identical[{size, *digest}].push_back(m);
        }
    }
    std::erase_if(identical, [](const auto& set) { return set.second.size() < 2; });
    if (identical.empty())
        return;

    // Sets that share an identical copy become one (union by the first set met).
    std::vector<std::size_t> root(groups.size());
    for (std::size_t i = 0; i < root.size(); ++i)
        root[i] = i;
    auto find = [&](std::size_t i) {
        // Each step moves i to its grandparent and shortens later walks: with roots {0, 0, 1},
        // find(2) sets root[2] to 0 and returns 0.
        while (root[i] != i)
            i = root[i] = root[root[i]];
        return i;
    };
    std::map<std::string, std::size_t> groupOf;
    for (std::size_t i = 0; i < groups.size(); ++i)
        for (const auto& m : groups[i].members)
            if (auto [at, added] = groupOf.emplace(m.path, i); !added)
                root[find(i)] = find(at->second);
    std::vector<std::vector<const Member*>> joining(groups.size());
    for (const auto& [key, set] : identical) {
        std::optional<std::size_t> into;
        for (const Member* m : set)
            if (auto g = groupOf.find(m->path); g != groupOf.end()) {
                if (into)
                    root[find(g->second)] = find(*into);
                else
                    into = g->second;
            }
        if (!into) {
            // Copies no comparison put anywhere: alike all the same.
            Group g;
            for (const Member* m : set)
                g.members.push_back(*m);
            groups.push_back(std::move(g));
            // The size is read before the push, so the new set is its own root: after three sets
            // it gets index 3 and root[3] is 3. groups, root and joining must grow together,
            // because the rebuild indexes all three by i.
            root.push_back(root.size());
            joining.emplace_back();
            for (const Member* m : set)
                groupOf[m->path] = groups.size() - 1;
            continue;
        }
        joining[*into].insert(joining[*into].end(), set.begin(), set.end());
    }
    std::vector<Group> joined;
    std::map<std::size_t, std::size_t> placeOf;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const std::size_t r = find(i);
        // A root gets its place when its first set is met, so merged sets stand where the earliest
        // of them stood.
        auto [at, added] = placeOf.emplace(r, joined.size());
        if (added)
            joined.emplace_back();
        // Taken after emplace_back, which may move the vector's elements.
        Group& into = joined[at->second];
        // The first record of a path stays: a set's own members are added before the copies
        // joining that same set.
        auto add = [&into](const Member& m) {
            if (std::none_of(into.members.begin(), into.members.end(),
                             [&](const Member& x) { return x.path == m.path; }))
                into.members.push_back(m);
        };
        for (const auto& m : groups[i].members)
            add(m);
        for (const Member* m : joining[i])
            add(*m);
    }
    groups = std::move(joined);
    std::set<std::string> grouped;
    for (const auto& g : groups)
        for (const auto& m : g.members)
            grouped.insert(m.path);
    std::erase_if(uncompared, [&](const auto& u) { return grouped.count(u.first.path) > 0; });
}

void register_image_hooks() {
    finder::register_image_decoding_hooks();
}

RawSearch search_with_finder(const ScanOptions& options, const CancelFlag& stop,
                             const finder::ProgressSender& sender) {
    return options.images ? searchImages(options, stop, sender)
                          : searchFiles(options, stop, sender);
}

}  // namespace tovra::duplicates::scan
