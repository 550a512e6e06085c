#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QMenu>
#include <QTest>

#include "app/ui/controls/DangerButton.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/layout/BottomActionBar.h"
#include "app/ui/layout/Stage.h"
#include "app/ui/motion/AppPhaseSwitch.h"
#include "app/ui/tests/PieceShots.h"
#include "app/ui/tests/support/Eventually.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {
namespace {

TEST(BottomActionBar, WidthTable) {
    const qreal inf = BottomActionBar::unlimited;
    struct Case {
        qreal content, maxWidth, offered, width;
    };
    const Case cases[] = {
        {300, inf, 1000, 300},  // hugs its content
        {300, 600, 1000, 600},  // a limit gives the flexible width up to it
        {300, 600, 500, 452},   // the 24-point side margins come off first
        {900, inf, 500, 452},   // too wide content is squeezed to the room
        {100, 600, 20, 0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(actionBarWidth(c.content, c.maxWidth, c.offered), c.width)
            << c.content << " " << c.maxWidth << " " << c.offered;
    }
}

TEST(BottomActionBar, DetailJoinsDropEmptyParts) {
    EXPECT_EQ(actionBarDetailText({}), "");
    EXPECT_EQ(actionBarDetailText({"", ""}), "");
    EXPECT_EQ(actionBarDetailText({"", "4.2 GB"}), QString::fromUtf8(" · 4.2 GB"));
    EXPECT_EQ(actionBarDetailText({"3 apps", "1.1 GB"}), QString::fromUtf8(" · 3 apps · 1.1 GB"));
    ActionBarSummary summary("12 selected", {"", "4.2 GB", ""});
    EXPECT_EQ(summary.details(), QStringList{"4.2 GB"});
    EXPECT_EQ(summary.accessibleName(), QString::fromUtf8("12 selected · 4.2 GB"));
}

TEST(BottomActionBar, CapsuleIsCentredAndButtonsKeepTheirSize) {
    auto* clean = new ConfirmButton("Clean", false, ButtonSize::regular, nullptr);
    BottomActionBar bar(600, true,
                        new ActionBarSummary("A very long count phrase that will not fit at all",
                                             {"and details", "and more details"}),
                        {clean});
    bar.resize(1000, bar.sizeHint().height());
    bar.show();
    EXPECT_EQ(bar.capsule()->width(), 600);
    EXPECT_EQ(bar.capsule()->x(), 200);
    EXPECT_EQ(bar.capsule()->geometry().bottom() + 1, bar.height() - 16);
    EXPECT_EQ(bar.capsule()->height(), 64);
    // The trailing buttons take the bar size and are never squeezed.
    EXPECT_EQ(clean->effectiveSize(), ButtonSize::bar);
    bar.resize(300, bar.height());
    QTest::qWait(1);
    EXPECT_EQ(clean->width(), clean->sizeHint().width());
}

// In a narrow pane the leading text gives way, never the buttons: a plain label is cut short
// with an ellipsis, a summary keeps its count in sight, and every button lies whole inside the
// capsule.
TEST(BottomActionBar, ANarrowBarCutsItsTextAndKeepsItsButtonsWhole) {
    for (const bool summary : {false, true}) {
        auto* keep = new SecondaryButton("Keep All as Clones", ButtonSize::regular, [] {});
        auto* trash = new ConfirmButton("Move to Trash", false, ButtonSize::regular, nullptr);
        QWidget* leading = summary
                               ? static_cast<QWidget*>(new ActionBarSummary(
                                     "3 copies selected", {"19.9 MB", "in 2 groups of duplicates"}))
                               : new AppLabel("3 of 3 categories with a long tail of words",
                                              AppFont::body(), AppPalette::textSecondary);
        BottomActionBar bar(BottomActionBar::unlimited, false, leading, {keep, trash});
        // Room for both buttons, the capsule's padding and gaps and 58 points of text within
        // the side margins, which a bar may use rather than squeeze its content.
        const int buttons = keep->sizeHint().width() + trash->sizeHint().width() + 8;
        bar.resize(buttons + 32 + 16 + 96 + 10, bar.sizeHint().height());
        bar.show();
        QTest::qWait(1);
        const QRect capsule = bar.capsule()->rect();
        for (QWidget* button : {static_cast<QWidget*>(keep), static_cast<QWidget*>(trash)}) {
            EXPECT_EQ(button->width(), button->sizeHint().width()) << summary;
            EXPECT_TRUE(capsule.contains(button->geometry())) << summary;
        }
        EXPECT_TRUE(capsule.contains(leading->geometry())) << summary;
        if (summary)
            EXPECT_GE(leading->width(), 60);  // the count, or its start, stays in sight
        else
            EXPECT_TRUE(leading->property("tovraElides").toBool());
    }
}

// With room, a capsule sized to its content shows the leading label whole, whether the label is
// the leading content or lies in a row of it (a count beside a pill).
TEST(BottomActionBar, AWideBarShowsItsLabelWhole) {
    for (const bool nested : {false, true}) {
        auto* label = new AppLabel("3 of 3 categories", AppFont::body(), AppPalette::textSecondary);
        label->setElide(Qt::ElideRight);
        QWidget* leading = label;
        if (nested) {
            leading = new QWidget;
            auto* row = new QHBoxLayout(leading);
            row->setContentsMargins(0, 0, 0, 0);
            row->addWidget(label);
            row->addWidget(new SecondaryButton("2 skipped", ButtonSize::regular, [] {}));
        }
        BottomActionBar bar(BottomActionBar::unlimited, false, leading,
                            {new ConfirmButton("Delete", false, ButtonSize::regular, nullptr)});
        bar.resize(1000, bar.sizeHint().height());
        bar.show();
        QTest::qWait(1);
        EXPECT_GE(label->width(), QFontMetrics(label->font()).horizontalAdvance(label->text()))
            << nested;
    }
}

TEST(BottomActionBar, AnUnlimitedCapsuleGrowsWithALongerLoaderLabel) {
    auto* loader = new BarLoader("Looking", std::nullopt);
    BottomActionBar bar(BottomActionBar::unlimited, false, loader,
                        {new ConfirmButton("Stop", false, ButtonSize::regular, nullptr)});
    bar.resize(1000, bar.sizeHint().height());
    bar.show();
    const int before = bar.capsule()->width();
    loader->setLabel("Downloads and other installer folders");
    // Shown whole, with no ellipsis: the capsule widened to the label's natural width.
    EXPECT_TRUE(testing::eventually([&] {
        return loader->label()->width() >= loader->label()->sizeHint().width();
    })) << loader->label()->width()
        << " < " << loader->label()->sizeHint().width();
    EXPECT_GT(bar.capsule()->width(), before);
    EXPECT_NEAR(bar.capsule()->x(), (1000 - bar.capsule()->width()) / 2, 1);
    EXPECT_EQ(loader->accessibleName(), "Downloads and other installer folders");
}

TEST(BottomActionBar, AppearsRisingAndGrowingToItsPlace) {
    BottomActionBar bar(400, true, new ActionBarSummary("3 selected", {}), {});
    bar.resize(800, bar.sizeHint().height());
    bar.show();
    const QRect rest = bar.capsule()->geometry();
    bar.appear();  // the first frame is placed at once
    const QRect moving = bar.capsule()->geometry();
    EXPECT_LT(moving.width(), rest.width());    // from 92 %
    EXPECT_GT(moving.bottom(), rest.bottom());  // from below
    EXPECT_EQ(moving.center().x(), rest.center().x());
    ASSERT_TRUE(
        tovra::ui::testing::eventually([&] { return (bar.capsule()->geometry()) == (rest); }));
}

TEST(ActionBarMenu, LabelIsOnlyATooltipAndTheMenuHoldsTheItems) {
    ActionBarMenu menu("More actions", [](QMenu* m) {
        m->addAction("Reveal");
        m->addAction("Copy path");
    });
    EXPECT_EQ(menu.toolTip(), "More actions");
    EXPECT_EQ(menu.accessibleName(), "More actions");
    EXPECT_TRUE(menu.text().isEmpty());
    EXPECT_EQ(menu.menu()->actions().size(), 2);
    EXPECT_EQ(menu.size(), QSize(44, 44));
}

TEST(BottomActionBar, Screenshots) {
    shots::shootBoth(
        "bottom-action-bar",
        [] {
            auto* page = new shots::Page(760);
            page->add(new BottomActionBar(
                BottomActionBar::unlimited, true, new ActionBarSummary("12 selected", {"4.2 GB"}),
                {new ConfirmButton("Clean", false, ButtonSize::regular, nullptr)}));
            page->add(new BottomActionBar(
                600, false, new BarLoader("Moving items to the Trash", 0.42),
                {new SecondaryButton("Stop", ButtonSize::regular, nullptr),
                 new ActionBarMenu("More actions", [](QMenu* m) { m->addAction("Reveal"); })}));
            page->add(new BottomActionBar(
                BottomActionBar::unlimited, true,
                new ActionBarSummary("3 apps selected", {"", "1.1 GB", "2 need an administrator"}),
                {new SecondaryButton("Review", ButtonSize::regular, nullptr),
                 new ConfirmButton("Uninstall", true, ButtonSize::regular, nullptr)}));
            return page;
        },
        {}, 400,
        [](const QImage& shot, QWidget* page, bool dark) {
            // Below each capsule its shadow fades out smoothly to the bar's edge and the page.
            for (auto* bar : page->findChildren<BottomActionBar*>()) {
                const QRect capsule = bar->capsule()->geometry();
                EXPECT_LE(shots::hardestStep(shot, page, bar, capsule.center().x(),
                                             capsule.bottom() + 2, bar->height() + 8),
                          10)
                    << dark;
            }
        });
}

}  // namespace
}  // namespace tovra::ui

