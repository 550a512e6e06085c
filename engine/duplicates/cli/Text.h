#pragma once

// Paths are bytes; reports and messages are UTF-8 text. Every path shown anywhere goes through
// these helpers, so an odd file name changes a character, never the shape of a line.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::duplicates {

bool isUtf8(std::string_view bytes);

// Invalid byte sequences become U+FFFD.
std::string lossyUtf8(std::string_view bytes);

inline std::string pathText(const std::filesystem::path& p) {
    return lossyUtf8(p.native());
}

// Component-wise equality: repeated separators, "." after the first component and a trailing
// separator make no difference.
bool samePath(const std::filesystem::path& a, const std::filesystem::path& b);

// Walks the components that count for comparing paths (see samePath) without copying them.
class ComponentCursor {
  public:
    explicit ComponentCursor(std::string_view path) : path_(path) {}
    std::optional<std::string_view> next();

  private:
    std::string_view path_;
    std::size_t pos_ = 0;
    bool started_ = false;
    bool any_ = false;
};

std::vector<std::string_view> pathComponents(std::string_view path);

// Text for a line of a report: control characters shown as \n, \t, \r or \xHH, so a name
// with a line break cannot split a line.
std::string printable(std::string_view text);

// A finder message without the direction isolates put around its arguments: this tool's texts go
// to terminals and scripts, where the marks show as stray characters, not to a bidi renderer.
std::string withoutIsolates(std::string_view message);

// Component-wise byte order: -1, 0 or 1.
int comparePaths(std::string_view a, std::string_view b);

// Whether `path` starts with `prefix`, component by component.
bool pathStartsWith(const std::filesystem::path& path, const std::filesystem::path& prefix);

}  // namespace tovra::duplicates
