#pragma once

// Turns the bytes a terminal sends into key presses. A lone Escape and the start of an escape
// sequence look the same, so an ESC at the end of the input is only a key once the caller
// says no more bytes came within its short wait (`final`).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::term {

enum class KeyKind {
    rune,  // `text` holds one UTF-8 character
    enter,
    tab,
    backspace,
    escape,
    up,
    down,
    left,
    right,
    home,
    end,
    pageUp,
    pageDown,
    del,
    ctrl,  // Ctrl plus the letter in `text` ("c" for Ctrl-C)
    unknown,
};

struct Key {
    KeyKind kind = KeyKind::unknown;
    std::string text;
    friend bool operator==(const Key&, const Key&) = default;
};

// Text names of keys ("up", "ctrl+c", "esc", "a", " " for the space bar), as key tables
// match them.
std::string keyName(const Key& key);

class KeyDecoder {
  public:
    // Adds bytes and returns the keys they complete. An incomplete sequence or UTF-8 character
    // waits for more bytes, unless `final`, when what is pending is decoded as it stands.
    std::vector<Key> feed(std::string_view bytes, bool final = false);
    bool pending() const { return !buffer_.empty(); }

  private:
    std::string buffer_;
};

}  // namespace tovra::term
