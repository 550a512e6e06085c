/*
 * Measures whether the colours the pieces draw stay legible in the light and dark appearance. One
 * function gathers pairs of front colour, opaque back colour and least ratio from the same style
 * functions the controls use, and a single test walks that list for both appearances. A
 * translucent fill is first laid over the surface beneath it, because a contrast ratio needs an
 * opaque back. Further tests cover how disabled buttons differ from enabled ones, and the contrast
 * arithmetic with its fill correction. A new piece that carries meaning is covered only once its
 * pair is added to the list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ui/controls/KitButton.h"
#include "app/ui/controls/SliderRow.h"
#include "app/ui/feedback/StatusChip.h"
#include "app/ui/lists/CheckGroupList.h"
#include "app/ui/lists/TaskStatus.h"
#include "app/ui/material/AppFocusRing.h"
#include "app/ui/tokens/AppContrast.h"
#include "app/ui/tokens/AppPalette.h"

namespace tovra::ui {
namespace {

using AppContrast::over;
using AppContrast::ratio;

// One colour drawn over another where a piece shows meaning, and the least ratio it must keep.
struct Legible {
    // Names the pair in the failure message, the only clue to which entry of the long list fell
    // short.
    std::string what;
    QColor front;
    QColor back;  // opaque
    double minimum;
};

// The surfaces pieces sit on.
std::vector<std::pair<const char*, QColor>> grounds(bool dark) {
    return {{"window", AppPalette::bgWindow.resolve(dark)},
            {"content", AppPalette::bgContent.resolve(dark)},
            {"card", AppPalette::bgCard.resolve(dark)}};
}

// The buttons alone give 4 styles × 3 sizes × 3 grounds × 3 states = 108 entries per appearance;
// the loop over grounds then adds the other pieces.
std::vector<Legible> pairsOfThePieces(bool dark) {
    std::vector<Legible> out;
    const std::pair<const char*, FilledStyle> styles[] = {
        {"primary", {AppPalette::fillPrimaryButton, AppPalette::textOnPrimaryButton}},
        {"confirm", {AppPalette::accentConfirm, AppPalette::white}},
        {"danger", {AppPalette::accentDestructive, AppPalette::white}},
        {"danger tone", {AppPalette::accentDanger, AppPalette::white}},
    };
    const std::pair<const char*, ButtonSize> sizes[] = {
        {"regular", ButtonSize::regular}, {"large", ButtonSize::large}, {"bar", ButtonSize::bar}};
    for (const auto& [styleName, style] : styles) {
        for (const auto& [sizeName, size] : sizes) {
            const ButtonMetrics m = buttonMetrics(size);
            // The required ratio depends on the label's size and weight, since large text may have
            // less contrast. By isLargeText, 15 bold counts as large and 13 bold does not, so the
            // same colours can be held to different limits at different button sizes.
            const double textMinimum =
                AppContrast::textMinimum(m.fontSize, m.weight >= FontWeight::bold);
            for (const auto& [groundName, ground] : grounds(dark)) {
                struct State {
                    const char* name;
                    bool enabled;
                    bool busy;
                    // Busy is passed as not enabled yet keeps the full text minimum, because its
                    // label is still meant to be read. Only a plainly disabled button gets the
                    // lower limit.
                    double minimum;
                } states[] = {{"enabled", true, false, textMinimum},
                              {"busy", false, true, textMinimum},
                              {"disabled", false, false, AppContrast::disabled}};
                for (const State& st : states) {
                    const FilledColors c =
                        filledColors(style, size, false, st.enabled, st.busy, dark);
                    out.push_back({std::string("button ") + styleName + " " + sizeName + " " +
                                       st.name + " on " + groundName,
                                   c.label, over(c.fill, ground), st.minimum});
                }
            }
        }
    }
    for (const auto& [groundName, ground] : grounds(dark)) {
        const std::string on = std::string(" on ") + groundName;
        // The password field's text (and its dots) in its box.
        out.push_back({"password text" + on, AppPalette::textPrimary.resolve(dark),
                       over(AppPalette::bgSubtle.resolve(dark), ground), AppContrast::text});
        // Task marks: a ring is the mark itself; on a disc, what is drawn on it.
        for (int k = int(TaskStatus::Case::waiting); k <= int(TaskStatus::Case::unavailable); ++k) {
            // The loop casts integers back to the enum, so it relies on the values running without
            // gaps from waiting to unavailable. A case added outside those two ends would not be
            // checked.
            const auto kind = TaskStatus::Case(k);
            const TaskStatusMark::Glyph g = TaskStatusMark::glyph(kind);
            const std::string name = "task mark " + std::to_string(k) + on;
            const QColor base = over(g.baseColor.resolve(dark), ground);
            // The pair depends on what carries the meaning: on a disc the overlay is measured
            // against the disc, a spinner against the ground, and otherwise the base colour itself
            // against the ground.
            if (g.base == TaskStatusMark::Glyph::Base::disc) {
                out.push_back({name, g.overlayColor.resolve(dark), base, AppContrast::nonText});
            } else if (g.overlay == TaskStatusMark::Glyph::Overlay::spinner) {
                out.push_back({name, g.overlayColor.resolve(dark), ground, AppContrast::nonText});
            } else {
                out.push_back({name, g.baseColor.resolve(dark), ground, AppContrast::nonText});
            }
        }
        out.push_back({"slider filled track" + on, sliderLook(true, dark).filledTrack, ground,
                       AppContrast::nonText});
        out.push_back({"focus ring" + on, AppFocusRing::color(dark), ground, AppContrast::nonText});
        // Status chips: small captions on their capsule, in every kind and both styles.
        for (int k = int(StatusChip::Kind::neutral); k <= int(StatusChip::Kind::success); ++k) {
            // The two concrete styles are listed; followsGlass is a rule for choosing between
            // them, not a look of its own.
            for (auto style : {StatusChip::Style::tinted, StatusChip::Style::solid}) {
                const StatusChip::Colors c = StatusChip::colors(StatusChip::Kind(k), style);
                out.push_back({"chip " + std::to_string(k) +
                                   (style == StatusChip::Style::solid ? " solid" : " tinted") + on,
                               c.foreground.resolve(dark), over(c.background.resolve(dark), ground),
                               AppContrast::text});
            }
        }
        // A check row's warning note ("In use by an open app"), also on a hovered row.
        CheckNode warned;
        warned.subtitleWarning = true;
        out.push_back({"check row warning note on hover" + on,
                       CheckGroupList::subtitleColorOf(warned).resolve(dark),
                       over(AppPalette::bgHover.resolve(dark), ground), AppContrast::text});
    }
    return out;
}

TEST(Contrast, EveryPairThePiecesDrawReachesItsRatio) {
    for (bool dark : {false, true}) {
        for (const Legible& p : pairsOfThePieces(dark)) {
            EXPECT_GE(ratio(p.front, p.back), p.minimum)
                << p.what << (dark ? " (dark)" : " (light)") << ": "
                << p.front.name(QColor::HexArgb).toStdString() << " on "
                << p.back.name().toStdString();
        }
    }
}

TEST(Contrast, ADisabledFilledButtonIsGreyAndPlainlyOff) {
    const FilledStyle confirm{AppPalette::accentConfirm, AppPalette::white};
    for (bool dark : {false, true}) {
        const QColor ground = AppPalette::bgContent.resolve(dark);
        const FilledColors on = filledColors(confirm, ButtonSize::large, false, true, false, dark);
        const FilledColors off =
            filledColors(confirm, ButtonSize::large, false, false, false, dark);
        // HSV saturation is 0 exactly when red, green and blue are equal, so this demands a true
        // grey after blending with the ground.
        EXPECT_EQ(over(off.fill, ground).hsvSaturation(), 0) << dark;
        EXPECT_GE(ratio(over(on.fill, ground), over(off.fill, ground)), 1.8) << dark;
        // Busy is not disabled: it keeps the colour of the action under way.
        EXPECT_EQ(filledColors(confirm, ButtonSize::large, false, false, true, dark), on) << dark;
    }
}

TEST(Contrast, ADisabledGlassButtonFadesItsTitle) {
    for (bool dark : {false, true}) {
        const QColor ground = AppPalette::bgContent.resolve(dark);
        const QColor on = over(glassLabel(true).resolve(dark), ground);
        const QColor off = over(glassLabel(false).resolve(dark), ground);
        EXPECT_GE(ratio(on, ground), 4.5) << dark;
        // Plainly weaker than the enabled title, yet still readable as a word.
        EXPECT_LT(ratio(off, ground), ratio(on, ground) / 2) << dark;
        EXPECT_GE(ratio(off, ground), 1.8) << dark;
    }
}

TEST(Contrast, RatiosAndLegibleFills) {
    // The ratio is (lighter + 0.05) / (darker + 0.05) in relative luminance, so white on black
    // gives 1.05 / 0.05 = 21 and equal colours give 1.
    EXPECT_NEAR(ratio(Qt::black, Qt::white), 21, 1e-9);
    EXPECT_NEAR(ratio(Qt::white, Qt::white), 1, 1e-9);
    // The luminances are about 0.0030 and 0.0116, which gives 0.0616 / 0.0530 = 1.16. The darker
    // colour comes first and the result is still above 1, so the order of the arguments does not
    // matter.
    EXPECT_NEAR(ratio(QColor("#0A0A0A"), QColor("#1C1C1C")), 1.16, 0.01);
    // A translucent front is blended with the back before measuring: half black on white is 127.5
    // per channel, close to the grey of 128. The tolerance absorbs that rounding.
    EXPECT_NEAR(ratio(QColor::fromRgbF(0, 0, 0, 0.5f), Qt::white),
                ratio(QColor(128, 128, 128), Qt::white), 0.05);
    const QColor teal("#0BB2AC");
    EXPECT_LT(ratio(Qt::white, teal), 3);
    for (double minimum : {3.0, 4.5, 7.0}) {
        const QColor deeper = AppContrast::legibleFill(teal, Qt::white, minimum);
        EXPECT_GE(ratio(Qt::white, deeper), minimum);
        // The teal starts at a hue of about 178, so the hue bounds below leave a few degrees for
        // rounding while the colour is darkened.
        EXPECT_LT(ratio(Qt::white, deeper), minimum + 0.3);  // no deeper than it needs
        EXPECT_GT(deeper.hsvHue(), 170);                     // still teal
        EXPECT_LT(deeper.hsvHue(), 185);
    }
    // Black under white already reaches 21, so the colour comes back unchanged.
    EXPECT_EQ(AppContrast::legibleFill(Qt::black, Qt::white, 4.5), QColor(Qt::black));
    // Under a dark label the fill is lightened.
    EXPECT_GE(ratio(Qt::black, AppContrast::legibleFill(QColor(60, 60, 60), Qt::black, 4.5)), 4.5);
    EXPECT_TRUE(AppContrast::isLargeText(15, true));
    EXPECT_FALSE(AppContrast::isLargeText(13, true));
    EXPECT_TRUE(AppContrast::isLargeText(18, false));
}

}  // namespace
}  // namespace tovra::ui
