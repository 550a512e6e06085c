// The phase switch's fade by a cover: the new content, whose parts carry graphics effects of
// their own, shows through by as much as the fade has run; each phase starts from the backdrop.

#include <gtest/gtest.h>

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QTest>
#include <QVariantAnimation>

#include "app/ui/motion/AppPhaseSwitch.h"
#include "app/ui/previews/WidgetSnapshot.h"
#include "app/ui/tests/support/Eventually.h"
#include "app/ui/tests/support/LookChecks.h"
#include "app/ui/tokens/AppEnvironment.h"

namespace tovra::ui {
namespace {

using testing::eventually;

// A red square inside a transparent box; the square carries a shadow of its own.
QWidget* squareWithShadow() {
    auto* box = new QWidget;
    auto* square = new QWidget(box);
    square->setGeometry(40, 30, 80, 60);
    square->setAutoFillBackground(true);
    QPalette pal = square->palette();
    pal.setColor(QPalette::Window, Qt::red);
    square->setPalette(pal);
    square->setGraphicsEffect(new QGraphicsDropShadowEffect(square));
    return box;
}

// A backdrop of one colour with the switch over it; the content is a red square inside a
// transparent box, and the square carries a shadow of its own.
struct CoverFixture {
    CoverFixture() {
        window.resize(160, 120);
        window.setAutoFillBackground(true);
        QPalette pal = window.palette();
        pal.setColor(QPalette::Window, Qt::blue);
        window.setPalette(pal);
        phases = new AppPhaseSwitch(AppMotion::Moment::doneSweep, &window);
        phases->setGeometry(window.rect());
        phases->setFadeCover([](QPainter& painter, const QRect& area) {
            painter.fillRect(QRect(QPoint(0, 0), area.size()), Qt::blue);
        });
    }
    QWidget* content() { return squareWithShadow(); }
    QColor middle() { return WidgetSnapshot::render(&window, 1).pixelColor(80, 60); }
    QWidget window;
    AppPhaseSwitch* phases;
};

TEST(AppPhaseSwitch, ACoverFadesInContentWhosePartsCarryEffectsOfTheirOwn) {
    CoverFixture f;
    f.window.show();
    f.phases->setPhase(1, f.content());
    EXPECT_EQ(f.phases->contentOpacity(), 0.0);
    EXPECT_EQ(f.middle(), QColor(Qt::blue)) << "the first frame shows the backdrop";

    // Part way through, the square shows by as much as the fade has run.
    ASSERT_TRUE(eventually([&] {
        const qreal shown = f.phases->contentOpacity();
        return shown > 0.1 && shown < 0.9;
    }));
    const qreal shown = f.phases->contentOpacity();
    const QColor mid = f.middle();
    EXPECT_NEAR(mid.red(), 255 * shown, 12) << shown;
    EXPECT_NEAR(mid.blue(), 255 * (1 - shown), 12) << shown;

    ASSERT_TRUE(eventually([&] { return f.phases->contentOpacity() == 1.0; }));
    EXPECT_EQ(f.middle(), QColor(Qt::red));

    // A new phase starts from the backdrop again, not from the old content.
    f.phases->setPhase(2, f.content());
    EXPECT_EQ(f.middle(), QColor(Qt::blue));
}

// Without a cover the fade is an opacity effect on a host around the content. A spring's fade
// overshoots, and an effect held at full opacity paints its content straight onto the window,
// where an effect inside the content (a button's shadow) finds the window's painter taken: that
// frame drops the part. Every frame of the fade is painted as the window paints it.
TEST(AppPhaseSwitch, EveryFrameOfAnEffectFadePaintsThePartsThatCarryEffectsOfTheirOwn) {
    QWidget window;
    window.resize(160, 120);
    auto* phases = new AppPhaseSwitch(AppMotion::Moment::cleaningStart, &window);
    phases->setGeometry(window.rect());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    phases->setPhase(1, squareWithShadow());
    const auto fades = phases->findChildren<QVariantAnimation*>();
    ASSERT_EQ(fades.size(), 1);
    QVariantAnimation* fade = fades.front();
    fade->pause();
    testing::PainterWarnings warnings;
    bool opaqueWithTheEffect = false;
    for (int t = 0; t < fade->duration(); t += 4) {
        fade->setCurrentTime(t);
        opaqueWithTheEffect = opaqueWithTheEffect || phases->contentOpacity() == 1.0;
        window.repaint();
    }
    EXPECT_EQ(warnings.take(), QStringList{});
    EXPECT_FALSE(opaqueWithTheEffect);
}

TEST(AppPhaseSwitch, StillRenderingShowsTheContentAtOnce) {
    CoverFixture f;
    AppEnvironment::setStaticRendering(&f.window, true);
    f.window.show();
    f.phases->setPhase(1, f.content());
    EXPECT_EQ(f.phases->contentOpacity(), 1.0);
    EXPECT_EQ(f.middle(), QColor(Qt::red));
}

}  // namespace
}  // namespace tovra::ui
