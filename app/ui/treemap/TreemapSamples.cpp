/*
 * Supplies treemap data from two sources: a fixed tree written out by hand and a tree generated
 * from a node count and a seed. The generated one is built depth first by a recursive builder that
 * draws a weight for each node before it visits the children. The order of the draws therefore
 * fixes the result, and an added or moved draw changes the weights after it.
 */
#include "app/ui/treemap/TreemapSamples.h"

#include <algorithm>
#include <cmath>

namespace tovra::ui {

__extension__ using Wide = unsigned __int128;

std::uint64_t SeededGenerator::next() {
    state_ += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// The high half of the 128-bit product is the result, the low half tells whether to redraw. The
// threshold is 2^64 mod bound: for bound 10 it is 6, so low halves 0 to 5 are redrawn. As it is
// below bound, the outer test saves the division in most draws.
std::uint64_t SeededGenerator::below(std::uint64_t bound) {
    auto product = static_cast<Wide>(next()) * bound;
    auto low = static_cast<std::uint64_t>(product);
    if (low < bound) {
        const std::uint64_t threshold = (0 - bound) % bound;
        while (low < threshold) {
            product = static_cast<Wide>(next()) * bound;
            low = static_cast<std::uint64_t>(product);
        }
    }
    return static_cast<std::uint64_t>(product >> 64);
}

double SeededGenerator::closed(double low, double high) {
    constexpr std::uint64_t steps = std::uint64_t{1} << 53;
    const std::uint64_t e = below(steps + 1);
    // Returns high itself, free of rounding. For closed(1, 100), an e of 2^52 gives 99 * 0.5 + 1 =
    // 50.5.
    if (e == steps) {
        return high;
    }
    return (high - low) * (static_cast<double>(e) * 0x1.0p-53) + low;
}

namespace TreemapSamples {
namespace {

TreemapNode leaf(const char* id, const char* label, double gb, bool highlighted = false) {
    return TreemapNode(id, label, gb, QStringLiteral("%1 GB").arg(gb), highlighted, false);
}

struct Builder {
    SeededGenerator generator;
    int count;
    int counter = 0;

    TreemapNode node(const QString& id, int depth, int budget) {
        ++counter;
        const double weight = generator.closed(1, 100);
        // A budget below 2 must stop here, since n would be 0 below and the division by it would
        // fail.
        if (depth >= 3 || budget < 2) {
            const double value = std::pow(0.6, depth) * weight * 1e9;
            const auto megabytes = static_cast<long long>(value / 1'000'000);
            return TreemapNode(id, QStringLiteral("Item %1").arg(counter), value,
                               QStringLiteral("%1 MB").arg(megabytes), false, false);
        }
        // One node of the budget is the folder itself, the rest is split evenly. With 1000 at the
        // root, n is 18 and each child gets 999 / 18 = 55; at depth 1, n is 16 and each child gets
        // 54 / 16 = 3.
        const int n = std::min(budget - 1, depth == 0 ? 18 : 16);
        const int childBudget = std::max((budget - 1) / n, 1);
        std::vector<TreemapNode> children;
        children.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n && counter < count; ++i) {
            children.push_back(
                node(id + QLatin1Char('/') + QString::number(i), depth + 1, childBudget));
        }
        double sum = 0;
        for (const TreemapNode& child : children) {
            sum += child.value;
        }
        const auto gigabytes = static_cast<long long>(sum / 1e9);
        const bool highlighted = depth == 1 && counter % 7 == 0;
        // Read before the call below, whose arguments may be evaluated in any order and which
        // moves the children away.
        const bool container = !children.empty();
        return TreemapNode(id, QStringLiteral("Folder %1").arg(counter), sum * 1.05,
                           QStringLiteral("%1 GB").arg(gigabytes), highlighted, container,
                           std::move(children));
    }
};

}  // namespace

// Values are in gigabytes, while the generated tree counts in units of 1e9 per gigabyte. Developer
// lists 41 of its 42 and Movies 23 of its 26.
const TreemapNode& small() {
    static const TreemapNode tree = [] {
        TreemapNode dev("/dev", "Developer", 42, QStringLiteral("42 GB"), false, true,
                        {leaf("/dev/tools", "Build tools", 24),
                         leaf("/dev/sim", "Simulators", 12, true), leaf("/dev/sdk", "SDKs", 5)});
        TreemapNode movies("/movies", "Movies", 26, QStringLiteral("26 GB"), false, true,
                           {leaf("/movies/a", "Trip.mov", 14), leaf("/movies/b", "Talk.mov", 9)});
        return TreemapNode("/", "Disk", 100, std::nullopt, false, true,
                           {std::move(dev), std::move(movies), leaf("/music", "Music", 14),
                            leaf("/docs", "Documents", 9), leaf("/dl", "Downloads", 6, true),
                            leaf("/other", "Other", 3)});
    }();
    return tree;
}

TreemapNode tree(int count, std::uint64_t seed) {
    Builder builder{SeededGenerator(seed), count};
    return builder.node(QStringLiteral("root"), 0, count);
}

}  // namespace TreemapSamples
}  // namespace tovra::ui
