#include "engine/duplicates/cli/KeepOrder.h"

#include <algorithm>
#include <numeric>
#include <string_view>
#include <tuple>
#include <unordered_set>

#include "engine/duplicates/cli/Rules.h"
#include "engine/duplicates/cli/Text.h"

namespace tovra::duplicates::scan {
namespace fs = std::filesystem;

namespace {

bool inOriginal(const fs::path& path, const std::vector<fs::path>& originals) {
    return std::any_of(originals.begin(), originals.end(),
                       [&](const fs::path& o) { return pathStartsWith(path, o); });
}

// The keys of the keep order, worked out once per member; smaller sorts first.
struct KeepKey {
    // A name the user can never be offered (a line break) is never the one kept: keeping it
    // would leave an offered copy as the last one the user can act on.
    bool oddName;
    bool removable;  // a library copy (false) sorts first
    bool notOriginal;
    bool notCamera;
    bool notPhotoPlace;
    bool transient;
    std::uint64_t fewerPixels;  // ~pixels, so more pixels sort first
    std::uint64_t fewerBytes;
    std::uint64_t modified;
    std::size_t pathLength;
};

}  // namespace

bool path_less(const std::string& a, const std::string& b) {
    return comparePaths(a, b) < 0;
}

bool frees_space(const Member& member) {
    return member.links <= 1;
}

std::uint64_t removable_bytes(const Group& group) {
    std::uint64_t sum = 0;
    for (const auto& m : group.members) {
        if (!m.keep && m.removable && frees_space(m))
            sum += m.bytes;
    }
    return sum;
}

std::size_t linked_copies(const Group& group) {
    return static_cast<std::size_t>(
        std::count_if(group.members.begin(), group.members.end(),
                      [](const Member& m) { return !m.keep && m.removable && !frees_space(m); }));
}

KeepPlaces keep_places(const fs::path& home) {
    return {rules::transient_places(home), rules::photo_places(home)};
}

std::optional<Group> finish_group(Group raw, const ScanOptions& options) {
    return finish_group(std::move(raw), options, keep_places(options.home));
}

std::optional<Group> finish_group(Group raw, const ScanOptions& options, const KeepPlaces& places) {
    const bool images = raw.hash.empty();
    std::vector<KeepKey> keys;
    keys.reserve(raw.members.size());
    for (auto& m : raw.members) {
        const fs::path path(m.path);
        const bool oddName = !rules::offerable_path(m.path);
        m.removable = !rules::in_library(path) && !oddName;
        std::uint64_t pixels = std::uint64_t{m.width} * std::uint64_t{m.height};
        keys.push_back({oddName, m.removable, !inOriginal(path, options.originals), !m.camera,
                        !rules::in_photo_place(path, places.photos),
                        rules::in_any(path, places.transient), ~pixels, ~m.bytes, m.modified,
                        m.path.size()});
    }
    std::vector<std::size_t> order(raw.members.size());
    std::iota(order.begin(), order.end(), 0);
    auto before = [&](std::size_t a, std::size_t b) {
        const KeepKey& x = keys[a];
        const KeepKey& y = keys[b];
        // Of look-alike photos the original stays: the one with the most pixels, then the one
        // a camera took, the one among the user's photos, the one not in a transient place, the
        // oldest (a conversion or an edit is made later, and a lossless one takes more bytes),
        // then the one with more bytes.
        auto key = [images](const KeepKey& k) {
            return images
                       ? std::tuple(k.oddName, k.removable, k.notOriginal, k.fewerPixels,
                                    k.notCamera, k.notPhotoPlace, k.transient, k.modified,
                                    k.fewerBytes, k.pathLength)
                       : std::tuple(k.oddName, k.removable, k.notOriginal, std::uint64_t{0}, false,
                                    false, k.transient, k.modified, std::uint64_t{0}, k.pathLength);
        };
        const auto tx = key(x), ty = key(y);
        if (tx != ty)
            return tx < ty;
        return path_less(raw.members[a].path, raw.members[b].path);
    };
    std::stable_sort(order.begin(), order.end(), before);

    Group group{"", std::move(raw.hash), {}};
    group.members.reserve(order.size());
    for (std::size_t i : order)
        group.members.push_back(std::move(raw.members[i]));
    for (std::size_t i = 0; i < group.members.size(); ++i) {
        Member& m = group.members[i];
        m.keep = i == 0;
        m.selected = !images && i > 0 && m.removable;
    }
    bool offers = std::any_of(group.members.begin(), group.members.end(),
                              [](const Member& m) { return !m.keep && m.removable; });
    // Copies that cannot be offered are still copies: the group is shown, and says why.
    bool oddNames =
        std::any_of(keys.begin(), keys.end(), [](const KeepKey& k) { return k.oddName; });
    if (!offers && !oddNames)
        return std::nullopt;
    return group;
}

void order_and_name(std::vector<Group>& groups) {
    struct Key {
        std::uint64_t removable;
        const std::string* firstPath;  // the group's own kept member
        std::size_t index;
    };
    std::vector<Key> keys;
    keys.reserve(groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i) {
        keys.push_back({removable_bytes(groups[i]), &groups[i].members.front().path, i});
    }
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        if (a.removable != b.removable)
            return a.removable > b.removable;
        return comparePaths(*a.firstPath, *b.firstPath) < 0;
    });
    std::vector<Group> sorted;
    sorted.reserve(groups.size());
    for (const auto& k : keys)
        sorted.push_back(std::move(groups[k.index]));
    groups = std::move(sorted);

    std::unordered_set<std::string> taken;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        Group& g = groups[i];
        std::string base;
        if (g.hash.empty()) {
            base = "s_" + std::to_string(i + 1);
        } else {
            std::string_view h = g.hash;
            bool boundary = h.size() > 8 && (static_cast<unsigned char>(h[8]) & 0xC0) != 0x80;
            base = "g_" + std::string(h.size() > 8 && boundary ? h.substr(0, 8) : h);
        }
        std::string id = base;
        for (unsigned n = 2; taken.count(id); ++n)
            id = base + "_" + std::to_string(n);
        taken.insert(id);
        g.id = std::move(id);
    }
}

}  // namespace tovra::duplicates::scan
