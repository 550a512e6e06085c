/*
 * Keeps all nodes in one vector, linked by index, with node 0 as the root. An insertion follows,
 * from the root, the edge equal to its key's distance from each node until no such edge exists,
 * and hangs a new node there. A search walks the same edges with an explicit stack and skips
 * subtrees that the triangle inequality rules out. Searches share only read access to the nodes,
 * so all insertions must come before them.
 */
#pragma once

// A Burkhard-Keller tree over byte-string keys: which stored keys lie within a distance of a
// query. Built by one thread, then searched by many at once; keys are never removed.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "engine/duplicates/core/helpers/Fatal.h"

namespace tovra::finder {

// Every key below a child, however deep, lies at exactly that child's edge distance from this
// node's key. The search's pruning rests on this.
struct BKNode {
    std::vector<std::uint8_t> key;
    // (edge distance, child index), ascending by distance; no distance twice, none 0.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> children;
};

// Metric must be symmetric and obey the triangle inequality, or searches miss keys. It is called
// with vectors in add and with a span as the query in a search.
template <typename Metric>
class BKTree {
  public:
    using Key = std::vector<std::uint8_t>;

    // A resumable cursor that copies neither tree nor query: both must outlive it.
    class Find {
      public:
        Find(const BKTree& tree, std::span<const std::uint8_t> query, std::uint32_t tolerance)
            : nodes_(tree.nodes_), metric_(tree.metric_), query_(query), tolerance_(tolerance) {
            if (!nodes_.empty()) {
                stack_.push_back(0);
            }
        }

        // The next stored key within the tolerance, depth first, or false at the end.
        bool next(std::uint32_t& distance, const Key*& key) {
            while (!stack_.empty()) {
                const BKNode& node = nodes_[stack_.back()];
                stack_.pop_back();
                std::uint32_t widest = node.children.empty() ? 0 : node.children.back().first;
                std::uint32_t d = metric_(query_, node.key);
                // Beyond this bound neither the node nor any child can match; for a leaf it is
                // simply d > tolerance.
                if (d > saturating_add(widest, tolerance_)) {
                    continue;
                }
                // With d = 5 and tolerance 2, only edges 3 to 7 can lead to a match. With d = 1
                // the lower end stops at 0 instead of wrapping.
                std::uint32_t lo = d > tolerance_ ? d - tolerance_ : 0;
                std::uint32_t hi = saturating_add(d, tolerance_);
                auto by_distance = [](const auto& entry, std::uint32_t value) {
                    return entry.first < value;
                };
                auto start =
                    std::lower_bound(node.children.begin(), node.children.end(), lo, by_distance);
                auto end = std::upper_bound(
                    start, node.children.end(), hi,
                    [](std::uint32_t value, const auto& entry) { return value < entry.first; });
                for (auto it = start; it != end; ++it) {
                    stack_.push_back(it->second);
                }
                // The children are already stacked, so returning here loses nothing and the next
                // call goes on with them.
                if (d <= tolerance_) {
                    distance = d;
                    key = &node.key;
                    return true;
                }
            }
            return false;
        }

      private:
        static std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
            // An unsigned sum that wrapped is smaller than either operand; a huge tolerance thus
            // means no upper limit.
            std::uint32_t sum = a + b;
            return sum < a ? std::numeric_limits<std::uint32_t>::max() : sum;
        }

        std::vector<std::uint32_t> stack_;
        const std::vector<BKNode>& nodes_;
        const Metric& metric_;
        std::span<const std::uint8_t> query_;
        std::uint32_t tolerance_;
    };

    explicit BKTree(Metric metric = Metric{}) : metric_(std::move(metric)) {}

    // Inserts the key unless an equal one (distance 0) is already stored.
    void add(Key key) {
        if (nodes_.empty()) {
            nodes_.push_back(BKNode{std::move(key), {}});
            return;
        }
        std::size_t current = 0;
        for (;;) {
            std::uint32_t d = metric_(nodes_[current].key, key);
            if (d == 0) {
                return;
            }
            auto& children = nodes_[current].children;
            auto it = std::lower_bound(
                children.begin(), children.end(), d,
                [](const auto& entry, std::uint32_t value) { return entry.first < value; });
            // One child per distance: a taken edge is descended, and the comparison starts again
            // at that child.
            if (it != children.end() && it->first == d) {
                current = it->second;
                continue;
            }
            if (nodes_.size() > std::numeric_limits<std::uint32_t>::max()) {
                fatal_stop("BK-tree cannot hold more than u32::MAX nodes");
            }
            auto index = static_cast<std::uint32_t>(nodes_.size());
            // Link first, then append: push_back may move the nodes and leave `children` dangling.
            children.insert(it, {d, index});
            nodes_.push_back(BKNode{std::move(key), {}});
            return;
        }
    }

    Find find(std::span<const std::uint8_t> query, std::uint32_t tolerance) const {
        return Find(*this, query, tolerance);
    }

    std::size_t size() const { return nodes_.size(); }
    bool empty() const { return nodes_.empty(); }
    const std::vector<BKNode>& nodes() const { return nodes_; }

  private:
    std::vector<BKNode> nodes_;
    Metric metric_;
};

}  // namespace tovra::finder
