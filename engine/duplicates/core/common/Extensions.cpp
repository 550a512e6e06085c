/*
 * Lets a file name through or refuses it by the text after its last dot. Before a search the two
 * lists are narrowed once by the tool's own list, which can end the search with a critical text;
 * the check then reads them without changing them, name by name. It lowercases the name's
 * extension but not the stored ones, so stored values have to be lower-case already.
 */
#include "engine/duplicates/core/common/Extensions.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "engine/duplicates/core/common/FileEntry.h"
#include "engine/duplicates/core/localizer_core/Localizer.h"

namespace tovra::finder {

namespace {

bool contains(const std::vector<std::string>& set, std::string_view value) {
    return std::find(set.begin(), set.end(), value) != set.end();
}

void insert_once(std::vector<std::string>& set, std::string value) {
    if (!contains(set, value)) {
        set.push_back(std::move(value));
    }
}

// Full Unicode lower-casing, independent of the process locale.
std::string unicode_lower(std::string_view s) {
    icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    std::string out;
    text.toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

bool plain_lower_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

}  // namespace

std::optional<std::string> Extensions::set_and_validate_extensions(
    const std::optional<std::vector<std::string>>& tool_extensions) {
    // An empty allowed list takes over the tool's list without leading dots; a filled one keeps
    // just what both share. Allowed jpg, txt with tool list jpg, png leaves jpg.
    if (allowed.empty()) {
        if (!tool_extensions) {
            return std::nullopt;
        }
        for (const std::string& ext : *tool_extensions) {
            std::string_view trimmed = ext;
            while (trimmed.starts_with('.')) {
                trimmed.remove_prefix(1);
            }
            insert_once(allowed, std::string(trimmed));
        }
    } else if (tool_extensions) {
        std::erase_if(allowed,
                      [&](const std::string& ext) { return !contains(*tool_extensions, ext); });
    }
    // An extension in both lists is dropped from both: allowed jpg, png and excluded png, gif
    // become jpg and gif. The values are collected first because erasing during the loop would
    // invalidate its iterator.
    std::vector<std::string> both;
    for (const std::string& ext : allowed) {
        if (contains(excluded, ext)) {
            both.push_back(ext);
        }
    }
    for (const std::string& ext : both) {
        std::erase(allowed, ext);
        std::erase(excluded, ext);
    }
    // An allowed list emptied by the steps above must end the search, since the check would read
    // it as no restriction.
    if (!allowed.empty()) {
        return std::nullopt;
    }
    if (tool_extensions) {
        std::string joined;
        for (const std::string& ext : *tool_extensions) {
            joined += joined.empty() ? "" : ", ";
            joined += ext;
        }
        return flc("core_needs_allowed_extensions_limited_by_tool", {{"extensions", joined}});
    }
    return flc("core_needs_allowed_extensions");
}

bool Extensions::check_if_entry_have_valid_extension(std::string_view file_name) const {
    if (allowed.empty() && excluded.empty()) {
        return true;
    }
    if (!is_valid_utf8(file_name)) {
        return false;
    }
    std::size_t dot = file_name.rfind('.');
    // Once a filter is set, a name without a dot, such as README, is refused even if only
    // exclusions exist.
    if (dot == std::string_view::npos) {
        return false;
    }
    std::string_view extension = file_name.substr(dot + 1);
    // Declared outside the branch because the extension becomes a view into it.
    std::string lowered;
    if (!plain_lower_ascii(extension)) {
        lowered = unicode_lower(extension);
        extension = lowered;
    }
    if (!allowed.empty()) {
        if (allowed.size() == 1) {
            return allowed.front() == extension;
        }
        return contains(allowed, extension);
    }
    return !contains(excluded, extension);
}

}  // namespace tovra::finder
