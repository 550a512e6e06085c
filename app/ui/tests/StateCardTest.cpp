/*
 * Checks the card that reports an error, a missing permission, a notice or a lock: the look of
 * each kind, its height once its message wraps, and the buttons made from its list of actions. The
 * look is compared as a plain value, while the height is judged from a rendered image after the
 * layout has settled. The buttons are told apart by their class and pressed through code, with a
 * counter showing which actions ran.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <memory>

#include "app/ui/controls/KitButton.h"
#include "app/ui/feedback/StateCard.h"
#include "app/ui/layout/Stage.h"
#include "app/ui/tests/PieceShots.h"
#include "app/ui/tokens/AppSymbols.h"

namespace tovra::ui {
namespace {

using Kind = StateCard::Kind;

TEST(StateCard, LookTable) {
    EXPECT_EQ(StateCard::look(Kind::error),
              (StateCard::Look{"xmark.octagon", AppPalette::accentDanger, AppPalette::accentDanger,
                               1.5}));
    EXPECT_EQ(StateCard::look(Kind::permission),
              (StateCard::Look{"lock.shield", AppPalette::accentWarningDeep,
                               AppPalette::accentWarning, 1.5}));
    EXPECT_EQ(StateCard::look(Kind::info),
              (StateCard::Look{"info.circle", AppPalette::accentInfo,
                               AppPalette::accentInfo.opacity(0.6), 1.5}));
    // The one kind with a line of 1 instead of 1.5, and with neutral colours rather than an
    // accent.
    EXPECT_EQ(StateCard::look(Kind::locked),
              (StateCard::Look{"key", AppPalette::textSecondary, AppPalette::strokeHairline, 1}));
}

// Placed as the screens place it (centred in a column, capped in width), the card is as tall as
// its wrapped message: every line shows, none is cut.
TEST(StateCard, CentredInAColumnItHoldsItsWholeMessage) {
    // The widths come to 640 and 860, so the message is wrapped at two different lengths.
    for (int width : {860 - 220, 1080 - 220}) {
        std::unique_ptr<QWidget> box(centredCard(new StateCard(
            Kind::error, "The scan failed",
            QString("The engine stopped before it finished. Nothing was removed; scan again to "
                    "see what can be cleaned."),
            {{"Scan Again", true, [] {}}})));
        box->resize(width, 500);
        box->show();
        // Lets the posted layout events run first; rendered earlier, the card could still have its
        // size from before the wrap.
        QCoreApplication::processEvents();
        // The faults are joined into one text and compared with an empty one, so a failure prints
        // each fault found.
        EXPECT_EQ(testing::lookFaults(WidgetSnapshot::render(box.get(), 1), box.get(), 1)
                      .join('\n')
                      .toStdString(),
                  "")
            << width;
    }
}

TEST(StateCard, OnlyALockedPrimaryIsAConfirmButton) {
    for (Kind kind : {Kind::error, Kind::permission, Kind::info, Kind::locked}) {
        int runs = 0;
        // The third action has no callback and must still get a button, which the count of three
        // proves.
        StateCard card(kind, "Title", std::nullopt,
                       {{"Primary", true, [&] { ++runs; }},
                        {"Other", false, [&] { runs += 10; }},
                        {"Other", false, nullptr}});
        // An ASSERT, because the lines below index the list.
        ASSERT_EQ(card.buttons().size(), 3);
        const bool confirm = qobject_cast<ConfirmButton*>(card.buttons()[0]) != nullptr;
        EXPECT_EQ(confirm, kind == Kind::locked);
        EXPECT_NE(qobject_cast<SecondaryButton*>(card.buttons()[1]), nullptr);
        // Equal titles are two distinct buttons.
        EXPECT_NE(card.buttons()[1]->objectName(), card.buttons()[2]->objectName());
        qobject_cast<QAbstractButton*>(card.buttons()[0])->click();
        qobject_cast<QAbstractButton*>(card.buttons()[1])->click();
        // The primary adds 1 and the second adds 10, so 11 means each ran once: a primary that ran
        // twice would give 12, a missed one 10.
        EXPECT_EQ(runs, 11);
    }
}

TEST(StateCard, Screenshots) {
    shots::shootBoth("state-cards", [] {
        // 48 wider than the card's rounded width, so the page does not squeeze a card at that
        // width.
        auto* page = new shots::Page(qRound(StageLayout::cardWidth) + 48);
        page->add(new StateCard(Kind::error, "The scan stopped",
                                QString("The engine ended with an error: permission denied on "
                                        "/var/cache/apt. Try again, or skip that folder."),
                                {{"Try Again", true, nullptr}}));
        page->add(new StateCard(Kind::permission, "Full Disk Access is off",
                                QString("Tovra cannot read some folders."),
                                {{"Open Settings", true, nullptr}}));
        // No message and no actions: the smallest card the list can make.
        page->add(new StateCard(Kind::info, "Nothing to clean", std::nullopt, {}));
        page->add(new StateCard(Kind::locked, "This app is protected",
                                QString("It belongs to the system."),
                                {{"Unlock", true, nullptr}, {"Cancel", false, nullptr}}));
        return page;
    });
}

}  // namespace
}  // namespace tovra::ui
