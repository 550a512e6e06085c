/*
 * Covers changing figures: which characters of a text roll, how an animated value settles, and
 * whether a ring's level follows its fraction. The animation is judged by pictures, comparing a
 * rendered widget with one whose text was set at once.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "app/ui/charts/LevelRing.h"
#include "app/ui/charts/MetricCard.h"
#include "app/ui/charts/NumericRoll.h"
#include "app/ui/tokens/AppAppearance.h"

namespace tovra::ui {
namespace {

TEST(NumericRoll, OnlyChangedCharactersRollMatchedFromTheEnd) {
    struct Case {
        const char* from;
        const char* to;
        std::vector<bool> rolls;
    };
    // Each result has one entry per character of the new text. From "99 %" to "100 %" the space
    // and percent sign match from the end, both 9s become 0 and the added 1 has no partner, so the
    // first three roll.
    const Case cases[] = {
        {"34%", "35%", {false, true, false}},
        {"99 %", "100 %", {true, true, true, false, false}},
        {"1.2 GB", "1.2 GB", {false, false, false, false, false, false}},
        {"", "7", {true}},
        {"12", "", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NumericRoll::rolling(c.from, c.to), c.rolls) << c.from << " > " << c.to;
    }
}

QImage shot(QWidget& w) {
    QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    w.render(&image);
    return image;
}

TEST(NumericRoll, AnimatedChangesRollAndSettleOnTheNewText) {
    MetricValue value("34%", std::nullopt, MetricValue::Size::large);
    value.resize(120, value.sizeHint().height());
    value.show();
    value.setText("35%");  // not animated: at once
    const QImage direct = shot(value);
    // Going back without animation gives the roll a known start.
    value.setText("34%");
    value.setText("35%", true);
    EXPECT_NE(shot(value), direct);  // mid-roll
    ASSERT_TRUE(QTest::qWaitFor([&] { return shot(value) == direct; }, 120000));

    // The setting is shared by the whole process, so it is switched back at the end; the check in
    // between is an EXPECT, which does not leave the test early.
    AppAppearance::shared().setReduceMotionSetting(true);
    value.setText("36%", true);
    const QImage reduced = shot(value);
    value.setText("35%");
    value.setText("36%");
    EXPECT_EQ(shot(value), reduced);  // under Reduce Motion the change shows at once
    AppAppearance::shared().setReduceMotionSetting(false);
}

TEST(LevelRing, AutomaticLevelFollowsANewFraction) {
    // With no level given, 0.95 moves the ring to critical; the second ring keeps the level it was
    // handed.
    LevelRing automatic(0.2, "20", "x", std::nullopt, std::nullopt, 56, {}, {}, {});
    automatic.setFraction(0.95, "95");
    EXPECT_EQ(automatic.level(), MeterLevel::critical);
    LevelRing given(0.2, "20", "x", MeterLevel::fine, std::nullopt, 56, {}, {}, {});
    given.setFraction(0.95, "95");
    EXPECT_EQ(given.level(), MeterLevel::fine);
}

}  // namespace
}  // namespace tovra::ui
