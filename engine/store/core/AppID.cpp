/*
 * Reads unsigned decimal numbers from text and decides from them whether an app word is a number
 * or a bundle identifier.
 */
#include "engine/store/core/AppID.h"

#include <limits>

namespace tovra::store {
namespace {

std::optional<std::uint64_t> parseUnsigned(std::string_view text, std::uint64_t max) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so value never passes max or wraps. With the 32-bit max
        // 4294967295 and value 429496729, digit 5 gives a bound of 429496729 and is taken; digit 6
        // gives 429496728 and is refused.
        if (value > (max - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    if (negative && value != 0)
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::uint64_t> parseUnsigned64(std::string_view text) {
    return parseUnsigned(text, std::numeric_limits<std::uint64_t>::max());
}

std::optional<std::uint32_t> parseUnsigned32(std::string_view text) {
    auto v = parseUnsigned(text, std::numeric_limits<std::uint32_t>::max());
    if (!v)
        return std::nullopt;
    return static_cast<std::uint32_t>(*v);
}

AppID AppID::fromWord(std::string_view word, bool forceBundleID) {
    // A number too big for 64 bits falls through and becomes a bundle ID, as does an empty word.
    if (!forceBundleID && !word.empty())
        if (auto n = parseUnsigned64(word))
            return adamID(*n);
    return bundleID(std::string(word));
}

std::string AppID::description() const {
    return isAdamID() ? "ADAM ID " + std::to_string(adam()) : "bundle ID " + bundle();
}

}  // namespace tovra::store
