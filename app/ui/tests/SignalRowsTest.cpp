/*
 * Checks how the usage and alert rows clean up what they are given: fractions outside 0 to 1, and
 * details or actions that are empty or half supplied. The tests read the state a row settled on,
 * without showing it.
 */
#include <gtest/gtest.h>

#include <limits>

#include "app/ui/charts/SignalRows.h"

namespace tovra::ui {
namespace {

TEST(SignalRows, UsageFractionIsStoredSafe) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double given;
        double stored;
    };
    // Values that are not finite become 0 before any clamping, so infinity gives 0 and not 1.
    // Finite ones are clamped: 1.7 to 1 and -0.3 to 0, while 0.42 passes unchanged.
    for (const Case& c : {Case{std::numeric_limits<double>::quiet_NaN(), 0}, Case{inf, 0},
                          Case{1.7, 1}, Case{-0.3, 0}, Case{0.42, 0.42}}) {
        UsageRow row("p", {}, std::nullopt, "1%", c.given, MeterLevel::fine, 56, 84);
        EXPECT_EQ(row.fraction(), c.stored) << c.given;
    }
}

TEST(SignalRows, AlertBadgeDetailAndHalfGivenActions) {
    EXPECT_EQ(AlertRow::badge(MeterLevel::fine),
              (AlertRow::Badge{"checkmark", AppPalette::textSecondary, AppPalette::chart4}));
    // High and critical share the exclamation mark, so the two colours alone tell them apart.
    EXPECT_EQ(
        AlertRow::badge(MeterLevel::high),
        (AlertRow::Badge{"exclamationmark", AppPalette::textPrimary, AppPalette::accentWarning}));
    EXPECT_EQ(AlertRow::badge(MeterLevel::critical),
              (AlertRow::Badge{"exclamationmark", AppPalette::accentDangerDeep,
                               AppPalette::accentDanger}));

    struct Case {
        const char* name;
        std::optional<QString> detail;
        std::optional<QString> actionTitle;
        bool hasAction;
        bool showsDetail;
        bool showsAction;
    };
    // An empty detail counts as none, so no blank line appears. The chip needs both a title and an
    // action, as either alone would give a nameless or a dead button.
    const Case cases[] = {
        {"empty detail shows no line", QString(""), std::nullopt, false, false, false},
        {"detail shows", QString("why"), std::nullopt, false, true, false},
        {"title without action", std::nullopt, QString("Fix"), false, false, false},
        {"action without title", std::nullopt, std::nullopt, true, false, false},
        {"both show the chip", std::nullopt, QString("Fix"), true, false, true},
    };
    for (const Case& c : cases) {
        // Wrapping the lambda in std::function gives both branches of the conditional one type.
        // The nullptr branch becomes an empty function, which means no action.
        AlertRow row("t", c.detail, MeterLevel::high, c.actionTitle,
                     c.hasAction ? std::function<void()>([] {}) : nullptr);
        EXPECT_EQ(row.showsDetail(), c.showsDetail) << c.name;
        EXPECT_EQ(row.showsAction(), c.showsAction) << c.name;
    }
}

}  // namespace
}  // namespace tovra::ui
