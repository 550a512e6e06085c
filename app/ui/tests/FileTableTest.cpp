/*
 * Drives a real FileTable with mouse clicks, key presses and an accessibility action, then checks
 * the state it writes back. Selection, sort and highlight live outside the table and reach it
 * through bindings, so a test can change them behind its back as well as read them. Click
 * positions come from the table's own row and cell geometry, which needs it sized and shown first.
 * The last test draws sample tables in light and dark for pictures.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QKeyEvent>
#include <QTest>

#include "app/ui/data/SizeText.h"
#include "app/ui/lists/FileTable.h"
#include "app/ui/tests/ListTestSupport.h"
#include "app/ui/tests/support/Eventually.h"
#include "app/ui/tokens/AppSymbols.h"

namespace tovra::ui {
namespace {

using testing::click;
using Row = FileTable::Row;

// No badge, symbol or detail is set, so a test that needs a leading column must add one to the row
// itself.
Row tableRow(const QString& id, bool selectable = true) {
    Row r;
    r.id = id;
    r.name = id + ".dmg";
    r.path = "/home/user/Downloads";
    r.sizeText = "1 MB";
    r.dateText = "Yesterday";
    r.selectable = selectable;
    return r;
}

// Records the keys that the table lets through.
class KeySink : public QWidget {
  public:
    // Qt hands a key press that a widget ignores on to its parent. With the table as this widget's
    // child, a key listed here is one the table did not handle.
    QList<int> keys;

  protected:
    void keyPressEvent(QKeyEvent* event) override { keys << event->key(); }
};

// The bound values are declared before the parent, so they are destroyed after it. The parent
// deletes the table as its child, and the bindings therefore never outlive what they refer to.
struct TableFixture {
    QSet<QString> selection;
    FileTable::Sort sort{FileTable::Column::name, true};
    std::optional<QString> highlight;
    QStringList spaced;
    KeySink parent;
    FileTable* table = nullptr;

    TableFixture(std::vector<Row> rows, bool withHighlight = true, bool withSpace = true) {
        table = new FileTable(
            std::move(rows), FileTable::Headers{"Name", std::nullopt, "Date", "Size"},
            Binding<QSet<QString>>::to(selection), Binding<FileTable::Sort>::to(sort),
            withHighlight ? std::optional(Binding<std::optional<QString>>::to(highlight))
                          : std::nullopt,
            "Select all", {},
            withSpace ? std::function<void(const Row&)>([this](const Row& r) { spaced << r.id; })
                      : nullptr,
            &parent);
        parent.resize(700, 400);
        table->resize(700, 400);
        parent.show();
        // Focus checks hold only in an active window, so the constructor waits for activation
        // before a test begins.
        parent.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&parent));
    }
    // Row rectangles are in the table's coordinates while clicks go to the viewport, hence the
    // mapping. The default x lies clear of the check box, which would not move the highlight.
    QPointF rowPoint(int i, qreal x = 300) const {
        const QRectF r = table->rowRect(i);
        return table->rowsViewport()->mapFrom(table, QPointF(x, r.center().y()));
    }
    void clickRowBox(int i) {
        const QRectF r = table->rowRect(i).adjusted(0, 0, 0, -FileTable::rowGap);
        // The box is optional and is read here unchecked, so this helper suits only tables with a
        // selection column, as the fixture's is.
        const QRectF box = *table->cells(r).box;
        click(table->rowsViewport(), table->rowsViewport()->mapFrom(table, box.center()));
    }
    // Relies on the header being the table's first child widget; a widget inserted before it would
    // be returned instead.
    QWidget* header() const { return table->findChildren<QWidget*>().first(); }
};

TEST(FileTable, RowClicksMoveTheHighlightAndTakeFocusOnlyWithABinding) {
    TableFixture with({tableRow("a"), tableRow("b")});
    click(with.table->rowsViewport(), with.rowPoint(1));
    EXPECT_EQ(with.highlight, QString("b"));
    EXPECT_TRUE(with.table->hasFocus());
    EXPECT_TRUE(with.selection.isEmpty());  // a click never selects

    TableFixture without({tableRow("a"), tableRow("b")}, false);
    click(without.table->rowsViewport(), without.rowPoint(1));
    EXPECT_FALSE(without.table->hasFocus());
    EXPECT_EQ(without.table->focusPolicy(), Qt::NoFocus);
    // The key is sent straight to the table, focus or not, so it shows that the table itself
    // passes the arrow on.
    QTest::keyClick(without.table, Qt::Key_Down);
    EXPECT_EQ(without.parent.keys, QList<int>{Qt::Key_Down});
}

TEST(FileTable, ArrowsAndSpace) {
    TableFixture f({tableRow("a"), tableRow("b"), tableRow("c", false)});
    QTest::keyClick(f.table, Qt::Key_Up);  // from no highlight, up starts at the last row
    EXPECT_EQ(f.highlight, QString("c"));
    QTest::keyClick(f.table, Qt::Key_Down);
    EXPECT_EQ(f.highlight, QString("c"));
    QTest::keyClick(f.table, Qt::Key_Space);  // unselectable rows still reach the callback
    EXPECT_EQ(f.spaced, QStringList{"c"});
    f.highlight = "gone";
    QTest::keyClick(f.table, Qt::Key_Space);  // a highlight that is no row: not handled
    EXPECT_EQ(f.spaced, QStringList{"c"});
    // One Space is listed, the one pressed on "gone". The earlier keys were all taken by the
    // table, even the Down that could not move past c.
    EXPECT_EQ(f.parent.keys, QList<int>{Qt::Key_Space});
    QTest::keyClick(f.table, Qt::Key_Down);
    EXPECT_EQ(f.highlight, QString("a"));
    QTest::keyClick(f.table, Qt::Key_Return);  // no other key is the table's
    EXPECT_EQ(f.parent.keys, (QList<int>{Qt::Key_Space, Qt::Key_Return}));

    f.table->setRows({});
    QTest::keyClick(f.table, Qt::Key_Down);  // an empty table clears the highlight
    EXPECT_EQ(f.highlight, std::nullopt);

    TableFixture noSpace({tableRow("a")}, true, false);
    noSpace.highlight = "a";
    QTest::keyClick(noSpace.table, Qt::Key_Space);
    EXPECT_EQ(noSpace.parent.keys, QList<int>{Qt::Key_Space});
}

TEST(FileTable, CheckBoxesHeaderBoxAndSortButtons) {
    TableFixture f({tableRow("a"), tableRow("b"), tableRow("c", false)});
    f.clickRowBox(0);
    EXPECT_EQ(f.selection, QSet<QString>{"a"});
    f.clickRowBox(2);  // disabled box
    EXPECT_EQ(f.selection, QSet<QString>{"a"});
    EXPECT_FALSE(f.highlight.has_value());  // boxes do not move the highlight

    const FileTable::Cells head = f.table->cells(QRectF(f.header()->rect()));
    // With a chosen the header is mixed, so the first click adds b and leaves the locked c out;
    // the header is then on, and the second click clears both.
    click(f.header(), head.box->center());
    EXPECT_EQ(f.selection, (QSet<QString>{"a", "b"}));
    click(f.header(), head.box->center());
    EXPECT_TRUE(f.selection.isEmpty());

    click(f.header(), QPointF(head.size.right() - 4, head.size.center().y()));
    // Size starts at false as a newly clicked column, and only the second click on it flips to
    // true.
    EXPECT_EQ(f.sort, (FileTable::Sort{FileTable::Column::size, false}));
    click(f.header(), QPointF(head.size.right() - 4, head.size.center().y()));
    EXPECT_EQ(f.sort, (FileTable::Sort{FileTable::Column::size, true}));
    click(f.header(), head.name.center());
    EXPECT_EQ(f.sort, (FileTable::Sort{FileTable::Column::name, true}));

    // With no selectable rows the header box does nothing.
    f.table->setRows({tableRow("x", false)});
    click(f.header(), head.box->center());
    EXPECT_TRUE(f.selection.isEmpty());
}

TEST(FileTable, TheHeaderReadsAsItsColumnTitlesEachPressableToSort) {
    TableFixture f({tableRow("a"), tableRow("b")});
    QAccessibleInterface* header = QAccessible::queryAccessibleInterface(f.header());
    ASSERT_NE(header, nullptr);
    QStringList titles;
    QAccessibleInterface* size = nullptr;
    for (int i = 0; i < header->childCount(); ++i) {
        QAccessibleInterface* cell = header->child(i);
        titles << cell->text(QAccessible::Name);
        if (cell->text(QAccessible::Name) == "Size") {
            size = cell;
        }
    }
    EXPECT_TRUE(titles.contains("Name")) << titles.join(", ").toStdString();
    EXPECT_TRUE(titles.contains("Size")) << titles.join(", ").toStdString();
    ASSERT_NE(size, nullptr);
    ASSERT_NE(size->actionInterface(), nullptr);
    size->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The press need not change the sort before it returns, so the result is polled for.
    ASSERT_TRUE(tovra::ui::testing::eventually([&] {
        return f.sort == (FileTable::Sort{FileTable::Column::size, false});
    }));  // a short press
}

TEST(FileTable, LeadingColumnRowFillAndDetailColumn) {
    Row badge = tableRow("b");
    badge.badgeText = "DMG";
    Row symbol = tableRow("s");
    symbol.systemImage = "folder";
    // One width serves the whole table: none without badge or symbol, 22 with symbols only, 32 as
    // soon as one row has a badge, whatever the row order.
    EXPECT_EQ(FileTable::leadingWidth(std::vector{tableRow("a")}), std::nullopt);
    EXPECT_EQ(FileTable::leadingWidth(std::vector{tableRow("a"), symbol}), 22);
    EXPECT_EQ(FileTable::leadingWidth(std::vector{symbol, badge, tableRow("a")}), 32);

    // The fills rank selected, then hover, then the warning tint; a lower one shows only when
    // those above it are false.
    EXPECT_EQ(FileTable::rowFill(true, true, true), AppPalette::bgSelected);
    EXPECT_EQ(FileTable::rowFill(false, true, true), AppPalette::bgHover);
    EXPECT_EQ(FileTable::rowFill(false, false, true), AppPalette::accentWarning.opacity(0.06));
    EXPECT_EQ(FileTable::rowFill(false, false, false), std::nullopt);

    Row withDetail = tableRow("d");
    withDetail.detailText = "Xcode";
    // This constructor takes no bindings and no detail title, so there are no boxes and no
    // keyboard, and the row's detail text gets no column. The size cell spans 598 to 688 of the
    // 700.
    FileTable readOnly({withDetail, symbol}, "Name", "Size", "Date");
    const FileTable::Cells c = readOnly.cells(QRectF(0, 0, 700, 52));
    EXPECT_FALSE(c.detail.has_value());
    EXPECT_FALSE(c.box.has_value());
    ASSERT_TRUE(c.leading.has_value());
    EXPECT_DOUBLE_EQ(c.leading->width(), 22);
    EXPECT_DOUBLE_EQ(c.size.width(), 90);
    EXPECT_DOUBLE_EQ(c.size.right(), 700 - 12);
    EXPECT_FALSE(readOnly.hasKeyboard());
}

std::vector<Row> sampleRows() {
    std::vector<Row> rows;
    // The parameters are not in Row's field order: flagged and selectable, both bool, come last
    // here but stand apart in Row. A swap would still compile.
    auto add = [&](QString id, QString name, QString path, QString size, QString date,
                   std::optional<QString> badge, std::optional<QColor> tint,
                   std::optional<QString> symbol, std::optional<QString> detail, bool flagged,
                   bool selectable) {
        rows.push_back(
            Row{id, name, path, size, date, symbol, detail, selectable, badge, tint, flagged});
    };
    // Sorted by size, largest first, as the sheet's header says; sizes in the app's byte-size
    // text.
    add("4", "System image (protected)", "/var/lib/images",
        SizeText::format(999'999'900'000'000'000), "Today", "ISO", QColor("#FCDC59"), std::nullopt,
        "QEMU", false, false);
    add("1", "Xcode_15.4_Release_Candidate_Universal_With_A_Very_Long_Name.xip",
        "/home/user/Downloads/Developer/Toolchains/Apple/Archive/2024/June",
        SizeText::format(7'920'000'000), "12 Jun 2024", "XIP", QColor("#5E92CD"), std::nullopt,
        "Xcode", false, true);
    add("3", "node_modules", "/home/user/Projects/website", SizeText::format(1'024'300'000),
        "Yesterday", std::nullopt, std::nullopt, "folder"_sym, std::nullopt, false, true);
    add("2", "LibreOffice_24.2.3_Linux_x86-64_deb.tar.gz", "/home/user/Downloads",
        SizeText::format(312'600'000), "3 years ago", "TARGZ", std::nullopt, std::nullopt,
        "LibreOffice", true, true);
    // The shortest texts, next to rows that overflow, and no badge or symbol, so its leading cell
    // stays empty.
    add("5", "a", "/", SizeText::format(0), "—", std::nullopt, std::nullopt, std::nullopt,
        std::nullopt, true, true);
    return rows;
}

class FileTableShots : public testing::AppearanceTest {};

TEST_P(FileTableShots, SelectableReadOnlyAndEmpty) {
    testing::SamplePage page(760);
    // "4" is locked and "stray" matches no row, so only "1" of the four selectable rows counts and
    // the header reads mixed.
    QSet<QString> selection = {"1", "4", "stray"};
    FileTable::Sort sort{FileTable::Column::size, false};
    std::optional<QString> highlight = "3";
    auto* table =
        new FileTable(sampleRows(), FileTable::Headers{"Name", QString("App"), "Modified", "Size"},
                      Binding<QSet<QString>>::to(selection), Binding<FileTable::Sort>::to(sort),
                      Binding<std::optional<QString>>::to(highlight), "Select all");
    // Five rows at 54 plus 40 make 310; a change in the number of sample rows must be carried into
    // this factor and the read-only table's.
    table->setFixedHeight(5 * 54 + 40);
    page.add("Selectable, sorted by size, row 3 highlighted, row 2 hovered", table);
    std::vector<Row> plain = sampleRows();
    // Without badges only the folder row has anything to lead with, so the leading column narrows
    // from 32 to 22.
    for (Row& r : plain) {
        r.badgeText.reset();
    }
    auto* readOnly = new FileTable(plain, "Name", "Size", "Date");
    readOnly->setFixedHeight(5 * 54 + 40);
    page.add("Read-only, symbols only", readOnly);
    QSet<QString> none;
    auto* empty =
        new FileTable({}, FileTable::Headers{"Name", std::nullopt, "Date", "Size"},
                      Binding<QSet<QString>>::to(none), std::nullopt, std::nullopt, "Select all");
    empty->setFixedHeight(60);
    page.add("No rows", empty);
    page.resize(page.sizeHint());
    page.show();
    // The pointer moves only after the page is laid out and shown, since the row's place is not
    // settled before. Index 1 is the second row.
    testing::moveTo(table->rowsViewport(),
                    table->rowsViewport()->mapFrom(table, table->rowRect(1).center()));
    shoot(&page, "file-table");
}

// The parameter is whether the look is dark; the name generator puts Light or Dark in the test's
// name, so a failure tells which.
INSTANTIATE_TEST_SUITE_P(Appearance, FileTableShots, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace tovra::ui
