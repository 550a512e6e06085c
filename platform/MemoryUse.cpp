/*
 * Parses the text of meminfo into byte counts. readMemoryUse loads the file and parseMeminfo does
 * the rest: it first collects the readable lines by key, then picks out the figures it needs. Only
 * the total and an available figure are required; the cache and swap figures fall back to 0.
 */
#include "platform/MemoryUse.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace tovra::platform {

std::optional<MemoryUse> parseMeminfo(std::string_view text) {
    // "MemTotal:       16318128 kB": a key, a count of KiB.
    std::map<std::string_view, std::uint64_t> kib;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline leaves the text empty, which ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        std::string_view rest = line.substr(colon + 1);
        const auto digits = rest.find_first_not_of(" \t");
        if (digits == std::string_view::npos)
            continue;
        rest = rest.substr(digits);
        std::uint64_t v = 0;
        // from_chars takes no leading blanks, hence the skip above, and stops at the first
        // non-digit, so the unit after the number is ignored.
        const auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), v);
        // A count too large for bytes says nothing true.
        if (ec != std::errc() || v > UINT64_MAX / 1024)
            continue;
        // The first line wins when a key repeats. Keys are views into the caller's text.
        kib.emplace(line.substr(0, colon), v);
    }
    const auto bytes = [&](std::string_view key) -> std::optional<std::uint64_t> {
        const auto it = kib.find(key);
        return it == kib.end() ? std::nullopt : std::optional(it->second * 1024);
    };
    const auto total = bytes("MemTotal");
    const auto available = bytes("MemAvailable") ? bytes("MemAvailable") : bytes("MemFree");
    if (!total || *total == 0 || !available)
        return std::nullopt;
    MemoryUse m;
    m.total = *total;
    m.available = std::min(*total, *available);
    m.cached = bytes("Cached").value_or(0);
    m.swapTotal = bytes("SwapTotal").value_or(0);
    m.swapFree = bytes("SwapFree").value_or(0);
    return m;
}

std::optional<MemoryUse> readMemoryUse(const std::filesystem::path& proc) {
    std::ifstream in(proc / "meminfo");
    if (!in)
        return std::nullopt;
    // Read to the end of the stream, because files in /proc report a size of 0.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parseMeminfo(text);
}

}  // namespace tovra::platform
