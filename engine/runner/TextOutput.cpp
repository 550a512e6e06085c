/*
 * Turns byte counts and item counts into short text for people, and keeps one progress line that
 * is rewritten in place. ProgressLine stays silent when its descriptor is not a terminal.
 * Otherwise show draws the line, and clear, which the destructor also calls, wipes it.
 */
#include "engine/runner/TextOutput.h"

#include <unistd.h>

#include <cstdio>

#include "base/Fd.h"

namespace tovra::engine {

std::string sizeText(std::int64_t bytes) {
    if (bytes < 1000)
        return std::to_string(bytes < 0 ? 0 : bytes) + " B";
    static constexpr const char* units[] = {"KB", "MB", "GB", "TB"};
    double v = static_cast<double>(bytes) / 1000.0;
    int unit = 0;
    while (v >= 999.5 && unit < 3) {  // what would print as "1000 KB" is "1.0 MB"
        v /= 1000.0;
        ++unit;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, v >= 100.0 ? "%.0f %s" : "%.1f %s", v, units[unit]);
    return buf;
}

std::string countText(std::int64_t n, const std::string& one, const std::string& many) {
    std::string digits = std::to_string(n < 0 ? 0 : n), grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever the digits still to come are a multiple of three: for 2345, at
        // i = 1 three remain, which gives "2,345".
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += ',';
        grouped += digits[i];
    }
    return grouped + " " + (n == 1 ? one : many);
}

ProgressLine::ProgressLine(int fd)
    : fd_(fd), terminal_(::isatty(fd) == 1), start_(std::chrono::steady_clock::now()) {}

ProgressLine::~ProgressLine() {
    clear();
}

void ProgressLine::show(const std::string& text) {
    if (!terminal_)
        return;
    const auto now = std::chrono::steady_clock::now();
    // Nothing shows in the first second, and then at most one rewrite per 100 ms; calls in between
    // are dropped, not queued.
    if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(100))
        return;
    last_ = now;
    // Cut to a terminal's usual width, so the line never wraps and leaves a trail.
    std::size_t cut = text.size() > 78 ? 77 : text.size();
    while (cut < text.size() && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;  // never inside a character
    const std::string line = cut < text.size() ? text.substr(0, cut) + "\u2026" : text;
    (void)base::writeAll(fd_, "\r\033[K" + line);
    shown_ = true;
}

void ProgressLine::clear() {
    // Writes only after a line was drawn, so a quiet run leaves no escape codes behind.
    if (shown_)
        (void)base::writeAll(fd_, "\r\033[K");
    shown_ = false;
}

}  // namespace tovra::engine
