/*
 * Settles which child keeps a multiply-linked file by sorting the recorded credits once and
 * walking the runs of equal device and inode. Call the add methods first, then settle, then take.
 */
#include "engine/analyze/LinkCredits.h"

#include <algorithm>
#include <tuple>

namespace tovra::analyze {

void LinkLedger::add(const std::vector<LinkCredit>& credits) {
    for (const LinkCredit& c : credits)
        all_.push_back({c, children_});
    // A child without credits is counted too, so the places in settle's result still match the
    // children.
    ++children_;
}

void LinkLedger::add(const LinkCredit& credit) {
    all_.push_back({credit, children_++});
}

std::vector<LinkLedger::Given> LinkLedger::settle() {
    // One sort instead of a set per folder: equal files side by side, the earliest child first.
    std::sort(all_.begin(), all_.end(), [](const Entry& a, const Entry& b) {
        return std::tie(a.credit.device, a.credit.inode, a.child) <
               std::tie(b.credit.device, b.credit.inode, b.child);
    });
    std::vector<Given> given(children_);
    kept_.clear();
    for (std::size_t i = 0; i < all_.size(); ++i) {
        const Entry& e = all_[i];
        // If children 0 and 2 both counted a 10-byte file, child 0 keeps it and given[2] becomes
        // 10 bytes and 1 file.
        if (i > 0 && all_[i - 1].credit.device == e.credit.device &&
            all_[i - 1].credit.inode == e.credit.inode) {
            given[e.child].bytes += e.credit.size;
            ++given[e.child].files;
        } else {
            kept_.push_back(e.credit);
        }
    }
    all_.clear();
    all_.shrink_to_fit();
    return given;
}

}  // namespace tovra::analyze
