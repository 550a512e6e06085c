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
    bool is_excluded(std::string_view path_text) const;

    bool operator==(const ExcludedItems&) const = default;
};

// The patterns matched once over a folder's path: its files are then matched from where each
// pattern stood at the folder's end instead of from their first byte, with the same answers as
// ExcludedItems::is_excluded (a walk checks every file against every pattern, and most of a
// file's path is its folder's).
class FolderPatterns {
  public:
    FolderPatterns(const ExcludedItems& items, std::string_view folder);
    // `path` is the folder's path, a '/' unless it ends with one, and a name.
    bool is_excluded(std::string_view path) const;

  private:
    // Where a pattern stands after the folder: `part` pieces found, and the next one searched
    // from `position`.
    struct Progress {
        std::size_t part = 0;
        std::size_t position = 0;
        bool failed = false;
        bool start_unknown = false;  // an anchored first piece longer than the folder's text
    };
    const ExcludedItems* items_;
    std::vector<Progress> progress_;
    std::size_t prefix_size_ = 0;  // the folder's text and its closing '/'
    bool whole_paths_ = false;     // a folder that is not UTF-8 is matched after replacement
};

}  // namespace tovra::finder
