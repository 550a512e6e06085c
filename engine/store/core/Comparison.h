/*
 * Orders the strings used as JSON keys and finds where a key belongs in a sorted list.
 * NumericStringComparator turns the sign of numericCompare into an Ordering and doubles as the
 * "comes before" test that sorting and lowerBound take. A list has to be searched with the order
 * it was sorted by.
 */
#pragma once

// The one key order of every JSON record the store tool prints.

#include <cstddef>
#include <string_view>
#include <vector>

#include "engine/store/core/Strings.h"

namespace tovra::store {

enum class Ordering { ascending = -1, same = 0, descending = 1 };
enum class SortOrder { forward, reverse };

class NumericStringComparator {
  public:
    static const NumericStringComparator forward;
    static const NumericStringComparator reverse;

    Ordering compare(std::string_view a, std::string_view b) const {
        const int c = numericCompare(a, b);
        const Ordering o = c < 0   ? Ordering::ascending
                           : c > 0 ? Ordering::descending
                                   : Ordering::same;
        // Negating swaps -1 and 1 and leaves 0, so equal strings stay equal in reverse.
        return order_ == SortOrder::forward ? o : static_cast<Ordering>(-static_cast<int>(o));
    }
    bool operator()(std::string_view a, std::string_view b) const {
        return compare(a, b) == Ordering::ascending;
    }
    SortOrder order() const { return order_; }
    // Ascending makes it forward, anything else reverse.
    void setOrder(SortOrder o) { order_ = o; }
    friend bool operator==(const NumericStringComparator&,
                           const NumericStringComparator&) = default;

  private:
    constexpr explicit NumericStringComparator(SortOrder o) : order_(o) {}
    SortOrder order_;
};

inline const NumericStringComparator NumericStringComparator::forward{SortOrder::forward};
inline const NumericStringComparator NumericStringComparator::reverse{SortOrder::reverse};

// The first position whose element is not ordered before `key`; `keys` sorted by `less`.
template <typename Less>
std::size_t lowerBound(const std::vector<std::string_view>& keys, std::string_view key,
                       const Less& less) {
    // The answer stays within low..high. For "newVersion" in {"adamID", "name", "version"}, mid 1
    // moves low to 2, mid 2 moves high to 2, and 2 is returned. An empty list gives 0.
    std::size_t low = 0, high = keys.size();
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (less(keys[mid], key))
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

}  // namespace tovra::store
