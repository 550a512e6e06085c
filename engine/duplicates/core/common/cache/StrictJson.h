#pragma once

// JSON reading for the cache files: like nlohmann's parser, but a key given twice in one object is
// an error instead of silently keeping one of the values.

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string_view>

namespace tovra::finder {

nlohmann::ordered_json parse_strict_json(std::string_view text);
nlohmann::ordered_json parse_strict_json(std::FILE* file);

}  // namespace tovra::finder
