#pragma once

// The command line of tovra-duplicates. The grammar is small but exact (options may come
// anywhere, a value is always the next argument, three values for the clone modes), so it is
// parsed by hand rather than bent into a general option library.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/Expected.h"

namespace tovra::duplicates {

enum class Kind { Files, Images };
enum class Similarity { low, medium, high };

struct Args {
    std::vector<std::string> folders;
    std::vector<std::string> excludes;
    std::vector<std::string> originals;
    std::optional<std::uint64_t> min_size;
    std::optional<std::string> plan_out;
    std::optional<std::string> verify_plan;
    std::optional<std::array<std::string, 3>> clone_swap;
    std::optional<std::array<std::string, 3>> clone_undo;
    bool events = false;
    bool json = false;
    bool debug = false;
    bool clone = false;
    bool help = false;
    std::optional<Kind> kind;
    std::optional<Similarity> similarity;

    friend bool operator==(const Args&, const Args&) = default;
};

// The message of the first failure, without the trailing "." and hint.
base::Expected<Args, std::string> parse_args(const std::vector<std::string>& argv);

// "500KB", "10 MB", "1.5", "2gib"... in bytes; nullopt when unreadable.
std::optional<std::uint64_t> parse_size(std::string_view value);

extern const std::string_view help_text;
extern const std::string_view usage_hint;  // follows a parse failure's message

}  // namespace tovra::duplicates
