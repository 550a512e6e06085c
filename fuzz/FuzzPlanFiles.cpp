// The plan a user's app hands back and the preview rows a scan left: both are read as untrusted.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/duplicates/cli/Plan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // A text ending in a newline gives one last empty row: for "a\n" the second pass starts at 2,
    // the size, and parses "".
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        // On the last row end is npos, and substr cuts the oversized count to what is left.
        tovra::duplicates::plan::parse_preview_row(text.substr(start, end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    // The process id keeps fuzzers running side by side off each other's file.
    static const std::string file = [] {
        std::string name = "/tmp/tovra-fuzz-plan-" + std::to_string(::getpid()) + ".json";
        return name;
    }();
    FILE* out = std::fopen(file.c_str(), "wb");
    if (out != nullptr) {
        std::fwrite(data, 1, size, out);
        // Closing flushes the buffered bytes, so read_plan finds the whole input under that name.
        std::fclose(out);
        (void)tovra::duplicates::plan::read_plan(file, "1.0", 1'000'000'000);
    }
    return 0;
}
