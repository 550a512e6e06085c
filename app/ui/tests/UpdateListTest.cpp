// The list of app updates: what a click, a key and assistive technologies do to its rows, how
// open notes grow a row, and that rows that cannot be picked are drawn faded.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

#include "app/ui/lists/UpdateList.h"
#include "app/ui/tests/ListTestSupport.h"

namespace tovra::ui {
namespace {

UpdateListRow sampleRow(const QString& id, const QString& name) {
    UpdateListRow r;
    r.id = id;
    r.name = name;
    r.status = TaskStatus::pick(CheckState::off, true);
    r.from = "1.0";
    r.to = "2.0";
    r.sourceChip = "Homebrew";
    return r;
}

QString longNotes() {
    QStringList lines;
    for (int i = 1; i <= 9; ++i) {
        lines << QString("Line %1 of the notes").arg(i);
    }
    return lines.join('\n');
}

struct Calls {
    QStringList toggled;
    QStringList notes;
    UpdateList::Actions actions() {
        return {[this](const QString& id) { toggled << id; },
                [this](const QString& id) { notes << id; },
                [](const QString&) { return std::vector<CheckNodeMenuAction>{}; }};
    }
};

std::vector<UpdateListRow> rows() {
    auto a = sampleRow("a", "Alpha");
    a.notes = "Faster start.";
    a.notesControl = UpdateListRow::Notes::inline_;
    auto b = sampleRow("b", "Beta");
    b.status = TaskStatus::pick(CheckState::off, false);
    b.dimmed = true;
    b.runningLabel = "Open: quit it first";
    b.runningDetail = "The app is open.";
    auto c = sampleRow("c", "Gamma");
    c.notesControl = UpdateListRow::Notes::link;
    c.notesLink = "https://example.org/gamma/notes";
    return {a, b, c};
}

QAbstractItemView* itemView(UpdateList& list) {
    return qobject_cast<QAbstractItemView*>(list.rowsViewport()->parentWidget());
}

TEST(UpdateList, OneKeyboardStopArrowsSpaceAndNotesKeys) {
    Calls calls;
    UpdateList list(rows(), "More", "Less", calls.actions());
    EXPECT_EQ(list.focusPolicy(), Qt::TabFocus);
    EXPECT_EQ(itemView(list)->focusPolicy(), Qt::NoFocus);
    list.resize(640, 300);
    list.show();
    QTest::keyClick(&list, Qt::Key_Space);  // nothing highlighted yet: nothing happens
    EXPECT_TRUE(calls.toggled.isEmpty());
    QTest::keyClick(&list, Qt::Key_Down);
    EXPECT_EQ(list.highlight(), "a");
    QTest::keyClick(&list, Qt::Key_Space);
    EXPECT_EQ(calls.toggled, QStringList{"a"});
    QTest::keyClick(&list, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(calls.toggled, (QStringList{"a", "a"})) << "the tick key of every check list";
    QTest::keyClick(&list, Qt::Key_Left);  // closed already
    QTest::keyClick(&list, Qt::Key_Right);
    EXPECT_EQ(calls.notes, QStringList{"a"});
    // Beta has no notes: Right is not its key, and goes on to other handlers.
    QTest::keyClick(&list, Qt::Key_Down);
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QCoreApplication::sendEvent(&list, &right);
    EXPECT_FALSE(right.isAccepted());
    // Gamma's notes are a link: Right asks for it once, however long it is held; Left and
    // Return ask for nothing (Return belongs to the window's default button).
    QTest::keyClick(&list, Qt::Key_Down);
    EXPECT_EQ(list.highlight(), "c");
    QTest::keyClick(&list, Qt::Key_Left);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(&list, &enter);
    EXPECT_FALSE(enter.isAccepted());
    EXPECT_EQ(calls.notes, QStringList{"a"});
    QTest::keyPress(&list, Qt::Key_Right);
    QKeyEvent held(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
    QCoreApplication::sendEvent(&list, &held);
    QCoreApplication::sendEvent(&list, &held);
    QTest::keyRelease(&list, Qt::Key_Right);
    EXPECT_EQ(calls.notes, (QStringList{"a", "c"}));
    QTest::keyClick(&list, Qt::Key_Down);  // stops at the end
    EXPECT_EQ(list.highlight(), "c");
}

TEST(UpdateList, CtrlCCopiesTheHighlightedRowsNotesAsPlainText) {
    Calls calls;
    auto r = rows();
    r[0].notes = "\u2022 Faster start.\n\u2022 <b>Fewer</b> crashes.";  // plain: no markup read
    UpdateList list(r, "More", "Less", calls.actions());
    list.resize(640, 300);
    list.show();
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText("before");
    auto copy = [&] {
        QKeyEvent event(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
        QCoreApplication::sendEvent(&list, &event);
        return event.isAccepted();
    };
    EXPECT_FALSE(copy()) << "nothing highlighted";
    // Down by down, from Alpha to Gamma.
    struct Case {
        const char* copied;
        bool handled;
    } cases[] = {
        {"\u2022 Faster start.\n\u2022 <b>Fewer</b> crashes.", true},  // notes, closed
        {"before", false},                                             // no notes: left alone
        {"https://example.org/gamma/notes", true},                     // the link
    };
    for (const Case& c : cases) {
        QTest::keyClick(&list, Qt::Key_Down);
        clipboard->setText("before");
        EXPECT_EQ(copy(), c.handled) << c.copied;
        EXPECT_EQ(clipboard->text(), QString::fromUtf8(c.copied));
    }
    EXPECT_TRUE(calls.notes.isEmpty() && calls.toggled.isEmpty()) << "copying opens nothing";
}

TEST(UpdateList, ARowTakesClicksItsNotesControlOpensItsNotes) {
    Calls calls;
    UpdateList list(rows(), "More", "Less", calls.actions());
    list.resize(640, 300);
    list.show();
    QWidget* vp = list.rowsViewport();
    const QPoint offset = vp->mapTo(&list, QPoint(0, 0));
    const QRectF first = list.rowRect(0).translated(-offset);
    const UpdateList::Parts p = list.parts(list.rows()[0], first);
    ASSERT_TRUE(p.notesControl);
    QTest::mouseClick(vp, Qt::LeftButton, {}, p.notesControl->center().toPoint());
    EXPECT_EQ(calls.notes, QStringList{"a"});
    EXPECT_TRUE(calls.toggled.isEmpty());
    QTest::mouseClick(vp, Qt::LeftButton, {}, p.texts.center().toPoint());
    EXPECT_EQ(calls.toggled, QStringList{"a"});
    EXPECT_EQ(list.highlight(), "a");
}

TEST(UpdateList, OpenNotesGrowTheRowAndLongOnesCutAtSixLinesUntilMore) {
    Calls calls;
    auto r = rows();
    r[0].open = true;
    r[0].notes = longNotes();
    UpdateList list(r, "More", "Less", calls.actions());
    list.resize(640, 600);
    list.show();
    QCoreApplication::processEvents();
    const qreal closed = list.rowHeight(list.rows()[1], 640);
    EXPECT_EQ(closed, UpdateList::mainHeight);
    const qreal cut = list.rowHeight(list.rows()[0], 640);
    EXPECT_GT(cut, closed);
    const QRectF first = list.rowRect(0).translated(-list.rowsViewport()->mapTo(&list, QPoint()));
    const UpdateList::Parts p = list.parts(list.rows()[0], first);
    ASSERT_TRUE(p.notesBody && p.moreButton);
    const qreal line = p.notesBody->height() / UpdateList::notesLineLimit;
    QTest::mouseClick(list.rowsViewport(), Qt::LeftButton, {}, p.moreButton->center().toPoint());
    EXPECT_TRUE(list.notesExpanded("a"));
    EXPECT_TRUE(calls.toggled.isEmpty());  // More is not a pick
    EXPECT_NEAR(list.rowHeight(list.rows()[0], 640) - cut, 3 * line, 0.5);
    // Closed and opened again, the notes start cut once more.
    r[0].open = false;
    list.setRows(r);
    r[0].open = true;
    list.setRows(r);
    EXPECT_FALSE(list.notesExpanded("a"));
    // Short notes have no More.
    r[0].notes = "Faster start.";
    list.setRows(r);
    EXPECT_FALSE(list.parts(list.rows()[0], first).moreButton);
}

TEST(UpdateList, AssistiveTechnologiesReadChecksOnlyWhereARowCanBePicked) {
    Calls calls;
    auto r = rows();
    r[0].status = TaskStatus::pick(CheckState::on, true);
    r[2].status = TaskStatus::done();
    UpdateList list(r, "More", "Less", calls.actions());
    QAbstractItemModel* model = itemView(list)->model();
    auto at = [&](int row) { return model->index(row, 0); };
    EXPECT_EQ(model->data(at(0), Qt::AccessibleTextRole).toString(), "Alpha");
    EXPECT_EQ(model->data(at(0), Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_TRUE(model->flags(at(0)) & Qt::ItemIsUserCheckable);
    // A row that cannot be picked: unchecked, not checkable, and it says why.
    EXPECT_EQ(model->data(at(1), Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_FALSE(model->flags(at(1)) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(model->setData(at(1), Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(
        model->data(at(1), Qt::AccessibleDescriptionRole).toString().contains("The app is open."));
    // A row of a run carries its mark's name, not a box.
    EXPECT_FALSE(model->data(at(2), Qt::CheckStateRole).isValid());
    EXPECT_TRUE(model->data(at(2), Qt::AccessibleDescriptionRole).toString().endsWith("done"));
    // The keys of a row's notes are read out with it.
    r[2].notesHint = "Right opens the notes";
    list.setRows(r);
    EXPECT_TRUE(model->data(at(2), Qt::AccessibleDescriptionRole)
                    .toString()
                    .endsWith("done, Right opens the notes"));
    EXPECT_TRUE(model->setData(at(0), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(calls.toggled, QStringList{"a"});
}

// How far the darkest pixel of `area` lies from its background's lightness.
int ink(const QImage& image, const QRect& area) {
    const int background = qGray(image.pixel(area.topLeft()));
    int most = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            most = std::max(most, std::abs(qGray(image.pixel(x, y)) - background));
        }
    }
    return most;
}

TEST(UpdateList, RowsThatCannotBePickedAreFaded) {
    Calls calls;
    auto a = sampleRow("a", "Same name");
    auto b = sampleRow("b", "Same name");
    b.status = TaskStatus::pick(CheckState::off, false);
    b.dimmed = true;
    UpdateList list({a, b}, "More", "Less", calls.actions());
    list.resize(640, 200);
    list.show();
    QCoreApplication::processEvents();
    // The list draws on what is behind it: a white page here.
    QImage image(list.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    list.render(&image);
    const QPoint offset = list.rowsViewport()->mapTo(&list, QPoint());
    auto nameArea = [&](int row) {
        const UpdateList::Parts p =
            list.parts(list.rows()[std::size_t(row)], list.rowRect(row).translated(-offset));
        return QRectF(p.texts.left(), p.texts.top(), 80, p.texts.height() / 2)
            .translated(offset)
            .toRect();
    };
    const int normal = ink(image, nameArea(0));
    const int faded = ink(image, nameArea(1));
    EXPECT_GT(normal, 100);
    EXPECT_LT(faded, normal * 0.8);
}

}  // namespace
}  // namespace tovra::ui
