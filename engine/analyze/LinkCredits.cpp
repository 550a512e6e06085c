#include "engine/analyze/LinkCredits.h"

namespace tovra::analyze {

bool LinkLedger::addOne(const LinkCredit& c) {
    return sizes_.try_emplace(Key{c.device, c.inode}, c.size).second;
}

std::int64_t LinkLedger::add(const std::vector<LinkCredit>& credits) {
    std::int64_t already = 0;
    for (const LinkCredit& c : credits) {
        if (!addOne(c))
            already += c.size;
    }
    return already;
}

std::vector<LinkCredit> LinkLedger::take() {
    std::vector<LinkCredit> out;
    out.reserve(sizes_.size());
    for (const auto& [k, size] : sizes_)
        out.push_back(LinkCredit{k.device, k.inode, size});
    sizes_.clear();
    return out;
}

}  // namespace tovra::analyze
