/*
 * Exercises the controls from the outside: pure functions are checked against tables of values,
 * and live widgets get simulated clicks, keys and accessibility calls. Callbacks and signals write
 * to local counters and lists, and since those are not reset between steps, the expected totals
 * build up through a test. Several controls are also read through their accessibility interface,
 * which has to agree with what the widget itself reports. The motion tests wait on a condition
 * instead of a fixed time. Tests that change application-wide state, such as the appearance, have
 * to put it back for the tests that run after them.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

#include <QPushButton>
#include "app/ui/controls/AppSwitch.h"
#include "app/ui/controls/ConfirmDialog.h"
#include "app/ui/controls/DangerButton.h"
#include "app/ui/controls/FilterChips.h"
#include "app/ui/controls/ImageChoiceGrid.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/controls/PathListEditor.h"
#include "app/ui/controls/ScanButton.h"
#include "app/ui/controls/SliderRow.h"
#include "app/ui/controls/SwitchRow.h"
#include "app/ui/controls/TriStateCheckbox.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/feedback/ChaseDots.h"
#include "app/ui/feedback/StatusChip.h"
#include "app/ui/material/AppGlass.h"
#include "app/ui/motion/AppPhaseSwitch.h"
#include "app/ui/motion/CardMotion.h"
#include "app/ui/search/SearchField.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {
namespace {

TEST(Buttons, MetricsPerSizeAndOverridePrecedence) {
    EXPECT_EQ(buttonMetrics(ButtonSize::regular),
              (ButtonMetrics{13, FontWeight::semibold, 16, 8, 0, 0, false}));
    // The second argument lowers the weight of a regular button from semibold to medium; for the
    // bar size further down it changes nothing.
    EXPECT_EQ(buttonMetrics(ButtonSize::regular, true).weight, FontWeight::medium);
    EXPECT_EQ(buttonMetrics(ButtonSize::large),
              (ButtonMetrics{15, FontWeight::bold, 32, 0, 48, 0, true}));
    EXPECT_EQ(buttonMetrics(ButtonSize::bar),
              (ButtonMetrics{14, FontWeight::bold, 28, 0, 0, 44, true}));
    EXPECT_EQ(buttonMetrics(ButtonSize::bar, true), buttonMetrics(ButtonSize::bar));
    // An override wins whenever there is one, and the button's own size counts only without it.
    EXPECT_EQ(effectiveButtonSize(std::nullopt, ButtonSize::large), ButtonSize::large);
    EXPECT_EQ(effectiveButtonSize(ButtonSize::bar, ButtonSize::regular), ButtonSize::bar);

    // Under a bar override every kit button takes bar metrics, whatever its own size.
    QWidget container;
    auto* layout = new QVBoxLayout(&container);
    auto* primary = new PrimaryButton("Start", nullptr);
    auto* secondary = new SecondaryButton("Cancel", ButtonSize::large, nullptr);
    auto* confirm = new ConfirmButton("Clean", false, ButtonSize::regular, nullptr);
    auto* danger = new DangerButton("Remove", ButtonSize::regular, AlreadyConfirmed{}, nullptr);
    for (KitButton* b : {static_cast<KitButton*>(primary), static_cast<KitButton*>(secondary),
                         static_cast<KitButton*>(confirm), static_cast<KitButton*>(danger)}) {
        // The layout belongs to the container, so adding a button makes it the container's child.
        // That parent link is how an override set on the container can reach the button, and it
        // also deletes the button at the end.
        layout->addWidget(b);
    }
    EXPECT_EQ(primary->effectiveSize(), ButtonSize::regular);
    EXPECT_EQ(secondary->sizeHint().height(), 48);
    // Set after the buttons are in place, so they must pick up the change rather than keep the
    // size read at construction. The secondary button then goes from a height of 48 to 44.
    AppEnvironment::setButtonSizeOverride(&container, ButtonSize::bar);
    for (KitButton* b : {static_cast<KitButton*>(primary), static_cast<KitButton*>(secondary),
                         static_cast<KitButton*>(confirm), static_cast<KitButton*>(danger)}) {
        EXPECT_EQ(b->effectiveSize(), ButtonSize::bar);
        EXPECT_EQ(b->sizeHint().height(), 44);
    }
}

TEST(Buttons, FilledStateTable) {
    struct Row {
        ButtonSize size;
        bool enabled;
        bool pressed;
        FilledLook look;
    };
    const ButtonShadow large{0.35, 15, 12};
    const ButtonShadow bar{0.3, 10, 6};
    // Pressing changes the first value from 1.0 to 0.82 and the last to 0.98 but keeps the shadow,
    // while disabling gives 0.35 and drops the shadow. A regular button has no shadow in any
    // state.
    const Row rows[] = {
        {ButtonSize::regular, true, false, {1.0, false, std::nullopt, 1.0}},
        {ButtonSize::regular, true, true, {0.82, false, std::nullopt, 0.98}},
        {ButtonSize::regular, false, false, {0.35, false, std::nullopt, 1.0}},
        {ButtonSize::large, true, false, {1.0, true, large, 1.0}},
        {ButtonSize::large, true, true, {0.82, true, large, 0.98}},
        {ButtonSize::large, false, false, {0.35, true, std::nullopt, 1.0}},
        {ButtonSize::bar, true, false, {1.0, true, bar, 1.0}},
        {ButtonSize::bar, false, false, {0.35, true, std::nullopt, 1.0}},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(filledLook(r.size, r.enabled, r.pressed), r.look)
            << int(r.size) << r.enabled << r.pressed;
    }
}

// The room a parent leaves must be exactly what the shadow effect paints into.
TEST(Buttons, ShadowRoomMatchesTheDrawnShadow) {
    for (ButtonSize size : {ButtonSize::regular, ButtonSize::large, ButtonSize::bar}) {
        ConfirmButton button("Clean", false, size, nullptr);
        button.resize(button.sizeHint());
        const QRectF box(button.rect());
        QRectF drawn = box;
        // A button without an effect draws nothing outside its box, so the room asked for must
        // then be zero on each side.
        if (QGraphicsEffect* effect = button.graphicsEffect()) {
            drawn = effect->boundingRectFor(box);
        }
        const QMargins room = buttonShadowRoom(size);
        EXPECT_EQ(drawn.toAlignedRect(), box.toRect().marginsAdded(room)) << int(size);
    }
    // The large shadow has the values 15 and 12: twice 15 gives a spread of 30, and the downward
    // shift of 12 takes from the top and adds to the bottom, giving 30 − 12 = 18 and 30 + 12 = 42.
    EXPECT_EQ(buttonShadowRoom(ButtonSize::large), QMargins(30, 18, 30, 42));
}

TEST(Buttons, LoadingConfirmIgnoresClicks) {
    int clicks = 0;
    ConfirmButton button("Clean", true, ButtonSize::regular, [&] { ++clicks; });
    button.resize(button.sizeHint());
    button.show();
    // The mouse and the keyboard reach a button by different handlers, so both have to be blocked
    // while it loads.
    QTest::mouseClick(&button, Qt::LeftButton);
    button.setFocus();
    QTest::keyClick(&button, Qt::Key_Space);
    EXPECT_EQ(clicks, 0);
    button.setLoading(false);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);

    // Loading leaves the caller's enabled state alone, set before or during the load.
    button.setEnabled(false);
    button.setLoading(true);
    // Ending the load must not switch on a button that the caller had disabled before it began.
    button.setLoading(false);
    EXPECT_FALSE(button.isEnabled());
    button.setEnabled(true);
    button.setLoading(true);
    // Disabled in the middle of the load: the later setLoading(false) has to keep this newer
    // choice instead of restoring the state from when the load started.
    button.setEnabled(false);
    button.setLoading(false);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    button.setEnabled(true);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 2);
}

TEST(DangerButton, ActsOnlyAfterConfirmWithTheFlagAlreadyCleared) {
    ConfirmDialogContent content;
    content.title = "Remove 3 items?";
    content.confirmTitle = "Remove";
    content.cancelTitle = "Cancel";
    QWidget window;
    int runs = 0;
    // Starts as true so that the final false can only come from the callback having run and read
    // the flag.
    bool askingWhenRun = true;
    // Declared before it is assigned because the callback captures the variable by reference and
    // reads it when the action runs, long after construction.
    DangerButton* button = nullptr;
    button = new DangerButton(
        "Remove", ButtonSize::regular, content,
        [&] {
            ++runs;
            askingWhenRun = button->isAsking();
        },
        &window);
    window.show();
    button->click();
    EXPECT_TRUE(button->isAsking());
    EXPECT_EQ(runs, 0);
    ASSERT_NE(button->dialog()->sheet(), nullptr);
    // Escape cancels: nothing runs.
    QTest::keyClick(button->dialog()->sheet(), Qt::Key_Escape);
    EXPECT_FALSE(button->isAsking());
    EXPECT_EQ(runs, 0);
    // Return does not confirm.
    button->click();
    QTest::keyClick(button->dialog()->sheet(), Qt::Key_Return);
    // Return leaves the question open, so a stray key press cannot start a destructive action; the
    // user has to press the confirm button itself.
    EXPECT_TRUE(button->isAsking());
    EXPECT_EQ(runs, 0);
    // The confirm button is the last kit button of the card.
    QList<KitButton*> buttons = button->dialog()->sheet()->findChildren<KitButton*>();
    ASSERT_EQ(buttons.size(), 2);
    buttons.last()->click();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(askingWhenRun);

    int direct = 0;
    DangerButton confirmed("Empty", ButtonSize::regular, AlreadyConfirmed{}, [&] { ++direct; });
    confirmed.click();
    EXPECT_EQ(direct, 1);
    // With AlreadyConfirmed the click runs the action straight away and no dialog is ever built,
    // so callers must expect a null pointer here.
    EXPECT_EQ(confirmed.dialog(), nullptr);
}

TEST(ConfirmDialog, ListIsCappedWithACountLine) {
    ConfirmDialogContent content;
    // The values sit around the cap of 6: six items fit without a count line, seven give "+1" and
    // nine give "+3".
    for (int n : {0, 6, 7, 9}) {
        // The same content object is reused, so the items of the previous round have to go first.
        content.items.clear();
        for (int i = 0; i < n; ++i) {
            content.items << QStringLiteral("/tmp/item-%1").arg(i);
        }
        EXPECT_EQ(content.listedItems().size(), std::min(n, 6)) << n;
        EXPECT_EQ(content.moreLine(),
                  n > 6 ? std::optional<QString>(QStringLiteral("+%1").arg(n - 6)) : std::nullopt)
            << n;
    }
    // A translated format is filled with arg, so stray printf marks stay text.
    content.moreFormat = QStringLiteral("und %1 weitere (%d)");
    // The content still holds the 9 items of the last loop round, which is where the 3 comes from.
    EXPECT_EQ(content.moreLine(), QStringLiteral("und 3 weitere (%d)"));
    EXPECT_EQ(ConfirmDialogContent::empty().moreFormat, QStringLiteral("+%1"));
}

TEST(SizeText, FormatsFileStyleDecimalSizes) {
    struct Row {
        std::int64_t bytes;
        const char* text;
    };
    // Positive sizes below 1,000 bytes show as 1 KB rather than 0, and halves round up, so 1,500
    // becomes 2 KB. A value that rounds to 1,000 KB moves to the next unit: 999,499 stays 999 KB
    // but 999,999 is 1 MB. Negative sizes stay in KB however large they are. The smallest 64-bit
    // value is listed because its positive counterpart does not fit in the type, so simply
    // negating it would overflow.
    const Row rows[] = {
        {0, "0 KB"},
        {1, "1 KB"},
        {999, "1 KB"},
        {1000, "1 KB"},
        {1499, "1 KB"},
        {1500, "2 KB"},
        {999'499, "999 KB"},
        {999'999, "1 MB"},
        {1'000'000, "1 MB"},
        {2'500'000, "2.5 MB"},
        {1'500'000'000, "1.5 GB"},
        {1'234'567'890, "1.23 GB"},
        {-500, "-1 KB"},
        {-1'500, "-2 KB"},
        {-1'500'000, "-1,500 KB"},
        {INT64_MIN, "-9,223,372,036,854,776 KB"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(SizeText::format(r.bytes), QString::fromLatin1(r.text)) << r.bytes;
    }
    // The plus sign follows a size that is known. An absent size gives the placeholder, and with
    // both flags off the placeholder wins even though a size is passed.
    EXPECT_EQ(SizeText::labelText(2'500'000, true, true, "…"), "2.5 MB+");
    EXPECT_EQ(SizeText::labelText(std::nullopt, true, true, "Calculating"), "Calculating");
    EXPECT_EQ(SizeText::labelText(5, false, false, "Unknown"), "Unknown");
}

TEST(StatusChip, FollowsGlassAndKindColours) {
    using S = StatusChip::Style;
    // followsGlass turns solid as soon as either flag is set; a style chosen explicitly ignores
    // both flags.
    EXPECT_EQ(StatusChip::effectiveStyle(S::followsGlass, false, false), S::tinted);
    EXPECT_EQ(StatusChip::effectiveStyle(S::followsGlass, true, false), S::solid);
    EXPECT_EQ(StatusChip::effectiveStyle(S::followsGlass, false, true), S::solid);
    EXPECT_EQ(StatusChip::effectiveStyle(S::tinted, true, true), S::tinted);
    EXPECT_EQ(StatusChip::colors(StatusChip::Kind::neutral, S::tinted),
              StatusChip::colors(StatusChip::Kind::neutral, S::solid));
    EXPECT_EQ(StatusChip::colors(StatusChip::Kind::warning, S::solid).foreground, AppPalette::ink);
    EXPECT_DOUBLE_EQ(
        StatusChip::colors(StatusChip::Kind::warning, S::tinted).background.light.alpha, 0.22);
    EXPECT_DOUBLE_EQ(StatusChip::colors(StatusChip::Kind::info, S::tinted).background.light.alpha,
                     0.14);
}

TEST(Glass, FormsAndLayers) {
    // Either flag alone is enough to give up the material for the opaque form.
    EXPECT_EQ(glassForm(false, false), GlassForm::material);
    EXPECT_EQ(glassForm(true, false), GlassForm::opaque);
    EXPECT_EQ(glassForm(false, true), GlassForm::opaque);
    const GlassStyle plain;
    const GlassStyle tinted{AppPalette::accentInfo, false, false};
    EXPECT_EQ(glassFills(GlassForm::opaque, plain, true),
              std::vector<QColor>{AppPalette::bgCard.resolve(true)});
    EXPECT_EQ(glassFills(GlassForm::opaque, tinted, false),
              std::vector<QColor>{AppPalette::accentInfo.opacity(0.18).resolve(false)});
    EXPECT_EQ(glassFills(GlassForm::material, plain, false).size(), 1u);
    const auto tintedMaterial = glassFills(GlassForm::material, tinted, false);
    // Stops here if the count is wrong, because the next line indexes into the vector. The tint is
    // the first layer, at 0.12 in the material form against 0.18 in the opaque one.
    ASSERT_EQ(tintedMaterial.size(), 2u);
    EXPECT_EQ(tintedMaterial[0], AppPalette::accentInfo.opacity(0.12).resolve(false));
    // The clear variant is the thinner material; in the opaque form it looks like plain glass.
    EXPECT_NE(glassFills(GlassForm::material, GlassStyle{std::nullopt, false, true}, false),
              glassFills(GlassForm::material, plain, false));
    EXPECT_EQ(glassFills(GlassForm::opaque, GlassStyle{std::nullopt, false, true}, false),
              glassFills(GlassForm::opaque, plain, false));
}

TEST(Checkbox, LooksAndAccessibilityValues) {
    using L = TriStateCheckbox::Look;
    // An unchecked box looks the same whether enabled or not.
    EXPECT_EQ(TriStateCheckbox::look(CheckState::off, true),
              (L{L::Fill::clear, true, L::Mark::none}));
    EXPECT_EQ(TriStateCheckbox::look(CheckState::off, false),
              (L{L::Fill::clear, true, L::Mark::none}));
    EXPECT_EQ(TriStateCheckbox::look(CheckState::on, true),
              (L{L::Fill::primary, false, L::Mark::check}));
    EXPECT_EQ(TriStateCheckbox::look(CheckState::mixed, false),
              (L{L::Fill::tertiary, false, L::Mark::bar}));

    int clicks = 0;
    TriStateCheckbox box(CheckState::mixed, true, "Select Caches", [&] { ++clicks; });
    box.show();
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&box);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Name), "Select Caches");
    EXPECT_EQ(a->text(QAccessible::Value), "mixed");
    EXPECT_EQ(a->role(), QAccessible::Button);
    // The click reaches the caller; the box keeps its state until told otherwise.
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(15, 15));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(box.state(), CheckState::mixed);
    box.setState(CheckState::on);
    // The interface obtained earlier reads the current state on each call, so a screen reader
    // hears the new value without asking for a new object.
    EXPECT_EQ(a->text(QAccessible::Value), "on");
    box.setEnabled(false);
    QTest::mouseClick(&box, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

TEST(Switch, FlipsOnClickAndReadsOneOrZero) {
    AppSwitch sw("Include caches", false);
    sw.show();
    QSignalSpy toggled(&sw, &AppSwitch::toggled);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&sw);
    EXPECT_EQ(a->text(QAccessible::Value), "0");
    QTest::mouseClick(&sw, Qt::LeftButton);
    // Unlike the checkbox, the switch changes its own state on a click and then reports it through
    // toggled.
    EXPECT_TRUE(sw.isOn());
    EXPECT_EQ(a->text(QAccessible::Value), "1");
    EXPECT_TRUE(a->state().checked);
    QTest::mouseClick(&sw, Qt::LeftButton);
    EXPECT_FALSE(sw.isOn());
    EXPECT_EQ(toggled.count(), 2);
    // Knob geometry: 20-point knob, 18 of travel, 25 wide and 13 of travel while pressed.
    EXPECT_EQ(AppSwitch::knobRect(44, 26, 3, 0, 0), QRectF(3, 3, 20, 20));
    // Fully on, the knob ends 3 short of the right edge: 44 − 3 − 20 = 21. Pressed, it is 25 wide,
    // so the left edge falls back to 44 − 3 − 25 = 16 while the right edge stays put.
    EXPECT_EQ(AppSwitch::knobRect(44, 26, 3, 1, 0), QRectF(21, 3, 20, 20));
    EXPECT_EQ(AppSwitch::knobRect(44, 26, 3, 1, 1), QRectF(16, 3, 25, 20));
}

// Measured in laid-out rows: the note sits under its title in a tall row too, and a row without
// a chevron keeps the chevron's column so switches line up.
TEST(SwitchRow, NoteHugsTheTitleAndSwitchesLineUp) {
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    auto* withChevron = new SwitchRow("System caches", QString("Rebuilt by apps when needed"),
                                      "1.24 GB", "trash"_sym, AppPalette::accentInfo, true,
                                      "Include", true, std::nullopt, std::nullopt, false, [] {});
    auto* plain =
        new SwitchRow("Logs", std::nullopt, "", "folder"_sym, AppPalette::accentWarning, false,
                      "Include", false, std::nullopt, std::nullopt, false, nullptr);
    // Much taller than the texts need, so a layout that spread the title and the note apart would
    // show up in the gap measured below.
    withChevron->setFixedHeight(120);
    column->addWidget(withChevron);
    column->addWidget(plain);
    page.resize(560, 220);
    page.show();
    // Lets the pending layout run first; the geometry read below would otherwise be stale.
    QApplication::processEvents();
    const QList<AppLabel*> texts = withChevron->findChildren<AppLabel*>();
    // Dereferences the search result without a check, so the text asked for must exist in the row
    // exactly as written.
    const auto named = [&](const QString& text) {
        return *std::find_if(texts.begin(), texts.end(),
                             [&](AppLabel* l) { return l->text() == text; });
    };
    const QRect title = named("System caches")->geometry();
    const QRect note = named("Rebuilt by apps when needed")->geometry();
    // QRect::bottom() is the last row inside the rectangle, one less than top plus height, hence
    // the extra 1 in the gap.
    EXPECT_LE(note.top() - title.bottom() - 1, 3);
    EXPECT_NEAR((title.top() + note.bottom()) / 2.0, withChevron->height() / 2.0, 2);
    // The switches have different parents, so their positions are compared in the coordinates of
    // the shared page.
    EXPECT_EQ(plain->switchControl()->mapTo(&page, QPoint()).x(),
              withChevron->switchControl()->mapTo(&page, QPoint()).x());
}

TEST(SliderRow, SnapsToMultiplesOfTheStepAndCommitsOnce) {
    struct Row {
        double v, lower, upper, step, snapped;
    };
    // The value is rounded to a multiple of the step counted from zero, then held to the range. 83
    // / 5 = 16.6 rounds to 17, giving 85; halves go away from zero, so 25 gives 30 and −25 gives
    // −30. With a step of 40, 100 rounds to 120 and is cut back to 100. 0.4 rounds to 0 and is
    // raised to 1; limiting it first would have ended at 2.
    const Row rows[] = {
        {83, 0, 100, 5, 85},  {25, -100, 100, 10, 30}, {-25, -100, 100, 10, -30},
        {-25, 0, 100, 10, 0}, {100, 0, 100, 40, 100},  {95, 0, 100, 40, 80},
        {1.2, 1, 10, 2, 2},   {0.4, 1, 10, 2, 1},      {9.9, 1, 10, 2, 10},
    };
    for (const Row& r : rows) {
        EXPECT_DOUBLE_EQ(SliderRow::snap(r.v, {r.lower, r.upper}, r.step), r.snapped) << r.v;
    }
    std::vector<double> commits;
    SliderRow row(
        "Charge limit", std::nullopt, 50, {0, 100}, 5,
        [](double v) { return QStringLiteral("%1 %").arg(v); }, true,
        [&](double v) { commits.push_back(v); });
    row.resize(400, 56);
    row.show();
    // Marks the handle as held, as in a drag: the value follows the movement, but nothing is
    // committed until the handle is let go.
    row.slider()->setSliderDown(true);
    // The slider counts 100 positions to one unit here, so 8300 means 83, which snaps to 85.
    row.slider()->setValue(8300);  // 83 of 100
    EXPECT_DOUBLE_EQ(row.value(), 85);
    EXPECT_TRUE(commits.empty());
    row.slider()->setSliderDown(false);
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_DOUBLE_EQ(commits[0], 85);
    EXPECT_EQ(row.valueText(), "85 %");
    // Keys move by whole steps, and each key press is a finished edit.
    row.slider()->setFocus();
    QTest::keyClick(row.slider(), Qt::Key_Right);
    EXPECT_DOUBLE_EQ(row.value(), 90);
    QTest::keyClick(row.slider(), Qt::Key_Left);
    QTest::keyClick(row.slider(), Qt::Key_Left);
    EXPECT_DOUBLE_EQ(row.value(), 80);
    QTest::keyClick(row.slider(), Qt::Key_End);
    // One entry per finished edit: 85 from the release, 90 from Right, 85 and 80 from the two
    // Lefts, and 100 from End.
    EXPECT_EQ(commits, (std::vector<double>{85, 90, 85, 80, 100}));
    // A screen reader reads and sets the value in the row's units, not the slider's positions.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(row.slider());
    ASSERT_NE(face, nullptr);
    ASSERT_NE(face->valueInterface(), nullptr);
    EXPECT_EQ(face->valueInterface()->currentValue().toDouble(), 100);
    EXPECT_EQ(face->valueInterface()->minimumValue().toDouble(), 0);
    EXPECT_EQ(face->valueInterface()->maximumValue().toDouble(), 100);
    EXPECT_EQ(face->valueInterface()->minimumStepSize().toDouble(), 5);
    EXPECT_EQ(face->text(QAccessible::Value), "100 %");
    EXPECT_EQ(face->text(QAccessible::Name), "Charge limit");
    // 62 / 5 = 12.4 rounds to 12 steps, so the row takes 60. Setting the value this way counts as
    // a finished edit and is committed at once.
    face->valueInterface()->setCurrentValue(62);
    EXPECT_DOUBLE_EQ(row.value(), 60);
    EXPECT_DOUBLE_EQ(commits.back(), 60);
    // A value set from outside stays as it is.
    row.setValue(42.5);
    EXPECT_DOUBLE_EQ(row.value(), 42.5);
}

TEST(FilterChips, PressWritesTheSelectionEvenWhenAlreadySelected) {
    FilterChips chips({{"all", "All", 12}, {"apps", "Apps", 0}, {"other", "Other", std::nullopt}},
                      QVariant("all"));
    chips.resize(chips.sizeHint());
    chips.show();
    QSignalSpy written(&chips, &FilterChips::selectionWritten);
    const auto rects = chips.chipRects();
    QTest::mouseClick(&chips, Qt::LeftButton, {}, rects[1].center().toPoint());
    QTest::mouseClick(&chips, Qt::LeftButton, {}, rects[1].center().toPoint());
    // The second press landed on a chip that was already selected and was still reported, so
    // listeners must cope with the same selection arriving twice.
    ASSERT_EQ(written.count(), 2);
    EXPECT_EQ(written[1][0].toString(), "apps");
    EXPECT_EQ(chips.selection().toString(), "apps");
    // Zero is a real count and is printed; only an absent count is left out.
    EXPECT_EQ(FilterChips::countText(0), "0");
    // An absent count adds no width.
    EXPECT_LT(rects[2].width(), rects[0].width());

    // Assistive technologies see one button per chip, the selected one marked, and can press.
    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(&chips);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->childCount(), 3);
    QAccessibleInterface* all = group->child(0);
    QAccessibleInterface* apps = group->child(1);
    QAccessibleInterface* other = group->child(2);
    EXPECT_EQ(all->role(), QAccessible::Button);
    EXPECT_EQ(all->text(QAccessible::Name), "All 12");
    EXPECT_EQ(other->text(QAccessible::Name), "Other");
    EXPECT_TRUE(apps->state().selected);
    EXPECT_FALSE(all->state().selected);
    EXPECT_EQ(group->indexOfChild(other), 2);
    // Both rect and childAt use screen coordinates, so the centre of a child has to lead back to
    // that same child.
    EXPECT_EQ(group->childAt(other->rect().center().x(), other->rect().center().y()), other);
    // Pressing through the interface has to go through the same selection path as the mouse: it
    // adds a third signal and moves the selected mark.
    other->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_EQ(written.count(), 3);
    EXPECT_EQ(written[2][0].toString(), "other");
    EXPECT_TRUE(other->state().selected);
}

TEST(SearchField, ClearButtonFollowsTextAndStaticRenderingShowsPlainText) {
    SearchField field("", "Search apps", "Clear");
    field.show();
    EXPECT_FALSE(field.clearButtonShown());
    // A single space counts as text: the field does not trim it, and the clear button appears.
    QTest::keyClicks(field.editor(), " ");
    EXPECT_TRUE(field.clearButtonShown());
    EXPECT_EQ(field.text(), " ");
    EXPECT_GE(field.minimumSizeHint().width(), 160);
    AppEnvironment::setStaticRendering(&field, true);
    EXPECT_FALSE(field.editor()->isVisible());
}

TEST(ScanButton, ArcEndsAndSpinning) {
    // Without a known progress the arc covers a quarter of the circle. A known progress is held
    // between 0.02 and 1, so a scan at zero still shows a short piece of arc.
    EXPECT_DOUBLE_EQ(ScanButton::arcEnd(std::nullopt), 0.25);
    EXPECT_DOUBLE_EQ(ScanButton::arcEnd(0.0), 0.02);
    EXPECT_DOUBLE_EQ(ScanButton::arcEnd(-1.0), 0.02);
    EXPECT_DOUBLE_EQ(ScanButton::arcEnd(0.5), 0.5);
    EXPECT_DOUBLE_EQ(ScanButton::arcEnd(1.7), 1.0);
    // It spins only while scanning with no progress to show; a progress value or the last flag
    // stops it.
    EXPECT_TRUE(ScanButton::spins(true, std::nullopt, false));
    EXPECT_FALSE(ScanButton::spins(true, std::nullopt, true));
    EXPECT_FALSE(ScanButton::spins(true, 0.3, false));
    ScanButton button("Scan", false, std::nullopt, 100, nullptr);
    EXPECT_EQ(button.sizeHint(), QSize(124, 124));
    EXPECT_DOUBLE_EQ(ScanButton::titlePointSize(100), 14);
}

TEST(Loaders, EaseAndRestingFrame) {
    EXPECT_DOUBLE_EQ(ChaseDots::ease(0), 0);
    EXPECT_NEAR(ChaseDots::ease(0.5), 0.5, 1e-4);
    EXPECT_NEAR(ChaseDots::ease(1), 1, 1e-4);
    EXPECT_LT(ChaseDots::ease(0.1), 0.1);
    // With no trail there is one dot for each of the four places. The first is at 50 across and 50
    // − 0.35 × 100 = 15 down, the second at 50 + 35 = 85 across.
    const auto still = ChaseDots::frame({100, 100}, 0.35, 0.3, 0, ChaseTint::accents(), false, 0);
    ASSERT_EQ(still.size(), 4u);
    EXPECT_NEAR(still[0].centre.x(), 50, 1e-9);  // top
    EXPECT_NEAR(still[0].centre.y(), 15, 1e-9);
    EXPECT_NEAR(still[1].centre.x(), 85, 1e-9);  // right
    EXPECT_EQ(still[0].color, AppPalette::accentConfirm.resolve(false));
    const auto comet = ChaseDots::frame({40, 80}, 0.38, 0.11, 3, ChaseTint::accents(), false, 0);
    // Each of the four heads has 3 trailing dots, so 4 × (3 + 1) = 16. A head comes after its own
    // trail and is painted over it, which puts the first head at index 3 and the faintest dot at
    // index 0.
    ASSERT_EQ(comet.size(), 16u);
    EXPECT_NEAR(comet[3].diameter, 0.11 * 40, 1e-9);  // head last, fitted to the smaller side
    EXPECT_NEAR(comet[0].color.alphaF(), 0.22, 0.01);
    EXPECT_TRUE(ChaseDots::frame({10, 10}, 0.35, 0.3, -1, ChaseTint::accents(), false, 0).empty());
    EXPECT_FALSE(ChaseDots::isLive(true, true, false));
    EXPECT_FALSE(ChaseDots::isLive(true, false, true));
    EXPECT_TRUE(ChaseDots::isLive(true, false, false));
}

TEST(CardMotion, StaggerIsCappedAndFramesFollowTheSwitches) {
    EXPECT_DOUBLE_EQ(CardMotion::staggerDelay(0), 0);
    // Each place in the order adds 0.04, so index 9 waits 0.36. From index 25 the delay stays at
    // 1.0, which keeps item 499 from waiting about 20. A negative index counts as 0.
    EXPECT_NEAR(CardMotion::staggerDelay(9), 0.36, 1e-12);
    EXPECT_NEAR(CardMotion::staggerDelay(25), 1.0, 1e-12);
    EXPECT_NEAR(CardMotion::staggerDelay(499), 1.0, 1e-12);
    EXPECT_DOUBLE_EQ(CardMotion::staggerDelay(-3), 0);
    EXPECT_EQ(CardMotion::appearFrame(false, true, false, 12), (CardMotion::AppearFrame{1, 0, 1}));
    // With the third flag set, the offset of 12 is dropped and the scale stays at 1, so the card
    // changes only in the first value; without it, the offset passes through and the scale starts
    // at 0.97.
    EXPECT_EQ(CardMotion::appearFrame(false, false, true, 12), (CardMotion::AppearFrame{0, 0, 1}));
    EXPECT_EQ(CardMotion::appearFrame(false, false, false, -8),
              (CardMotion::AppearFrame{0, -8, 0.97}));
    EXPECT_DOUBLE_EQ(CardMotion::liftScale(true, true), 1.0);
    EXPECT_DOUBLE_EQ(CardMotion::liftShadowOpacity(true), 0.08);
}

// A widget has one graphics effect: the motion helpers, the phase switch and the controls' own
// effects (a button's shadow, a disabled row's dim) must never delete one another.
TEST(CardMotion, EffectsNeverReplaceOneAnother) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* button = new ConfirmButton("Clean 4.2 GB", false, ButtonSize::large, [] {});
    layout->addWidget(button);
    auto* card = new QWidget;
    layout->addWidget(card);
    window.show();
    QGraphicsEffect* shadow = button->graphicsEffect();
    ASSERT_NE(shadow, nullptr);
    // Qt deletes a widget's current effect when another is set, so attach refuses a button that
    // already has its shadow and returns null. Callers have to accept that no entrance takes
    // place.
    EXPECT_EQ(StaggeredAppear::attach(button, 0, 12), nullptr);
    EXPECT_EQ(button->graphicsEffect(), shadow);
    // A card may have both: they share its one effect.
    HoverLift* lift = HoverLift::attach(card);
    ASSERT_NE(lift, nullptr);
    QGraphicsEffect* cardEffect = card->graphicsEffect();
    ASSERT_NE(cardEffect, nullptr);
    // Attached second on purpose: it must find the effect that HoverLift installed and share it.
    StaggeredAppear* entrance = StaggeredAppear::attach(card, 0, 12);
    ASSERT_NE(entrance, nullptr);
    EXPECT_EQ(card->graphicsEffect(), cardEffect);
    // Returns as soon as the condition holds; the long limit only matters on a slow machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return entrance->isShown(); }, 120000));
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // Sent straight to the card, so the result does not depend on where the real pointer is.
    QCoreApplication::sendEvent(card, &enter);
    EXPECT_TRUE(QTest::qWaitFor([&] { return lift->progress() == 1.0; }, 120000));
    // The button's shadow follows the appearance as before (under ASan a freed effect shows).
    AppAppearance::shared().setAppearanceSetting(AppearanceSetting::dark);
    // The appearance object is shared by the whole program, so the test must not leave it on dark
    // for the tests after it.
    AppAppearance::shared().setAppearanceSetting(AppearanceSetting::system);
    EXPECT_EQ(button->graphicsEffect(), shadow);

    // The phase switch fades a host around its content, whose own dim stays.
    AppPhaseSwitch phases(AppMotion::Moment::screenSwitch);
    auto* row = new SliderRow("Limit", std::nullopt, 80, {50, 100}, 5, nullptr, false, nullptr);
    phases.setPhase(QVariant(1), row);
    phases.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return phases.contentOpacity() == 1.0; }, 120000));
    auto* dim = qobject_cast<QGraphicsOpacityEffect*>(row->graphicsEffect());
    ASSERT_NE(dim, nullptr);
    // The row was built disabled and dims itself to 0.6. The switch has finished its own fade at
    // 1.0, and the row's effect is still there with its value unchanged.
    EXPECT_DOUBLE_EQ(dim->opacity(), 0.6);
}

TEST(ImageChoiceGrid, ColumnsAndHoverHandOff) {
    EXPECT_EQ(ImageChoiceGrid::columnCount(84, 56), 1);
    // Three tiles of 84 need two gaps of 12, which makes 276. One unit less leaves room for only
    // two.
    EXPECT_EQ(ImageChoiceGrid::columnCount(84 * 3 + 24, 56), 3);
    EXPECT_EQ(ImageChoiceGrid::columnCount(84 * 3 + 23, 56), 2);
    // Leaving A after entering B keeps B.
    EXPECT_EQ(ImageChoiceGrid::afterLeave(QVariant("b"), QVariant("a")), QVariant("b"));
    EXPECT_EQ(ImageChoiceGrid::afterLeave(QVariant("a"), QVariant("a")), std::nullopt);
}

// The grid is one Tab stop: Tab from before it lands on the chosen tile and the next Tab
// leaves it; the arrows go along a row and down a column, and stay at the edges.
TEST(ImageChoiceGrid, OneTabStopAndArrowsInTwoDimensions) {
    struct Case {
        int from, key, to;
    };
    // 3 columns of 7 tiles: 0 1 2 / 3 4 5 / 6.
    const std::vector<Case> cases = {
        {1, Qt::Key_Right, 2}, {2, Qt::Key_Right, 3}, {0, Qt::Key_Left, 0}, {1, Qt::Key_Down, 4},
        {4, Qt::Key_Down, 4},  {4, Qt::Key_Up, 1},    {1, Qt::Key_Up, 1},   {3, Qt::Key_Down, 6},
        {5, Qt::Key_Home, 0},  {0, Qt::Key_End, 6},   {2, Qt::Key_A, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImageChoiceGrid::keyTarget(c.from, c.key, 3, 7), c.to)
            << c.from << " key " << c.key;

    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* before = new QPushButton("before");
    std::vector<ImageChoice> choices;
    for (int i = 0; i < 7; ++i)
        choices.push_back({QVariant(i), QImage(), QString("icon %1").arg(i)});
    // Tile 4 is the chosen one, in the middle of the second row, so landing there by Tab cannot be
    // mistaken for landing on the first tile.
    auto* grid = new ImageChoiceGrid(std::move(choices), QVariant(4), 56);
    auto* after = new QPushButton("after");
    column->addWidget(before);
    column->addWidget(grid);
    column->addWidget(after);
    grid->setFixedWidth(84 * 3 + 24);  // three columns
    window.show();
    window.activateWindow();
    // Focus moves only in an active window, so the key presses below would mean nothing if this
    // failed.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    before->setFocus(Qt::TabFocusReason);
    // Looks up the focused widget anew on each call, because each key press may move it, and gives
    // an empty name when nothing has the focus.
    const auto focusedName = [] {
        return QApplication::focusWidget() ? QApplication::focusWidget()->accessibleName()
                                           : QString();
    };
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(focusedName(), "icon 4") << "the chosen tile takes the Tab";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(focusedName(), "icon 1");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_EQ(focusedName(), "icon 2");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after) << "one Tab leaves the grid";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(focusedName(), "icon 2") << "back to the tile last on";
    QVariant chosen;
    QObject::connect(grid, &ImageChoiceGrid::selected, [&](const QVariant& id) { chosen = id; });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    // Space picks the tile that has the focus, 2, rather than the 4 chosen at the start.
    EXPECT_EQ(chosen, QVariant(2));
}

TEST(PathListEditor, SeparatorsAndCallbacks) {
    QStringList removed;
    PathListEditor editor({}, {}, {"Add Folder…", "Remove", "Missing", "No folders"}, nullptr,
                          [&](const QString& p) { removed << p; });
    EXPECT_EQ(editor.separatorCount(), 0);
    editor.setPaths({"/home/a"}, {});
    EXPECT_EQ(editor.separatorCount(), 0);
    editor.setPaths({"/home/a", "/home/b", "/gone"}, {"/gone", "/not/listed"});
    // Separators go between rows, so three paths have two and a single path has none. The missing
    // path that is not in the list adds no row.
    EXPECT_EQ(editor.separatorCount(), 2);
    EXPECT_EQ(PathListEditor::removeAccessibleName("Remove", "/home/b"), "Remove /home/b");
    for (QAbstractButton* b : editor.findChildren<QAbstractButton*>()) {
        // Finds the button by its accessible name, which carries the path and so tells the
        // otherwise alike Remove buttons apart.
        if (b->accessibleName() == "Remove /home/b") {
            b->click();
        }
    }
    EXPECT_EQ(removed, QStringList{"/home/b"});
}

}  // namespace
}  // namespace tovra::ui
