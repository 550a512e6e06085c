#pragma once

// The texts a finder step leaves for its caller: informational lines, warnings, errors and the one
// text that makes a search give up before its stages run.

#include <optional>
#include <string>
#include <vector>

namespace tovra::finder {

struct Messages {
    std::vector<std::string> infos;
    std::vector<std::string> warnings;
    std::vector<std::string> errors;
    std::optional<std::string> critical;

    // Appends the other's lists after this record's own; a critical text of the other replaces
    // ours.
    void extend_with_another_messages(Messages other);

    bool operator==(const Messages&) const = default;
};

}  // namespace tovra::finder
