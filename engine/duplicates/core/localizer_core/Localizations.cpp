/*
 * Looks up message files in the table built into the program. The lookup is a binary search, so it
 * depends on the table being sorted by name. Results are pointers and views into that table, with
 * no file text copied.
 */
#include "engine/duplicates/core/localizer_core/Localizations.h"

#include <algorithm>
#include <string>

namespace tovra::finder {

namespace detail {
// The generated table (EmbeddedMessages.cpp), sorted by name.
extern const std::span<const EmbeddedFile> EMBEDDED_LOCALIZATIONS;
}  // namespace detail

namespace Localizations {

std::span<const EmbeddedFile> files() {
    return detail::EMBEDDED_LOCALIZATIONS;
}

const EmbeddedFile* get(std::string_view name) {
    std::string wanted(name);
    std::replace(wanted.begin(), wanted.end(), '\\', '/');
    const auto all = files();
    const auto it = std::lower_bound(
        all.begin(), all.end(), wanted,
        [](const EmbeddedFile& f, const std::string& n) { return f.name < std::string_view(n); });
    // lower_bound stops at the first name not less than the wanted one, so an unknown name lands
    // on a neighbour or the end; both are ruled out here.
    return it != all.end() && it->name == wanted ? &*it : nullptr;
}

std::vector<std::string_view> contents(std::string_view name) {
    if (const EmbeddedFile* file = get(name)) {
        return {file->data};
    }
    return {};
}

std::vector<std::string_view> names() {
    std::vector<std::string_view> out;
    for (const EmbeddedFile& file : files()) {
        out.push_back(file.name);
    }
    return out;
}

}  // namespace Localizations
}  // namespace tovra::finder
