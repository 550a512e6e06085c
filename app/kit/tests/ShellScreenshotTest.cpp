// Offscreen pictures of the window shell, light and dark, at 1× and 2×, written to
// build/<preset>/screenshots/ to be looked at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QTest>
#include <QVBoxLayout>

#include "app/kit/engine/EngineDiskSpace.h"
#include "app/kit/shell/RunNotices.h"
#include "app/kit/shell/SkippedCard.h"
#include "app/kit/shell/StaleCopy.h"
#include "app/kit/shell/TovraRootView.h"
#include "app/kit/tests/support/EngineTesting.h"
#include "app/kit/tests/support/LookShots.h"
#include "app/ui/layout/AppShell.h"
#include "app/ui/tokens/AppPalette.h"

namespace tovra::kit {
namespace {

class ShellShots : public testing::LookShots {
  protected:
    QImage shoot(QWidget* widget, const QString& name) {
        return shootAs(widget, QStringLiteral("shell"), name, 500);
    }
    // The window background shows through at the detail area's far corner, in the look's tone.
    void expectTone(const QImage& shot) {
        const QColor corner = shot.pixelColor(shot.width() - 4, shot.height() - 4);
        if (GetParam().dark) {
            EXPECT_LT(corner.lightnessF(), 0.3);
        } else {
            EXPECT_GT(corner.lightnessF(), 0.7);
        }
    }
    testing::ScriptedEngine engine;
};

TEST_P(ShellShots, MainWindowStates) {
    RootViewArgs args;
    args.engine = &engine;
    args.engineDir = "/usr/share/tovra/engine";
    args.batteryControl = true;
    {
        TovraRootView view(args);
        view.resize(1040, 820);
        EngineDiskSpace::shared().report("clean", 3);  // the sidebar's disk-full notice
        expectTone(shoot(&view, "not-built"));
        EngineDiskSpace::shared().report("clean", 0);
        view.showScreen(TovraScreen::settings);
        shoot(&view, "settings");
    }
    {
        args.engine = nullptr;
        args.batteryControl = false;
        args.startAt = TovraScreen::battery;
        TovraRootView view(args);
        view.resize(1040, 820);
        view.showScreen(TovraScreen::duplicates);
        expectTone(shoot(&view, "engine-missing"));
    }
}

// In the smallest window and a 1080×720 one the shell is whole below the menu bar, and the
// sidebar's last rows, History and Settings, come whole into view as the keyboard reaches them,
// however many rows above them scroll away.
TEST_P(ShellShots, EveryWindowSize) {
    RootViewArgs args;
    args.engine = &engine;
    args.engineDir = "/usr/share/tovra/engine";
    args.batteryControl = true;
    for (const testing::WindowSize& window : testing::windowSizes()) {
        testing::MainWindowFrame frame(args);
        frame.showAt(window.size);
        QMainWindow* shown = &frame.window();
        EXPECT_EQ(shown->size(), window.size);
        const QWidget* shell = frame.root()->shell();
        EXPECT_EQ(ui::testing::looks::shownRect(shell, shown),
                  QRect(shell->mapTo(shown, QPoint()), shell->size()))
            << "the shell is " << shell->height() << " high in " << window.name.toStdString();
        shoot(shown, QStringLiteral("window-") + window.name);
        // Settings, the one screen no screen test of its own shoots at the window's sizes.
        frame.root()->showScreen(TovraScreen::settings);
        shoot(shown, QStringLiteral("window-settings-") + window.name);
        frame.root()->showScreen(TovraScreen::smartScan);
        const auto rows = shell->findChildren<ui::SidebarButton*>();
        ASSERT_GE(rows.size(), 2);
        QApplication::setActiveWindow(shown);
        for (ui::SidebarButton* row : {rows[rows.size() - 2], rows.back()}) {
            row->setFocus(Qt::TabFocusReason);
            const auto whole = [&] {
                return ui::testing::looks::shownRect(row, shown) ==
                       QRect(row->mapTo(shown, QPoint()), row->size());
            };
            EXPECT_TRUE(QTest::qWaitFor(whole))
                << row->text().toStdString() << " in " << window.name.toStdString();
        }
    }
}

TEST_P(ShellShots, RunNotices) {
    QWidget page;
    page.resize(620, 640);
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    QList<SkippedEntry> entries = {{"/home/alex/.cache/thumbnails/large/ab12.png", "in_use", {}},
                                   {"/home/alex/.cache/pip/http/0/1", "no_permission", "not found"},
                                   {"/home/alex/.local/share/Trash/files/x", "failed", {}},
                                   {"/home/alex/.npm/_logs/1.log", "whitelist", {}}};
    auto* card = new SkippedCard("Skipped while cleaning", entries, nullptr, std::nullopt);
    card->toggle("failed");
    column->addWidget(card);
    column->addWidget(stoppedPartwayNotice("Freed 2.1 GB.", "engine"));
    auto* results = new QWidget();
    results->setMinimumHeight(120);
    column->addWidget(new StaleResultsStack([] { return std::optional<double>(1500); },
                                            QString("Files may have changed since."), "Scan Again",
                                            [] {}, results),
                      1);
    // The done banner is left out: an offscreen picture of the page never showed it (its label
    // reads 1:1 on the ground), and its placing is checked where it is raised.
    shoot(&page, "notices");
}

INSTANTIATE_TEST_SUITE_P(Looks, ShellShots, testing::allShotLooks(), testing::shotLookName);

}  // namespace
}  // namespace tovra::kit
