/*
 * Reduces a file's shared extents to sorted physical byte ranges and keeps a ledger of the ranges
 * already claimed. sharedDataOf builds the ranges, claim adds them to the ledger and reports how
 * much was there before, and held asks the same without adding. take empties the ledger into the
 * same sorted, non-touching form, so one ledger's result can be claimed in another. The order of
 * claims decides who is charged for a byte: the first claimant pays, later ones see it as covered.
 */
#include "engine/analyze/ExtentCredits.h"

#include <algorithm>
#include <tuple>

namespace tovra::analyze {

std::uint64_t bytesOf(const SharedRanges& ranges) {
    std::uint64_t n = 0;
    for (const SharedRange& r : ranges)
        n += r.end - r.start;
    return n;
}

FileSharedData sharedDataOf(const struct stat& st, const platform::ExtentMap& map) {
    FileSharedData out;
    if (!map.ok || map.shared.empty())
        return out;
    const auto device = static_cast<std::uint64_t>(st.st_dev);
    const auto length = static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
    SharedRanges all;
    all.reserve(map.shared.size());
    for (const platform::SharedExtent& e : map.shared) {
        if (e.logical >= length)
            continue;
        // With a length of 10000, an extent of 4096 bytes at logical 8192 counts for 1808 bytes.
        const std::uint64_t n = std::min(e.length, length - e.logical);
        if (n > 0)
            all.push_back({device, e.physical, e.physical + n});
    }
    // All ranges here carry the same device, so ordering by start is enough.
    std::sort(all.begin(), all.end(),
              [](const SharedRange& a, const SharedRange& b) { return a.start < b.start; });
    for (const SharedRange& r : all) {
        if (!out.ranges.empty() && r.start <= out.ranges.back().end) {
            SharedRange& last = out.ranges.back();
            // Ranges 0-100 and 50-150 give 100 - 50 = 50 repeated bytes and merge into 0-150.
            // Ranges that only touch give 0 and still merge.
            out.repeated += std::min(r.end, last.end) - std::min(r.start, last.end);
            last.end = std::max(last.end, r.end);
        } else {
            out.ranges.push_back(r);
        }
    }
    return out;
}

// Ranges go in unmerged, because the map is empty whenever first_ holds something. Once first_ is
// cleared, further calls do nothing.
void RangeLedger::spill() {
    for (const SharedRange& r : first_)
        claimed_.emplace(std::make_pair(r.device, r.start), r.end);
    first_.clear();
}

std::uint64_t RangeLedger::claim(const SharedRanges& ranges) {
    if (ranges.empty())
        return 0;
    if (!any_) {
        any_ = true;
        first_ = ranges;
        return 0;
    }
    spill();
    std::uint64_t covered = 0;
    for (const SharedRange& r : ranges) {
        std::uint64_t start = r.start, end = r.end;
        // Merge every claimed range that touches [start, end), counting what it already holds.
        auto it = claimed_.upper_bound({r.device, start});
        if (it != claimed_.begin()) {
            auto before = std::prev(it);
            if (before->first.first == r.device && before->second >= start)
                it = before;
        }
        while (it != claimed_.end() && it->first.first == r.device && it->first.second <= end) {
            // The overlap is measured against r, not the growing start and end, which would also
            // count bytes outside the claim. With 0-10 and 20-30 claimed, claiming 5-25 covers 5 +
            // 5 = 10 and leaves one range, 0-30.
            const std::uint64_t lo = std::max(it->first.second, r.start),
                                hi = std::min(it->second, r.end);
            if (hi > lo)
                covered += hi - lo;
            start = std::min(start, it->first.second);
            end = std::max(end, it->second);
            it = claimed_.erase(it);
        }
        claimed_.emplace_hint(it, std::make_pair(r.device, start), end);
    }
    return covered;
}

std::uint64_t RangeLedger::held(const SharedRanges& ranges) {
    spill();
    std::uint64_t covered = 0;
    for (const SharedRange& r : ranges) {
        // Claimed ranges never touch, so only the last one starting at or before r.start can reach
        // into r. One step back is enough, though it may land on a lower device, which the loop
        // skips.
        auto it = claimed_.upper_bound({r.device, r.start});
        if (it != claimed_.begin())
            --it;
        for (; it != claimed_.end() && it->first.first <= r.device; ++it) {
            if (it->first.first < r.device)
                continue;
            if (it->first.second >= r.end)
                break;
            const std::uint64_t lo = std::max(it->first.second, r.start),
                                hi = std::min(it->second, r.end);
            if (hi > lo)
                covered += hi - lo;
        }
    }
    return covered;
}

SharedRanges RangeLedger::take() {
    any_ = false;
    // An empty map means first_ was never spilled, so it goes back as it was given.
    if (claimed_.empty())
        return std::move(first_);
    SharedRanges out;
    out.reserve(claimed_.size());
    for (const auto& [key, end] : claimed_)
        out.push_back({key.first, key.second, end});
    claimed_.clear();
    return out;
}

}  // namespace tovra::analyze