namespace tovra::ui {
namespace {

// A bar fading in with its phase holds a filled button whose shadow is a graphics effect of its
// own: Qt cannot draw an effect inside another effect's picture (a real window logs painter
// errors for every frame), so the shadow is held off while a fade around it runs and comes
// back once the bar stands; a button put into the fading bar later waits too.
TEST(BottomActionBar, AFadingBarHoldsItsButtonsShadowUntilItStands) {
    testing::PainterWarnings warnings;
    QWidget window;
    window.resize(600, 120);
    auto* area = new AppPhaseSwitch(AppMotion::Moment::cleaningStart, &window);
    area->setGeometry(0, 0, 600, 120);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // A new bar fades in with its phase, and rises in fading itself, as a screen's bar does.
    auto* button = new DangerButton(QStringLiteral("Move to Trash"), ButtonSize::large,
                                    AlreadyConfirmed{}, [] {});
    auto* bar =
        new BottomActionBar(BottomActionBar::unlimited, false,
                            new ActionBarSummary(QStringLiteral("1 app"), {"12 KB"}), {button});
    area->setPhase(1, bar);
    bar->appear();
    ASSERT_TRUE(button->graphicsEffect());
    EXPECT_FALSE(button->graphicsEffect()->isEnabled()) << "a shadow inside the fade";
    auto* later =
        new DangerButton(QStringLiteral("Later"), ButtonSize::large, AlreadyConfirmed{}, [] {});
    auto* holder = new QWidget;
    later->setParent(holder);
    holder->setParent(bar->capsule());
    holder->show();
    EXPECT_FALSE(later->graphicsEffect()->isEnabled()) << "a shadow come into the fade";
    for (int frame = 0; frame < 8; ++frame) {
        window.repaint();
        QTest::qWait(30);
    }
    EXPECT_EQ(warnings.take(), QStringList());
    // Once both fades have ended the shadow is back.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return bar->graphicsEffect() == nullptr && area->contentOpacity() >= 1 &&
                   button->graphicsEffect()->isEnabled();
        },
        5000));
}

}  // namespace
}  // namespace tovra::ui
