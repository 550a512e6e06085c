#pragma once

// How an item of a Trash is labelled from its .trashinfo, a file anyone can write into a Trash.

#include <string>

namespace tovra::engine::clean {

// What a file manager shows for an item of a Trash: its original name and the folder it came
// from, as its .trashinfo records them ("report.pdf (from ~/Documents)"). `top` is the item in
// <Trash>/files, or an info file whose item is gone.
std::string trashItemLabel(const std::string& top);

}  // namespace tovra::engine::clean
