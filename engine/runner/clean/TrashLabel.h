#pragma once

// How an item of a Trash is labelled from its .trashinfo, a file anyone can write into a Trash.

#include <string>
#include <string_view>

namespace tovra::engine::clean {

// "%2F"-style escapes of a .trashinfo's Path value decoded; a broken escape stays as written.
std::string percentDecoded(std::string_view text);

// What a file manager shows for an item of a Trash: its original name and the folder it came
// from, as its .trashinfo records them ("report.pdf (from ~/Documents)"). `top` is the item in
// <Trash>/files, or an info file whose item is gone.
std::string trashItemLabel(const std::string& top);

}  // namespace tovra::engine::clean
