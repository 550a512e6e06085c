#pragma once

// Star patterns matched against whole path texts: `*` is the only wildcard, every other byte
// matches itself.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/duplicates/core/helpers/Messages.h"

namespace tovra::finder {

inline constexpr std::string_view DEFAULT_EXCLUDED_ITEMS =
    "*/.git/*,*/node_modules/*,*/lost+found/*,*/Trash/*,*/.Trash-*/*,/Users/*/Library/Caches/*";
inline constexpr std::string_view TRASH_EXCLUDED_ITEMS = "*/Trash/*,*/.Trash-*/*";

struct SingleExcludedItem {
    std::string expression;
    std::vector<std::string> parts;
    std::vector<std::string> distinct_parts;  // longest first; equal lengths in byte order

    bool operator==(const SingleExcludedItem&) const = default;
};

SingleExcludedItem new_excluded_item(std::string_view text);
bool regex_check(const SingleExcludedItem& item, std::string_view path_text);

struct ExcludedItems {
    std::vector<std::string> expressions;
    std::vector<SingleExcludedItem> items;

    // Returns one warning per rejected text (no star, not a keyword).
    Messages set_excluded_items(const std::vector<std::string>& texts);
    bool is_excluded(const std::filesystem::path& path) const;

    bool operator==(const ExcludedItems&) const = default;
};

}  // namespace tovra::finder
