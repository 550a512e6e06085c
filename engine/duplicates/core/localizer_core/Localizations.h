#pragma once

// The finder's message files built into the program, one per language, named
// "<language>/tovra_finder_core.ftl" and kept sorted by name. The build takes every file found as
// i18n/<language>/tovra_finder_core.ftl, so a new language needs no code change.

#include <span>
#include <string_view>
#include <vector>

namespace tovra::finder {

struct EmbeddedFile {
    std::string_view name;
    std::string_view data;  // the file's bytes, UTF-8 Fluent source
};

namespace Localizations {

std::span<const EmbeddedFile> files();
// The file of `name` (a backslash read as a slash), or none.
const EmbeddedFile* get(std::string_view name);
// The contents of the files of `name`: one, or none for an unknown name.
std::vector<std::string_view> contents(std::string_view name);
std::vector<std::string_view> names();

}  // namespace Localizations
}  // namespace tovra::finder
