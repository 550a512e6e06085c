#pragma once

#include <string>

namespace tovra::kit {

// Why a status, sensors or history document was refused: the dotted path of the first key that
// broke its rules ("cpu.per_core[1]"), so a failing sample can be traced to the tool's output.
struct SnapshotReadError {
    enum class Kind { Malformed, Missing, WrongType };
    Kind kind = Kind::Malformed;
    std::string key;  // empty when the document as a whole is not readable

    friend bool operator==(const SnapshotReadError&, const SnapshotReadError&) = default;
};

}  // namespace tovra::kit
