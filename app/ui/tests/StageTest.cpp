#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QTest>
#include <QtMath>
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/ui/controls/KitButton.h"
#include "app/ui/layout/Stage.h"
#include "app/ui/tests/PieceShots.h"
#include "app/ui/tests/support/Eventually.h"
#include "app/ui/tests/support/PaintChecks.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {
namespace {

TEST(Aurora, StrengthAndPools) {
    EXPECT_DOUBLE_EQ(Aurora::strength(0, true), 0.20);
    EXPECT_DOUBLE_EQ(Aurora::strength(0, false), 0.14);
    EXPECT_DOUBLE_EQ(Aurora::strength(1, true), 0.27);
    EXPECT_DOUBLE_EQ(Aurora::strength(1, false), 0.189);

    EXPECT_EQ(Aurora::finiteEnergy(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(Aurora::finiteEnergy(-std::numeric_limits<double>::infinity()), 0);
    EXPECT_EQ(Aurora::finiteEnergy(1), 1);
    EXPECT_TRUE(Aurora::pools(0, 0.14).empty());
    const auto pools = Aurora::pools(5, 0.14);  // only the first three colours
    ASSERT_EQ(pools.size(), 3u);
    EXPECT_EQ(pools[0].centre, QPointF(0.5, 0.38));
    EXPECT_DOUBLE_EQ(pools[0].opacity, 0.14);
    EXPECT_DOUBLE_EQ(pools[1].opacity, 0.098);
    EXPECT_EQ(pools[2].centre, QPointF(0.92, 0.1));
    // In a 1,200 × 700 window the first pool fades out 660 from its centre, the others 480.
    EXPECT_DOUBLE_EQ(pools[0].radius * 1200, 660);
    EXPECT_DOUBLE_EQ(pools[1].radius * 1200, 480);
}

TEST(Aurora, EnergyEasesAndClicksPassThrough) {
    AuroraBackdrop backdrop({AppPalette::accentInfo}, 0);
    backdrop.resize(160, 100);
    EXPECT_TRUE(backdrop.testAttribute(Qt::WA_TransparentForMouseEvents));
    // Before its first frame there is nothing to ease from: only the new glow is drawn.
    backdrop.setEnergy(1);
    EXPECT_EQ(backdrop.shownEnergy(), 1);
    (void)backdrop.grab();
    EXPECT_EQ(backdrop.renders(), 1);
    backdrop.setEnergy(0);
    EXPECT_GT(backdrop.shownEnergy(), 0);  // on screen it eases
    ASSERT_TRUE(tovra::ui::testing::eventually([&] { return backdrop.shownEnergy() == 0; }));
    backdrop.setEnergy(1);
    EXPECT_EQ(backdrop.energy(), 1);
    EXPECT_LT(backdrop.shownEnergy(), 1);  // it eases there
    ASSERT_TRUE(tovra::ui::testing::eventually([&] {
        return qAbs((backdrop.shownEnergy()) - 1.0) < 1e-9;
    })) << (backdrop.shownEnergy());
}

TEST(Aurora, AnEaseMixesThePicturesOfItsEndsInsteadOfDrawingEveryFrame) {
    // Drawing the glows costs a full-window render and dither (seconds at 2x under load); an
    // ease draws the two ends once and mixes them, and each frame still shows the glow of the
    // energy it has reached.
    const QList<ColorPair> tints{AppPalette::accentInfo, AppPalette::accentConfirm};
    AuroraBackdrop backdrop(tints, 0);
    backdrop.resize(160, 100);
    (void)backdrop.grab();
    ASSERT_EQ(backdrop.renders(), 1);
    backdrop.setEnergy(1);
    int compared = 0;
    int frames = 0;
    while (backdrop.shownEnergy() < 1 && frames < 2000) {
        const double shown = backdrop.shownEnergy();
        const QImage frame = backdrop.grab().toImage();
        ++frames;
        // Near the middle a mix the wrong way round looks the same: compared away from it.
        if (shown > 0.05 && shown < 0.95 && std::abs(shown - 0.5) > 0.15) {
            AuroraBackdrop still(tints, shown);
            still.resize(backdrop.size());
            const int difference = testing::largestChannelGap(frame, still.grab().toImage());
            EXPECT_LE(difference, 3) << "at energy " << shown;
            ++compared;
        }
        QTest::qWait(10);
    }
    EXPECT_GT(compared, 0) << frames << " frames";
    EXPECT_EQ(backdrop.renders(), 2) << frames << " frames";
    // Back to rest: both ends are kept.
    backdrop.setEnergy(0);
    ASSERT_TRUE(tovra::ui::testing::eventually([&] { return backdrop.shownEnergy() == 0; }));
    (void)backdrop.grab();
    EXPECT_EQ(backdrop.renders(), 2);
}

// The window stands on the backdrop, so each frame of an ease repaints every widget over it: an
// ease paints a frame only when its strongest glow has moved by one 8-bit level.
TEST(Aurora, AnEasePaintsOnlyFramesThatMoveTheGlowByALevel) {
    struct Case {
        double from, to;
        int steps;
    };
    // 255 × 0.07 (the dark glow's whole rise) is 17.85 levels.
    for (const Case& c : {Case{0, 1, 18}, Case{1, 0, 18}, Case{0, 0.5, 9}, Case{0.3, 0.3, 1}}) {
        EXPECT_EQ(Aurora::easeSteps(c.from, c.to), c.steps) << c.from << " to " << c.to;
    }
    EXPECT_EQ(Aurora::easeStep(0, 18), 0);
    EXPECT_EQ(Aurora::easeStep(0.05, 18), 0);
    EXPECT_EQ(Aurora::easeStep(0.5, 18), 9);
    EXPECT_EQ(Aurora::easeStep(1, 18), 18);
    EXPECT_EQ(Aurora::easeStep(1.2, 18), 18) << "an overshooting curve stays at the end";

    AuroraBackdrop backdrop({AppPalette::accentInfo, AppPalette::accentConfirm}, 0);
    backdrop.resize(160, 100);
    backdrop.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));
    backdrop.repaint();  // nothing left over from showing it
    testing::EventCounter paints(QEvent::Paint);
    backdrop.installEventFilter(&paints);
    backdrop.setEnergy(1);
    ASSERT_TRUE(tovra::ui::testing::eventually([&] { return backdrop.shownEnergy() == 1; }));
    ASSERT_TRUE(tovra::ui::testing::eventually([&] { return paints.count >= 1; }))
        << "the end of the ease is shown";
    EXPECT_LE(paints.count, Aurora::easeSteps(0, 1)) << "about 48 ticks of 16 ms in 0.8 s";
    backdrop.removeEventFilter(&paints);
}

TEST(Aurora, TintsThatGoBackAndForthDrawEachGlowOnce) {
    // A health score about a level's edge swaps the tint every few seconds; each swap would
    // otherwise render and dither the whole window's glow again.
    const QList<ColorPair> good{AppPalette::accentConfirm, AppPalette::chart4};
    const QList<ColorPair> fair{AppPalette::accentWarning, AppPalette::chart4};
    AuroraBackdrop backdrop(good, 0);
    backdrop.resize(160, 100);
    const QImage first = backdrop.grab().toImage();
    backdrop.setTints(fair);
    const QImage other = backdrop.grab().toImage();
    EXPECT_GT(testing::largestChannelGap(first, other), 0) << "the new tint is drawn";
    for (int i = 0; i < 3; ++i) {
        backdrop.setTints(good);
        EXPECT_EQ(testing::largestChannelGap(backdrop.grab().toImage(), first), 0);
        backdrop.setTints(fair);
        (void)backdrop.grab();
    }
    EXPECT_EQ(backdrop.renders(), 2);
}

// How many of the 4 × 4 blocks along rows top…top+3 mix more than one colour: a dithered
// gradient mixes neighbouring levels in most blocks, a banded one only where a ring's edge is.
int mixedBlocks(const QImage& image, int top) {
    int mixed = 0;
    for (int x0 = 0; x0 + 4 <= image.width(); x0 += 4) {
        bool differs = false;
        for (int y = top; y < top + 4; ++y) {
            for (int x = x0; x < x0 + 4; ++x) {
                differs = differs || image.pixel(x, y) != image.pixel(x0, top);
            }
        }
        mixed += differs ? 1 : 0;
    }
    return mixed;
}

// The fine picture is drawn a band at a time; the bands meet without a seam, at any scale.
TEST(Aurora, APictureDrawnBandByBandIsThePictureDrawnWhole) {
    const std::vector<QColor> colours{QColor(30, 200, 120), QColor(240, 120, 20),
                                      QColor(90, 60, 230)};
    const std::vector<AuroraPool> pools = Aurora::pools(3, Aurora::strength(1, true));
    const QSizeF size(150, 97);
    for (const qreal scale : {1.0, 2.0}) {
        const QSize pixels = (size * scale).toSize();
        const QImage whole = Aurora::picture(pixels, scale, size, pools, colours, 100000);
        ASSERT_EQ(whole.size(), pixels);
        for (const int band : {4, 8, 64}) {
            EXPECT_EQ(testing::largestChannelGap(
                          Aurora::picture(pixels, scale, size, pools, colours, band), whole),
                      0)
                << "bands of " << band << " rows at " << scale << "x";
        }
    }
}

TEST(Aurora, GlowsAreDitheredSoTheyShowNoRings) {
    // A faint ramp of two 8-bit levels over 256 pixels comes down to 8 bits as a fine mix of
    // the two, which keeps the ramp's level on average.
    QImage ramp(256, 4, QImage::Format_RGBA64_Premultiplied);
    for (int y = 0; y < 4; ++y) {
        auto* line = reinterpret_cast<QRgba64*>(ramp.scanLine(y));
        for (int x = 0; x < 256; ++x) {
            const auto v = quint16(std::lround((100.0 + 2.0 * x / 255) * 257));
            line[x] = qRgba64(v, v, v, 65535);
        }
    }
    const QImage out = ditheredTo8Bit(ramp);
    ASSERT_EQ(out.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_GE(mixedBlocks(out, 0), 56);  // of 64
    for (int x0 = 0; x0 < 256; x0 += 32) {
        double sum = 0;
        for (int y = 0; y < 4; ++y) {
            for (int x = x0; x < x0 + 32; ++x) {
                sum += qRed(out.pixel(x, y));
            }
        }
        EXPECT_NEAR(sum / 128, 100.0 + 2.0 * (x0 + 15.5) / 255, 0.25) << x0;
    }
}

TEST(BarLoader, PercentClampsAndSkipsNotANumber) {
    const QLocale en(QLocale::English);
    struct Case {
        double progress;
        const char* text;
    };
    const Case cases[] = {{0.424, "42%"},
                          {1.7, "100%"},
                          {-0.2, "0%"},
                          {0, "0%"},
                          {1, "100%"},
                          {std::numeric_limits<double>::quiet_NaN(), "0%"},
                          {std::numeric_limits<double>::infinity(), "100%"}};
    for (const Case& c : cases) {
        EXPECT_EQ(barLoaderPercent(c.progress, en), c.text) << c.progress;
    }
    BarLoader none("Scanning", std::nullopt);
    EXPECT_FALSE(none.percentLabel()->isVisibleTo(&none));
    EXPECT_EQ(none.accessibleName(), "Scanning");
    BarLoader some("Scanning", 0.5);
    some.resize(some.sizeHint());
    some.show();
    QCoreApplication::processEvents();
    // One space between the label's end and the percentage's dot, not a layout gap.
    const int gap = some.percentLabel()->geometry().left() - some.label()->geometry().right() - 1;
    EXPECT_LE(gap, qCeil(QFontMetricsF(AppFont::system(AppMetrics::ActionBar::textSize))
                             .horizontalAdvance(' ')));
    EXPECT_TRUE(some.percentLabel()->text().startsWith(QStringLiteral("· ")));
}

TEST(StageHeader, SubtitleIsANewLineAndTheTitleStaysAlone) {
    StageHeader header("Clean", std::nullopt);
    EXPECT_EQ(header.subtitleLabel(), nullptr);
    EXPECT_FALSE(header.actions()->isVisibleTo(&header));
    header.setSubtitle(QString("12 items"), true);
    ASSERT_NE(header.subtitleLabel(), nullptr);
    AppLabel* first = header.subtitleLabel();
    header.setSubtitle(QString("12 items"), true);
    EXPECT_EQ(header.subtitleLabel(), first);  // the same text keeps its line
    // A running count, set without a fade, changes the text of the line it has.
    header.setSubtitle(QString("13 items"), false);
    EXPECT_EQ(header.subtitleLabel(), first);
    EXPECT_EQ(header.subtitleLabel()->text(), "13 items");
    header.setSubtitle(std::nullopt, false);
    EXPECT_EQ(header.subtitleLabel(), nullptr);
    EXPECT_EQ(header.titleLabel()->font(),
              AppFont::system(26, FontWeight::bold, AppFont::Design::rounded));
}

TEST(Stage, Screenshots) {
    for (double energy : {0.0, 1.0}) {
        shots::shootBoth(energy > 0 ? "stage-busy" : "stage-rest", [energy] {
            auto* page = new QWidget();
            page->resize(720, 420);
            auto* backdrop = new AuroraBackdrop(
                {AppPalette::accentInfo, AppPalette::accentConfirm, AppPalette::accentWarning},
                energy, page);
            backdrop->setGeometry(page->rect());
            auto* header =
                new StageHeader("Clean", QString("Caches, logs and leftovers"),
                                {new SecondaryButton("Options", ButtonSize::regular, nullptr),
                                 new ConfirmButton("Scan", false, ButtonSize::regular, nullptr)},
                                page);
            header->setGeometry(StageLayout::sidePadding, StageLayout::topPadding,
                                720 - 2 * StageLayout::sidePadding, 60);
            auto* loader =
                new BarLoader("Scanning /home/user/.cache/thumbnails/large", 0.424, page);
            loader->setGeometry(32, 200, 300, 24);
            auto* short_ = new BarLoader("Preparing", std::nullopt, page);
            short_->setGeometry(32, 240, 300, 24);
            return page;
        });
    }
}

}  // namespace
}  // namespace tovra::ui
