/*
 * Pins down how search results are laid out, cut, read aloud and reused, by building real widgets
 * and asking them for sizes, texts, pixels and accessible state. Content goes in through a
 * constructor or rebind, long text is cut to a window around its match, and the result is read
 * back from the child views and the accessible name. Widgets swapped by a rebind may go away late,
 * so those cases flush posted events before looking at what is left. The closing case draws rows,
 * tiles and snippets on one page and samples the selected row's fill.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QPointer>
#include <QTest>

#include "app/ui/search/FileIcon.h"
#include "app/ui/search/ResultRow.h"
#include "app/ui/search/ResultTile.h"
#include "app/ui/search/SnippetList.h"
#include "app/ui/search/VirtualList.h"
#include "app/ui/tests/PieceShots.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {
namespace {
namespace results_test {

// One code unit, so a leading ellipsis moves each highlight range in a cut text right by exactly
// 1.
const QChar kEll(0x2026);

// The character at index i is i % 10, so a cut text shows where its window starts:
// digits(300).mid(160, 120) begins with 0, and a window off by one would begin with 9 or 1.
QString digits(int n) {
    QString t;
    for (int i = 0; i < n; ++i) {
        t += QChar('0' + i % 10);
    }
    return t;
}

// The caller takes ownership; here a row or tile gets it from its builder. The 20 by 20 size also
// serves the rebind case, which picks icons out of a row's children by that size and a non-empty
// accessible name.
QWidget* swatch(const QString& name = {}) {
    auto* w = new QWidget;
    w->setFixedSize(20, 20);
    w->setAccessibleName(name);
    return w;
}

// Asks Qt's accessibility layer rather than the widget, so a selection that is stored but not
// exposed to assistive tools still fails.
QAccessible::State stateOf(QWidget* w) {
    return QAccessible::queryAccessibleInterface(w)->state();
}

TEST(ResultRow, HeightsFillsAndTheSnippetWindow) {
    ResultRow plain({"a.txt", {}, "/home/a", {}, std::nullopt, {}, std::nullopt, false}, {});
    EXPECT_EQ(plain.height(), 44);
    // Without a snippet there is no snippet view at all, so callers must check for null before
    // using it.
    EXPECT_EQ(plain.snippetView(), nullptr);
    // A snippet that is present but empty still counts as a snippet: the row takes the 56 height,
    // not 44. The height follows whether the optional is set, not its length.
    ResultRow empty({"a.txt", {}, "/home/a", {}, QString(), {}, std::nullopt, false}, {});
    EXPECT_EQ(empty.height(), 56);

    // The window is 120 characters and starts 40 before the match: 200 - 40 = 160. Text is left
    // out on both sides, so both ends get an ellipsis, and the match moves to 200 - 160 + 1 = 41,
    // the 1 being the leading ellipsis.
    ResultRow deep({"notes.md", {}, "/p", {}, digits(300), {{200, 4}}, std::nullopt, false}, {});
    EXPECT_EQ(deep.snippetView()->text(), kEll + digits(300).mid(160, 120) + kEll);
    EXPECT_EQ(deep.snippetView()->ranges(), (HighlightRanges{{41, 4}}));
    // The name is never clipped this way.
    ResultRow longName({digits(300), {{250, 2}}, "/p", {}, std::nullopt, {}, std::nullopt, false},
                       {});
    EXPECT_EQ(longName.nameView()->text(), digits(300));

    // Selection wins over hover, and a row with neither has no fill, which is nullopt rather than
    // a transparent colour.
    EXPECT_EQ(ResultRow::fill(true, true), AppPalette::bgSelected);
    EXPECT_EQ(ResultRow::fill(true, false), AppPalette::bgSelected);
    EXPECT_EQ(ResultRow::fill(false, true), AppPalette::bgHover);
    EXPECT_EQ(ResultRow::fill(false, false), std::nullopt);
}

// A row and a tile are each read once, as one element: their texts in layout order, and none of
// their pieces as elements of their own; a file icon beside a name is not read at all.
TEST(ResultRow, OneAccessibleElementCarryingTheSelection) {
    // The two equal short texts are deliberate: both must be read, so repeated values are not
    // merged. The icon's own accessible name comes first, ahead of the file name.
    ResultRow on({"Report.pdf", {{0, 6}}, "/docs", {"2 MB", "2 MB"}, "page 2", {}, "PDF", true},
                 [] { return swatch("PDF document"); });
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&on);
    EXPECT_EQ(a->role(), QAccessible::ListItem);
    EXPECT_EQ(a->text(QAccessible::Name),
              "PDF document, Report.pdf, PDF, /docs, page 2, 2 MB, 2 MB");
    EXPECT_EQ(a->childCount(), 0);
    EXPECT_EQ(a->child(0), nullptr);
    // The size makes (200, 10) a point inside the row, so the null from childAt means that no
    // piece is exposed there, not that the point missed.
    on.resize(400, 56);
    EXPECT_EQ(a->childAt(on.mapToGlobal(QPoint(200, 10)).x(), on.mapToGlobal(QPoint(200, 10)).y()),
              nullptr);
    ResultTile tile("Photo.jpg", {}, "2 MB", true, [] { return swatch("Photo"); });
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&tile)->childCount(), 0);
    ResultRow withIcon({"a.pdf", {}, "/", {}, std::nullopt, {}, std::nullopt, false},
                       [] { return new FileIcon(std::nullopt, "pdf", false, 20); });
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&withIcon)->text(QAccessible::Name),
              "a.pdf, /");
    FileIcon alone(std::nullopt, "pdf", false, 20);
    // Shown first because a hidden widget reports itself as invisible anyway; here the state has
    // to come from the icon's own accessible interface.
    alone.show();
    QAccessibleInterface* icon = QAccessible::queryAccessibleInterface(&alone);
    EXPECT_TRUE(icon->state().invisible);
    EXPECT_TRUE(icon->text(QAccessible::Name).isEmpty());
    EXPECT_TRUE(stateOf(&on).selected);
    // An unselected row must still say that it can be selected, so selectable and selected are
    // checked separately.
    ResultRow off({"x", {}, "/", {}, std::nullopt, {}, std::nullopt, false}, {});
    EXPECT_FALSE(stateOf(&off).selected);
    EXPECT_TRUE(stateOf(&off).selectable);
}

// With 200 characters in a 260 wide row something has to shrink. The badge stays at its size hint
// and the name ends up narrower than its own.
TEST(ResultRow, TheBadgeKeepsItsWidthWhileTheNameGivesWay) {
    ResultRow row({digits(200), {}, "/p", {}, std::nullopt, {}, "Duplicate", false}, {});
    row.resize(260, 44);
    row.show();
    auto* badge = row.findChild<ResultBadge*>();
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->width(), badge->sizeHint().width());
    EXPECT_LT(row.nameView()->width(), row.nameView()->sizeHint().width());
}

TEST(ResultRow, HoverFollowsThePointer) {
    ResultRow row({"x", {}, "/", {}, std::nullopt, {}, std::nullopt, false}, {});
    // The events are sent straight to the row, so the outcome does not depend on where the real
    // pointer is. The three points are the local, scene and global positions.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(&row, &enter);
    EXPECT_TRUE(row.hovered());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&row, &leave);
    EXPECT_FALSE(row.hovered());
}

TEST(ResultTile, NameWindowAndSelection) {
    // A tile name shows 22 characters. With the match at 30 of 40 the window is pushed against the
    // end, 40 - 22 = 18, so there is no trailing ellipsis and the match lands at 30 - 18 + 1 = 13.
    ResultTile deep(digits(40), {{30, 2}}, std::nullopt, false, {});
    EXPECT_EQ(deep.nameView()->text(), kEll + digits(40).mid(18, 22));
    EXPECT_EQ(deep.nameView()->ranges(), (HighlightRanges{{13, 2}}));
    // With no match to keep in view the window starts at the beginning and just the end is cut.
    ResultTile none(digits(40), {}, "12 MB", false, {});
    EXPECT_EQ(none.nameView()->text(), digits(40).left(22) + kEll);
    // Exactly 22 characters is the boundary: the name fits whole and gets no ellipsis. The missing
    // size text also leaves no empty entry or stray comma in the accessible name.
    ResultTile fits(digits(22), {}, std::nullopt, true, [] { return swatch("Photo"); });
    EXPECT_EQ(fits.nameView()->text(), digits(22));
    EXPECT_EQ(fits.size(), ResultTile::tileSize);
    EXPECT_TRUE(stateOf(&fits).selected);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&fits)->text(QAccessible::Name),
              "Photo, " + digits(22));
}

// Covers reuse of a row for another item. The contract is all or nothing: rebind returns false and
// leaves the row as it was when the new content needs different pieces, and otherwise replaces all
// that is shown.
TEST(ResultRow, RebindShowsTheNewItemOrRefusesAnotherKind) {
    using C = ResultRow::Content;
    const C first{"Report.pdf", {{0, 6}}, "/docs", {"2 MB"}, std::nullopt, {}, "PDF", true};
    ResultRow row(first, [] { return swatch("PDF document"); });
    row.resize(400, 44);
    row.show();
    // Another kind: a snippet (another height), no badge, or another count of short texts.
    const C refused[] = {
        {"a", {}, "/a", {"1 KB"}, QString("x"), {}, "PDF", false},
        {"a", {}, "/a", {"1 KB"}, std::nullopt, {}, std::nullopt, false},
        {"a", {}, "/a", {"1 KB", "Today"}, std::nullopt, {}, "PDF", false},
    };
    // After each refusal the old name, selection and spoken text must still be in place, so a
    // caller can build a fresh row instead without having half changed this one.
    for (const C& c : refused) {
        EXPECT_FALSE(row.rebind(c, {}));
        EXPECT_EQ(row.content().name, first.name);
        EXPECT_TRUE(stateOf(&row).selected);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(&row)->text(QAccessible::Name),
                  "PDF document, Report.pdf, PDF, /docs, 2 MB");
    }
    // The same kind: every text, the matches, the icon and the selected state follow.
    ASSERT_TRUE(
        row.rebind({"Budget.ods", {{1, 3}}, "/work", {"9 KB"}, std::nullopt, {}, "ODS", false},
                   [] { return swatch("Spreadsheet"); }));
    EXPECT_EQ(row.nameView()->text(), "Budget.ods");
    EXPECT_EQ(row.nameView()->ranges(), (HighlightRanges{{1, 3}}));
    EXPECT_EQ(row.findChild<ResultBadge*>()->text(), "ODS");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&row)->text(QAccessible::Name),
              "Spreadsheet, Budget.ods, ODS, /work, 9 KB");
    EXPECT_FALSE(stateOf(&row).selected);
    EXPECT_EQ(row.height(), 44);
    // The path and short texts are gathered from the child labels, which shows both that the new
    // values arrived and that no label with an old value was left behind.
    QStringList labels;
    for (auto* label : row.findChildren<AppLabel*>()) {
        labels << label->text();
    }
    EXPECT_TRUE(labels.contains("/work") && labels.contains("9 KB"))
        << labels.join("|").toStdString();
    EXPECT_FALSE(labels.contains("/docs") || labels.contains("2 MB"))
        << labels.join("|").toStdString();
    // No event loop is running here, so widgets given to deleteLater stay alive until their
    // deferred deletes are sent by hand. Without this the old icon could still be found among the
    // children below.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // One icon in the frame: the old one went.
    QStringList icons;
    for (auto* w : row.findChildren<QWidget*>()) {
        if (!w->accessibleName().isEmpty() && w->size() == QSize(20, 20)) {
            icons << w->accessibleName();
        }
    }
    EXPECT_EQ(icons, QStringList{"Spreadsheet"});
    // A builder that hands back the icon shown keeps that very view, changed in place.
    QPointer<QWidget> shown = row.iconView();
    ASSERT_TRUE(
        row.rebind({"Notes.txt", {}, "/work", {"1 KB"}, std::nullopt, {}, "TXT", false}, [&] {
            // The builder changes the current icon and returns the same pointer. The row must
            // neither delete it nor keep its old accessible name: the spoken text has to begin
            // with the new one, Text.
            shown->setAccessibleName("Text");
            return shown.data();
        }));
    // Flushed before the pointer is checked, since a deletion wrongly scheduled by the rebind
    // would otherwise not have happened yet and the QPointer would still look alive.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(row.iconView(), shown.data());
    // Checks visibility relative to the row, which catches an icon that survived but was left
    // hidden.
    EXPECT_TRUE(shown->isVisibleTo(&row));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&row)->text(QAccessible::Name),
              "Text, Notes.txt, TXT, /work, 1 KB");

    // A snippet row keeps its snippet window when rebound.
    ResultRow deep({"a", {}, "/p", {}, digits(10), {}, std::nullopt, false}, {});
    // Both contents have a snippet, so the kind matches although the text grows from 10 to 300
    // characters. The window is worked out afresh, with the same result as for a newly built row.
    ASSERT_TRUE(deep.rebind({"b", {}, "/p", {}, digits(300), {{200, 4}}, std::nullopt, true}, {}));
    EXPECT_EQ(deep.snippetView()->text(), kEll + digits(300).mid(160, 120) + kEll);
    EXPECT_EQ(deep.snippetView()->ranges(), (HighlightRanges{{41, 4}}));
    EXPECT_TRUE(stateOf(&deep).selected);
}

TEST(ResultTile, RebindShowsTheNewItemOrRefusesAnotherKind) {
    ResultTile tile("photo.png", {{0, 5}}, "3 MB", true, [] { return swatch("Photo"); });
    // Dropping the size text makes this another kind of tile, so the rebind is refused and the
    // name and selection stay.
    EXPECT_FALSE(tile.rebind("other.png", {}, std::nullopt, false, {}));
    EXPECT_EQ(tile.nameView()->text(), "photo.png");
    EXPECT_TRUE(tile.isSelected());
    ASSERT_TRUE(tile.rebind(digits(40), {{30, 2}}, "1 KB", false, [] { return swatch("Scan"); }));
    // The name window of a new tile, and the texts read out.
    EXPECT_EQ(tile.nameView()->text(), kEll + digits(40).mid(18, 22));
    EXPECT_FALSE(stateOf(&tile).selected);
    // The spoken name carries the cut text with its ellipsis, the same as on screen, not the full
    // 40 characters.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&tile)->text(QAccessible::Name),
              QString("Scan, ") + kEll + digits(40).mid(18, 22) + ", 1 KB");
    // The thumbnail shown, handed back, stays: the same view, in the same frame.
    QPointer<QWidget> shown = tile.thumbnail();
    // Remembered before the rebind so that the thumbnail can be shown to keep its parent as well
    // as its identity.
    QWidget* frame = shown->parentWidget();
    ASSERT_TRUE(tile.rebind("scan 2.png", {}, "2 KB", true, [&] { return shown.data(); }));
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(tile.thumbnail(), shown.data());
    EXPECT_EQ(shown->parentWidget(), frame);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&tile)->text(QAccessible::Name),
              "Scan, scan 2.png, 2 KB");
}

TEST(ResultTile, PictureClippedToTheFrameCornersItReaches) {
    // A picture as large as the frame loses its corners; a small one centred in it has none to
    // lose, and shows whole.
    const auto picture = [](QSize size) {
        // The size is captured by value because the returned builder outlives this call. Each run
        // of the builder makes a new widget, so every rebind below swaps the picture.
        return [size]() -> QWidget* {
            auto* w = new QWidget;
            w->setFixedSize(size);
            // A plain child widget does not paint its background by default; without this the red
            // palette colour would never reach the grabbed image.
            w->setAutoFillBackground(true);
            QPalette pal = w->palette();
            pal.setColor(QPalette::Window, Qt::red);
            w->setPalette(pal);
            return w;
        };
    };
    ResultTile tile("photo.png", {}, std::nullopt, false, picture({116, 96}));
    tile.show();
    QApplication::sendPostedEvents();
    // Grabs the tile anew on each call, so it reports the state after the latest rebind. The
    // coordinates are image pixels and equal widget coordinates at a device pixel ratio of 1.
    const auto red = [&](int x, int y) {
        return tile.grab().toImage().pixelColor(x, y) == Qt::red;
    };
    // The frame stands at (8, 8) in the tile.
    EXPECT_FALSE(red(8, 8));
    // The frame is 116 by 96, so its last pixel is at offset (115, 95). Opposite corners are
    // clipped while the centre and a point 24 along the top edge stay red, so the clip takes off
    // corners and not a whole border.
    EXPECT_FALSE(red(8 + 115, 8 + 95));
    EXPECT_TRUE(red(8 + 58, 8 + 48));
    EXPECT_TRUE(red(8 + 24, 8));
    ASSERT_TRUE(tile.rebind("icon.png", {}, std::nullopt, false, picture({64, 64})));
    QApplication::sendPostedEvents();
    // A 64 by 64 picture centred in the frame starts at (116 - 64) / 2 = 26 and (96 - 64) / 2 = 16
    // and ends at 26 + 63 = 89 and 16 + 63 = 79. Both of its corners are red, and offset 25 is
    // just outside it.
    EXPECT_TRUE(red(8 + 26, 8 + 16));
    EXPECT_TRUE(red(8 + 89, 8 + 79));
    EXPECT_FALSE(red(8 + 25, 8 + 16));
    // Large again: clipped again.
    ASSERT_TRUE(tile.rebind("photo 2.png", {}, std::nullopt, false, picture({116, 96})));
    QApplication::sendPostedEvents();
    EXPECT_FALSE(red(8, 8));
    EXPECT_TRUE(red(8 + 58, 8 + 48));
}

TEST(SnippetList, NumberColumnWidth) {
    const auto lines = [](std::initializer_list<std::int64_t> numbers) {
        std::vector<SnippetLine> out;
        for (auto n : numbers) {
            out.push_back({n, "x", {}});
        }
        return out;
    };
    // The widths fit 4 plus 7 per digit: 11, 18, 25 and 32 for one to four digits. An empty list
    // is treated like a single digit.
    EXPECT_EQ(SnippetList::numberWidth({}), 11);
    EXPECT_EQ(SnippetList::numberWidth(lines({9})), 11);
    EXPECT_EQ(SnippetList::numberWidth(lines({8, 9, 10})), 18);
    EXPECT_EQ(SnippetList::numberWidth(lines({100, 999})), 25);
    EXPECT_EQ(SnippetList::numberWidth(lines({1000})), 32);
    EXPECT_EQ(SnippetList::numberWidth(lines({-100, 5})), 11);  // the largest, not the longest

    // Every row takes the column width of the largest number, so 8 and 9 are as wide as 10 and,
    // aligned right, their digits line up.
    SnippetList list(lines({8, 9, 10}));
    for (std::size_t i = 0; i < 3; ++i) {
        auto* number = list.rowAt(i)->findChild<AppLabel*>();
        EXPECT_EQ(number->width(), 18);
        EXPECT_TRUE(number->alignment() & Qt::AlignRight);
    }
}

TEST(SnippetList, LongLinesShowAWindow) {
    // Here the window is 160 characters. A match at 200 starts it at 147 and lands at 200 - 147 +
    // 1 = 54, with text cut on both sides.
    SnippetList early({{1, digits(500), {{200, 3}}}});
    auto* text = early.rowAt(0)->findChild<HighlightedText*>();
    EXPECT_EQ(text->text(), kEll + digits(500).mid(147, 160) + kEll);
    EXPECT_EQ(text->ranges(), (HighlightRanges{{54, 3}}));
    // Near the end the window stops at 500 - 160 = 340, so the closing ellipsis disappears and the
    // match lands at 400 - 340 + 1 = 61.
    SnippetList late({{1, digits(500), {{400, 3}}}});
    text = late.rowAt(0)->findChild<HighlightedText*>();
    EXPECT_EQ(text->text(), kEll + digits(500).mid(340, 160));
    EXPECT_EQ(text->ranges(), (HighlightRanges{{61, 3}}));
}

TEST(SnippetList, RowsAndMoreByMouseAndKeyboard) {
    std::vector<std::int64_t> picked;
    int more = 0;
    SnippetList list(
        {{3, "alpha", {}}, {4, "beta", {}}},
        [&](const SnippetLine& l) { picked.push_back(l.lineNumber); }, "Show more",
        [&] { ++more; });
    list.resize(400, list.sizeHint().height());
    list.show();
    QWidget* row = list.rowAt(1);
    // The click lands 3 pixels from the right edge, past the short text, so the whole width of the
    // row has to respond.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 3, row->height() / 2));
    row->setFocus();
    QTest::keyClick(row, Qt::Key_Space);
    EXPECT_EQ(picked, (std::vector<std::int64_t>{4, 4}));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(row)->role(), QAccessible::Button);
    EXPECT_EQ(row->accessibleName(), "4: beta");
    list.moreButton()->setFocus();
    QTest::keyClick(list.moreButton(), Qt::Key_Space);
    EXPECT_EQ(more, 1);

    // Without onSelect the rows are plain; with a title and no onMore the button does nothing.
    SnippetList still({{3, "alpha", {}}}, {}, "More");
    EXPECT_EQ(qobject_cast<QAbstractButton*>(still.rowAt(0)), nullptr);
    QTest::mouseClick(still.moreButton(), Qt::LeftButton);
    // A callback without a title makes no button, while a title alone makes one even for an empty
    // list: the title decides.
    SnippetList nothing({}, {}, std::nullopt, [&] { ++more; });
    EXPECT_EQ(nothing.moreButton(), nullptr);
    SnippetList onlyMore({}, {}, "More");
    EXPECT_NE(onlyMore.moreButton(), nullptr);
}

// The item type behind the list in the screenshot case. The selection refers to items by id, and
// the row builder maps the other fields onto a ResultRow.
struct Found {
    QString id;
    QString name;
    HighlightRanges ranges;
    QString path;
    std::optional<QString> snippet;
    HighlightRanges snippetRanges;
};

TEST(SearchResultsShots, RowsTilesAndSnippets) {
    // Ranges are code units: found with indexOf, as a search would report them.
    const auto at = [](const QString& text, const QString& word, int from = 0) {
        // The from argument reaches later occurrences: in the snippet below the first report is at
        // 15 and a search from 30 finds the one at 49. Offsets count the leading ellipsis because
        // it is part of the string.
        return HighlightRange(text.indexOf(word, from), word.size());
    };
    const QString snippet =
        QString(kEll) + "the quarterly report is due on Friday, send the report to finance";
    // Combining marks and a character that takes two UTF-16 code units make offsets differ from
    // the characters seen. The range (0, 3) takes in two letters and the mark after them, so a
    // highlight counted in visible characters would be misplaced.
    const QString accented =
        QString::fromUtf8("re\xCC\x81sume\xCC\x81 \xF0\x9F\x93\x84 report.txt");
    const std::vector<Found> found = {
        {"1",
         "Quarterly report final.pdf",
         {{0, 9}},
         "/home/ada/Documents/Reports",
         std::nullopt,
         {}},
        {"2",
         "Report notes.md",
         {{0, 6}},
         "/home/ada/Notes",
         snippet,
         {at(snippet, "report"), at(snippet, "report", 30)}},
        {"3",
         accented,
         {HighlightRange(0, 3), at(accented, "report")},
         "/home/ada",
         std::nullopt,
         {}},
    };
    shots::shootBoth(
        "search-results",
        [&]() -> QWidget* {
            auto* page = new shots::Page(560);
            // Static because the list keeps a binding to it after this builder has returned. It is
            // assigned again on each run, so every shot starts with item 2 selected.
            static IdSelection selection;
            selection = IdSelection{{"2"}, "2", "2"};
            auto* list = new VirtualList(
                found, ResultRow::rowHeightWithSnippet, Binding<IdSelection>::to(selection),
                [](const IdSet&) {}, std::nullopt,
                [](const IdSet&) { return std::vector<CheckNodeMenuAction>{}; },
                VirtualList::Row<Found>([](const Found& f, bool selected) -> QWidget* {
                    return new ResultRow(
                        {f.name,
                         f.ranges,
                         f.path,
                         {"2.1 MB", "Today"},
                         f.snippet,
                         f.snippetRanges,
                         f.id == "1" ? std::optional<QString>("PDF") : std::nullopt,
                         selected},
                        [] { return swatch(); });
                }));
            // Three rows at 56, the height of a row with a snippet, so the whole list is in view.
            list->setFixedHeight(3 * 56);
            page->add(list);
            auto* tiles = new QWidget;
            auto* row = new QHBoxLayout(tiles);
            row->setContentsMargins(0, 0, 0, 0);
            row->addWidget(new ResultTile("Holiday photo from the beach.jpg", {{8, 5}}, "3.2 MB",
                                          true, [] { return swatch(); }));
            row->addWidget(new ResultTile("photo.png", {{0, 5}}, std::nullopt, false, {}));
            row->addStretch(1);
            page->add(tiles);
            page->add(new SnippetList(
                {{9, "let report = build(quarter)", {{4, 6}}},
                 {10, "send(report, to: finance)", {{5, 6}}},
                 {118, "// the report is due Friday", {{7, 6}}}},
                [](const SnippetLine&) {}, "Show 12 more"));
            return page;
        },
        {}, 200,
        [](const QImage& shot, QWidget* page, bool dark) {
            // The selected row's fill differs from the page behind it.
            auto* list = page->findChild<VirtualList*>();
            // Row index 1 holds item 2, the selected one. The sample is taken 3 pixels in from the
            // top right corner, clear of the row's texts, and compared with the window colour of
            // the theme being shot.
            QWidget* second = list->cellWidget(1);
            ASSERT_NE(second, nullptr);
            const QColor fill =
                shots::shotPixel(shot, page, second, QPointF(second->width() - 3, 3));
            const QColor ground = AppPalette::bgWindow.resolve(dark);
            EXPECT_GT(shots::channelGap(fill, ground), 8);
        });
}

}  // namespace results_test
}  // namespace
}  // namespace tovra::ui
