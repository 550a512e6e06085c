#pragma once

// Versions read in the manner of semantic versioning from any text, ordered element by element
// with numbers of any length compared by value. This order belongs to the store tool; the
// updates tool's version order is a different type with different rules.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/store/core/Comparison.h"

namespace tovra::store {

struct UniversalSemVer {
    std::vector<std::string> coreElements, prereleaseElements, buildElements;
    std::string rawValue;

    explicit UniversalSemVer(std::string raw);
    // Ascending when this one ranks lower.
    Ordering compare(const UniversalSemVer& other) const;
};

struct UniversalSemVerInt {
    std::vector<std::int64_t> coreIntegers;  // at least three: major, minor, patch
    std::vector<std::string> prereleaseElements, buildElements;
    std::string rawValue;

    static std::optional<UniversalSemVerInt> read(const std::string& raw);
};

Ordering compareSemVerElements(const std::vector<std::string>& a,
                               const std::vector<std::string>& b);

}  // namespace tovra::store
