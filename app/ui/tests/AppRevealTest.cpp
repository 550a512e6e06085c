// Content that opens and closes in place: the frame at each point of the motion, and a real
// widget that grows from nothing while its content slides down from the top edge and fades in,
// then goes away the same way and only then says it is gone.

#include <gtest/gtest.h>

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "app/ui/motion/AppReveal.h"
#include "app/ui/tests/support/Eventually.h"

namespace tovra::ui {
namespace {

TEST(AppReveal, FramesAlongTheMotion) {
    using F = AppReveal::Frame;
    const std::tuple<qreal, int, bool, F> cases[] = {
        {0, 100, true, {0, -100, 0}},
        {0.25, 100, true, {25, -75, 0.25}},
        {1, 100, true, {100, 0, 1}},
        {1.5, 100, true, {100, 0, 1}},
        {-1, 100, true, {0, -100, 0}},
        {0.5, 101, true, {51, -50, 0.5}},
        // Reduce Motion: the content keeps its place and room and only fades.
        {0.25, 100, false, {100, 0, 0.25}}};
    for (const auto& [progress, height, slides, want] : cases)
        EXPECT_EQ(AppReveal::frameAt(progress, height, slides), want) << progress << " " << height;
}

TEST(AppReveal, GrowsSlidesAndFadesThenGoesAway) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* content = new QLabel("content");
    content->setFixedHeight(120);
    auto* below = new QLabel("below");
    column->addWidget(below);
    window.resize(300, 400);
    window.show();

    auto* reveal = new AppReveal(content, AppMotion::timingCurve(0.4, 0, 0.2, 1, 0.2));
    column->insertWidget(0, reveal);
    reveal->show();
    struct Seen {
        qreal progress;
        int room, top;
        std::optional<qreal> opacity;
    };
    std::vector<Seen> seen;
    auto* motion = reveal->findChild<QVariantAnimation*>();
    ASSERT_NE(motion, nullptr);
    QObject::connect(motion, &QVariantAnimation::valueChanged, reveal, [&] {
        auto* fade = qobject_cast<QGraphicsOpacityEffect*>(reveal->graphicsEffect());
        seen.push_back({reveal->progress(), reveal->height(), content->y(),
                        fade ? std::optional(fade->opacity()) : std::nullopt});
    });
    reveal->reveal();
    ASSERT_TRUE(testing::eventually([&] { return reveal->progress() == 1; }));
    ASSERT_TRUE(testing::eventually([&] { return below->y() == 120; }));
    EXPECT_EQ(content->y(), 0);
    EXPECT_EQ(reveal->graphicsEffect(), nullptr) << "opaque content draws without the effect";
    const auto mid = std::find_if(seen.begin(), seen.end(), [](const Seen& s) {
        return s.progress > 0.05 && s.progress < 0.95;
    });
    ASSERT_NE(mid, seen.end()) << "no frame between the ends";
    EXPECT_GT(mid->room, 0);
    EXPECT_LT(mid->room, 120);
    EXPECT_EQ(mid->top, mid->room - 120) << "the content hangs from the bottom edge";
    ASSERT_TRUE(mid->opacity);
    EXPECT_DOUBLE_EQ(*mid->opacity, mid->progress);

    // Shown again before it was gone: the first conceal's end never runs.
    int gone = 0;
    reveal->conceal([&] { ++gone; });
    reveal->reveal();
    ASSERT_TRUE(testing::eventually([&] { return reveal->progress() == 1; }));
    reveal->conceal([&] { gone += 10; });
    ASSERT_TRUE(testing::eventually([&] { return gone != 0; }));
    EXPECT_EQ(gone, 10);
    EXPECT_EQ(reveal->height(), 0);
    ASSERT_TRUE(testing::eventually([&] { return below->y() == 0; }));
}

}  // namespace
}  // namespace tovra::ui
