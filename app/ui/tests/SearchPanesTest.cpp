/*
 * Checks the split pane, preview pane, file icon, key combination and hotkey recorder, from number
 * and text rules up to widgets driven by pointer and keyboard. The split pane and the recorder
 * keep their value in a variable of the caller, reached through a binding, so the tests read
 * results there. Key combinations link the recorder to its stored form: a key press becomes a
 * combination or is refused, and a combination turns into display text or JSON. The icon cache is
 * shared by the whole process, so its size is compared only with an earlier reading.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <cmath>
#include <limits>

#include "app/ui/search/FileIcon.h"
#include "app/ui/search/HotkeyRecorder.h"
#include "app/ui/search/KeyCombo.h"
#include "app/ui/search/PreviewPane.h"
#include "app/ui/search/SplitPane.h"
#include "app/ui/tests/PieceShots.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {
namespace {
namespace panes_test {

TEST(SplitPane, Clamp) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double v, w, a, b, want;
    };
    // The columns are value, width, the two minimum widths and the result. With 800 wide and
    // minimums of 200 the range is 200 / 800 = 0.25 to 600 / 800 = 0.75. If both minimums do not
    // fit, their ratio decides: 300 / (300 + 100) = 0.75. A width of zero or less returns the
    // value untouched. Infinity is not taken as the upper limit, 0.875, but as 0.5, which the
    // minimum of 500 then raises to 0.625.
    const Case cases[] = {
        {0.5, 800, 200, 200, 0.5}, {0.1, 800, 200, 200, 0.25}, {0.9, 800, 200, 200, 0.75},
        {0.9, 300, 200, 200, 0.5}, {0.1, 300, 300, 100, 0.75}, {1.7, 0, 200, 200, 1.7},
        {1.7, -5, 200, 200, 1.7},  {nan, 800, 100, 100, 0.5},  {inf, 800, 500, 100, 0.625},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(SplitPane::clamp(c.v, c.w, c.a, c.b), c.want) << c.v << " " << c.w;
    }
    // The width is tested before the value, so without a usable width even NaN comes back as it
    // is.
    EXPECT_TRUE(std::isnan(SplitPane::clamp(nan, 0, 1, 1)));
    // Halves round up: 12.5 gives 13.
    EXPECT_EQ(SplitPane::percentText(0.125), "13 %");
    EXPECT_EQ(SplitPane::percentText(0.5), "50 %");
    EXPECT_EQ(SplitPane::percentText(0.35), "35 %");
}

TEST(SplitPane, LayoutDragAndAdjust) {
    // Out of range on purpose: with 800 wide and minimums of 200 the limit is 0.75, so the leading
    // side gets 600.
    double fraction = 1.4;
    SplitPane pane(Binding<double>::to(fraction), 200, 200, "Sidebar width", new QWidget,
                   new QWidget);
    pane.resize(800, 300);
    pane.show();
    QWidget* leading = pane.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)[0];
    EXPECT_EQ(leading->width(), 600);  // laid out clamped…
    EXPECT_DOUBLE_EQ(fraction, 1.4);   // …and the stored value is left alone

    fraction = 0.5;
    // A drag takes the whole distance since it began, not the step since the last call: 0.5 + 80 /
    // 800 = 0.6.
    pane.drag(80);
    EXPECT_DOUBLE_EQ(fraction, 0.6);
    // 0.5 + 400 / 800 would be 1.0 and stops at the limit. The start value must be kept until the
    // drag ends; counting on from 0.75 would make the next call miss 0.6.
    pane.drag(400);
    EXPECT_DOUBLE_EQ(fraction, 0.75);
    pane.drag(80);  // back from the limit: the whole translation counts
    EXPECT_DOUBLE_EQ(fraction, 0.6);
    pane.endDrag();

    fraction = 0.73;
    // One step is 0.05, so 0.73 would reach 0.78 and is held at 0.75; a further step changes
    // nothing.
    pane.adjust(true);
    EXPECT_DOUBLE_EQ(fraction, 0.75);
    pane.adjust(true);
    EXPECT_DOUBLE_EQ(fraction, 0.75);
    // By keyboard: the divider takes focus and the arrows step it.
    pane.divider()->setFocus();
    QTest::keyClick(pane.divider(), Qt::Key_Left);
    EXPECT_DOUBLE_EQ(fraction, 0.70);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(pane.divider());
    EXPECT_EQ(a->role(), QAccessible::Splitter);
    EXPECT_EQ(a->text(QAccessible::Name), "Sidebar width");
    EXPECT_EQ(a->text(QAccessible::Value), "70 %");
    ASSERT_NE(a->valueInterface(), nullptr);
    // Assistive tools step the divider through the same action, again by 0.05, and the change
    // lands in the bound variable.
    a->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_NEAR(fraction, 0.65, 1e-9);
}

TEST(SplitPane, ADragOnAPointerMovesTheDivider) {
    double fraction = 0.5;
    SplitPane pane(Binding<double>::to(fraction), 100, 100, "Split", new QWidget, new QWidget);
    pane.resize(800, 200);
    pane.show();
    QWidget* d = pane.divider();
    // The press at x = 4 sets the zero point. The move to 84 is therefore 80 pixels, a tenth of
    // the width, and not 84.
    QTest::mousePress(d, Qt::LeftButton, {}, QPoint(4, 50));
    // Built by hand so that it carries the left button as held down, which makes it part of a
    // drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(84, 50), d->mapToGlobal(QPointF(84, 50)),
                     Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(d, &move);
    EXPECT_NEAR(fraction, 0.6, 1e-9);
    QTest::mouseRelease(d, Qt::LeftButton, {}, QPoint(84, 50));
}

TEST(PreviewPane, PartsAndActions) {
    int first = 0;
    int second = 0;
    // Two actions share a title and two detail lines are equal: neither may be merged or looked up
    // by its text.
    PreviewPane pane(
        "Report.pdf", {"PDF document", "2.1 MB", "2.1 MB"},
        {{"Open", std::nullopt, [&] { ++first; }}, {"Open", QString("folder"), [&] { ++second; }}},
        new QLabel("icon that is far too large to fit"), new QLabel("content"));
    pane.resize(360, 400);
    pane.show();
    // The frame keeps its size whatever widget is put in it.
    EXPECT_EQ(pane.iconFrame()->size(), QSize(32, 32));
    ASSERT_EQ(pane.buttons().size(), 2u);
    // The second button goes by pointer and the first by keyboard; the separate counters show that
    // each runs its own action once.
    QTest::mouseClick(pane.buttons()[1], Qt::LeftButton);
    pane.buttons()[0]->setFocus();
    QTest::keyClick(pane.buttons()[0], Qt::Key_Space);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(pane.findChildren<AppLabel*>().size(), 3u);  // equal lines both shown

    // Details, actions, icon and content may all be left out.
    PreviewPane bare("x", {}, {}, nullptr, nullptr);
    EXPECT_TRUE(bare.buttons().empty());
}

TEST(FileIcon, OneLookupPerKeyCaseFolded) {
    // Other code in the same process may have filled the cache, so only growth is checked. The 3
    // expected below needs pdf, folders and zzqqunknown not to have been looked up before this
    // point.
    const qsizetype before = FileIcon::cacheSize();
    const QIcon pdf = FileIcon::systemIcon("pdf", false);
    const QIcon upper = FileIcon::systemIcon("PDF", false);
    EXPECT_EQ(pdf.cacheKey(), upper.cacheKey());
    // For a folder the extension is ignored: "pdf" and "zip" share one entry, separate from the
    // pdf file icon.
    const QIcon folder = FileIcon::systemIcon("pdf", true);
    EXPECT_EQ(folder.cacheKey(), FileIcon::systemIcon("zip", true).cacheKey());
    EXPECT_NE(folder.cacheKey(), pdf.cacheKey());
    const QIcon unknown = FileIcon::systemIcon("zzqqunknown", false);
    // An extension the system does not know still gives a usable icon, and its entry is cached
    // like the others.
    EXPECT_FALSE(unknown.isNull());
    EXPECT_EQ(FileIcon::contentType("zzqqunknown", false), "application/octet-stream");
    EXPECT_EQ(FileIcon::contentType("PDF", false), "application/pdf");
    EXPECT_EQ(FileIcon::contentType("x", true), "inode/directory");
    EXPECT_EQ(FileIcon::cacheSize(), before + 3);  // pdf, "/", zzqqunknown
    // With a picture of its own nothing is looked up.
    QPixmap own(8, 4);
    own.fill(Qt::red);
    FileIcon mine(QIcon(own), "never-seen-ext", false, 32);
    mine.show();
    // Gives the shown icon time to paint, so a lookup made only then would show up in the count.
    QTest::qWait(10);
    EXPECT_EQ(FileIcon::cacheSize(), before + 3);
    // A reused icon shows another kind of file from the same cache.
    mine.setContent(std::nullopt, "PDF", false);
    EXPECT_EQ(mine.picture().cacheKey(), pdf.cacheKey());
    EXPECT_EQ(FileIcon::cacheSize(), before + 3);
}

TEST(KeyCombo, DisplayFromAndJson) {
    using M = KeyCombo::Modifiers;
    // After the code and the key come control, option, shift and command. The text keeps that
    // order, with the key last.
    EXPECT_EQ((KeyCombo{40, "K", true, true, false, false}).display(), QString::fromUtf8("⌃⌥K"));
    EXPECT_EQ((KeyCombo{36, QString::fromUtf8("↩"), false, false, true, true}).display(),
              QString::fromUtf8("⇧⌘↩"));
    EXPECT_EQ((KeyCombo{96, "F5"}).display(), "F5");

    // The typed character is stored in upper case, so "k" and "K" give equal combinations.
    EXPECT_EQ(KeyCombo::from(40, "k", M{false, false, false, true}),
              (KeyCombo{40, "K", false, false, false, true}));
    // Shift alone is not enough for a letter, since it only types a capital. The code 0 is an
    // ordinary key here, not a missing one.
    EXPECT_EQ(KeyCombo::from(0, "a", M{false, false, true, false}), std::nullopt);
    EXPECT_EQ(KeyCombo::from(0, "a", M{}), std::nullopt);
    // A function key gets its name from the code when no text comes with it, and needs no modifier
    // at all, as the next check shows.
    EXPECT_EQ(KeyCombo::from(99, std::nullopt, M{false, false, true, false}),
              (KeyCombo{99, "F3", false, false, true, false}));
    EXPECT_EQ(KeyCombo::from(111, std::nullopt, M{}), (KeyCombo{111, "F12"}));
    // An arrow, unlike a function key, is refused without a modifier; with option held it is
    // accepted.
    EXPECT_EQ(KeyCombo::from(123, std::nullopt, M{}), std::nullopt);
    EXPECT_EQ(KeyCombo::from(123, std::nullopt, M{false, true, false, false}),
              (KeyCombo{123, QString::fromUtf8("←"), false, true, false, false}));
    // An unknown code with empty text leaves nothing to display, so it is refused in spite of the
    // control key.
    EXPECT_EQ(KeyCombo::from(200, QString(), M{true, false, false, false}), std::nullopt);

    // Qt keys and stored codes map both ways.
    for (int key : {int(Qt::Key_K), int(Qt::Key_Space), int(Qt::Key_F3), int(Qt::Key_Left),
                    int(Qt::Key_Backspace), int(Qt::Key_0)}) {
        const auto code = KeyCombo::codeForQtKey(key);
        ASSERT_TRUE(code.has_value()) << key;
        EXPECT_EQ(KeyCombo::qtKeyForCode(*code), key);
    }
    // The round trip above would also pass with codes swapped consistently; these fixed values tie
    // the table to the stored numbers.
    EXPECT_EQ(KeyCombo::codeForQtKey(Qt::Key_K), 40);
    EXPECT_EQ(KeyCombo::codeForQtKey(Qt::Key_F1), 122);

    const KeyCombo space{49, "Space", true, true, true, false};
    // The order of the names is part of the text. QJsonObject sorts its keys, so writing the
    // object out directly would put "command" first.
    EXPECT_EQ(
        space.toJsonText(),
        R"({"keyCode":49,"key":"Space","control":true,"option":true,"shift":true,"command":false})");
    const auto back = KeyCombo::fromJson(QJsonDocument::fromJson(space.toJsonText()).object());
    ASSERT_TRUE(back.hasValue());
    EXPECT_EQ(*back, space);
    // Reading is strict: a missing modifier is not taken as false, and one of the wrong type is
    // not converted.
    QJsonObject noShift = space.toJson();
    noShift.remove("shift");
    EXPECT_FALSE(KeyCombo::fromJson(noShift).hasValue());
    QJsonObject wrong = space.toJson();
    wrong["control"] = "yes";
    EXPECT_FALSE(KeyCombo::fromJson(wrong).hasValue());
}

TEST(HotkeyRecorder, RecordsCancelsClearsAndSwallows) {
    std::optional<KeyCombo> combo;
    HotkeyRecorder recorder(Binding<std::optional<KeyCombo>>::to(combo), "Record shortcut",
                            "Type a shortcut", "Clear shortcut", std::nullopt);
    recorder.show();
    // A second widget receives the keys in this test: while recording, the recorder must catch
    // them even when they are sent elsewhere in the application.
    QLineEdit elsewhere;
    elsewhere.show();
    EXPECT_EQ(recorder.field()->accessibleName(), "Record shortcut");
    QTest::mouseClick(recorder.field(), Qt::LeftButton);
    ASSERT_TRUE(recorder.recording());
    // Keys that make no combination are swallowed: they reach nothing else.
    QTest::keyClick(&elsewhere, Qt::Key_A);
    QTest::keyClick(&elsewhere, Qt::Key_A, Qt::ShiftModifier);
    QTest::keyClick(&elsewhere, Qt::Key_Left);
    EXPECT_TRUE(elsewhere.text().isEmpty());
    EXPECT_TRUE(recorder.recording());
    // Qt's Meta modifier becomes command, Control stays control, and Alt becomes option. The first
    // valid combination ends the recording and is written to the bound variable.
    QTest::keyClick(&elsewhere, Qt::Key_K, Qt::MetaModifier);
    EXPECT_FALSE(recorder.recording());
    ASSERT_TRUE(combo.has_value());
    EXPECT_EQ(*combo, (KeyCombo{40, "K", false, false, false, true}));
    EXPECT_EQ(recorder.field()->accessibleName(), QString::fromUtf8("⌘K"));
    EXPECT_FALSE(recorder.clearButton()->isHidden());
    // Escape keeps it, Backspace clears it, Ctrl+Backspace records it. With a modifier, Escape is
    // a key like any other: Shift alone makes no combination and recording goes on, Ctrl or
    // Alt with it records it.
    recorder.start();
    // The previous ⌘K survives a cancelled recording, as the value is replaced only when something
    // is recorded or cleared.
    QTest::keyClick(&elsewhere, Qt::Key_Escape);
    EXPECT_FALSE(recorder.recording());
    EXPECT_TRUE(combo.has_value());
    recorder.start();
    QTest::keyClick(&elsewhere, Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_TRUE(recorder.recording());
    EXPECT_EQ(combo->display(), QString::fromUtf8("⌘K"));
    QTest::keyClick(&elsewhere, Qt::Key_Escape, Qt::AltModifier);
    EXPECT_FALSE(recorder.recording());
    EXPECT_EQ(combo->display(), QString::fromUtf8("⌥⎋"));
    recorder.start();
    QTest::keyClick(&elsewhere, Qt::Key_Escape, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(combo->display(), QString::fromUtf8("⌃⇧⎋"));
    recorder.start();
    QTest::keyClick(&elsewhere, Qt::Key_Backspace);
    EXPECT_FALSE(combo.has_value());
    recorder.start();
    QTest::keyClick(&elsewhere, Qt::Key_Backspace, Qt::ControlModifier);
    ASSERT_TRUE(combo.has_value());
    EXPECT_EQ(combo->display(), QString::fromUtf8("⌃⌫"));
    recorder.start();
    // Qt may add the keypad flag to a key press; it is no modifier of a combination and must not
    // stop F3 from being recorded.
    QTest::keyClick(&elsewhere, Qt::Key_F3, Qt::ShiftModifier | Qt::KeypadModifier);
    EXPECT_EQ(combo->display(), QString::fromUtf8("⇧F3"));
    // Hidden while recording: the monitor goes, later keys reach the application again.
    recorder.start();
    recorder.hide();
    EXPECT_FALSE(recorder.recording());
    QTest::keyClick(&elsewhere, Qt::Key_B);
    EXPECT_EQ(elsewhere.text(), "b");
    // The clear button clears without recording.
    recorder.show();
    // The last recorded value, ⇧F3, is still set, so there is something to clear.
    QTest::mouseClick(recorder.clearButton(), Qt::LeftButton);
    EXPECT_FALSE(combo.has_value());
    EXPECT_FALSE(recorder.recording());
}

TEST(HotkeyRecorder, ConflictLineHidesWhileRecording) {
    // A combination set from outside shows its conflict at once, before any recording has taken
    // place.
    std::optional<KeyCombo> combo = KeyCombo{40, "K", false, false, false, true};
    HotkeyRecorder recorder(Binding<std::optional<KeyCombo>>::to(combo), "Record", "Type", "Clear",
                            "Used by Finder");
    recorder.show();
    ASSERT_NE(recorder.conflictLine(), nullptr);
    EXPECT_FALSE(recorder.conflictLine()->isHidden());
    // While a new shortcut is awaited, the conflict line and the clear button, which belong to the
    // old one, are both hidden.
    recorder.start();
    EXPECT_TRUE(recorder.conflictLine()->isHidden());
    EXPECT_TRUE(recorder.clearButton()->isHidden());
    // A running recording takes keys from the whole application, so it is ended before the test is
    // left.
    recorder.stop();
}

TEST(SearchPanesShots, SplitPreviewIconsAndRecorder) {
    // Static for the same reason as any state bound here: the builder captures nothing, and the
    // widgets use the variables after it has returned.
    static double fraction = 0.4;
    static std::optional<KeyCombo> combo = KeyCombo{40, "K", true, false, true, false};
    static std::optional<KeyCombo> none;
    shots::shootBoth("search-panes", []() -> QWidget* {
        auto* page = new shots::Page(640);
        auto* icons = new QWidget;
        auto* row = new QHBoxLayout(icons);
        row->setContentsMargins(0, 0, 0, 0);
        for (const char* ext : {"pdf", "txt", "png", "zip", "mp3", "html"}) {
            row->addWidget(new FileIcon(std::nullopt, ext, false, 32));
        }
        // A folder needs no extension, so the empty text is enough.
        row->addWidget(new FileIcon(std::nullopt, "", true, 32));
        row->addStretch(1);
        page->add(icons);
        // The title is long on purpose, to show in the picture what happens when it does not fit
        // in two lines.
        auto* preview = new PreviewPane(
            "Quarterly report with a very long name that needs more than two lines to show in "
            "full, final version.pdf",
            {"PDF document", "2.1 MB · Today"},
            {{"Open", std::nullopt, [] {}}, {"Show in Folder", std::nullopt, [] {}}},
            new FileIcon(std::nullopt, "pdf", false, 32),
            new AppLabel("Preview", AppFont::body(), AppPalette::textTertiary));
        auto* list = new AppLabel("Results", AppFont::body(), AppPalette::textSecondary);
        // The minimums add up to 400. In a pane at least that wide both hold; in a narrower one
        // the space would be shared 150 to 250.
        auto* split =
            new SplitPane(Binding<double>::to(fraction), 150, 250, "Split", list, preview);
        split->setFixedHeight(260);
        page->add(split);
        // Shows ⌃⇧K with a conflict line; the recorder after it shows the empty state, with
        // neither a value nor a conflict.
        page->add(new HotkeyRecorder(Binding<std::optional<KeyCombo>>::to(combo), "Record",
                                     "Type a shortcut", "Clear", "Used by another app"));
        page->add(new HotkeyRecorder(Binding<std::optional<KeyCombo>>::to(none), "Record shortcut",
                                     "Type a shortcut", "Clear", std::nullopt));
        return page;
    });
}

}  // namespace panes_test
}  // namespace
}  // namespace tovra::ui
