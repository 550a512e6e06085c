/*
 * Checks the small widgets of the update list and the reader that turns a desktop entry into a
 * picture. FixtureApp writes a real SVG and desktop entry to disk, and both the icon test and the
 * screenshot page read them back through desktopEntryIcon. The notes tests first exercise the
 * text-only estimate isLong, then show widgets to see that the button also follows the width
 * really available. The page at the end is drawn once per appearance, after all its pieces are in
 * place.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>

#include <QFile>
#include <QTemporaryDir>

#include "app/ui/data/DesktopEntryIcon.h"
#include "app/ui/lists/UpdatePieces.h"
#include "app/ui/tests/ListTestSupport.h"

namespace tovra::ui {
namespace {

// An installed app as the desktop sees it: a desktop entry whose Icon key names an SVG file.
struct FixtureApp {
    // Owns the folder and deletes it with the fixture, so `entry` is only good while the
    // FixtureApp lives.
    QTemporaryDir dir;
    QString entry;
    FixtureApp() {
        const QString svg = dir.filePath("fixture.svg");
        QFile icon(svg);
        // EXPECT, not ASSERT: the fatal macros return from the function in a way a constructor
        // does not allow.
        EXPECT_TRUE(icon.open(QIODevice::WriteOnly));
        icon.write(
            "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 64 64'>"
            "<rect x='4' y='4' width='56' height='56' rx='14' fill='#2f6fdf'/>"
            "<circle cx='32' cy='32' r='12' fill='#ffffff'/></svg>");
        icon.close();
        entry = dir.filePath("fixture.desktop");
        QFile desktop(entry);
        EXPECT_TRUE(desktop.open(QIODevice::WriteOnly));
        // Two decoys come before the wanted key: an Icon in another group and a localised
        // Icon[de]. Only the plain key under [Desktop Entry] leads to the SVG.
        desktop.write(("[Desktop Action New]\nIcon=elsewhere\n[Desktop Entry]\nName=Fixture\n"
                       "Icon[de]=other\nIcon=" +
                       svg + "\n")
                          .toUtf8());
    }
};

TEST(DesktopEntryIcon, ReadsTheEntrysIconKeyAtTheSizeAsked) {
    FixtureApp app;
    // The 64-unit drawing at 96 pixels is scaled by 1.5, so pixel 48 is unit 32 (the circle's
    // centre), pixel 12 is unit 8 (on the tile, left of the circle's edge at 20) and pixel 1 falls
    // before the tile's edge at 4.
    const QImage image = desktopEntryIcon(app.entry, 96);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(96, 96));
    EXPECT_EQ(image.pixelColor(48, 48).rgb(), QColor(Qt::white).rgb());  // the circle
    EXPECT_EQ(image.pixelColor(12, 48).rgb(), QColor("#2f6fdf").rgb());  // the tile
    EXPECT_EQ(image.pixelColor(1, 1).alpha(), 0);                        // outside the tile
    // A theme name resolves through the icon theme; what cannot be found gives no picture.
    QTemporaryDir dir;
    // The file is closed when the lambda returns, so its text is on disk before desktopEntryIcon
    // opens the path.
    auto entryWith = [&](const QString& name, const QByteArray& text) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return f.fileName();
    };
    EXPECT_FALSE(desktopEntryIcon(entryWith("themed.desktop", "[Desktop Entry]\nIcon=folder\n"), 32)
                     .isNull());
    EXPECT_TRUE(
        desktopEntryIcon(entryWith("none.desktop", "[Desktop Entry]\nName=X\n"), 32).isNull());
    EXPECT_TRUE(
        desktopEntryIcon(entryWith("gone.desktop", "[Desktop Entry]\nIcon=/nonexistent.png\n"), 32)
            .isNull());
    EXPECT_TRUE(desktopEntryIcon(dir.filePath("missing.desktop"), 32).isNull());
}

// Breaks go between lines only, so 7 lines hold 6 breaks and no empty last line adds to the count.
QString lines(int count, int length, const QString& end = "\n") {
    QStringList out;
    for (int i = 0; i < count; ++i) {
        out << QString(length, QChar('x'));
    }
    return out.join(end);
}

TEST(ExpandableNotes, IsLongCountsEveryKindOfLineBreak) {
    struct Case {
        const char* name;
        QString text;
        int limit;
        bool expected;
    };
    // Text is long above `limit` lines or above 80 characters for each allowed line: with limit 6,
    // 480 characters still fit and 481 do not. The 80 flags take 320 code units but count as 80,
    // just what one line allows.
    const Case cases[] = {
        {"five short lines", lines(5, 10), 6, false},
        {"seven short lines", lines(7, 10), 6, true},
        {"480 characters", QString(480, 'a'), 6, false},
        {"481 characters", QString(481, 'a'), 6, true},
        {"empty text is one line", "", 1, false},
        {"empty text, limit 0", "", 0, true},
        {"empty text, negative limit", "", -3, true},
        {"empty middle line counts", "a\n\nb", 2, true},
        // Notes with CRLF, CR or Unicode line ends still get their button.
        {"CRLF lines", lines(7, 10, "\r\n"), 6, true},
        {"CR lines", lines(7, 10, "\r"), 6, true},
        {"line separators", lines(7, 10, QString(QChar(0x2028))), 6, true},
        {"CRLF is one break, not two", lines(6, 10, "\r\n"), 6, false},
        // User-perceived characters: a flag emoji is one, not four code units.
        {"grapheme clusters", QString::fromUtf8("🇩🇪").repeated(80), 1, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExpandableNotes::isLong(c.text, c.limit), c.expected) << c.name;
    }
    // CRLF has to be matched before a lone CR, or an empty line would appear between "a" and "b".
    EXPECT_EQ(ExpandableNotes::lines("a\r\nb\rc\nd"), (QStringList{"a", "b", "c", "d"}));
}

TEST(ExpandableNotes, ButtonShowsForLongNotesAndNarrowColumns) {
    ExpandableNotes short_("Bug fixes.", 6, "More", "Less");
    short_.resize(400, 100);
    short_.show();
    EXPECT_FALSE(short_.showsButton());

    ExpandableNotes crlf(lines(9, 12, "\r\n"), 6, "More", "Less");
    crlf.resize(400, 200);
    crlf.show();
    EXPECT_TRUE(crlf.showsButton());
    auto* button = crlf.findChild<QAbstractButton*>();
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(button->text(), "More");
    button->click();
    EXPECT_TRUE(crlf.expanded());
    EXPECT_EQ(button->text(), "Less");

    // Under the 80-character estimate but wrapping past its lines in a narrow column: the text
    // must not be cut without a way to read it.
    const QString words = QString("word ").repeated(14);
    // Each line has 70 characters, 212 in all with the breaks. That is under 3 x 80 and exactly 3
    // lines, so isLong says no; only the wrapping at 120 pixels can bring up the button.
    const QString text = words + "\n" + words + "\n" + words;
    ExpandableNotes narrow(text, 3, "More", "Less");
    narrow.resize(120, 200);
    narrow.show();
    EXPECT_FALSE(ExpandableNotes::isLong(text, 3));
    EXPECT_TRUE(narrow.showsButton());
}

TEST(AppIcon, PlaceholderRadius) {
    // 7.04 is 0.22 of 32; the tolerance absorbs floating-point rounding.
    EXPECT_NEAR(AppIcon::placeholderRadius(32), 7.04, 1e-9);
}

class UpdatePiecesShots : public testing::AppearanceTest {};

TEST_P(UpdatePiecesShots, Pieces) {
    testing::SamplePage page(460);
    page.add("Version change", new VersionChange("1.84.2", "1.85.0 (build 20241231)"));
    page.add("Running dot", new RunningDot(QString("Open — quit to update"), "Running"));
    page.add("Bare dot", new RunningDot(std::nullopt, "Running"));
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor("#5E92CD"));
    auto* icons = new QWidget;
    auto* h = new QHBoxLayout(icons);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(new AppIcon(image, 32));
    // Being static, it is built on the first run, shared by the light and dark runs, and its
    // folder goes at program exit.
    static FixtureApp app;  // lives while the page is drawn
    h->addWidget(new AppIcon(desktopEntryIcon(app.entry, 64), 32));
    // A null image, which desktopEntryIcon also gives when it finds nothing, selects the
    // placeholder.
    h->addWidget(new AppIcon(QImage(), 32));
    h->addWidget(new AppIcon(QImage(), 22));
    h->addStretch();
    page.add("App icon: image, placeholder 32 and 22", icons);
    // Eight lines against a limit of 6, so the collapsed copy has something to hide.
    const QString notes =
        "What's new in 1.85:\r\n- Floating editor windows\r\n- Finer tab drag\r\n- Faster "
        "search across very large workspaces with many folders and a long line that wraps\r\n- "
        "Fixes\r\n- More fixes\r\n- Even more fixes\r\n- The end of the notes";
    page.add("Notes, collapsed (CRLF line ends)", new ExpandableNotes(notes, 6, "More", "Less"));
    auto* open = new ExpandableNotes(notes, 6, "More", "Less");
    open->toggle();
    page.add("Notes, expanded", open);
    page.add("Short notes", new ExpandableNotes("Bug fixes and improvements.", 6, "More", "Less"));
    shoot(&page, "update-pieces");
}

// The leading colons reach GoogleTest's namespace, since plain `testing` here finds the project's
// own. The lambda names the runs; without it they would end in 0 and 1.
INSTANTIATE_TEST_SUITE_P(Appearance, UpdatePiecesShots, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace tovra::ui
