#pragma once

// The extension filter of a tool: an allowed set (empty: no restriction) and an excluded set that
// counts only while nothing is allowed. Extensions are stored without the dot.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::finder {

struct Extensions {
    std::vector<std::string> allowed;   // insertion order, each value once
    std::vector<std::string> excluded;  // insertion order, each value once

    // Narrows the sets by the tool's own list before a search; a text back is the critical text
    // that ends the search.
    std::optional<std::string> set_and_validate_extensions(
        const std::optional<std::vector<std::string>>& tool_extensions);
    bool check_if_entry_have_valid_extension(std::string_view file_name) const;

    bool operator==(const Extensions&) const = default;
};

}  // namespace tovra::finder
