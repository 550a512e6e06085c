/*
 * Maps each figure to a meter level by turning percentages into fractions and grading them against
 * two thresholds. The functions hold no state and do not depend on each other, so each can be
 * changed alone.
 */
#include "app/kit/features/menubar/MenuSeverity.h"

#include "app/kit/features/menubar/MenuVerdict.h"

namespace tovra::kit::MenuSeverity {

using ui::MeterLevel;

namespace {
MeterLevel graded(double fraction, double high, double critical) {
    return ui::Meter::level(fraction, high, critical, false);
}
}  // namespace

MeterLevel cpu(std::optional<double> usage) {
    return usage ? graded(*usage / 100, 0.7, 0.9) : MeterLevel::fine;
}

MeterLevel memory(const StatusSnapshot& s) {
    if (!s.memory)
        return MeterLevel::fine;
    if (s.memory->pressure == "critical")
        return MeterLevel::critical;
    if (s.memory->pressure == "warn")
        return MeterLevel::high;
    if (!s.memory->usedPercent)
        return MeterLevel::fine;
    // Reached when the pressure word is absent or anything else, so a word such as "normal" does
    // not hide a used share of 95, which still grades as critical.
    return graded(*s.memory->usedPercent / 100, 0.7, 0.9);
}

MeterLevel disk(std::uint64_t used, std::uint64_t total) {
    // The zero check keeps an unknown size from dividing by zero.
    return total == 0 ? MeterLevel::fine
                      : graded(static_cast<double>(used) / static_cast<double>(total), 0.8, 0.9);
}

MeterLevel process(double cpu) {
    return graded(cpu / 100, 0.5, 0.9);
}

MeterLevel finding(const MenuVerdict& v) {
    if (std::holds_alternative<MenuVerdict::Runaway>(v.value) ||
        std::holds_alternative<MenuVerdict::DiskFull>(v.value))
        return MeterLevel::critical;
    if (std::holds_alternative<MenuVerdict::Fine>(v.value))
        return MeterLevel::fine;
    return MeterLevel::high;
}

bool batteryLow(std::optional<double> percent) {
    // Compares the drained share: 10 percent left gives 0.9 and is low, 20 gives 0.8 and is not. A
    // missing figure gives 1, so it is low.
    return 1 - percent.value_or(0) / 100 >= 0.85;
}

}  // namespace tovra::kit::MenuSeverity
