#include "engine/duplicates/cli/Progress.h"

#include <nlohmann/json.hpp>

#include "engine/duplicates/cli/Out.h"

namespace tovra::duplicates::scan {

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
    if (lastWord_ && *lastWord_ == *word && now - lastTime_ < std::chrono::milliseconds(100)) {
        return std::nullopt;
    }
    lastWord_ = word;
    lastTime_ = now;
    return word;
}

void forward_progress(finder::ProgressReceiver& receiver, std::string_view section) {
    ProgressThrottle throttle;
    while (auto data = receiver.recv()) {
        StageReport report{data->stage, data->stage_step, data->entries_checked,
                           data->entries_to_check};
        auto word = throttle.accept(report, ProgressThrottle::Clock::now());
        if (!word)
            continue;
        nlohmann::ordered_json fields;
        fields["section"] = section;
        fields["stage"] = *word;
        fields["done"] = report.checked;
        if (report.toCheck == 0)
            fields["total"] = nullptr;
        else
            fields["total"] = report.toCheck;
        out::emit("progress", fields);
    }
}

}  // namespace tovra::duplicates::scan
