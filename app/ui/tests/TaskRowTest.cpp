/*
 * Checks the task row, its status mark and the texts that get cut when space runs out. Plain
 * lookups such as the glyph table, the line width and the spinner angle are compared with fixed
 * values, while claims about drawing are proved by rendering to an image and reading its pixels
 * back. Hover texts are tested by sending a tooltip event by hand and then asking QToolTip, which
 * the whole application shares. The gallery runs once per appearance and turns animation off
 * before its picture is taken, so that the pixels it measures hold still.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "app/ui/tokens/AppContrast.h"

#include "app/ui/lists/FileTable.h"
#include "app/ui/lists/PaintedListView.h"
#include "app/ui/lists/TaskRow.h"
#include "app/ui/tests/ListTestSupport.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {
namespace {

using S = TaskStatus;
using G = TaskStatusMark::Glyph;

TEST(TaskStatusMark, TheCheckTurnsAtAThirdOfItsWidth) {
    // The done mark drawn large: the check's corner, 0.36 of the way across its box and 0.12
    // above its bottom, is white; beside it, where a check turning elsewhere would pass, teal.
    const int side = 200;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it must be filled before anything is painted over
    // it.
    image.fill(Qt::transparent);
    QPainter p(&image);
    TaskStatusMark::paint(p, QRectF(0, 0, side, side), S::Case::done, false, 0);
    p.end();
    // The inset is the one the glyph table gives for done. With a side of 200 it is 54, which
    // leaves a box 92 wide. The corner then falls on pixel (87, 134), and the comparison point at
    // 0.6 of the width on (109, 134), the same height but off the stroke.
    const qreal inset = 0.27 * side;
    const qreal w = side - 2 * inset;
    const QPoint corner(qRound(inset + 0.36 * w), qRound(side - inset - 0.12 * w - 1));
    EXPECT_EQ(image.pixelColor(corner), QColor(Qt::white));
    const QPoint later(qRound(inset + 0.6 * w), qRound(side - inset - 0.12 * w - 1));
    EXPECT_NE(image.pixelColor(later), QColor(Qt::white));
}

// What a tooltip event on `widget` at `at` shows; empty when it shows nothing.
QString hoverTip(QWidget* widget, QPoint at) {
    // There is one tooltip for the whole application, so an earlier one is dismissed first; its
    // text could otherwise pass for this widget's.
    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
    // sendEvent delivers the event before it returns, so the tip can be read straight after
    // without running the event loop.
    QApplication::sendEvent(widget, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// Takes a task row, a label and a table row through the same rule: a cut text shows whole on
// hover, and a text that fits is not reported as cut.
TEST(CutTexts, ShowWholeOnHoverAndToTheScreenReader) {
    const QString title = "Give root's files in your home folder back to you";
    TaskRow narrow(title, QString("Ready"), S::pick(CheckState::off, true), {}, false, [] {});
    // The height is asked for the new width because it depends on it: a narrower row may wrap its
    // content.
    narrow.resize(220, narrow.heightForWidth(220));
    narrow.show();
    // An ASSERT, because the hover checks below prove nothing unless the title really is cut at
    // this width.
    ASSERT_TRUE(narrow.titleCut());
    EXPECT_EQ(hoverTip(&narrow, {40, 10}), title);
    EXPECT_EQ(narrow.accessibleName(), title);
    narrow.resize(900, narrow.heightForWidth(900));
    EXPECT_FALSE(narrow.titleCut()) << "a whole title needs no tooltip";

    AppLabel label(title, AppFont::body(), AppPalette::textPrimary);
    label.setElide(Qt::ElideRight);
    label.resize(120, 20);
    label.show();
    EXPECT_EQ(hoverTip(&label, {10, 10}), title);
    label.resize(900, 20);
    EXPECT_FALSE(label.isCut());
    // Back to the narrow width, so that the label's text is cut again and competes with the
    // tooltip set next.
    label.resize(120, 20);
    label.setToolTip("Its own");
    EXPECT_EQ(hoverTip(&label, {10, 10}), "Its own") << "a tooltip of the caller's wins";

    // A table's narrow column: the skip reason is cut, and shows whole over its row.
    const QString reason = "Skipped: no longer on disk when the run came to it";
    FileTableRow row;
    row.id = "1";
    row.name = "notes.txt";
    row.path = "~/Documents";
    row.detailText = reason;
    FileTable table({row}, FileTable::Headers{"Name", QString("Result"), "Date", "Size"},
                    std::nullopt, std::nullopt, std::nullopt, "Select all");
    table.resize(700, 200);
    table.show();
    // Lets pending layout work finish, so that the cell widths and the row rectangle asked for
    // below are the final ones.
    QApplication::processEvents();
    EXPECT_EQ(table.cutTexts(row), reason);
    // rowRect is in the table's coordinates, but the event goes to the viewport, so the point has
    // to be mapped from one to the other.
    const QPoint inRow = table.rowsViewport()->mapFrom(&table, table.rowRect(0).center().toPoint());
    EXPECT_EQ(hoverTip(table.rowsViewport(), inRow), reason);
    // The viewport's parent is the item view itself, and through its model the test can read the
    // roles directly.
    auto* view = qobject_cast<QAbstractItemView*>(table.rowsViewport()->parentWidget());
    ASSERT_TRUE(view);
    EXPECT_TRUE(
        view->model()->index(0, 0).data(Qt::AccessibleDescriptionRole).toString().contains(reason));
    // The braces copied the row into the list given to the table, so a change made here reaches
    // the table only through setRows.
    row.detailText = "Trashed";
    table.setRows({row});
    EXPECT_EQ(table.cutTexts(row), QString());
    // With nothing cut the role gives an invalid QVariant rather than an empty string, which is
    // how a model says that it has no tip.
    EXPECT_FALSE(view->model()->index(0, 0).data(Qt::ToolTipRole).isValid());
}

TEST(TaskStatus, EqualityAndCaseNames) {
    // Two picks are equal only if both the check state and the flag match; the next two lines
    // change one of them at a time.
    EXPECT_EQ(S::pick(CheckState::on, true), S::pick(CheckState::on, true));
    EXPECT_NE(S::pick(CheckState::on, true), S::pick(CheckState::on, false));
    EXPECT_NE(S::pick(CheckState::on, true), S::pick(CheckState::off, true));
    EXPECT_EQ(S::waiting(), S::waiting());
    EXPECT_NE(S::waiting(), S::running());
    // The name depends on the case alone: a mixed pick with its flag off is still "pick".
    EXPECT_EQ(S::pick(CheckState::mixed, false).caseName(), "pick");
    EXPECT_EQ(S::unavailable().caseName(), "unavailable");
    // A pick reports an empty value, while attention reports its case name.
    EXPECT_EQ(TaskRow::accessibilityValue(S::pick(CheckState::on, true)), "");
    EXPECT_EQ(TaskRow::accessibilityValue(S::attention()), "attention");
}

TEST(TaskStatusMark, GlyphTableLineAndSpinner) {
    // A pick has no base shape because the row shows a check box in place of the mark;
    // LeadingElementFollowsTheStatusCase checks that.
    EXPECT_EQ(TaskStatusMark::glyph(S::Case::pick).base, G::Base::none);
    const G done = TaskStatusMark::glyph(S::Case::done);
    // Compares the whole glyph at once, including the inset of 0.27 that the pixel test above
    // relies on. The parentheses around the braces keep the macro from splitting its arguments at
    // the commas.
    EXPECT_EQ(done, (G{G::Base::disc, AppPalette::accentConfirmDeep, G::Overlay::check,
                       AppPalette::white, 0.27, true}));
    EXPECT_EQ(TaskStatusMark::glyph(S::Case::waiting).base, G::Base::dashedRing);
    EXPECT_EQ(TaskStatusMark::glyph(S::Case::waiting).baseColor,
              AppPalette::textSecondary.opacity(0.8));
    EXPECT_EQ(TaskStatusMark::glyph(S::Case::attention).overlayColor, AppPalette::ink);
    EXPECT_EQ(TaskStatusMark::glyph(S::Case::failed).inset, 0.31);
    EXPECT_EQ(TaskStatusMark::glyph(S::Case::unavailable).overlay, G::Overlay::slash);
    EXPECT_EQ(TaskStatusMark::glyph(S::Case::skipped).overlay, G::Overlay::bar);

    // Both values fit 0.11 of the side with a floor of 1.5: a side of 18 gives 1.98, while 13
    // would give 1.43 and is raised to 1.5.
    EXPECT_NEAR(TaskStatusMark::lineWidth(18), 1.98, 1e-9);
    EXPECT_DOUBLE_EQ(TaskStatusMark::lineWidth(13), 1.5);
    // With the first argument true the time is ignored and the angle stays at -90. Otherwise a
    // turn takes 1.2 seconds: at 1.0 the angle is 1.0 / 1.2 * 360 = 300, and at 1.2 it has come
    // round to 0.
    EXPECT_DOUBLE_EQ(TaskStatusMark::spinnerAngle(true, 12345.6), -90);
    EXPECT_NEAR(TaskStatusMark::spinnerAngle(false, 1.0), 300, 1e-9);
    EXPECT_NEAR(TaskStatusMark::spinnerAngle(false, 1.2), 0, 1e-6);
    // Two spinners read the same clock, so they agree at any moment.
    EXPECT_DOUBLE_EQ(TaskStatusMark::spinnerAngle(false, 8e8 + 0.5),
                     TaskStatusMark::spinnerAngle(false, 8e8 + 0.5));
}

TEST(TaskStatusMark, SpinsOnlyWhileRunningAndMotionIsAllowed) {
    TaskStatusMark mark(S::running());
    mark.resize(20, 20);
    mark.show();
    EXPECT_TRUE(mark.spins());
    AppEnvironment::setStaticRendering(&mark, true);
    EXPECT_FALSE(mark.spins());
    // Takes the override away again, so that the reduced motion setting is the one thing left that
    // can stop the spinner in the next check.
    AppEnvironment::setStaticRendering(&mark, std::nullopt);
    AppAppearance::shared().setReduceMotionSetting(true);
    EXPECT_FALSE(mark.spins());
    // The setting belongs to an object shared by the whole process. Putting it back keeps later
    // tests unaffected, and leaves the done status as the sole reason for the last check.
    AppAppearance::shared().setReduceMotionSetting(false);
    mark.setStatus(S::done());
    EXPECT_FALSE(mark.spins());
}

// Follows one row through its statuses: a pick has a check box and no mark, and leaving the pick
// swaps the one for the other.
TEST(TaskRow, LeadingElementFollowsTheStatusCase) {
    int toggles = 0;
    TaskRow row("Rebuild caches", std::nullopt, S::pick(CheckState::off, true), {}, false,
                [&] { ++toggles; });
    row.resize(480, row.sizeHint().height());
    row.show();
    EXPECT_EQ(row.sizeHint().height(), 52);  // the minimum: its content is shorter
    // Stops the test on a null box, since the lines below use the pointer.
    ASSERT_NE(row.checkbox(), nullptr);
    EXPECT_EQ(row.mark(), nullptr);
    testing::click(row.checkbox(), QPointF(8, 8));
    EXPECT_EQ(toggles, 1);
    // Kept to prove that a change within a pick updates the existing box instead of building a new
    // one. It is not used once the row has left the pick.
    TriStateCheckbox* box = row.checkbox();
    row.setStatus(S::pick(CheckState::on, true));  // inside a pick: the same box, new state
    EXPECT_EQ(row.checkbox(), box);
    EXPECT_EQ(box->state(), CheckState::on);
    row.setStatus(S::running());
    EXPECT_EQ(row.checkbox(), nullptr);
    ASSERT_NE(row.mark(), nullptr);
    EXPECT_EQ(row.mark()->status(), S::running());
    row.setStatus(S::done());
    EXPECT_EQ(row.mark()->status(), S::done());

    // The pick's own flag is on, so being dimmed is the one reason for the box to be disabled. The
    // click must leave the counter at 1.
    TaskRow dimmed("Dimmed", std::nullopt, S::pick(CheckState::mixed, true), {}, true,
                   [&] { ++toggles; });
    dimmed.show();
    EXPECT_FALSE(dimmed.checkbox()->isEnabled());
    testing::click(dimmed.checkbox(), QPointF(8, 8));
    EXPECT_EQ(toggles, 1);
    // The same rule without a widget: a row that is not dimmed still needs the pick's flag to
    // enable its box.
    EXPECT_FALSE(TaskRow::checkboxEnabled(S::pick(CheckState::on, false), false));
    EXPECT_TRUE(TaskRow::checkboxEnabled(S::pick(CheckState::on, true), false));
}

class TaskRowShots : public testing::AppearanceTest {};

// The gallery's rows: every status, with chips, accessories and dimmed rows.
TEST_P(TaskRowShots, EveryStatus) {
    testing::SamplePage page(560);
    // Makes a new symbol at each call, because one widget cannot sit in several rows.
    auto info = [] { return new SymbolView("info.circle"_sym, 13, AppPalette::textTertiary); };
    page.add(
        "Pick",
        new TaskRow("Empty the Trash", QString("3,456,789 items"), S::pick(CheckState::on, true),
                    {{"Recommended", StatusChip::Kind::success, std::nullopt}}, false, {}, info()));
    page.add("",
             new TaskRow("Repair permissions of a folder with a really long name that is cut",
                         std::nullopt, S::pick(CheckState::on, true),
                         {{"Admin", StatusChip::Kind::info, "lock.fill"_sym}}, false, {}, info()));
    page.add("", new TaskRow("Clear font caches", std::nullopt, S::pick(CheckState::off, true),
                             {{"Restart needed", StatusChip::Kind::warning,
                               "exclamationmark.triangle.fill"_sym}},
                             false, {}, info()));
    page.add("Dimmed pick", new TaskRow("Reindex search", std::nullopt,
                                        S::pick(CheckState::mixed, false), {}, true, {}));
    const std::pair<const char*, S> states[] = {
        {"Waiting", S::waiting()}, {"Running", S::running()},     {"Done", S::done()},
        {"Fine", S::fine()},       {"Attention", S::attention()}, {"Skipped", S::skipped()},
        {"Failed", S::failed()},
    };
    // Keeps just the rows built from the table above for the pixel checks. Picks have no mark to
    // measure, and the dimmed unavailable row is left out.
    std::vector<TaskRow*> statusRows;
    for (const auto& [name, status] : states) {
        statusRows.push_back(
            page.add(name, new TaskRow(QString("Task: %1").arg(name),
                                       status.kind == S::Case::attention
                                           ? std::optional<QString>("2 broken entries")
                                           : std::nullopt,
                                       status, {}, false, {})));
    }
    page.add("Unavailable, dimmed",
             new TaskRow("Trim the SSD", std::nullopt, S::unavailable(), {}, true, {}));
    // Must come before the picture is taken: it stops the running row's spinner, which would
    // otherwise be caught at a different angle each time.
    AppEnvironment::setStaticRendering(&page, true);
    const QImage shot = shoot(&page, "task-rows");

    // Every status mark shows against the row (3:1 somewhere in it), and draws at 18 points.
    const QColor ground = AppPalette::bgContent.resolve(dark());
    for (TaskRow* row : statusRows) {
        ASSERT_NE(row->mark(), nullptr);
        // The picture has two pixels to a point, so the position and the size are doubled: a mark
        // 18 points wide covers 36 pixels. QRect's right and bottom are the last pixels inside it,
        // hence the <= in the loops.
        const QRect box(row->mark()->mapTo(&page, QPoint(0, 0)) * 2, row->mark()->size() * 2);
        double best = 1;
        // The bounds start swapped, so the first pixel with ink sets both. If there were none, the
        // width worked out below would not be positive and the check would fail.
        int left = box.right();
        int right = box.left();
        for (int y = box.top(); y <= box.bottom(); ++y) {
            for (int x = box.left(); x <= box.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                best = std::max(best, AppContrast::ratio(c, ground));
                // A ratio of 1 means the same colour as the ground. The small margin above it
                // ignores the faintest edge pixels when the extent is measured.
                if (AppContrast::ratio(c, ground) > 1.05) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        const std::string name = row->status().caseName().toStdString();
        EXPECT_GE(best, AppContrast::nonText) << name;
        if (row->status().kind == S::Case::done || row->status().kind == S::Case::failed) {
            // Halving turns pixels back into points: 36 pixels make 18. The tolerance of 0.5
            // allows one pixel more or less.
            EXPECT_NEAR((right - left + 1) / 2.0, 18, 0.5) << name;  // a disc: exactly its side
        }
    }
}

// The parameter is the dark flag; the lambda turns it into the ending of the test's name.
INSTANTIATE_TEST_SUITE_P(Appearance, TaskRowShots, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

TEST(TaskRow, ChipsWithoutRoomBesideTheTitleWrapUnderItUncut) {
    // Chips of one width: each takes a line of its own, 6 points short of the row's edge.
    const std::vector<CheckNode::Chip> chips{
        {"Password", StatusChip::Kind::info, QString("lock.fill")},
        {"Password", StatusChip::Kind::warning, QString("lock.fill")},
        {"Password", StatusChip::Kind::success, QString("lock.fill")}};
    qreal widest = 0;
    for (const CheckNode::Chip& c : chips)
        widest = std::max(widest, RowChips::width({c}));
    // A title too short to reach the edge, so the edge's ink can only be a chip's.
    TaskRow row("DNS", std::nullopt, S::pick(CheckState::off, true), chips, false, [] {});
    // The control case: with 1000 points the chips fit beside the title, and the row keeps its
    // normal height.
    EXPECT_FALSE(row.chipsBelow(1000));
    EXPECT_EQ(row.heightForWidth(1000), row.sizeHint().height());
    // Room for the widest chip alone, not for all of them on one line.
    const int width = int(std::ceil(12 + 20 + 8 + widest + 12 + 6));
    ASSERT_TRUE(row.chipsBelow(width));
    const int height = row.heightForWidth(width);
    // Three stacked chips must add at least two chip heights. The third is not demanded, because
    // the minimum height of a row is more than its content needs.
    EXPECT_GE(height, row.sizeHint().height() + 2 * int(RowChips::height()));
    row.resize(width, height);
    const QImage image = row.grab().toImage();
    const qreal dpr = image.devicePixelRatio();
    // A chip cut at the row's edge is painted up to the edge of its clip, 12 points in; the
    // band is as wide as the gap between chips, so one cut anywhere on a line shows in it.
    const QColor ground = image.pixelColor(image.width() - 1, 0);
    // Scans the strip from 16 to 12 points in from the right edge. An uncut chip ends at least 18
    // points in (12 + 6), so it stays clear of it. For a width of 200 at two pixels per point, the
    // columns are 368 to 375.
    for (int y = 0; y < image.height(); ++y)
        for (int x = int((width - 16) * dpr); x < int((width - 12) * dpr); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Sums the difference over the three channels: 4 in each passes, 5 in each does not.
            // ASSERT stops at the first bad pixel instead of reporting every one.
            ASSERT_LE(std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) +
                          std::abs(c.blue() - ground.blue()),
                      12)  // a chip's faint tint counts
                << "ink at " << x << "," << y;
        }
}

// A subtitle that says why a task did not run is never cut: it wraps and the row grows.
TEST(TaskRow, ALongSubtitleWrapsAndTheRowGrowsWithIt) {
    const QString why(
        "Skipped: no administrator rights were given (the password was not entered, or this "
        "account may not use sudo)");
    TaskRow row("Clear the DNS cache", why, S::pick(CheckState::on, true), {}, false, [] {});
    TaskRow shortOne("Clear the DNS cache", QString("Done"), S::pick(CheckState::on, true), {},
                     false, [] {});
    // The height of one subtitle line, used below as the least that wrapping must add.
    const qreal line = RowText::lineHeight(AppFont::caption());
    EXPECT_EQ(row.heightForWidth(2000), shortOne.heightForWidth(2000)) << "one line when it fits";
    const int narrow = 320;
    // The point taken off allows for heights being rounded to whole points.
    EXPECT_GE(row.heightForWidth(narrow), shortOne.heightForWidth(narrow) + line - 1)
        << "two lines at least at 320 points";
    // Every word is painted: the wrapped text needs no more room than the row gives it.
    const qreal room = narrow - 12 - 20 - 8 - 12;
    // The rectangle is made far taller than needed, so that the width of 268 points (320 - 52)
    // alone decides where the text wraps.
    const QRectF needed = QFontMetricsF(AppFont::caption())
                              .boundingRect(QRectF(0, 0, room, 1e6), Qt::TextWordWrap, why);
    EXPECT_LE(needed.height() +
                  RowText::lineHeight(AppFont::withWeight(AppFont::body(), FontWeight::semibold)) +
                  2 + 16,
              row.heightForWidth(narrow));
}

}  // namespace
}  // namespace tovra::ui
