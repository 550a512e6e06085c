/*
 * Checks the sidebar in two layers: first sidebarLines(), which turns sections and a selection
 * into a flat list of lines, then a live AppShell built from such sections. Fixture owns the
 * selected id, binds the shell to it and counts how often the detail is built, so tests can see
 * both what the shell writes and when it rebuilds. A selection changed from outside shows only
 * after refresh(). The last test renders the shell light and dark and compares the fills of its
 * rows.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <QAccessible>
#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "app/ui/layout/AppShell.h"
#include "app/ui/motion/AppPhaseSwitch.h"
#include "app/ui/tests/PieceShots.h"
#include "app/ui/tests/support/Eventually.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {
namespace {

using Kind = SidebarLine::Kind;

// Leaves the optional fourth field empty; sampleSections() writes out the one entry that sets it.
SidebarEntry entry(int id, const QString& title, const QString& symbol = "folder"_sym) {
    return {id, title, symbol, std::nullopt};
}

// Keeps only the kind of each line, so the table compares structure and order without spelling out
// titles and ids.
std::vector<Kind> kinds(const std::vector<SidebarLine>& lines) {
    std::vector<Kind> out;
    for (const SidebarLine& line : lines) {
        out.push_back(line.kind);
    }
    return out;
}

TEST(Sidebar, LinesTable) {
    struct Case {
        const char* name;
        QList<SidebarSection> sections;
        std::vector<Kind> expected;
    };
    // A title gives a heading, whatever the flag says. Without a title, the flag gives a divider,
    // even above the first section, and no flag gives a gap, except at the very top. So two plain
    // sections of one entry come out as row, gap, row. A heading or divider stays even when its
    // section has no entries.
    const Case cases[] = {
        {"empty", {}, {}},
        {"first untitled starts under the header",
         {{"a", std::nullopt, false, {entry(1, "One")}},
          {"b", std::nullopt, false, {entry(2, "Two")}}},
         {Kind::row, Kind::gap, Kind::row}},
        {"title wins over divider",
         {{"a", "Clean", true, {entry(1, "One")}}},
         {Kind::heading, Kind::row}},
        {"first section may have a line",
         {{"a", std::nullopt, true, {entry(1, "One")}}, {"b", std::nullopt, true, {}}},
         {Kind::divider, Kind::row, Kind::divider}},
        {"section without entries keeps its heading", {{"a", "Tools", false, {}}}, {Kind::heading}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kinds(sidebarLines(c.sections, QVariant(1))), c.expected) << c.name;
    }
}

// Lines are marked by comparing ids, not by position: id 2 occurs in both sections, so two lines
// are selected, and 99 matches none.
TEST(Sidebar, SelectionMarksEveryEqualIdAndNoneForAStranger) {
    const QList<SidebarSection> sections = {
        {"a", std::nullopt, false, {entry(1, "One"), entry(2, "Two")}},
        {"b", "More", false, {entry(2, "Two again")}}};
    int selected = 0;
    for (const SidebarLine& line : sidebarLines(sections, QVariant(2))) {
        selected += line.selected ? 1 : 0;
    }
    EXPECT_EQ(selected, 2);
    for (const SidebarLine& line : sidebarLines(sections, QVariant(99))) {
        EXPECT_FALSE(line.selected);
    }
}

// The shell writes through to selection and its detail builder captures this, so both members are
// declared before shell and outlive it, and a Fixture must not be moved. The initial selection, 1,
// is the first row of sampleSections().
struct Fixture {
    QVariant selection = 1;
    int builds = 0;
    std::unique_ptr<AppShell> shell;

    explicit Fixture(QList<SidebarSection> sections, QWidget* footer = nullptr) {
        shell = std::make_unique<AppShell>(
            std::move(sections), ValueBinding<QVariant>::to(selection),
            new AppLabel("Tovra", AppFont::cardTitle(), AppPalette::textPrimary), footer,
            [this](const QVariant& id) {
                ++builds;
                return new AppLabel("Screen " + id.toString(), AppFont::screenTitle(),
                                    AppPalette::textPrimary);
            });
        shell->resize(1000, 700);
        shell->show();
    }
};

// Tests address the rows by flat index across the sections, headings not counted: rows 0 to 4 hold
// ids 1 to 5. Inserting or reordering entries here shifts those indexes.
QList<SidebarSection> sampleSections() {
    return {{"main",
             std::nullopt,
             false,
             {entry(1, "Smart Scan", "sparkle.magnifyingglass"), entry(2, "Clean", "trash"_sym)}},
            {"tools",
             "Tools",
             false,
             {entry(3, "Files", "folder"_sym), {4, "Updates", "arrow.clockwise"_sym, "3"}}},
            {"end", std::nullopt, true, {entry(5, "Settings", "gearshape"_sym)}}};
}

TEST(AppShell, ClicksWriteTheSelectionAndRebuildTheDetailOnlyOnChange) {
    Fixture f(sampleSections());
    ASSERT_EQ(f.shell->rows().size(), 5);
    // Showing the initial selection already costs one build, so the counts below start from 1.
    EXPECT_EQ(f.builds, 1);
    EXPECT_TRUE(f.shell->rows()[0]->isSelected());
    EXPECT_EQ(f.shell->rows()[0]->sizeHint().height(), 34);  // the minimum, for one line
    EXPECT_EQ(f.shell->rows()[0]->width(), 184);

    QTest::mouseClick(f.shell->rows()[2], Qt::LeftButton);
    EXPECT_EQ(f.selection, QVariant(3));
    EXPECT_EQ(f.builds, 2);
    EXPECT_FALSE(f.shell->rows()[0]->isSelected());
    EXPECT_TRUE(f.shell->rows()[2]->isSelected());
    EXPECT_EQ(qobject_cast<QLabel*>(f.shell->detail())->text(), "Screen 3");

    // The selected row again: the value is written, the detail stays.
    f.selection = QVariant();
    // The selection was emptied without a refresh, so the shell still shows screen 3. Finding 3
    // there afterwards proves that the click wrote it again, while the unchanged count shows that
    // the detail was kept.
    QTest::mouseClick(f.shell->rows()[2], Qt::LeftButton);
    EXPECT_EQ(f.selection, QVariant(3));
    EXPECT_EQ(f.builds, 2);

    // The caller moves the selection (a link, a menu command), then refreshes.
    f.selection = 99;
    f.shell->refresh();
    for (SidebarButton* row : f.shell->rows()) {
        EXPECT_FALSE(row->isSelected());
    }
    EXPECT_EQ(f.builds, 3);  // the detail is still shown for an unknown selection

    // The interface is fetched once and read again after refresh(), so the test also relies on the
    // row widget surviving a refresh and on its state being read live.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(f.shell->rows()[1]);
    ASSERT_NE(face, nullptr);
    EXPECT_FALSE(face->state().selected);
    f.selection = 2;
    f.shell->refresh();
    EXPECT_TRUE(face->state().selected);
    EXPECT_EQ(face->text(QAccessible::Name), "Clean");

    // A screen reader presses the row as a click would.
    f.selection = QVariant();
    ASSERT_NE(face->actionInterface(), nullptr);
    // The selection is checked with no wait in between, so the press has to write it before
    // doAction() returns.
    face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(f.selection, QVariant(2));
}

TEST(AppShell, HoverFillsOnlyUnselectedRowsAndEases) {
    Fixture f(sampleSections());
    // Row 1 is unselected, since the fixture starts with id 1, which is row 0.
    SidebarButton* row = f.shell->rows()[1];
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // The event goes straight to the row, so the result does not depend on where the real pointer
    // is. No events are processed before the next two checks, which is why the amount must still
    // be below 1.
    QCoreApplication::sendEvent(row, &enter);
    EXPECT_TRUE(row->isHovering());
    EXPECT_LT(row->hoverAmount(), 1);  // it eases in
    ASSERT_TRUE(tovra::ui::testing::eventually([&] {
        return qAbs((row->hoverAmount()) - 1.0) < 1e-9;
    })) << (row->hoverAmount());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(row, &leave);
    ASSERT_TRUE(tovra::ui::testing::eventually([&] {
        return qAbs((row->hoverAmount()) - 0.0) < 1e-9;
    })) << (row->hoverAmount());
}

// While the entries fit, the footer sits at the sidebar's bottom edge and no bar shows; when
// they do not, the entries and the footer scroll together under a bar, and a row the keyboard
// reaches comes into view.
TEST(AppShell, FooterSitsAtTheBottomOrScrollsWithTheEntries) {
    // Makes a new label per call, because a widget can sit in only one of the two shells.
    auto footer = [] {
        return new AppLabel("Footer", AppFont::caption(), AppPalette::textSecondary);
    };
    Fixture fits(sampleSections(), footer());
    QTest::qWait(10);
    // Mapped into the shell's coordinates so that its bottom can be compared with the sidebar's
    // geometry.
    const QRect footerInShell(fits.shell->footer()->mapTo(fits.shell.get(), QPoint(0, 0)),
                              fits.shell->footer()->size());
    EXPECT_NEAR(footerInShell.bottom(), fits.shell->sidebar()->geometry().bottom(), 2);
    EXPECT_EQ(fits.shell->entryArea()->verticalScrollBar()->maximum(), 0);
    EXPECT_FALSE(fits.shell->entryArea()->verticalScrollBar()->isVisible());

    // Eight sections of four entries and one more make 33 rows; at 34 pixels or more each they
    // need at least 1122, well over the shell's height of 700. Ids are section times ten plus
    // index, so they stay unique, and 90 is free for the last row.
    QList<SidebarSection> many;
    for (int s = 0; s < 8; ++s) {
        SidebarSection section{QString::number(s), QString("Section %1").arg(s), false, {}};
        for (int i = 0; i < 4; ++i) {
            section.items.append(entry(s * 10 + i, QString("Entry %1").arg(i)));
        }
        many.append(section);
    }
    many.append({"last", std::nullopt, true, {entry(90, "Settings")}});
    Fixture overflow(many, footer());
    // Qt gives a widget real keyboard focus only in the active window; without this the setFocus()
    // below would not deliver the focus event.
    QApplication::setActiveWindow(overflow.shell.get());
    QTest::qWait(10);
    QScrollArea* area = overflow.shell->entryArea();
    QScrollBar* bar = area->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    // Entries out of sight are not lost from sight: a bar says more lies below, beside the
    // rows rather than over them.
    EXPECT_TRUE(bar->isVisible());
    // Both edges are taken in the scroll area's coordinates; the row's left plus its width is the
    // first pixel after it, so it may equal the bar's left.
    const int rowsEnd = overflow.shell->rows().front()->mapTo(area, QPoint(0, 0)).x() +
                        overflow.shell->rows().front()->width();
    EXPECT_LE(rowsEnd, bar->mapTo(area, QPoint(0, 0)).x());
    QWidget* sidebar = overflow.shell->sidebar();
    // True only when the whole widget lies inside the viewport; one cut by an edge counts as not
    // seen.
    const auto seen = [&](const QWidget* w) {
        const QRect r(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
        return area->viewport()->rect().contains(r);
    };
    // The footer is the last thing of the scrolled list: out of view at the top, whole at the end.
    const QWidget* bottom = overflow.shell->footer();
    // A footer pinned beneath the scroll area would fail here, and mapTo() in seen() needs the
    // viewport to be an ancestor.
    EXPECT_TRUE(area->isAncestorOf(bottom));
    EXPECT_FALSE(seen(bottom));
    SidebarButton* last = overflow.shell->rows().back();
    EXPECT_FALSE(seen(last));
    last->setFocus(Qt::TabFocusReason);
    // Polled, so the scrolling may follow the focus change in a later turn of the event loop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return seen(last); }));
    // Bringing the last row into view need not reveal the footer below it, so the bar is moved to
    // its end first.
    bar->setValue(bar->maximum());
    EXPECT_TRUE(seen(bottom));
    EXPECT_NEAR(bottom->mapTo(sidebar, QPoint(0, bottom->height())).y(), sidebar->height(), 2);
}

TEST(AppShell, Screenshots) {
    shots::shootBoth(
        "app-shell",
        [] {
            // Static because the shell keeps using the selection after this builder has returned;
            // it is set again on each call, so an earlier run cannot leave another row selected.
            static QVariant selection;
            selection = 2;
            auto* shell = new AppShell(
                sampleSections(), ValueBinding<QVariant>::to(selection),
                new AppLabel("Tovra", AppFont::cardTitle(), AppPalette::textPrimary),
                new AppLabel("v1.0 · Linux", AppFont::caption(), AppPalette::textTertiary),
                [](const QVariant& id) {
                    return new AppLabel("Detail of screen " + id.toString(), AppFont::screenTitle(),
                                        AppPalette::textPrimary);
                });
            shell->resize(900, 600);
            return shell;
        },
        [](QWidget* page) {
            auto* shell = static_cast<AppShell*>(page);
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QCoreApplication::sendEvent(shell->rows()[3], &enter);  // one hovered row
            // The hover fades in; on a busy machine a fixed wait may end before it has.
            QElapsedTimer waited;
            waited.start();
            // The fade advances only while events are processed, so the loop runs them instead of
            // sleeping; the ten-second limit keeps a stuck fade from hanging the test.
            while (shell->rows()[3]->hoverAmount() < 1 && waited.elapsed() < 10000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            }
        },
        400,
        [](const QImage& shot, QWidget* page, bool dark) {
            // Selected, hovered and resting rows are three different fills, read beside the
            // icon where no text reaches.
            auto* shell = static_cast<AppShell*>(page);
            SidebarButton* selected = nullptr;
            for (SidebarButton* row : shell->rows()) {
                if (row->isSelected()) {
                    selected = row;
                }
            }
            // An ASSERT, because the pointer is used below; it leaves only this lambda.
            ASSERT_NE(selected, nullptr);
            ASSERT_FALSE(shell->rows()[3]->isSelected());
            // Halfway down a row of 34 pixels and 4 in from its left edge.
            const QPointF at(4, 17);
            const QColor chosen = shots::shotPixel(shot, page, selected, at);
            const QColor hovered = shots::shotPixel(shot, page, shell->rows()[3], at);
            // Row 4 is neither selected nor hovered, so it gives the resting fill.
            const QColor resting = shots::shotPixel(shot, page, shell->rows()[4], at);
            // The chosen row has to stand out clearly, by 16 or more, while hover may be a faint
            // tint and needs a gap of only 3.
            EXPECT_GE(shots::channelGap(chosen, hovered), 16) << dark;
            EXPECT_GE(shots::channelGap(hovered, resting), 3) << dark;
        });
}

}  // namespace
}  // namespace tovra::ui
