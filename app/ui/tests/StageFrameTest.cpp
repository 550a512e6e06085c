/*
 * Checks the frame that stage screens share: the order of its areas, the replacing of a slot's
 * widget, and the starting of phases by key. A small subclass stands in for a real screen.
 * Replacing and deleting are separate steps here, so a widget can leave its slot while its own
 * code is still running.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "app/ui/layout/Stage.h"
#include "app/ui/layout/StageFrame.h"
#include "app/ui/motion/AppPhaseSwitch.h"

namespace tovra::ui {
namespace {

// Opens up what the tests need from the base class: the header slot is kept in a public pointer,
// and startPhase is made callable from outside.
class FramedScreen : public StageFrame {
  public:
    FramedScreen() : StageFrame("screen", "Screen", {.tints = {AppPalette::accentInfo}}) {
        header = addHeaderSlot();
    }
    using StageFrame::startPhase;
    QWidget* header;
};

TEST(StageFrame, TheHeaderStandsFirstOnScreenAndForAssistiveTechnologies) {
    FramedScreen screen;
    screen.resize(800, 600);
    replaceInSlot(screen.header, new QLabel("Title"));
    screen.startPhase(screen.contentArea(), 0);
    screen.show();
    // Geometry is valid only once pending layout events have run, so the comparisons below have to
    // come after this.
    QCoreApplication::processEvents();
    EXPECT_LT(screen.header->geometry().bottom(), screen.contentArea()->geometry().top());
    EXPECT_LT(screen.contentArea()->geometry().bottom(), screen.barArea()->geometry().top());
    // Children in the order a screen reader reads them: the glow, header, content, bar.
    QList<QWidget*> order;
    // children() also lists objects that are not widgets, such as layouts, hence the cast. The
    // header slot is added after the base constructor has finished, yet it must come second here.
    for (QObject* child : screen.children())
        if (auto* w = qobject_cast<QWidget*>(child))
            order << w;
    ASSERT_EQ(order.size(), 4);
    EXPECT_EQ(order[0], screen.backdrop());
    EXPECT_EQ(order[1], screen.header);
    EXPECT_EQ(order[2], screen.contentArea());
    EXPECT_EQ(order[3], screen.barArea());
    EXPECT_EQ(screen.accessibleName(), "Screen");
}

TEST(StageFrame, ASlotsOldWidgetLeavesAtOnceAndIsDeletedLater) {
    QWidget* slot = newStageSlot();
    auto* first = new QLabel("first");
    replaceInSlot(slot, first);
    // A QPointer becomes null when its object is destroyed, which lets the test tell "taken out of
    // the slot" from "deleted".
    QPointer<QLabel> old = first;
    replaceInSlot(slot, new QLabel("second"));
    ASSERT_TRUE(old) << "a click may still run inside it";
    EXPECT_EQ(old->parent(), nullptr);
    EXPECT_FALSE(old->isVisibleTo(slot));
    EXPECT_EQ(slot->layout()->count(), 1);
    // Deferred deletes are sent by type because processEvents() does not deliver them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(old);
    replaceInSlot(slot, nullptr);
    EXPECT_EQ(slot->layout()->count(), 0);
    delete slot;
}

TEST(StageFrame, APhaseStartsWithAnEmptySlotOnlyForANewKey) {
    FramedScreen screen;
    // A new key returns an empty slot for the caller to fill. Repeating the key returns nullptr,
    // which tells the caller to build nothing and leave the shown phase alone.
    QWidget* slot = screen.startPhase(screen.barArea(), QStringLiteral("idle"));
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->layout()->count(), 0);
    EXPECT_TRUE(screen.barArea()->content()->isAncestorOf(slot));
    EXPECT_EQ(screen.startPhase(screen.barArea(), QStringLiteral("idle")), nullptr);
    EXPECT_TRUE(screen.barArea()->content()->isAncestorOf(slot)) << "the shown phase stays";
}

TEST(StageFrame, CentredContentTakesTheWidthAndTheHeightItsTextNeeds) {
    // Every four letters become three and a space, giving 100 short words. Without the spaces the
    // text would have nowhere to wrap.
    auto* label = new QLabel(QString(400, u'w').replace("wwww", "www "));
    label->setWordWrap(true);
    std::unique_ptr<QWidget> box(stageCentred(label, 200));
    EXPECT_EQ(label->width(), 200);
    EXPECT_EQ(label->height(), label->heightForWidth(200));
    EXPECT_EQ(box->layout()->contentsMargins().bottom(), int(StageLayout::centerLift));
}

}  // namespace
}  // namespace tovra::ui
