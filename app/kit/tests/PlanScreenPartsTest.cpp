// The parts every screen over a dry run and a confirmed run shares, on a bare screen: the bar
// fades in anew only with a new phase, and Ctrl+R scans again only while a rescan is offered.

#include <gtest/gtest.h>

#include <QTest>
#include <QVBoxLayout>

#include "app/kit/shared/PlanScreenParts.h"
#include "app/ui/motion/AppPhaseSwitch.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {
namespace {

class PartsScreen : public QWidget, public PlanScreenParts {
  public:
    PartsScreen() {
        auto* column = new QVBoxLayout(this);
        auto* header = new QWidget(this);
        header->setLayout(new QVBoxLayout);
        bars = new ui::AppPhaseSwitch(ui::AppMotion::Moment::cleaningStart, this);
        column->addWidget(header);
        column->addWidget(bars);
        placeParts({this, header, bars, QStringLiteral("Rescan")});
    }

    // One bar per call, as a screen's footer does.
    bool showBar(const QString& phase, const QString& details) {
        if (!takeFooter(phase, details))
            return false;
        showIdleFooter(
            new ui::AppLabel(details, ui::AppFont::body(), ui::AppPalette::textSecondary));
        return true;
    }

    ui::AppPhaseSwitch* bars = nullptr;
    bool rescanOffered = false;
    int scans = 0;

  private:
    bool showsRescan() const override { return rescanOffered; }
    void scan() override { ++scans; }
    void stop() override {}
    void dismissDone() override {}
    void confirmed() override {}
};

TEST(PlanScreenParts, ANewPhaseFadesANewBarInAndNewDetailsReplaceItInPlace) {
    PartsScreen screen;
    screen.show();
    ASSERT_TRUE(screen.showBar("results", "2 files"));
    QWidget* holder = screen.bars->content();
    QWidget* bar = screen.footerBar();
    ASSERT_NE(bar, nullptr);

    EXPECT_FALSE(screen.showBar("results", "2 files"));  // nothing changed: the bar stays
    EXPECT_EQ(screen.footerBar(), bar);

    EXPECT_TRUE(screen.showBar("results", "3 files"));
    EXPECT_EQ(screen.bars->content(), holder) << "the same phase keeps its place: no fade";
    ASSERT_NE(screen.footerBar(), nullptr);
    EXPECT_NE(screen.footerBar(), bar);
    EXPECT_TRUE(screen.footerBar()->isVisibleTo(&screen));

    EXPECT_TRUE(screen.showBar("deleting", "3 files"));
    EXPECT_NE(screen.bars->content(), holder) << "a new phase fades a new bar in";
    ASSERT_NE(screen.footerBar(), nullptr);
    EXPECT_TRUE(screen.footerBar()->isVisibleTo(&screen));
}

TEST(PlanScreenParts, RescanKeyScansOnlyWhileARescanIsOffered) {
    PartsScreen screen;
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    for (const bool offered : {false, true}) {
        screen.rescanOffered = offered;
        screen.scans = 0;
        QTest::keyClick(&screen, Qt::Key_R, Qt::ControlModifier);
        EXPECT_EQ(screen.scans, offered ? 1 : 0) << "offered " << offered;
    }
}

}  // namespace
}  // namespace tovra::kit
