/*
 * Turns the finder's raw progress reports into a thin stream for a person or the app.
 * forward_progress takes reports from the queue one at a time, and ProgressThrottle names the
 * stage through stage_word and drops what comes too soon. What remains is drawn over a single
 * terminal line or sent as an event.
 */
#include "engine/duplicates/cli/Progress.h"

#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "engine/duplicates/cli/Out.h"

namespace tovra::duplicates::scan {

// The words are literals, so the returned view can be stored for later. For kind 13, index 2 and
// above share one word, so a step from 2 to 3 does not count as a new stage.
std::optional<std::string_view> stage_word(std::uint8_t kind, std::uint8_t index) {
    if (kind == 2)
        return "walk";
    if (kind == 11 && index == 2)
        return "prehash";
    if (kind == 11 && index == 5)
        return "hash";
    if (kind == 13 && index == 1)
        return "image_hash";
    if (kind == 13 && index >= 2)
        return "compare";
    return std::nullopt;
}

std::optional<std::string_view> ProgressThrottle::accept(const StageReport& report,
                                                         Clock::time_point now) {
    auto word = stage_word(report.stageKind, report.stageIndex);
    if (!word)
        return std::nullopt;
    // With "hash" accepted at 0 ms, one at 60 ms is dropped and one at 120 ms passes, while
    // "compare" at 130 ms passes at once. Dropped reports leave lastTime_ alone, so a steady flow
    // cannot hold back the next line.
    if (lastWord_ && *lastWord_ == *word && now - lastTime_ < std::chrono::milliseconds(100)) {
        return std::nullopt;
    }
    lastWord_ = word;
    lastTime_ = now;
    return word;
}

namespace {

std::string terminal_line(std::string_view word, std::uint64_t done, std::uint64_t total) {
    const std::string of = std::to_string(done) + " of " + std::to_string(total);
    if (word == "walk")
        return "Looking through folders: " + std::to_string(done) + " files";
    if (word == "prehash")
        return "Comparing the first bytes: " + of + " files";
    if (word == "hash")
        return "Comparing whole files: " + of;
    if (word == "image_hash")
        return "Reading photos: " + of;
    return "Comparing photos: " + of;
}

}  // namespace

void forward_progress(finder::ProgressReceiver& receiver, std::string_view section) {
    // Without the app, a person at a terminal sees the same progress on one line of stderr.
    const bool terminal = !out::events_on() && ::isatty(STDERR_FILENO) == 1;
    bool shown = false;
    ProgressThrottle throttle;
    while (auto data = receiver.recv()) {
        StageReport report{data->stage, data->stage_step, data->entries_checked,
                           data->entries_to_check};
        auto word = throttle.accept(report, ProgressThrottle::Clock::now());
        if (!word)
            continue;
        if (terminal) {
            // Returns to the start of the line and clears it, so a shorter text leaves no remains
            // of a longer one.
            std::fprintf(stderr, "\r\033[K%s",
                         terminal_line(*word, report.checked, report.toCheck).c_str());
            std::fflush(stderr);
            shown = true;
            continue;
        }
        nlohmann::ordered_json fields;
        fields["section"] = section;
        fields["stage"] = *word;
        fields["done"] = report.checked;
        // An unknown total is sent as null, to keep it apart from a real count.
        if (report.toCheck == 0)
            fields["total"] = nullptr;
        else
            fields["total"] = report.toCheck;
        out::emit("progress", fields);
    }
    // Clears the last progress line, but only if one was drawn.
    if (shown)
        std::fputs("\r\033[K", stderr);
}

}  // namespace tovra::duplicates::scan
