/*
 * Checks a strip of picture tiles and a cache that makes thumbnails from files. The rules for
 * moving, toggling, filling and describing tiles are tested as plain functions, then again through
 * real clicks and key presses, whose effects the fixture records in its own fields. The caption
 * test lays strips out at several widths and compares what is drawn with the uncut text. The cache
 * works asynchronously: a first request returns a null image and starts a read, and after its
 * signal the same request returns the thumbnail.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "app/ui/lists/ThumbnailCache.h"
#include "app/ui/lists/ThumbnailStrip.h"
#include "app/ui/tests/ListTestSupport.h"
#include "app/ui/tokens/AppEnvironment.h"

namespace tovra::ui {
namespace {

// Builds a tile with no picture and a file name made from its id, so "a" becomes "a.jpg". The
// flags come in the order kept, checked, selectable, which is why three times false gives an
// unselectable tile.
ThumbnailItem item(const QString& id, bool kept = false, bool checked = false,
                   bool selectable = true) {
    return {id, QImage(), id + ".jpg", "4032 × 3024", QString("2.4 MB"), kept, checked, selectable};
}

// Covers the ways a move can go: with no highlight, or one whose id is gone, it lands on the first
// tile; at either end it stays put instead of wrapping, so "c" plus one is still "c"; with no
// tiles there is nothing to highlight.
TEST(ThumbnailStrip, MovesStartAtTheFirstTileWhateverTheDirection) {
    const std::vector<QString> ids = {"a", "b", "c"};
    struct Case {
        std::optional<QString> from;
        int by;
        std::vector<QString> ids;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {std::nullopt, -1, ids, "a"},  // unlike the file table, left also goes to the first
        {std::nullopt, +1, ids, "a"},         {QString("gone"), -1, ids, "a"},
        {QString("gone"), +1, ids, "a"},      {QString("c"), +1, ids, "c"},
        {QString("a"), -1, ids, "a"},         {QString("a"), +1, ids, "b"},
        {QString("a"), +1, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ThumbnailStrip::moved(c.from, c.by, c.ids), c.expected);
    }
}

TEST(ThumbnailStrip, AccessibilityTitles) {
    ThumbnailItem plain{"1", QImage(), "IMG_0001.HEIC", "", std::nullopt, false, false, true};
    // The parts that are present are joined with commas, and the keep label is added for a kept
    // tile. An empty string and a missing size are both left out, so no stray comma remains.
    EXPECT_EQ(ThumbnailStrip::accessibilityText(plain, "Keep"), "IMG_0001.HEIC");
    ThumbnailItem kept{"2", QImage(), "a.png", "12 MP", QString("3 MB"), true, true, true};
    EXPECT_EQ(ThumbnailStrip::accessibilityText(kept, "Keep"), "a.png, 12 MP, 3 MB, Keep");
    ThumbnailItem empty{"3", QImage(), "", "", QString(""), false, false, true};
    EXPECT_EQ(ThumbnailStrip::accessibilityText(empty, "Keep"), "");
    // This tile is selectable and still cannot be toggled: being kept is enough to prevent it.
    EXPECT_FALSE(ThumbnailStrip::canToggle(kept));
    EXPECT_FALSE(ThumbnailStrip::canToggle(item("x", false, false, false)));
    // The first flag outranks the second: with both set the fill is bgSubtle, and bgHover appears
    // only when the second stands alone.
    EXPECT_EQ(ThumbnailStrip::tileFill(true, true), AppPalette::bgSubtle);
    EXPECT_EQ(ThumbnailStrip::tileFill(false, true), AppPalette::bgHover);
    EXPECT_EQ(ThumbnailStrip::tileFill(false, false), std::nullopt);
}

// Puts a strip in an active window and records what it reports. The binding and the callbacks
// refer to this object's own fields, so it must not be copied or moved. The parent widget is
// declared after those fields and is therefore destroyed before them, taking the strip with it
// while they still exist.
struct Fixture {
    std::optional<QString> highlight;
    QStringList toggled;
    QStringList spaced;
    QWidget parent;
    ThumbnailStrip* strip;
    Fixture(std::vector<ThumbnailItem> items, bool withHighlight = true, bool withSpace = true) {
        // Each switch takes one connection away: without the highlight the strip gets no binding,
        // and without space it gets an empty callback.
        strip = new ThumbnailStrip(
            std::move(items), 96, "Keep",
            withHighlight ? std::optional(Binding<std::optional<QString>>::to(highlight))
                          : std::nullopt,
            {}, [this](const QString& id) { toggled << id; },
            withSpace
                ? std::function<void(const QString&)>([this](const QString& id) { spaced << id; })
                : nullptr,
            &parent);
        strip->resize(600, strip->sizeHint().height());
        parent.resize(600, 200);
        auto* other = new QWidget(&parent);  // holds the focus until the strip takes it
        other->setFocusPolicy(Qt::StrongFocus);
        parent.show();
        parent.activateWindow();
        // A widget has the focus only while its window is active, so the wait has to come before
        // setFocus. EXPECT is used because googletest's ASSERT macros cannot be used in a
        // constructor.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&parent));
        other->setFocus();
    }
    void clickTile(int i) {
        // Aims at the middle of the tile, 6 points above its bottom edge, which keeps the click
        // well away from the check box in the top left corner.
        const QRectF t = strip->tileRect(i);
        testing::click(strip->viewport(), QPointF(t.center().x(), t.bottom() - 6));
    }
    // The check box's centre: the tile's 4-point padding, the mark's 4, the box's own 2, then
    // half of its 16 points.
    void clickBox(int i) {
        testing::click(strip->viewport(), strip->tileRect(i).topLeft() + QPointF(18, 18));
    }
};

TEST(ThumbnailStrip, ClicksOnTilesAndBoxes) {
    Fixture f({item("a"), item("kept", true, true), item("locked", false, false, false)});
    f.clickBox(0);  // the box toggles without moving the highlight or taking focus
    EXPECT_EQ(f.toggled, QStringList{"a"});
    EXPECT_FALSE(f.highlight.has_value());
    EXPECT_FALSE(f.strip->hasFocus());
    f.clickTile(0);
    EXPECT_EQ(f.highlight, QString("a"));
    EXPECT_TRUE(f.strip->hasFocus());
    // A click on a tile highlights it, takes the focus and toggles it, so "a" is recorded a second
    // time after the box's own click.
    EXPECT_EQ(f.toggled, (QStringList{"a", "a"}));
    f.clickTile(1);  // kept: only highlighted
    f.clickTile(2);  // unselectable: only highlighted
    f.clickBox(2);   // disabled box
    // The highlight comes from the click on the tile; the click on its disabled box adds nothing
    // to the list.
    EXPECT_EQ(f.highlight, QString("locked"));
    EXPECT_EQ(f.toggled, (QStringList{"a", "a"}));
    // Just past the box's corner the picture is the tile's: it highlights.
    testing::click(f.strip->viewport(), f.strip->tileRect(0).topLeft() + QPointF(30, 30));
    // The box ends 26 points from the tile's corner (18 to its centre plus half of 16), so a click
    // at 30 misses it.
    EXPECT_EQ(f.highlight, QString("a"));

    Fixture none({item("a")}, false);
    none.clickTile(0);  // no highlight binding: the click still toggles
    EXPECT_EQ(none.toggled, QStringList{"a"});
    // A strip that has no highlight to move does not accept the focus.
    EXPECT_EQ(none.strip->focusPolicy(), Qt::NoFocus);
}

TEST(ThumbnailStrip, KeysMoveAndSpace) {
    Fixture f({item("a"), item("kept", true, true), item("c")});
    f.strip->setFocus();
    // Nothing is highlighted yet, so even the left key lands on the first tile.
    QTest::keyClick(f.strip, Qt::Key_Left);
    EXPECT_EQ(f.highlight, QString("a"));
    QTest::keyClick(f.strip, Qt::Key_Right);
    QTest::keyClick(f.strip, Qt::Key_Space);  // a kept tile still reaches the callback
    EXPECT_EQ(f.spaced, QStringList{"kept"});
    // The first press goes from the kept tile to "c"; the second has nowhere to go and must leave
    // the highlight there.
    QTest::keyClick(f.strip, Qt::Key_Right);
    QTest::keyClick(f.strip, Qt::Key_Right);
    EXPECT_EQ(f.highlight, QString("c"));
    f.strip->setItems({});
    QTest::keyClick(f.strip, Qt::Key_Right);  // no items: the highlight empties
    EXPECT_EQ(f.highlight, std::nullopt);
    // space() tells whether it did anything, and with nothing highlighted it did not.
    EXPECT_FALSE(f.strip->space());

    Fixture quiet({item("a")}, true, false);
    // The highlight is set on an existing tile, so the missing callback is the one reason left for
    // space() to return false.
    quiet.highlight = "a";
    EXPECT_FALSE(quiet.strip->space());
}

// A tile's name, size and folder show whole while the row has room for them, and are cut (shown
// whole on hover) only when it has none.
TEST(ThumbnailStrip, CaptionsShowWholeWhileTheRowHasRoom) {
    const QString longName = "A photo with a name far too long for any tile of a strip.jpg";
    // The braces fill the first eight fields of the item; the place is set by name afterwards.
    auto photo = [](const QString& id, const QString& name) {
        ThumbnailItem item{id,    QImage(), name, name, QString("2.4 MB \u00B7 4032 \u00D7 3024"),
                           false, false,    true};
        item.place = "~/Pictures/Trip/2024";
        return item;
    };
    struct Case {
        const char* what;
        int rowWidth;
        std::vector<ThumbnailItem> items;
        bool whole;
    };
    // The middle row is 3 * 104 + 2 * 8 + 4 = 332 points wide: three tiles of 96 with 4 of padding
    // on each side, the two gaps between them, and 4 to spare. That leaves no room for a tile to
    // widen for its caption.
    const Case cases[] = {
        {"a row with room",
         720,
         {photo("a", "IMG_20240612_184512.jpg"), photo("b", "b.jpg")},
         true},
        {"three tiles in a row just wide enough for their pictures",
         3 * 104 + 2 * 8 + 4,
         {photo("a", "IMG_20240612_184512.jpg"), photo("b", "b.jpg"), photo("c", "c.jpg")},
         false},
        {"a name longer than a tile may grow", 1600, {photo("a", longName)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget parent;
        auto* strip = new ThumbnailStrip(c.items, 96, "Keep", std::nullopt, {}, {}, {}, &parent);
        parent.resize(c.rowWidth, 240);
        strip->setGeometry(0, 0, c.rowWidth, strip->sizeHint().height());
        parent.show();
        const int n = int(c.items.size());
        // The tiles are laid out again for the room they have: none overlaps the next, and each
        // lies in the row.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            // Neighbouring tiles must be 8 points apart, less half a point for rounding. The check
            // is repeated because the layout may settle only after the window shows; with a single
            // tile it passes at once.
            for (int i = 0; i + 1 < n; ++i)
                if (strip->tileRect(i + 1).left() < strip->tileRect(i).right() + 8 - 0.5)
                    return false;
            return true;
        }));
        EXPECT_LE(strip->tileRect(n - 1).right(), strip->viewport()->width() + 0.5);
        EXPECT_GE(strip->captionWidth(), 96);
        // A caption may grow to 2.5 times the tile's side, here 240 points. That is why the long
        // name is cut even in a row of 1600.
        EXPECT_LE(strip->captionWidth(), 2.5 * 96);
        for (int i = 0; i < n; ++i) {
            const ThumbnailItem& item = c.items[std::size_t(i)];
            const QStringList drawn = strip->captionLines(item, strip->captionWidth());
            // Asking for the largest width a widget can have gives the uncut lines to compare
            // with.
            const QStringList whole = strip->captionLines(item, QWIDGETSIZE_MAX);
            const QVariant tip = strip->model()->index(i, 0).data(Qt::ToolTipRole);
            if (c.whole) {
                EXPECT_EQ(drawn, whole);
                EXPECT_FALSE(tip.isValid()) << tip.toString().toStdString();
            } else if (drawn != whole) {
                // A cut line ends in an ellipsis, the character U+2026, and the tip then holds all
                // the lines in full, one below the other.
                EXPECT_TRUE(drawn.join("").contains(QChar(0x2026)));
                EXPECT_EQ(tip.toString(), whole.join('\n'));
            }
            // The spoken text keeps the full name whether or not the drawn one is cut.
            EXPECT_TRUE(ThumbnailStrip::accessibilityText(item, "Keep").contains(item.name));
        }
        if (!c.whole) {
            // The branch above accepts tiles that happen to fit, so this makes sure that the first
            // one, which has the long name, really was cut.
            EXPECT_NE(strip->captionLines(c.items[0], strip->captionWidth()),
                      strip->captionLines(c.items[0], QWIDGETSIZE_MAX));
        }
    }
}

// Saves a picture of one colour; QImage takes the file format from the name's ending. A failed
// save is reported, but the path is still returned.
QString writeImage(const QTemporaryDir& dir, const QString& name, QSize size, QColor color) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    const QString path = dir.filePath(name);
    EXPECT_TRUE(image.save(path));
    return path;
}

TEST(ThumbnailCache, DecodesOffTheMainThreadOnceAndRereadsAChangedFile) {
    QTemporaryDir dir;
    const QString path = writeImage(dir, "wide.png", QSize(800, 400), Qt::red);
    ThumbnailCache cache;
    // The spy is connected before the first request, so it cannot miss the signal.
    QSignalSpy ready(&cache, &ThumbnailCache::ready);
    EXPECT_TRUE(cache.image(path, 96).isNull());
    EXPECT_TRUE(cache.image(path, 96).isNull());  // asked twice, read once
    EXPECT_TRUE(cache.isLoading(path, 96));
    ASSERT_TRUE(ready.wait(5000));
    EXPECT_EQ(ready.count(), 1);
    const QImage thumb = cache.image(path, 96);
    ASSERT_FALSE(thumb.isNull());
    // The scale is 96 / 400 = 0.24, which turns 800 by 400 into 192 by 96.
    EXPECT_EQ(thumb.size(), QSize(192, 96));  // the shorter side fits the tile

    // The same path rewritten later is a new picture.
    QFile::remove(path);
    writeImage(dir, "wide.png", QSize(300, 600), Qt::blue);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Moves the file's time a minute ahead, because a rewrite this soon after the first could
    // leave the time stamp unchanged. The file has to be open for setFileTime to work.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(60),
                                 QFileDevice::FileModificationTime));
    file.close();
    // A null image shows that the old thumbnail is not handed out for the changed file.
    EXPECT_TRUE(cache.image(path, 96).isNull());
    ASSERT_TRUE(ready.wait(5000));
    EXPECT_EQ(cache.image(path, 96).size(), QSize(96, 192));

    QSignalSpy failed(&cache, &ThumbnailCache::failed);
    QFile junk(dir.filePath("junk.jpg"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a picture");
    // Closing writes out the buffered bytes, so the cache finds the finished file when it reads
    // it.
    junk.close();
    EXPECT_TRUE(cache.image(junk.fileName(), 96).isNull());
    ASSERT_TRUE(failed.wait(5000));
    // A failed read must end the loading state too, or the file would seem to be loading for ever.
    EXPECT_FALSE(cache.isLoading(junk.fileName(), 96));
}

class ThumbnailStripShots : public testing::AppearanceTest {};

TEST_P(ThumbnailStripShots, Tiles) {
    testing::SamplePage page(720);
    auto picture = [](QColor a, QColor b, QSize size) {
        QImage image(size, QImage::Format_RGB32);
        QPainter p(&image);
        QLinearGradient g(0, 0, size.width(), size.height());
        g.setColorAt(0, a);
        g.setColorAt(1, b);
        p.fillRect(image.rect(), g);
        return image;
    };
    std::optional<QString> highlight = "2";
    // The pictures are wide, tall and square, and one is missing, so the different ways of filling
    // a tile are all in view.
    std::vector<ThumbnailItem> items = {
        {"1", picture(QColor("#0BB2AC"), QColor("#2B2E35"), {400, 300}), "IMG_0001.HEIC",
         "4032 × 3024", QString("2.4 MB"), true, true, true},
        {"2", picture(QColor("#EE3E56"), QColor("#FCDC59"), {300, 500}), "IMG_0002.JPG",
         "4032 × 3024", QString("2.3 MB"), false, true, true},
        {"3", QImage(), "A photo with a very long file name that is cut.png", "1,234,567 × 8,910",
         QString("999.9 MB"), false, false, true},
        {"4", picture(QColor("#5E92CD"), QColor("#A5A0CF"), {500, 500}), "locked.tif", "800 × 600",
         std::nullopt, false, false, false},
    };
    auto* strip = new ThumbnailStrip(items, 96, "Keep",
                                     Binding<std::optional<QString>>::to(highlight), {}, {}, {});
    strip->setFixedHeight(strip->sizeHint().height());
    page.add("Kept, checked (highlighted), placeholder, unselectable", strip);
    auto* empty = new ThumbnailStrip({}, 96, "Keep", std::nullopt, {}, {}, {});
    empty->setFixedHeight(40);
    page.add("Empty", empty);
    AppEnvironment::setStaticRendering(&page, true);
    // The page needs its size and must be shown before the pointer moves, since the tile's
    // rectangle depends on the layout.
    page.resize(page.sizeHint());
    page.show();
    // Hovers over the third tile, so that the picture shows the hover fill next to the highlight
    // on the second.
    testing::moveTo(strip->viewport(), strip->tileRect(2).center());
    shoot(&page, "thumbnail-strip");
}

INSTANTIATE_TEST_SUITE_P(Appearance, ThumbnailStripShots, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

TEST(ThumbnailCache, ACacheGoneBeforeItsReadsFinishDropsThem) {
    QTemporaryDir dir;
    QStringList paths;
    for (int i = 0; i < 6; ++i) {
        // The pictures are large, so that reads are likely to be still running when the cache goes
        // away.
        paths << writeImage(dir, QString("p%1.png").arg(i), QSize(1600, 1200), Qt::green);
    }
    // Held by a pointer so that the test can destroy the cache at a moment it chooses.
    auto cache = std::make_unique<ThumbnailCache>();
    for (const QString& path : paths) {
        EXPECT_TRUE(cache->image(path, 96).isNull());
    }
    cache.reset();  // waits for the reads; their results find no cache and are dropped (ASan)
    // Runs whatever the finished reads have left in the event queue; a result that still reached
    // for the destroyed cache would show up here.
    QCoreApplication::processEvents();
}

}  // namespace
}  // namespace tovra::ui
