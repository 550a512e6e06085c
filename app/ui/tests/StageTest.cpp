#include <gtest/gtest.h>

#include <QTest>
#include <cmath>
#include <limits>

#include "app/ui/controls/KitButton.h"
#include "app/ui/layout/Stage.h"
#include "app/ui/tests/PieceShots.h"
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
    EXPECT_TRUE(backdrop.testAttribute(Qt::WA_TransparentForMouseEvents));
    backdrop.setEnergy(1);
    EXPECT_EQ(backdrop.energy(), 1);
    EXPECT_LT(backdrop.shownEnergy(), 1);  // it eases there
    QTRY_COMPARE(backdrop.shownEnergy(), 1.0);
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
