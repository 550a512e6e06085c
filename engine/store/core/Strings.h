#pragma once

// Text helpers of the store tool: quoting for messages, name similarity for ranking search
// results, and the two text orders (numeric by character value for JSON keys, and the
// file-manager order for app names).

#include <string>
#include <string_view>

namespace tovra::store {

// 'it\'s done': single quotes around, a backslash before each single quote inside.
std::string quoted(std::string_view text);

// 0 (nothing in common) to 1 (the same): an edit distance that forgives accents, case, spacing
// and punctuation more than letters.
double similarity(std::string_view a, std::string_view b);

// Like comparing by character value, except that digit runs compare by their numeric value
// (item2 before item10); case-sensitive, no locale. Negative, 0 or positive.
int numericCompare(std::string_view a, std::string_view b);

// The order of names in a file manager: case-insensitive, digits by value, the locale's rules.
int localizedStandardCompare(std::string_view a, std::string_view b);

}  // namespace tovra::store
