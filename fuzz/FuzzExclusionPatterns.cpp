// Exclusion patterns typed by the user, then matched against paths: the first line is the
// pattern list (comma separated), the other lines are paths.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/duplicates/core/common/ExcludedItems.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::size_t end = text.find('\n');
    std::vector<std::string> patterns;
    std::string_view first = text.substr(0, end);
    for (std::size_t start = 0; start <= first.size();) {
        std::size_t comma = first.find(',', start);
        patterns.emplace_back(first.substr(start, comma - start));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    tovra::finder::ExcludedItems items;
    items.set_excluded_items(patterns);
    while (end != std::string_view::npos) {
        std::size_t start = end + 1;
        end = text.find('\n', start);
        items.is_excluded(std::string(text.substr(start, end - start)));
    }
    return 0;
}
