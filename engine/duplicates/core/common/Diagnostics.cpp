/*
 * Times named steps on the steady clock and builds readable texts for durations and library
 * crashes. A Timer collects laps through checkpoint, and report closes the list with the total
 * before joining it into text through format_duration.
 */
#include "engine/duplicates/core/common/Diagnostics.h"

#include <cstdio>

namespace tovra::finder {

Timer::Timer(std::string name)
    : name_(std::move(name)), start_(std::chrono::steady_clock::now()), last_(start_) {}

void Timer::checkpoint(std::string label) {
    auto now = std::chrono::steady_clock::now();
    entries_.emplace_back(std::move(label), now - last_);
    last_ = now;
}

// The added entry runs from start_, not from the last checkpoint, and stays in entries_, so a
// second call lists both totals.
std::string Timer::report(std::string label, bool one_line) {
    entries_.emplace_back(std::move(label), std::chrono::steady_clock::now() - start_);
    std::string text = name_ + ":";
    for (const auto& [entry_label, elapsed] : entries_) {
        text += one_line ? " " : "\n  ";
        text += entry_label + ": " + format_duration(elapsed);
        // Compares addresses, not text, so a repeated label still gets its comma.
        if (one_line && &entry_label != &entries_.back().first) {
            text += ",";
        }
    }
    return text;
}

std::string create_crash_message(std::string_view library_name, std::string_view file_path,
                                 std::string_view issue_tracker_address) {
    std::string text;
    text.append(library_name)
        .append(" library crashed when opening \"")
        .append(file_path)
        .append("\", please check if this is fixed with the latest version of ")
        .append(library_name)
        .append(" and if it is not fixed, please report bug here - ")
        .append(issue_tracker_address);
    return text;
}

// Picks the largest unit that gives at least 1: 12,300,000 ns becomes "12.300ms", 999 ns stays
// "999ns".
std::string format_duration(std::chrono::nanoseconds elapsed) {
    double ns = static_cast<double>(elapsed.count());
    char buf[64];
    if (ns >= 1e9) {
        std::snprintf(buf, sizeof buf, "%.3fs", ns / 1e9);
    } else if (ns >= 1e6) {
        std::snprintf(buf, sizeof buf, "%.3fms", ns / 1e6);
    } else if (ns >= 1e3) {
        std::snprintf(buf, sizeof buf, "%.3fµs", ns / 1e3);
    } else {
        std::snprintf(buf, sizeof buf, "%.0fns", ns);
    }
    return buf;
}

}  // namespace tovra::finder
