/*
 * Checks the launcher panel, the facet bar and the inline rename editor, first their static rules
 * on plain values, then the widgets driven by keys, clicks and focus changes. A facet choice
 * travels from the chips through a binding into a local variable, and the bar drops chips as that
 * choice moves. The rename editor reports through two callbacks, which the tests gather in one
 * shared record. Focus tests have to show and activate the window and let the event loop run
 * before they look at focus or selection. The last case puts all three on one page for the picture
 * helper.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "app/ui/search/FacetBar.h"
#include "app/ui/search/InlineRename.h"
#include "app/ui/search/LauncherPanel.h"
#include "app/ui/search/QueryField.h"
#include "app/ui/tests/PieceShots.h"
#include "app/ui/tests/support/Eventually.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {
namespace {
namespace chrome_test {

// Gives the panel a part of known height, so that the expected totals below can be added up by
// hand.
QWidget* block(int height) {
    auto* w = new QWidget;
    w->setFixedHeight(height);
    return w;
}

TEST(LauncherPanel, FrameRule) {
    // The panel is centred across the screen: (1440 - 640) / 2 = 400.
    EXPECT_EQ(LauncherPanel::frame({640, 300}, {0, 0, 1440, 900}), QRectF(400, 300, 640, 300));
    // An odd width leaves half a pixel: (1441 - 640) / 2 = 400.5, which must come out as the whole
    // number 401.
    EXPECT_EQ(LauncherPanel::frame({640, 301}, {0, 0, 1441, 901}), QRectF(401, 300, 640, 301));
    // The screen's own origin counts, and may be negative: -1921 + (1920 - 641) / 2 = -1281.5. The
    // half goes away from zero, to -1282, just as 400.5 went to 401.
    EXPECT_EQ(LauncherPanel::frame({641, 300}, {-1921, 0, 1920, 1080}).x(), -1282);
    // On a Qt screen the top edge lands a third of the way down.
    EXPECT_EQ(LauncherPanel::frameOnScreen({640, 300}, {0, 30, 1440, 900}),
              QRect(400, 330, 640, 300));
}

TEST(LauncherPanel, HeightsOfItsParts) {
    struct Case {
        int rows;
        int maxRows;
        int resultsHeight;  // 0: no results block
    };
    // A row is 44 high, so 3 rows need 132, and 20 rows are capped at 8, which gives 352. A count
    // of zero or less leaves the results out, even though a results widget is passed in.
    for (const Case c : {Case{0, 8, 0}, Case{-2, 8, 0}, Case{3, 8, 132}, Case{20, 8, 352}}) {
        LauncherPanel panel({{"↩", "Open"}}, c.rows, c.maxRows, block(32), block(10));
        panel.adjustSize();
        EXPECT_EQ(panel.width(), 640);
        // The hint bar's height depends on the font, so it is read from the panel; the footer adds
        // a fixed 16 around it.
        const int footer = panel.hintBar()->sizeHint().height() + 16;
        if (c.resultsHeight == 0) {
            EXPECT_EQ(panel.resultsFrame(), nullptr);
            EXPECT_EQ(panel.height(), 32 + 24 + 1 + footer) << c.rows;
        } else {
            EXPECT_EQ(panel.resultsFrame()->height(), c.resultsHeight + 8);
            // With 3 rows this is 57 for the query part, 140 for the results frame and 1 more that
            // appears only along with results, then the footer.
            EXPECT_EQ(panel.height(), 32 + 24 + 1 + c.resultsHeight + 8 + 1 + footer) << c.rows;
        }
    }
    // Without hints the footer shrinks to its bare 16, and a null results widget is accepted when
    // there are no rows.
    LauncherPanel empty({}, 0, 8, block(32), nullptr);
    empty.adjustSize();
    EXPECT_EQ(empty.height(), 32 + 24 + 1 + 16);
}

TEST(FacetBar, VisibleFacets) {
    using O = FacetBar::Option;
    // The counts cover the three kinds: none given, zero, and a real number. The -1 shows that
    // only an exact zero counts as empty.
    const std::vector<O> facets = {{"all", "All", std::nullopt},
                                   {"images", "Images", 0},
                                   {"documents", "Documents", 3},
                                   {"music", "Music", 0},
                                   {"odd", "Odd", -1}};
    const auto ids = [](const std::vector<O>& shown) {
        QStringList out;
        for (const O& o : shown) {
            out << o.id.toString();
        }
        return out;
    };
    // With hiding off, nothing is filtered, whatever the counts are.
    EXPECT_EQ(ids(FacetBar::visible(facets, "music", false)).size(), 5);
    // Music has a zero count but is the chosen facet, so it stays; Images has the same count and
    // goes.
    EXPECT_EQ(ids(FacetBar::visible(facets, "music", true)),
              (QStringList{"all", "documents", "music", "odd"}));
    EXPECT_EQ(ids(FacetBar::visible(facets, "documents", true)),
              (QStringList{"all", "documents", "odd"}));
    // A selection that matches no facet rescues nothing and is not an error.
    EXPECT_EQ(ids(FacetBar::visible(facets, "nothing", true)),
              (QStringList{"all", "documents", "odd"}));
    // The result may be empty: both counts are zero and neither id is the chosen one.
    EXPECT_TRUE(FacetBar::visible({{"a", "A", 0}, {"b", "B", 0}}, "c", true).empty());
}

TEST(FacetBar, ClicksAndArrowsChooseAndEmptyFacetsLeave) {
    QVariant selection = "images";
    // Starts on a facet with no results, which is kept only because it is chosen. Moving off it is
    // what makes the bar rebuild its chips.
    FacetBar bar({{"all", "All", std::nullopt}, {"images", "Images", 0}, {"docs", "Docs", 3}},
                 Binding<QVariant>::to(selection), true);
    bar.setAccessibleName("Kinds");
    bar.resize(400, bar.sizeHint().height());
    bar.show();
    EXPECT_EQ(bar.chips()->options().size(), 3u);
    // Asks for the accessible interface anew at each call, because the chips widget can be
    // replaced when the selection changes.
    const auto chipsName = [&] {
        return QAccessible::queryAccessibleInterface(bar.chips())->text(QAccessible::Name);
    };
    EXPECT_EQ(chipsName(), "Kinds");  // the chips are named as the bar is
    // Renamed while the chips already exist: the new name has to reach them, and later also the
    // chips that replace them.
    bar.setAccessibleName("Facets");
    bar.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&bar));
    bar.setFocus();
    ASSERT_EQ(QApplication::focusWidget(), bar.chips());  // one stop, with the chips' ring
    EXPECT_EQ(chipsName(), "Facets");
    // Right moves from Images to its neighbour Docs and writes the id through the binding at once.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_EQ(selection, "docs");
    // Images had no results: now that it is not chosen it is gone.
    EXPECT_EQ(bar.chips()->options().size(), 2u);
    // The new chips keep the keyboard.
    ASSERT_EQ(QApplication::focusWidget(), bar.chips());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    EXPECT_EQ(selection, "all");
    EXPECT_EQ(chipsName(), "Facets");
    // The index counts the chips now shown: with Images gone, 1 is Docs, not Images.
    bar.chips()->press(1);
    EXPECT_EQ(selection, "docs");
}

TEST(FacetBar, StillRenderingHasNoScrollArea) {
    QVariant selection = "all";
    QWidget host;
    // Has to be set before the bar is built under this host, so that the bar finds it while it
    // lays itself out.
    AppEnvironment::setStaticRendering(&host, true);
    auto* bar = new FacetBar({{"all", "All", std::nullopt}, {"docs", "Docs", 3}},
                             Binding<QVariant>::to(selection), false, &host);
    host.resize(500, 60);
    host.show();
    EXPECT_EQ(bar->chips()->parentWidget(), bar);  // not inside the scroll area
    EXPECT_EQ(bar->chips()->x(), 0);
    EXPECT_EQ(bar->chips()->width(), bar->chips()->sizeHint().width());
}

TEST(InlineRename, StemRange) {
    using P = std::pair<qsizetype, qsizetype>;
    // The range covers all before the last dot: "report.final" is 12 characters, so only "pdf"
    // stays outside.
    EXPECT_EQ(InlineRename::stemRange("report.final.pdf"), P(0, 12));
    EXPECT_EQ(InlineRename::stemRange("photo"), P(0, 5));
    // A dot in first place starts a hidden file's name, not an extension, so all 7 characters are
    // taken.
    EXPECT_EQ(InlineRename::stemRange(".hidden"), P(0, 7));
    // A trailing dot still ends the stem, even with nothing after it.
    EXPECT_EQ(InlineRename::stemRange("notes."), P(0, 5));
    EXPECT_EQ(InlineRename::stemRange("archive.tar.gz"), P(0, 11));
}

// Records what an editor reported, so a test can tell one commit from two, and a commit from a
// cancel.
struct Outcome {
    std::vector<QString> commits;
    int cancels = 0;
};

// The callbacks hold a reference to the record, so it must live for as long as the editor may
// still report. With a null parent the caller has to place or delete the editor.
InlineRename* editorFor(const QString& name, Outcome& out, QWidget* parent) {
    return new InlineRename(
        name, "Rename", [&out](const QString& t) { out.commits.push_back(t); },
        [&out] { ++out.cancels; }, parent);
}

TEST(InlineRename, SelectsTheStemAndCommitsOnce) {
    QWidget window;
    QLineEdit other(&window);
    Outcome out;
    auto* rename = editorFor("archive.tar.gz", out, &window);
    window.show();
    QApplication::setActiveWindow(&window);
    // The editor takes focus and selects the stem only once the event loop has run.
    QTest::qWait(20);
    EXPECT_TRUE(rename->editor()->hasFocus());
    EXPECT_EQ(rename->editor()->selectedText(), "archive.tar");
    // Typing replaces the selected "archive.tar" and leaves ".gz", hence "backup.gz" below.
    QTest::keyClicks(rename->editor(), "backup");
    QTest::keyClick(rename->editor(), Qt::Key_Return);
    EXPECT_EQ(out.commits, (std::vector<QString>{"backup.gz"}));
    other.setFocus();  // losing focus after Return commits nothing more
    // A second Return on an editor that has already committed must not report again.
    QTest::keyClick(rename->editor(), Qt::Key_Return);
    EXPECT_EQ(out.commits.size(), 1u);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(rename->editor())->text(QAccessible::Name),
              "Rename");
}

// Owners put the editor in a shown row's layout, which shows it a turn later.
TEST(InlineRename, AnEditorPutInAShownRowTakesTheKeysOnceItShows) {
    Outcome out;  // outlives the editor, which commits as its window closes
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* other = new QLineEdit;
    layout->addWidget(other);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    auto* rename = editorFor("notes.txt", out, nullptr);
    // The window is already visible, so the layout shows the editor later, from the event loop;
    // hence the polling below instead of a direct check.
    layout->addWidget(rename);
    ASSERT_TRUE(testing::eventually([&] { return rename->editor()->hasFocus(); }));
    EXPECT_EQ(rename->editor()->selectedText(), "notes");
}

TEST(InlineRename, FocusLossCommitsAndEscapeCancels) {
    QWidget window;
    QLineEdit other(&window);
    Outcome out;
    auto* first = editorFor("README", out, &window);
    window.show();
    QApplication::setActiveWindow(&window);
    QTest::qWait(20);
    EXPECT_EQ(first->editor()->selectedText(), "README");
    // Its context menu, or another window in front, takes the keys for a while: still editing.
    for (const auto reason : {Qt::PopupFocusReason, Qt::ActiveWindowFocusReason}) {
        // Sent by hand, because the reason carried by the event is what decides here, not whether
        // focus really moved.
        QFocusEvent away(QEvent::FocusOut, reason);
        QApplication::sendEvent(first->editor(), &away);
    }
    EXPECT_TRUE(out.commits.empty());
    other.setFocus();
    EXPECT_EQ(out.commits, (std::vector<QString>{"README"}));

    auto* second = editorFor(".bashrc", out, &window);
    // A child added to a window that is already visible stays hidden until it is shown.
    second->show();
    QTest::qWait(20);
    EXPECT_EQ(second->editor()->selectedText(), ".bashrc");
    QTest::keyClick(second->editor(), Qt::Key_Escape);
    EXPECT_EQ(out.cancels, 1);
    other.setFocus();
    EXPECT_EQ(out.commits.size(), 1u);  // cancelled: the focus loss calls nothing
    QTest::keyClick(second->editor(), Qt::Key_Escape);
    EXPECT_EQ(out.cancels, 2);  // Escape reports every time

    auto* third = editorFor("a.txt", out, &window);
    third->show();
    QTest::qWait(20);
    third->editor()->clear();
    QTest::keyClick(third->editor(), Qt::Key_Return);
    EXPECT_EQ(out.commits.back(), "");  // an empty name is the owner's to judge
}

TEST(InlineRename, StillAndOffscreenEditorsStayQuiet) {
    Outcome out;
    QWidget host;
    AppEnvironment::setStaticRendering(&host, true);
    // Under still rendering the live editor stays hidden, yet the widget keeps its height of 22,
    // so the row around it does not jump.
    auto* still = editorFor("a.txt", out, &host);
    EXPECT_TRUE(still->editor()->isHidden());
    EXPECT_EQ(still->height(), 22);
    // Has no parent and is never shown, so it must not grab the keyboard; the pointer deletes it
    // before the record goes.
    std::unique_ptr<InlineRename> offscreen(editorFor("b.txt", out, nullptr));
    QTest::qWait(20);
    EXPECT_FALSE(offscreen->editor()->hasFocus());
    EXPECT_TRUE(offscreen->editor()->selectedText().isEmpty());
    EXPECT_TRUE(out.commits.empty());
}

TEST(SearchChromeShots, LauncherFacetsAndRename) {
    // Static, because the page builder captures nothing and the bindings go on referring to these
    // after it returns.
    static QString text = "rep";
    static QVariant facet = "docs";
    shots::shootBoth("search-launcher", []() -> QWidget* {
        auto* page = new shots::Page(700);
        QueryField::Inputs in;
        in.prompt = "Search";
        in.clearLabel = "Clear";
        auto* results = new QWidget;
        auto* column = new QVBoxLayout(results);
        column->setContentsMargins(8, 0, 8, 0);
        for (const char* line : {"Report.pdf", "Reports", "report-2024.xlsx"}) {
            column->addWidget(new AppLabel(line, AppFont::body(), AppPalette::textPrimary));
        }
        page->add(new LauncherPanel({{"↩", "Open"}, {"Ctrl ↩", "Reveal"}, {"⎋", "Close"}}, 3, 8,
                                    new QueryField(Binding<QString>::to(text), in), results));
        // Images is empty and not chosen, so the picture has three chips: All, Documents and
        // Music.
        page->add(new FacetBar({{"all", "All", std::nullopt},
                                {"images", "Images", 0},
                                {"docs", "Documents", 12},
                                {"music", "Music", 3}},
                               Binding<QVariant>::to(facet), true));
        page->add(new InlineRename("Quarterly report.pdf", "Rename", {}, {}));
        return page;
    });
}

}  // namespace chrome_test
}  // namespace
}  // namespace tovra::ui
