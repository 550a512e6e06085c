#pragma once

// UTF-8 checks for bytes that come from child processes.

#include <string>
#include <string_view>

namespace tovra::kit::utf8 {

bool isValid(std::string_view bytes);

// The bytes with every invalid sequence replaced by U+FFFD (one per maximal invalid subpart).
std::string repaired(std::string_view bytes);

// Length of a trailing sequence that is the valid start of a character whose other bytes have
// not arrived yet (0 to 3).
std::size_t incompleteTail(std::string_view bytes);

}  // namespace tovra::kit::utf8
