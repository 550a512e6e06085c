#pragma once

// Terminal columns of text: wide characters take two, combining marks and escape sequences
// none. Text that came from outside (file names) is made inert before it reaches the screen.

#include <cstddef>
#include <string>
#include <string_view>

namespace tovra::term {

// Columns the text takes, skipping CSI (ESC [ … final byte) and OSC (ESC ] … BEL or ESC \)
// sequences. Bytes that are not valid UTF-8 count one column each, as the replacement shown.
std::size_t displayWidth(std::string_view text);

// The longest prefix that fits in `columns` (never splitting a character or a sequence).
std::string cutToWidth(std::string_view text, std::size_t columns);
// What remains after dropping at least `columns` columns from the front.
std::string dropColumns(std::string_view text, std::size_t columns);

// C0 and C1 controls, ESC and DEL become U+FFFD and invalid UTF-8 is replaced, so a file named
// with an escape sequence cannot drive the terminal.
std::string sanitizeForTerminal(std::string_view text);

}  // namespace tovra::term
