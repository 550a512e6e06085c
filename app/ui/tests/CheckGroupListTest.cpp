/*
 * Drives a tree-shaped checkbox list with clicks, keys, model and accessibility calls and rendered
 * pixels, then checks which rows stand where and what was reported. The tests play the screen that
 * owns the data: they hold the set of expanded ids, which a chevron click changes through a
 * Binding, and they learn of ticks and requests for children through callbacks. A new check state
 * reaches the list with setNodes, not from the click itself. Long lists finish their layout in a
 * later turn of the event loop, so the order of setNodes, waiting and reading matters in those
 * tests.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "app/ui/data/SizeText.h"
#include "app/ui/lists/CheckGroupList.h"
#include "app/ui/tests/ListTestSupport.h"
#include "app/ui/tests/support/Eventually.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/tokens/AppSymbols.h"

namespace tovra::ui {
namespace {

using testing::click;

// Ticked unless a test says otherwise, so a test about ticking a row has to pass CheckState::off.
CheckNode leaf(const QString& id, const QString& title, const QString& value,
               CheckState state = CheckState::on) {
    CheckNode n;
    n.id = id;
    n.title = title;
    n.valueText = value;
    n.state = state;
    return n;
}

// Missing children and empty children mean different things here: std::nullopt is a group whose
// children have not been loaded, an empty vector is a loaded group that has none. Only the first
// shows a loading line and asks for children when it is expanded.
CheckNode group(const QString& id, const QString& title, const QString& value,
                std::optional<std::vector<CheckNode>> children) {
    CheckNode n = leaf(id, title, value);
    n.expandable = true;
    n.children = std::move(children);
    // A loaded group takes its state from its children, so one ticked and one unticked child make
    // it mixed. An unloaded group keeps the ticked state it got from leaf().
    if (n.children) {
        std::vector<CheckState> states;
        for (const CheckNode& c : *n.children) {
            states.push_back(c.state);
        }
        n.state = combine(states);
    }
    return n;
}

// A list with its screen: the expanded set, and what the callbacks reported.
struct GroupListFixture {
    QSet<QString> expanded;
    QStringList toggled;
    QStringList expandAsked;
    // Declared last so that it is destroyed first: the binding and both callbacks still refer to
    // the members above while the list lives.
    std::unique_ptr<CheckGroupList> list;

    // The binding and the callbacks hold the address of this object, so a fixture has to stay
    // where it was built.
    explicit GroupListFixture(std::vector<CheckNode> nodes,
                              CheckListStyle style = CheckListStyle::stacked) {
        list = std::make_unique<CheckGroupList>(
            std::move(nodes), Binding<QSet<QString>>::to(expanded), "Loading…", style,
            [this](const CheckNode& n) { toggled << n.id; },
            [this](const CheckNode& n) { expandAsked << n.id; });
        list->resize(520, 400);
        // Still: a collapse removes its rows at once instead of fading them out first.
        AppEnvironment::setStaticRendering(list.get(), true);
        list->show();
    }
    // In viewport coordinates, which is why the clicks below go to the viewport and not to the
    // list.
    QRectF rowRect(int row) const { return QRectF(list->visualRect(list->model()->index(row, 0))); }
    // The click point comes from the same boxes() geometry the tests measure with, given the row's
    // depth and icon. On a row that cannot expand, it hits the place where a chevron would be.
    void clickChevron(int row) {
        const CheckTreeLine line = list->line(std::size_t(row));
        click(list->viewport(),
              CheckGroupList::boxes(rowRect(row), line.depth, line.node->showsIcon)
                  .disclosure.center());
    }
    void clickBox(int row) {
        const CheckTreeLine line = list->line(std::size_t(row));
        click(list->viewport(),
              CheckGroupList::boxes(rowRect(row), line.depth, line.node->showsIcon)
                  .checkbox.center());
    }
    // Writes each line as depth, then id, then "…" for a loading line. A loading line carries the
    // node and depth of the group it belongs to, so an open unloaded root reads "0caches",
    // "0caches…".
    QStringList shown() const {
        QStringList out;
        for (std::size_t row = 0; row < list->lineCount(); ++row) {
            const CheckTreeLine line = list->line(row);
            out << QString::number(line.depth) + line.node->id + (line.loading ? "…" : "");
        }
        return out;
    }
};

TEST(CheckGroupList, ExpandingUnloadedNodeAsksOnceShowsLoadingThenChildren) {
    GroupListFixture f(
        {group("caches", "Caches", "1 GB", std::nullopt), leaf("logs", "Logs", "2 MB")});
    f.clickChevron(0);
    EXPECT_EQ(f.expandAsked, QStringList{"caches"});
    // One click does two things: it puts the id into the bound set and asks the screen for the
    // children. The loading line counts as a model row, which makes three rows out of two nodes.
    EXPECT_EQ(f.expanded, QSet<QString>{"caches"});
    EXPECT_EQ(f.shown(), (QStringList{"0caches", "0caches…", "0logs"}));
    EXPECT_EQ(f.list->model()->rowCount(), 3);

    // The screen answers with the children: the loading line gives way to them.
    f.list->setNodes(
        {group("caches", "Caches", "1 GB", std::vector{leaf("a", "a", "1"), leaf("b", "b", "2")}),
         leaf("logs", "Logs", "2 MB")});
    EXPECT_EQ(f.shown(), (QStringList{"0caches", "1a", "1b", "0logs"}));
    EXPECT_EQ(f.list->model()->rowCount(), 4);
    // Children are indented one step per level.
    const auto root = CheckGroupList::boxes(f.rowRect(0), 0, false);
    const auto child = CheckGroupList::boxes(f.rowRect(1), 1, false);
    // Both boxes are computed without an icon, so depth is the only difference between them.
    EXPECT_DOUBLE_EQ(child.checkbox.left() - root.checkbox.left(), CheckGroupList::indent);

    // Collapsing asks for nothing; expanding loaded children asks for nothing either.
    f.clickChevron(0);
    EXPECT_EQ(f.shown(), (QStringList{"0caches", "0logs"}));
    f.clickChevron(0);
    // Still the single request from the first click: the group has its children now, so opening it
    // again has nothing to ask for.
    EXPECT_EQ(f.expandAsked, QStringList{"caches"});
    EXPECT_EQ(f.toggled, QStringList{});
}

// The second click comes before any answer, so it closes a group that is still loading and the one
// request stands. The empty group counts as loaded: its id enters the set, but no line and no
// request follow.
TEST(CheckGroupList, CollapsingWhileLoadingHidesTheLineAndEmptyChildrenShowNothing) {
    GroupListFixture f(
        {group("a", "A", "", std::nullopt), group("e", "Empty", "", std::vector<CheckNode>{})});
    f.clickChevron(0);
    f.clickChevron(0);
    EXPECT_EQ(f.expandAsked, QStringList{"a"});
    EXPECT_EQ(f.shown(), (QStringList{"0a", "0e"}));
    f.clickChevron(1);
    EXPECT_TRUE(f.expanded.contains("e"));
    EXPECT_EQ(f.shown(), (QStringList{"0a", "0e"}));
    EXPECT_EQ(f.expandAsked, QStringList{"a"});
}

TEST(CheckGroupList, CheckboxReportsOnlyEnabledNodesAndNeverChangesState) {
    // Dimming a node and making it not selectable are two separate ways to refuse a tick, so each
    // gets a row of its own.
    CheckNode dimmed = leaf("dim", "Dimmed", "1 KB", CheckState::off);
    dimmed.dimmed = true;
    CheckNode locked = leaf("locked", "Locked", "1 KB", CheckState::off);
    locked.selectable = false;
    GroupListFixture f({leaf("x", "X", "1 KB", CheckState::off), dimmed, locked});
    f.clickBox(0);
    f.clickBox(1);
    f.clickBox(2);
    EXPECT_EQ(f.toggled, QStringList{"x"});
    // The click was reported, yet the node is still off, because the list waits for the screen to
    // send the new state.
    EXPECT_EQ(f.list->line(0).node->state, CheckState::off);
    // Non-expandable rows have no chevron: a click there does nothing.
    f.clickChevron(0);
    EXPECT_TRUE(f.expanded.isEmpty());
    // Assistive technologies toggle through the model, with the same rule.
    QAbstractItemModel* model = f.list->model();
    // True means that the toggle was passed on to the callback, not that the state changed. The
    // second "x" below comes from this call, and the dimmed row adds nothing.
    EXPECT_TRUE(model->setData(model->index(0, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_FALSE(model->setData(model->index(1, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(f.toggled, (QStringList{"x", "x"}));
    EXPECT_FALSE(model->flags(model->index(1, 0)) & Qt::ItemIsUserCheckable);
    // A flat list: one column, no index past its rows or under a row.
    EXPECT_TRUE(model->index(2, 0).isValid());
    EXPECT_EQ(model->index(2, 0).row(), 2);
    EXPECT_FALSE(model->index(3, 0).isValid());
    EXPECT_FALSE(model->index(-1, 0).isValid());
    EXPECT_FALSE(model->index(0, 1).isValid());
    // Asking for a child of a valid row gives no index, since depth lives in the lines and not in
    // the model's parent structure.
    EXPECT_FALSE(model->index(0, 0, model->index(0, 0)).isValid());
}

TEST(CheckGroupList, ExpandedNonExpandableNodeListsChildrenWithoutChevron) {
    CheckNode flat = group("f", "Flat", "", std::vector{leaf("k", "Kid", "")});
    // Switched off after group() has set it, which leaves a node that has children but cannot be
    // opened by the person.
    flat.expandable = false;
    GroupListFixture f({flat});
    // The set is written directly here, behind the list's back, so refresh() has to follow for the
    // rows to change. An id without a node, like "stray", adds no row.
    f.expanded = {"f", "stray"};
    f.list->refresh();
    EXPECT_EQ(f.shown(), (QStringList{"0f", "1k"}));
}

TEST(CheckGroupList, CollapsedRowsFadeOutBeforeTheyLeave) {
    QSet<QString> expanded = {"g"};
    QStringList toggled;
    // Built without the fixture because the fixture turns on static rendering, and then there
    // would be no fade to observe.
    CheckGroupList list({group("g", "G", "", std::vector{leaf("a", "A", ""), leaf("b", "B", "")}),
                         leaf("z", "Z", "")},
                        Binding<QSet<QString>>::to(expanded), "", CheckListStyle::stacked,
                        [&](const CheckNode& n) { toggled << n.id; });
    list.resize(400, 300);
    list.show();
    ASSERT_EQ(list.lineCount(), 4u);
    // Taken while the group is open, so that the later click lands where the child stood before
    // the collapse began.
    const QRectF child(list.visualRect(list.model()->index(1, 0)));
    click(list.viewport(),
          CheckGroupList::boxes(QRectF(list.visualRect(list.model()->index(0, 0))), 0, false)
              .disclosure.center());
    EXPECT_FALSE(expanded.contains("g"));
    // The set loses the id at once while the rows stay for the fade, so for a while the set and
    // the line count disagree on purpose.
    EXPECT_FALSE(list.isSettled());
    EXPECT_EQ(list.lineCount(), 4u);  // still there, fading
    click(list.viewport(), CheckGroupList::boxes(child, 1, false).checkbox.center());
    EXPECT_TRUE(toggled.isEmpty());  // a leaving row takes no clicks
    // The long time is only a ceiling: the wait ends as soon as the list is settled. Two lines
    // remain then, "g" and "z".
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.isSettled(); }, 120000));
    EXPECT_EQ(list.lineCount(), 2u);
    EXPECT_EQ(list.model()->rowCount(), 2);

    // New nodes during the fade finish it at once.
    expanded = {"g"};
    list.refresh();
    ASSERT_EQ(list.lineCount(), 4u);
    expanded.clear();
    list.refresh();
    EXPECT_FALSE(list.isSettled());
    // No event loop turn lies between this call and the checks, so the fade has to end inside
    // setNodes itself.
    list.setNodes({leaf("z", "Z", "")});
    EXPECT_TRUE(list.isSettled());
    EXPECT_EQ(list.model()->rowCount(), 1);
}

TEST(CheckGroupList, RowFillAndHeights) {
    using S = CheckListStyle;
    // Fill and height are static functions of their arguments, so no widget is needed. A stacked
    // root has no fill while a stacked child has a faint one, an inline row has none at rest, and
    // the last argument brings the hover fill in both styles.
    EXPECT_EQ(CheckGroupList::rowFill(S::stacked, 0, false), std::nullopt);
    EXPECT_EQ(CheckGroupList::rowFill(S::stacked, 1, false), AppPalette::bgSubtle.opacity(0.35));
    EXPECT_EQ(CheckGroupList::rowFill(S::stacked, 1, true), AppPalette::bgHover);
    EXPECT_EQ(CheckGroupList::rowFill(S::inline_, 2, false), std::nullopt);
    EXPECT_EQ(CheckGroupList::rowFill(S::inline_, 0, true), AppPalette::bgHover);
    EXPECT_EQ(CheckGroupList::rowHeight(S::inline_, 0, false), 52);
    EXPECT_EQ(CheckGroupList::rowHeight(S::inline_, 1, true), 46);
    // At depth 1 the last argument makes no difference to an inline row, 46 either way, while it
    // makes a stacked root taller.
    EXPECT_EQ(CheckGroupList::rowHeight(S::inline_, 1, false), 46);
    EXPECT_GT(CheckGroupList::rowHeight(S::stacked, 0, true),
              CheckGroupList::rowHeight(S::stacked, 0, false));
    EXPECT_DOUBLE_EQ(CheckGroupList::loadingIndent(1), 68);
}

TEST(CheckGroupList, HoverFollowsThePointerAcrossRows) {
    GroupListFixture f({leaf("a", "A", ""), leaf("b", "B", "")});
    testing::moveTo(f.list->viewport(), f.rowRect(0).center());
    EXPECT_EQ(f.list->hoveredId(), QString("a"));
    testing::moveTo(f.list->viewport(), f.rowRect(1).center());
    EXPECT_EQ(f.list->hoveredId(), QString("b"));
    // Leaving names the row that was left, and the hover is cleared only if that row still holds
    // it. Without the id, an exit arriving after the next row's enter would wipe out the new
    // hover.
    f.list->hoverLeave("a");  // a late exit of the old row keeps the new one
    EXPECT_EQ(f.list->hoveredId(), QString("b"));
}

// Where the value text ends in a row: the rightmost pixel darker than the page left of `before`.
int inkRight(const QImage& shot, const QRectF& row, int before) {
    // Stays -1 when the row has no dark pixel, so a caller must rule that out before comparing two
    // results.
    int right = -1;
    // Row coordinates are used directly as pixel coordinates, which needs an image with one pixel
    // per widget unit and a width of at least `before`. Two pixels at the top and bottom are left
    // out, so lines on a row's edge are not taken for text.
    for (int y = int(row.top()) + 2; y < int(row.bottom()) - 2; ++y) {
        for (int x = 0; x < before; ++x) {
            // Black has a grey value of 0 and white has 255, so dark text on a light page passes
            // and the page does not.
            if (qGray(shot.pixel(x, y)) < 160) {
                right = std::max(right, x);
            }
        }
    }
    return right;
}

// A row's accessory takes a column of its own: values end at one edge, with or without one.
TEST(CheckGroupList, ValuesLineUpPastAnAccessory) {
    QSet<QString> expanded;
    auto accessory = [](const CheckNode& n) -> std::optional<CheckGroupList::Accessory> {
        if (n.id != "a") {
            return std::nullopt;
        }
        return CheckGroupList::Accessory{16, [](QPainter& p, const QRectF& r, bool) {
                                             // Solid black on purpose: it would count as ink if
                                             // the scan reached into the accessory's box.
                                             p.fillRect(r.adjusted(0, 10, 0, -10), Qt::black);
                                         }};
    };
    for (CheckListStyle style : {CheckListStyle::stacked, CheckListStyle::inline_}) {
        CheckGroupList list({leaf("a", "A", "12 KB"), leaf("b", "B", "12 KB")},
                            Binding<QSet<QString>>::to(expanded), "Loading…", style, {}, {}, {}, {},
                            accessory);
        list.resize(400, 200);
        AppEnvironment::setStaticRendering(&list, true);
        list.show();
        const QImage shot = WidgetSnapshot::render(&list, 1);
        // 400 - 12 - 16 = 372, so the scan covers x from 0 to 371 and stops just before the box of
        // 16 that ends 12 short of the right edge.
        const int before = 400 - 12 - 16;  // left of the accessory's box
        const QRectF a(list.visualRect(list.model()->index(0, 0)));
        const QRectF b(list.visualRect(list.model()->index(1, 0)));
        const int ra = inkRight(shot, a, before);
        // Two rows without any ink would both give -1 and look aligned, so the test first makes
        // sure that text was found in the right half.
        ASSERT_GT(ra, 200);
        EXPECT_NEAR(inkRight(shot, b, before), ra, 1) << int(style);
    }
}

// A pressable accessory is a real control: a click on it, Tab then Space or Return, and a
// screen reader's press each run its action once, and the row's checkbox stays as it was.
TEST(CheckGroupList, APressableAccessoryAnswersMouseKeysAndScreenReaders) {
    QSet<QString> expanded;
    QStringList pressed;
    QStringList toggled;
    auto accessory = [&](const CheckNode& n) -> std::optional<CheckGroupList::Accessory> {
        if (n.id == "c") {
            return std::nullopt;
        }
        // Row "b" has an action but an empty name, which lets the test check further down that the
        // row's title is used in its place.
        return CheckGroupList::Accessory{16, [](QPainter&, const QRectF&, bool) {},
                                         n.id == "a" ? QString("Why Trash") : "",
                                         [&pressed, id = n.id] { pressed << id; }};
    };
    // The window owns the layout, the field and the list. It is declared after the containers that
    // the callbacks write to, so it is destroyed before them.
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* before = new QLineEdit(&window);
    column->addWidget(before);
    auto* list = new CheckGroupList(
        {leaf("a", "Trash", "1 GB"), leaf("b", "Logs", "2 GB"), leaf("c", "Caches", "3 GB")},
        Binding<QSet<QString>>::to(expanded), "Loading…", CheckListStyle::stacked,
        [&](const CheckNode& n) { toggled << n.id; }, {}, {}, {}, accessory);
    column->addWidget(list);
    window.resize(420, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The button is waited for and not expected at once after the window appears.
    ASSERT_TRUE(tovra::ui::testing::eventually([&] { return list->accessoryButton("b"); }));
    EXPECT_EQ(list->accessoryButton("c"), nullptr);  // no action: nothing to press

    // The mouse, on the accessory's box at the row's right end.
    const QRectF row(list->visualRect(list->model()->index(1, 0)));
    // Aims at the middle of the box: for a row that ends at x = 400 the box runs from 372 to 388,
    // and 400 - 12 - 8 gives 380.
    const QPoint at = QPointF(row.right() - 12 - 8, row.center().y()).toPoint();
    // Asking the viewport which child lies at the point proves that the button is really there and
    // uncovered. Sending the click straight to the button would pass even if it were misplaced.
    QWidget* under = list->viewport()->childAt(at);  // what the pointer there reaches
    ASSERT_EQ(under, list->accessoryButton("b"));
    click(under, under->mapFrom(list->viewport(), at));
    EXPECT_EQ(pressed, QStringList{"b"});

    // The keyboard: Tab from the field before the list reaches the list's rows, then the first
    // accessory.
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    // The list itself is one stop in the tab order and its accessory buttons come after it, so it
    // takes two Tabs from the field to reach the button of "a".
    ASSERT_EQ(QApplication::focusWidget(), list);
    QTest::keyClick(list, Qt::Key_Tab);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_EQ(focused, list->accessoryButton("a"));
    QTest::keyClick(focused, Qt::Key_Space);
    QTest::keyClick(focused, Qt::Key_Return);
    // One "b" from the mouse, then one "a" for Space and one for Return, so neither key runs the
    // action twice.
    EXPECT_EQ(pressed, (QStringList{"b", "a", "a"}));

    // A screen reader finds a named button and presses it.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(list->accessoryButton("a"));
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::Button);
    EXPECT_EQ(face->text(QAccessible::Name), "Why Trash");
    EXPECT_EQ(
        QAccessible::queryAccessibleInterface(list->accessoryButton("b"))->text(QAccessible::Name),
        "Logs");
    ASSERT_NE(face->actionInterface(), nullptr);
    face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The press shows the button down for a moment first.
    EXPECT_TRUE(tovra::ui::testing::eventually([&] { return pressed.size() == 4; }));
    EXPECT_EQ(pressed, (QStringList{"b", "a", "a", "a"}));
    // None of the mouse, key and screen reader presses above leaked through to a row's checkbox.
    EXPECT_TRUE(toggled.isEmpty());
}

// Forest for the pictures, made of cases that strain the layout: a very long title with a path
// under it, a huge value, chips with and without a symbol, a warning subtitle, a dimmed row, a
// group still loading and a group with nothing in it.
std::vector<CheckNode> sampleForest() {
    // The children are built by lambdas called on the spot, so each can set extra fields inside
    // the vector. Their states are on, off and off, so group() makes this root mixed; the dimmed
    // child counts like the others, since only states are combined.
    CheckNode caches = group(
        "caches", "System caches", "4.21 GB",
        std::vector{
            [] {
                CheckNode n = leaf("c1", "com.example.VeryLongApplicationNameThatKeepsGoing.cache",
                                   "1.98 GB");
                n.subtitle =
                    "/home/user/.cache/com.example.VeryLongApplicationNameThatKeepsGoing/"
                    "blobs/sha256/00/deadbeef";
                n.subtitleIsPath = true;
                n.chips = {{"Safe", StatusChip::Kind::success, std::nullopt}};
                return n;
            }(),
            [] {
                CheckNode n = leaf("c2", "Thumbnails", "812.4 MB", CheckState::off);
                n.subtitle = "In use by an open app";
                n.subtitleWarning = true;
                return n;
            }(),
            [] {
                CheckNode n = leaf("c3", "Font cache", "12 KB", CheckState::off);
                n.dimmed = true;
                n.chips = {{"Locked", StatusChip::Kind::info, "lock.fill"_sym},
                           {"In use", StatusChip::Kind::warning, std::nullopt}};
                return n;
            }(),
        });
    caches.showsIcon = true;
    caches.chips = {{"1,234,567 items", StatusChip::Kind::neutral, std::nullopt}};
    // Has no children yet, and the picture test lists it as expanded, so it is drawn with its
    // loading line.
    CheckNode apps = group("apps", "App leftovers", "18.7 GB", std::nullopt);
    apps.subtitle = "Scanning 3 folders";
    CheckNode logs = group("logs", "Logs", SizeText::format(0), std::vector<CheckNode>{});
    // Set by hand, replacing whatever combining an empty list of children gave.
    logs.state = CheckState::off;
    logs.showsIcon = true;
    CheckNode trash = leaf("trash", "Trash", "999,999.99 TB");
    trash.chips = {{"Needs admin", StatusChip::Kind::warning, "exclamationmark.triangle.fill"_sym}};
    return {caches, apps, logs, trash};
}

class CheckGroupListShots : public testing::AppearanceTest {};

// Runs once for each parameter value, false for light and true for dark, and puts both styles and
// an empty list on one page.
TEST_P(CheckGroupListShots, StackedAndInline) {
    testing::SamplePage page(620);
    QSet<QString> expanded = {"caches", "apps"};
    auto accessory = [](const CheckNode& n) -> std::optional<CheckGroupList::Accessory> {
        if (n.id != "trash") {
            return std::nullopt;
        }
        return CheckGroupList::Accessory{
            16,
            [](QPainter& p, const QRectF& r, bool dark) {
                AppSymbols::paint(p, QRectF(r.center().x() - 8, r.center().y() - 8, 16, 16),
                                  "info.circle"_sym, AppPalette::textTertiary.resolve(dark));
            },
            "About the Trash", [] {}};
    };
    for (CheckListStyle style : {CheckListStyle::stacked, CheckListStyle::inline_}) {
        auto* list = new CheckGroupList(
            sampleForest(), Binding<QSet<QString>>::to(expanded), "Loading…", style, {}, {}, {},
            [](const CheckNode&) { return QImage(); }, accessory);
        // Fixed to the height the list asks for, so that the page neither stretches nor squeezes
        // it.
        list->setFixedHeight(list->sizeHint().height());
        page.add(style == CheckListStyle::stacked ? "Stacked" : "Inline", list);
    }
    auto* empty = new CheckGroupList({}, Binding<QSet<QString>>::to(expanded), "Loading…",
                                     CheckListStyle::stacked, {});
    // There are no rows to take a height from, so this one is given by hand.
    empty->setFixedHeight(40);
    page.add("Empty", empty);
    AppEnvironment::setStaticRendering(&page, true);
    shoot(&page, "check-group-list");
}

INSTANTIATE_TEST_SUITE_P(Appearance, CheckGroupListShots, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

// The usual screen: it answers a click at once, from inside the callback, with new nodes.
TEST(CheckGroupList, ScreenAnswersFromInsideTheCallbacks) {
    QSet<QString> expanded;
    // The screen's own record of what is ticked. The nodes are rebuilt from it after each click,
    // as the list does not change states itself.
    std::set<QString> chosen;
    std::unique_ptr<CheckGroupList> list;
    auto build = [&](bool loaded) {
        CheckNode root = group("r", "Root", "", std::nullopt);
        if (loaded) {
            root.children = std::vector{leaf("a", "A", "", CheckState::off),
                                        leaf("b", "B", "", CheckState::off)};
            std::vector<CheckState> states;
            for (CheckNode& child : *root.children) {
                child.state = chosen.count(child.id) ? CheckState::on : CheckState::off;
                states.push_back(child.state);
            }
            // group() saw no children when it set the state, so the root's state has to be
            // combined again once they are filled in.
            root.state = combine(states);
        }
        return std::vector{root};
    };
    list = std::make_unique<CheckGroupList>(
        build(false), Binding<QSet<QString>>::to(expanded), "Loading…", CheckListStyle::stacked,
        [&](const CheckNode& n) {
            // erase returns how many entries it removed, so zero means the id was not chosen and
            // is added now: together the two calls flip it.
            if (!chosen.erase(n.id)) {
                chosen.insert(n.id);
            }
            // The nodes are replaced while the list is still handling the click. The id is read
            // before this call, because `n` may belong to the nodes that are being replaced.
            list->setNodes(build(true));
        },
        [&](const CheckNode&) { list->setNodes(build(true)); });
    list->resize(400, 300);
    list->show();
    // Asks for the rectangle anew at each use, since the rows move when the children arrive.
    auto rect = [&](int row) { return QRectF(list->visualRect(list->model()->index(row, 0))); };
    click(list->viewport(), CheckGroupList::boxes(rect(0), 0, false).disclosure.center());
    // The root and its two children, with no loading line left over: the answer came during the
    // click itself.
    ASSERT_EQ(list->lineCount(), 3u);
    click(list->viewport(), CheckGroupList::boxes(rect(2), 1, false).checkbox.center());
    EXPECT_EQ(list->line(2).node->state, CheckState::on);
    // Row 2 is "b", ticked just now, while "a" is still off, so the root comes out as mixed.
    EXPECT_EQ(list->line(0).node->state, CheckState::mixed);
}

TEST(CheckGroupList, InlineRootsArePartedByHairlinesBelowTheFirst) {
    QSet<QString> expanded;
    CheckGroupList list({leaf("a", "A", ""), leaf("b", "B", ""), leaf("c", "C", "")},
                        Binding<QSet<QString>>::to(expanded), "", CheckListStyle::inline_, {});
    list.resize(400, 200);
    list.show();
    QTest::qWait(50);
    const QImage shot = list.viewport()->grab().toImage();
    const qreal ratio = shot.devicePixelRatio();
    // The grab can hold more than one pixel per widget unit, so positions are scaled: with a ratio
    // of 2, the point (200, 52) is read at (400, 104).
    auto at = [&](int x, int y) { return shot.pixelColor(QPoint(int(x * ratio), int(y * ratio))); };
    const int x = 200;
    const QRect first = list.visualRect(list.model()->index(0, 0));
    const QRect second = list.visualRect(list.model()->index(1, 0));
    // A hairline shows as a difference between the row's top pixel and one four below it, so no
    // exact colour has to be known. The texts after the checks describe what went wrong when a
    // check fails.
    EXPECT_EQ(at(x, first.top()), at(x, first.top() + 4)) << "a hairline above the first root";
    EXPECT_NE(at(x, second.top()), at(x, second.top() + 4)) << "no hairline between roots";
}

TEST(CheckGroupList, SecondaryClickAsksForTheMenuOfTheRowUnderThePointer) {
    QSet<QString> expanded;
    QStringList asked;
    CheckGroupList list({leaf("a", "A", ""), leaf("b", "B", ""), leaf("c", "C", "")},
                        Binding<QSet<QString>>::to(expanded), "", CheckListStyle::inline_, {}, {},
                        [&](const CheckNode& n) {
                            asked << n.id;
                            // The callback is asked for its actions before any menu opens, and an
                            // empty answer keeps a popup from holding up the test.
                            return std::vector<CheckNodeMenuAction>{};  // no menu is shown
                        });
    list.resize(400, 300);
    list.show();
    const QRect row = list.visualRect(list.model()->index(1, 0));
    QContextMenuEvent event(QContextMenuEvent::Mouse, row.center(),
                            list.viewport()->mapToGlobal(row.center()));
    // sendEvent delivers the event before it returns, so the result can be checked on the next
    // line without waiting.
    QCoreApplication::sendEvent(list.viewport(), &event);
    EXPECT_EQ(asked, QStringList{"b"});
}

TEST(CheckGroupList, AssistiveTechnologiesReadEachRowAndItsState) {
    CheckNode mixed =
        group("g", "Caches", "4 GB",
              std::vector{leaf("a", "A", "1 GB"), leaf("b", "B", "3 GB", CheckState::off)});
    mixed.subtitle = "3 folders";
    QSet<QString> expanded = {"g"};
    CheckGroupList list({mixed}, Binding<QSet<QString>>::to(expanded), "", CheckListStyle::stacked,
                        [](const CheckNode&) {});
    list.resize(400, 200);
    list.show();
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(&list);
    ASSERT_NE(view, nullptr);
    // Looks a row up by its name, so that the test does not depend on where the row stands among
    // the view's accessible children.
    auto find = [&](const QString& name) -> QAccessibleInterface* {
        for (int i = 0; i < view->childCount(); ++i) {
            QAccessibleInterface* child = view->child(i);
            if (child != nullptr && child->text(QAccessible::Name) == name) {
                return child;
            }
        }
        return nullptr;
    };
    QAccessibleInterface* row = find("Caches");
    QAccessibleInterface* on = find("A");
    QAccessibleInterface* off = find("B");
    // Stops the test here if a row was not found, because the checks below dereference all three.
    ASSERT_TRUE(row != nullptr && on != nullptr && off != nullptr);
    EXPECT_TRUE(row->state().checkable);
    EXPECT_FALSE(row->state().checked);  // this Qt reads mixed as not checked
    EXPECT_TRUE(on->state().checked);
    EXPECT_FALSE(off->state().checked);
    // The description joins the subtitle and the value text with a comma, in that order, so a
    // reader hears both after the name.
    EXPECT_EQ(row->text(QAccessible::Description), "3 folders, 4 GB");
}

TEST(CheckGroupList, NewStatesKeepTheScrollAndNewSubtitlesResizeTheirRows) {
    auto rows = [](CheckState state, bool subtitles) {
        std::vector<CheckNode> nodes;
        for (int i = 0; i < 200; ++i) {
            CheckNode n = leaf(QString::number(i), QString("Row %1").arg(i), "1 KB", state);
            if (subtitles) {
                n.subtitle = "/tmp";
            }
            nodes.push_back(n);
        }
        return nodes;
    };
    QSet<QString> expanded;
    CheckGroupList list(rows(CheckState::off, false), Binding<QSet<QString>>::to(expanded), "",
                        CheckListStyle::stacked, {});
    list.resize(400, 300);
    list.show();
    // A scroll bar clamps values to its range, so the rows have to be laid out before it can
    // accept 1000.
    QCoreApplication::processEvents();
    list.verticalScrollBar()->setValue(1000);
    const int plain = list.visualRect(list.model()->index(150, 0)).height();
    // Same ids and texts with other states: nothing changes size, so the view must not jump.
    list.setNodes(rows(CheckState::on, false));
    EXPECT_EQ(list.verticalScrollBar()->value(), 1000);
    EXPECT_EQ(list.line(150).node->state, CheckState::on);
    // The ids are the same again, but each row gains a subtitle, so heights kept from before would
    // now be too small.
    list.setNodes(rows(CheckState::on, true));
    EXPECT_GT(list.visualRect(list.model()->index(150, 0)).height(), plain);
}

// Nodes given without their texts are completed only for the rows drawn or read, once per
// node set; a new set is filled afresh.
TEST(CheckGroupList, TextsAreFilledForTheRowsShownOnly) {
    std::vector<CheckNode> leaves(2000);
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        leaves[i].id = QStringLiteral("p%1").arg(i);
        leaves[i].subtitle = QString();
    }
    CheckNode group;
    group.id = "g";
    group.title = "Group";
    group.expandable = true;
    group.children = leaves;
    // A binding made of a getter and a setter: the group reads as expanded each time, and writes
    // are dropped.
    CheckGroupList list({group}, {[] { return QSet<QString>{"g"}; }, [](QSet<QString>) {}}, "…",
                        CheckListStyle::stacked, [](const CheckNode&) {});
    std::vector<QString> filled;
    // Installed before the list is shown, so that the first paint already goes through it. Each
    // call is recorded, which lets the test count how many nodes were completed.
    list.setFill([&](CheckNode& node) {
        filled.push_back(node.id);
        node.title = "title of " + node.id;
    });
    list.resize(400, 300);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    QCoreApplication::processEvents();
    list.viewport()->repaint();
    ASSERT_FALSE(filled.empty());
    EXPECT_LT(filled.size(), 40u) << "a screenful, not the list";
    // Row 0 is the group, so leaf i stands at row i + 1 and row 1500 is "p1499". It is far out of
    // view: reading it through the model fills it just as drawing would.
    EXPECT_EQ(list.model()->index(1500, 0).data().toString(), "title of p1499");
    const std::size_t once = filled.size();
    list.viewport()->repaint();
    EXPECT_EQ(list.model()->index(1500, 0).data().toString(), "title of p1499");
    EXPECT_EQ(filled.size(), once) << "a node is filled once";
    list.scrollToBottom();
    list.viewport()->repaint();
    // The last of the 2000 leaves is "p1999", at row 2000. It can only be in the record after the
    // scroll brought it into view.
    EXPECT_NE(std::find(filled.begin(), filled.end(), QStringLiteral("p1999")), filled.end())
        << "the last row, once scrolled to, shows its texts";
    EXPECT_LT(filled.size(), once + 40u) << "and only the rows scrolled to are filled";

    list.setNodes({group});
    list.viewport()->repaint();
    EXPECT_GT(filled.size(), once) << "new nodes are filled again";
}

// Children given as a run: the list makes the nodes of the rows drawn or read only, and a run
// of 100,000 rows is a list like any other to the pointer, the keyboard and a screen reader.
struct RunOfPaths {
    std::size_t count;
    CheckState state = CheckState::on;
    // Names the contents of the run. Two runs with equal key and count are taken to hold the same
    // rows, whatever else differs between them.
    QString key = "first";
    // Grows by one index for each node the list asks for, which is how the tests see that the work
    // stays small. Mutable because the run is handed out from a const method.
    mutable std::vector<std::size_t> made;
    bool withFind = true;

    // The node function keeps a pointer to this object to record its calls, so the object must
    // outlive any list that holds the run. The state is copied instead, so changing it later
    // affects only runs made afterwards.
    std::shared_ptr<const CheckNodeRun> run() const {
        auto r = std::make_shared<CheckNodeRun>();
        r->count = count;
        r->subtitles = true;
        r->key = key;
        // Gives an id without building the node, so it leaves no trace in `made`.
        r->id = [](std::size_t i) { return QStringLiteral("g#p%1").arg(i); };
        r->node = [this, state = state](std::size_t i) {
            made.push_back(i);
            CheckNode n = leaf(QStringLiteral("g#p%1").arg(i), QStringLiteral("path %1").arg(i),
                               "1 KB", state);
            n.subtitle = QStringLiteral("/tmp/p%1").arg(i);
            return n;
        };
        if (withFind) {
            r->find = [count = count](const QString& id) -> std::optional<std::size_t> {
                bool ok = false;
                // Cuts off the "g#p" prefix and reads the rest: "g#p1234" gives 1234. An id of
                // another shape, such as "after", fails the number or the prefix check, and an
                // index at or past the count is refused as well.
                const std::size_t i = id.mid(3).toULongLong(&ok);
                return ok && id.startsWith("g#p") && i < count ? std::optional(i) : std::nullopt;
            };
        }
        return r;
    }
    std::vector<CheckNode> nodes() const {
        // The children stay missing and the run stands in for them. With nothing to combine, the
        // group itself remains ticked, whatever state the run's rows have.
        CheckNode g = group("g", "Group", "100 MB", std::nullopt);
        g.run = run();
        g.subtitle = "100,000 items";
        return {g, leaf("after", "After", "1 KB")};
    }
};

TEST(CheckGroupList, ARunsRowsAreMadeOnlyWhenShownOrRead) {
    // Declared before the fixture so that it is destroyed after the list, whose run still points
    // to it.
    RunOfPaths paths{100'000};
    GroupListFixture f(paths.nodes());
    f.expanded = {"g"};
    f.list->setNodes(paths.nodes());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.list.get()));
    ASSERT_TRUE(testing::eventually([&] { return f.list->isLaidOut(); }));
    f.list->viewport()->repaint();
    // The group, 100,000 paths and the row after them. Counting the lines makes no nodes, as the
    // check on `made` below confirms.
    EXPECT_EQ(f.list->lineCount(), 100'002u);
    EXPECT_EQ(f.list->model()->rowCount(), 100'002);
    ASSERT_FALSE(paths.made.empty());
    EXPECT_LT(paths.made.size(), 40u) << "a screenful, not the run";
    EXPECT_LE(f.list->sizeHint().height(), 2100) << "the hint stops at its cap, run or not";
    EXPECT_EQ(f.list->line(1).depth, 1);
    EXPECT_GT(f.rowRect(1).height(), 0);
    EXPECT_EQ(f.rowRect(1).height(), f.rowRect(99'999).height()) << "one height for the run";

    // The pointer over a row of the run and off the list: the row's id is made for the hover
    // alone, and leaving clears it (the id left must outlive the hover that held it).
    QTest::mouseMove(f.list->viewport(), f.rowRect(2).center().toPoint());
    ASSERT_EQ(f.list->hoveredId(), QString("g#p1"));
    // Sent by hand, as the simulated pointer is still over the row.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(f.list->viewport(), &leave);
    EXPECT_FALSE(f.list->hoveredId());

    // Read by a screen reader deep in the run, and ticked through the model there.
    EXPECT_EQ(f.list->model()->index(50'001, 0).data().toString(), "path 50000");
    EXPECT_EQ(f.list->model()->index(50'001, 0).data(Qt::CheckStateRole), Qt::Checked);
    // The value is left empty and the toggle is still reported, so the model reads the call as a
    // request to flip and not as the state to set.
    f.list->model()->setData(f.list->model()->index(50'001, 0), {}, Qt::CheckStateRole);
    EXPECT_EQ(f.toggled, QStringList{"g#p50000"});
    EXPECT_EQ(f.list->model()->index(100'001, 0).data().toString(), "After");

    // The keyboard: End past the run, Up into its last row, Left out to its group.
    f.list->setFocus();
    f.list->setCurrentIndex(f.list->model()->index(0, 0));
    QTest::keyClick(f.list.get(), Qt::Key_End);
    EXPECT_EQ(f.list->currentIndex().row(), 100'001);
    QTest::keyClick(f.list.get(), Qt::Key_Up);
    // One up from row 100,001 is row 100,000, which is path 99999, the last of the run.
    EXPECT_EQ(f.list->currentIndex().data().toString(), "path 99999");
    QTest::keyClick(f.list.get(), Qt::Key_Left);
    EXPECT_EQ(f.list->currentIndex().row(), 0);
    QTest::keyClick(f.list.get(), Qt::Key_Down);
    QTest::keyClick(f.list.get(), Qt::Key_Down);
    // Left went from deep in the run straight to the group at row 0, so two steps down reach row
    // 2, which is path 1.
    EXPECT_EQ(f.list->currentIndex().data().toString(), "path 1");
}

// A new snapshot whose run has the same key and count holds the same rows: they stay where they
// are, scrolled as they were, with the states read again and the keyboard's row kept; a run of
// another key is other rows. The keyboard's row is found again by id, with or without the run's
// own lookup.
TEST(CheckGroupList, ARunKeptAcrossSnapshotsKeepsItsRowsAndTheirPlace) {
    for (const bool withFind : {true, false}) {
        RunOfPaths paths{5'000};
        paths.withFind = withFind;
        GroupListFixture f(paths.nodes());
        f.expanded = {"g"};
        f.list->setNodes(paths.nodes());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(f.list.get()));
        ASSERT_TRUE(testing::eventually([&] { return f.list->isLaidOut(); }));
        f.list->setFocus();
        f.list->setCurrentIndex(f.list->model()->index(1'234, 0));  // scrolls to it
        f.list->clearFocus();
        // Without focus there is no current index, yet the list remembers the row: the checks
        // below expect it back as soon as focus returns.
        EXPECT_FALSE(f.list->currentIndex().isValid());
        const int scrolled = f.list->verticalScrollBar()->value();
        ASSERT_GT(scrolled, 0);

        // The next nodes() call makes a new run with the same key and count but unticked rows, so
        // nodes made from the old run must not be reused.
        paths.state = CheckState::off;
        f.list->setNodes(paths.nodes());
        EXPECT_TRUE(f.list->isLaidOut()) << "no new layout for the same rows";
        EXPECT_EQ(f.list->verticalScrollBar()->value(), scrolled);
        EXPECT_EQ(f.list->line(1'234).node->state, CheckState::off);
        f.list->setFocus();
        EXPECT_EQ(f.list->currentIndex().row(), 1'234) << withFind;

        // The ids and the count stay the same and only the key changes, which shows that the key
        // alone is enough to make the list treat the rows as new.
        paths.key = "second";
        f.list->setNodes(paths.nodes());
        EXPECT_FALSE(f.list->isLaidOut()) << "another run's rows are laid out afresh";
        EXPECT_EQ(f.list->lineCount(), 5'002u);
        EXPECT_EQ(f.list->line(2).node->id, "g#p1");
    }
}

// A list of thousands of rows takes the rows in view at once and the others in the next turn of
// the event loop, and nothing the person sees or does tells the two apart: the scroll range is
// the whole list's from the start, a kept scroll position deep in the list stays with its rows
// shown, and the keyboard and the scroll bar reach the last row before its turn.
TEST(CheckGroupList, ALongListTakesTheRowsInViewFirstUnseen) {
    // `first` shifts the ids by one for each new set: nodes(1) starts with "p1" where nodes(0) had
    // "p0". The same row then holds another path, although the number of rows and their heights
    // are unchanged.
    auto nodes = [](int first) {
        std::vector<CheckNode> leaves;
        for (int i = first; i < first + 20'000; ++i) {
            CheckNode n = leaf(QStringLiteral("p%1").arg(i), "path", "1 KB");
            n.subtitle = "/tmp";  // rows of two heights: the group's and its paths'
            leaves.push_back(std::move(n));
        }
        return std::vector<CheckNode>{group("g", "Group", "20 MB", std::move(leaves)),
                                      leaf("after", "After", "1 KB")};
    };
    GroupListFixture f({leaf("a", "A", "1 KB")});
    f.expanded = {"g"};
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.list.get()));
    QCoreApplication::processEvents();
    auto lastRowInView = [&] {
        // Looks at the lowest pixel line of the viewport, so a valid index there means that the
        // rows reach down to the bottom of the view.
        return f.list->indexAt(QPoint(1, f.list->viewport()->height() - 1));
    };

    f.list->setNodes(nodes(0));
    EXPECT_FALSE(f.list->isLaidOut()) << "the rows out of view wait for their turn";
    EXPECT_TRUE(lastRowInView().isValid()) << "the rows in view are shown at once";
    // Read before the event loop has run, while most rows still wait for their layout. Finding the
    // same maximum afterwards shows that the scroll bar does not jump when they arrive.
    const int range = f.list->verticalScrollBar()->maximum();
    ASSERT_TRUE(testing::eventually([&] { return f.list->isLaidOut(); }));
    EXPECT_EQ(f.list->verticalScrollBar()->maximum(), range);
    EXPECT_EQ(f.list->model()->rowCount(), 20'002);

    // New rows while the view is deep in the list (the paths are other paths now).
    f.list->verticalScrollBar()->setValue(range / 2);
    const QModelIndex deep = lastRowInView();
    f.list->setNodes(nodes(1));
    EXPECT_FALSE(f.list->isLaidOut());
    EXPECT_EQ(f.list->verticalScrollBar()->value(), range / 2);
    // The ids have moved on by one, so it is the row number at the bottom of the view that must
    // stay the same, not the path in it.
    EXPECT_EQ(lastRowInView().row(), deep.row());

    // The last row before its turn: by the keyboard, and by the scroll bar.
    f.list->verticalScrollBar()->setValue(0);
    f.list->setNodes(nodes(2));
    // Guards the point of this part: if the layout were already finished, reaching the last row
    // would prove nothing.
    ASSERT_FALSE(f.list->isLaidOut());
    f.list->setCurrentIndex(f.list->model()->index(0, 0));  // the keyboard's row
    QTest::keyClick(f.list.get(), Qt::Key_End);
    // The group, 20,000 paths and the last row make 20,002 rows, so the last one has number
    // 20,001.
    EXPECT_EQ(f.list->currentIndex().row(), 20'001);
    EXPECT_TRUE(f.list->viewport()->rect().contains(f.list->visualRect(f.list->currentIndex())));
    f.list->verticalScrollBar()->setValue(0);
    // The End key may have caused the remaining rows to be laid out, so another set puts the list
    // back into its waiting state before the scroll bar is tried.
    f.list->setNodes(nodes(3));
    ASSERT_FALSE(f.list->isLaidOut());
    f.list->scrollToBottom();
    EXPECT_EQ(f.list->model()->data(lastRowInView(), Qt::DisplayRole).toString(), "After");
}

}  // namespace
}  // namespace tovra::ui
