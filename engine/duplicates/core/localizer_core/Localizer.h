#pragma once

// The finder's user-facing texts: messages looked up by id in the English message file built into
// the program, with `{ $name }` placeables filled from named arguments.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovra::finder {

using MessageArgs = std::vector<std::pair<std::string_view, std::string>>;

// An unknown id gives "No localization for id: \"<id>\"".
std::string flc(std::string_view id);
std::string flc(std::string_view id, const MessageArgs& args);

}  // namespace tovra::finder
