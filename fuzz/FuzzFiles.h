#pragma once

// What the fuzz targets of file readers share: a private folder for the run (removed when it
// ends, so nothing of the user's is read or written), files written into it, and one input cut
// into the several files a reader takes together.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/tests/TempDir.h"

namespace tovra::fuzz {

inline const std::filesystem::path& scratch() {
    static base::TempDir folder;
    return folder.path();
}

// The input's parts, cut at each line that holds only "----"; always `count` of them (the last
// takes the rest, missing ones are empty).
inline std::vector<std::string_view> parts(std::string_view input, std::size_t count) {
    std::vector<std::string_view> out;
    constexpr std::string_view cut = "\n----\n";
    while (out.size() + 1 < count) {
        const auto at = input.find(cut);
        if (at == std::string_view::npos)
            break;
        out.push_back(input.substr(0, at + 1));
        input.remove_prefix(at + cut.size());
    }
    out.push_back(input);
    out.resize(count);
    return out;
}

// The input's lines, without their line breaks.
inline std::vector<std::string_view> lines(std::string_view input) {
    std::vector<std::string_view> out;
    for (std::size_t at = 0; at < input.size();) {
        std::size_t end = input.find('\n', at);
        if (end == std::string_view::npos)
            end = input.size();
        out.push_back(input.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// False when the file cannot be written (a name from the input may be too long for one).
inline bool tryWriteFile(const std::filesystem::path& file, std::string_view bytes) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A file the run itself names: one that cannot be written is the run's own fault.
inline void writeFile(const std::filesystem::path& file, std::string_view bytes) {
    if (!tryWriteFile(file, bytes))
        std::abort();
}

}  // namespace tovra::fuzz
