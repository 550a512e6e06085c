#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include "app/ui/motion/AppFrameClock.h"
#include "app/ui/previews/WidgetSnapshot.h"
#include "app/ui/tests/support/PaintChecks.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/treemap/Treemap.h"
#include "app/ui/treemap/TreemapRenderer.h"
#include "app/ui/treemap/TreemapSamples.h"

namespace tovra::ui {
namespace {

using TreemapLayout::Tile;
namespace R = TreemapRenderer;

// Titles differ from ids (upper case), so a test can tell which one the view drew.
TreemapNode titledLeaf(const QString& id, double value, std::optional<QString> detail = {}) {
    return TreemapNode(id, id.toUpper(), value, std::move(detail));
}

TreemapNode titledFolder(const QString& id, double value, std::vector<TreemapNode> children) {
    return TreemapNode(id, id.toUpper(), value, std::nullopt, false, std::nullopt,
                       std::move(children));
}

TEST(TreemapRenderer, NestedShapesAndColours) {
    struct Case {
        QSizeF beforeInset;
        double radius;
    };
    for (const Case& c : {Case{{11, 11}, 3}, Case{{31, 200}, 4}, Case{{81, 81}, 6},
                          Case{{10.9, 300}, 0}, Case{{200, 31}, 4}, Case{{200, 30.5}, 3}}) {
        const QRectF r = QRectF(QPointF(), c.beforeInset).adjusted(0.5, 0.5, -0.5, -0.5);
        EXPECT_EQ(R::nestedCornerRadius(r), c.radius) << c.beforeInset.width();
    }
    EXPECT_EQ(R::depthColor(1), AppPalette::chart6);
    EXPECT_EQ(R::depthColor(2), AppPalette::chart5);
    EXPECT_EQ(R::depthColor(4), AppPalette::chart3);
    EXPECT_EQ(R::depthColor(5), AppPalette::chart3);
    EXPECT_EQ(R::nestedLabelColor(2, false), AppPalette::textPrimary);
    EXPECT_EQ(R::nestedLabelColor(3, false), AppPalette::bgWindow);
    EXPECT_EQ(R::nestedLabelColor(3, true), AppPalette::white);
}

TEST(TreemapRenderer, CardMeasures) {
    EXPECT_DOUBLE_EQ(R::cardTintOpacity(0), 0.16);
    EXPECT_DOUBLE_EQ(R::cardTintOpacity(4), 0.10);
    EXPECT_DOUBLE_EQ(R::cardTintOpacity(8), 0.05);
    EXPECT_DOUBLE_EQ(R::cardTintOpacity(30), 0.05);
    EXPECT_DOUBLE_EQ(R::cardCornerRadius({0, 0, 20, 100}), 5);
    EXPECT_DOUBLE_EQ(R::cardCornerRadius({0, 0, 200, 100}), 12);

    struct Case {
        const char* name;
        QSizeF card;
        int rank;
        bool detail;
        std::optional<R::CardText> expected;
    };
    const Case cases[] = {
        {"too small", {56, 100}, 0, true, std::nullopt},
        {"60 x 40 shows only the title", {60, 40}, 1, true, R::CardText{{8, 16, 44, 16}, 12, {}}},
        {"60 x 50 shows both",
         {60, 50},
         1,
         true,
         R::CardText{{8, 10, 44, 16}, 12, QRectF(8, 28, 44, 14)}},
        {"large with detail",
         {170, 100},
         0,
         true,
         R::CardText{{12, 50, 146, 22}, 17, QRectF(12, 74, 146, 14)}},
        {"large without detail", {170, 100}, 0, false, R::CardText{{12, 72, 146, 16}, 17, {}}},
        {"rank 1 is never large", {170, 100}, 1, false, R::CardText{{12, 72, 146, 16}, 12, {}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(R::cardText(QRectF(QPointF(), c.card), c.rank, true, c.detail), c.expected)
            << c.name;
    }
    EXPECT_FALSE(R::cardText({0, 0, 200, 200}, 0, false, true));
    EXPECT_FALSE(R::cardDot({0, 0, 24, 24}));
    EXPECT_EQ(R::cardDot({0, 0, 25, 25}), QRectF(11, 8, 6, 6));
}

QImage paint(const std::vector<Tile>& tiles, std::optional<QString> selection,
             std::optional<QString> hovered, bool cards = false) {
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    const R::Input input{tiles, std::move(selection), std::move(hovered), false};
    cards ? R::paintCards(painter, input) : R::paintNested(painter, input);
    return image;
}

// A label keeps clear of its tile's border and rounded corner: its ink starts at least 6
// points in from the left edge and 3 below the top, in a header and in a leaf.
TEST(TreemapRenderer, LabelsKeepClearOfTheirBorders) {
    const TreemapNode root = titledFolder(
        "r", 200, {titledFolder("box", 100, {titledLeaf("in", 50)}), titledLeaf("a", 100)});
    const auto tiles = TreemapLayout::tiles(root, {0, 0, 200, 200}, 2, 3);
    QImage image(400, 400, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.scale(2, 2);
    R::paintNested(painter, R::Input{tiles, std::nullopt, std::nullopt, false});
    painter.end();
    int checked = 0;
    for (const Tile& t : tiles) {
        if (!t.labelRect() || t.label().isEmpty() || t.depth != 1) {
            continue;
        }
        // The label's ink: dark text pixels in its box and the room around it.
        int left = 1 << 20;
        int top = 1 << 20;
        const QRect around = QRectF(t.rect.x(), t.rect.y(), t.rect.width(), 18).toAlignedRect();
        for (int y = around.top() * 2; y < around.bottom() * 2; ++y) {
            for (int x = around.left() * 2; x < around.right() * 2; ++x) {
                if (qGray(image.pixel(x, y)) < 110) {
                    left = std::min(left, x);
                    top = std::min(top, y);
                }
            }
        }
        ASSERT_LT(left, 1 << 20) << t.label().toStdString();
        EXPECT_GE(left / 2.0 - t.rect.x(), 6) << t.label().toStdString();
        EXPECT_GE(top / 2.0 - t.rect.y(), 3) << t.label().toStdString();
        ++checked;
    }
    EXPECT_GE(checked, 2);  // the header "box" and the leaf "a"
}

TEST(TreemapRenderer, SelectionHoverAndRestPainting) {
    // A nested container with a child and a rest tile inside, and a leaf beside it.
    const TreemapNode root = titledFolder(
        "r", 200, {titledFolder("box", 100, {titledLeaf("in", 50)}), titledLeaf("a", 100)});
    const auto tiles = TreemapLayout::tiles(root, {0, 0, 200, 200}, 2, 3);
    const Tile* box = nullptr;
    const Tile* a = nullptr;
    const Tile* rest = nullptr;
    for (const Tile& t : tiles) {
        box = t.id() == "box" ? &t : box;
        a = t.id() == "a" ? &t : a;
        rest = t.isRest ? &t : rest;
    }
    ASSERT_TRUE(box && a && rest && box->isNested);
    const QPoint restPoint = rest->rect.center().toPoint();
    const QPoint leafPoint = a->rect.center().toPoint();
    const QColor depth1 = AppPalette::chart6.resolve(false);

    const QImage plain = paint(tiles, std::nullopt, std::nullopt);
    // The container's fill covers its rest tile; the leaf shows its depth colour.
    EXPECT_EQ(plain.pixel(restPoint), depth1.rgb());
    EXPECT_EQ(plain.pixel(leafPoint), depth1.rgb());
    // Deeper tiles are painted over their containers: the nested child shows its own colour.
    const Tile* inner = nullptr;
    for (const Tile& t : tiles) {
        inner = t.id() == "in" ? &t : inner;
    }
    ASSERT_TRUE(inner != nullptr && inner->depth == 2);
    EXPECT_EQ(plain.pixel(inner->rect.center().toPoint()), R::depthColor(2).resolve(false).rgb());
    // A selection or hover that names no tile paints nothing more.
    EXPECT_EQ(paint(tiles, QString("nothing"), QString("nothing")), plain);

    // A selected leaf shows the accent, not its depth colour.
    const QImage selectedLeaf = paint(tiles, QString("a"), std::nullopt);
    const QColor accent = AppPalette::accentConfirm.resolve(false);
    const QColor onLeaf = selectedLeaf.pixelColor(leafPoint);
    EXPECT_NEAR(onLeaf.greenF(), accent.greenF(), 0.2);
    EXPECT_GT(onLeaf.greenF(), onLeaf.redF() + 0.3);

    // A selected container keeps its child visible under a translucent wash.
    const QImage selectedBox = paint(tiles, QString("box"), std::nullopt);
    const QPoint childPoint = tiles[1].rect.center().toPoint();
    EXPECT_NE(selectedBox.pixelColor(childPoint), plain.pixelColor(childPoint));
    EXPECT_GT(selectedBox.pixelColor(childPoint).greenF(),
              selectedBox.pixelColor(childPoint).redF());

    // Hover darkens (light appearance) a tile; selected and hovered paints as selected only.
    const QImage hovered = paint(tiles, std::nullopt, QString("a"));
    EXPECT_LT(hovered.pixelColor(leafPoint).lightnessF(), plain.pixelColor(leafPoint).lightnessF());
    EXPECT_EQ(paint(tiles, QString("a"), QString("a")), selectedLeaf);
    EXPECT_EQ(paint(tiles, QString("a"), QString("a"), true), paint(tiles, QString("a"), {}, true));
}

class TreemapView : public ::testing::Test {
  protected:
    void TearDown() override { AppAppearance::shared().setReduceMotionSetting(false); }

    static void move(QWidget* w, QPointF p) {
        QMouseEvent event(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(w, &event);
    }
};

TEST_F(TreemapView, CardsDrawOneLevelAndZeroSizeLaysOutNothing) {
    Treemap cards(TreemapSamples::small(), std::nullopt, 3, TreemapStyle::cards, "Disk");
    EXPECT_EQ(cards.maxDepth(), 1);
    cards.resize(400, 300);
    for (const Tile& t : cards.tiles()) {
        EXPECT_EQ(t.depth, 1);
    }
    Treemap empty(TreemapSamples::small(), std::nullopt, 3, TreemapStyle::nested, "Disk");
    empty.resize(0, 0);
    EXPECT_TRUE(empty.tiles().empty());
    EXPECT_EQ(Treemap::zoomTransform(QRectF(5, 5, 10, 10), QSizeF(0, 0)),
              QTransform(1, 0, 0, 1, 5, 5));
    EXPECT_FALSE(Treemap::zoomStart("/", *TreemapSamples::small().find("/dev")->node, {},
                                    QRectF(0, 0, 0, 0), 3, false));
}

// A card is inset by 3 on every side: files too small for a card add up into the rest tile
// rather than leaving the map blank.
TEST_F(TreemapView, CardsTooSmallToDrawAddUpIntoTheRestTile) {
    std::vector<TreemapNode> files;
    double sum = 0;
    for (int i = 0; i < 2000; ++i) {
        const double bytes = 4096 + (i * 37) % 16'384;
        files.push_back(TreemapNode(QString::number(i), QString::number(i), bytes));
        sum += bytes;
    }
    Treemap cards(TreemapNode("r", "r", sum, std::nullopt, false, std::nullopt, std::move(files)),
                  std::nullopt, 1, TreemapStyle::cards, "Disk");
    cards.resize(300, 200);
    const auto& tiles = cards.tiles();
    ASSERT_FALSE(tiles.empty());
    EXPECT_TRUE(std::any_of(tiles.begin(), tiles.end(), [](const Tile& t) { return t.isRest; }));
    for (const Tile& t : tiles)
        EXPECT_TRUE(t.rect.width() >= 8 && t.rect.height() >= 8) << t.id().toStdString();
}

TEST_F(TreemapView, HoverFollowsTilesAndTheTooltipStaysInside) {
    Treemap view(
        titledFolder("r", 100, {titledLeaf("a", 50, QString("5 GB")), titledLeaf("b", 50)}),
        std::nullopt, 2, TreemapStyle::nested, "Disk");
    view.resize(200, 100);
    const auto tiles = view.tiles();
    ASSERT_EQ(tiles.size(), 2U);
    move(&view, tiles[0].rect.center());
    ASSERT_TRUE(view.hover());
    EXPECT_EQ(view.hover()->id(), "a");
    move(&view, tiles[0].rect.center() + QPointF(3, 3));
    EXPECT_EQ(view.pointer(), tiles[0].rect.center() + QPointF(3, 3));
    EXPECT_EQ(view.hover()->id(), "a");
    EXPECT_EQ(Treemap::tooltipText(*view.hover()), QString("A \u00B7 5 GB"));
    ASSERT_TRUE(view.tooltipRect());
    EXPECT_TRUE(QRectF(0, 0, 200, 100 + 40).contains(*view.tooltipRect()));
    move(&view, tiles[1].rect.center());
    EXPECT_EQ(view.hover()->id(), "b");
    EXPECT_EQ(Treemap::tooltipText(*view.hover()), QString("B"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&view, &leave);
    EXPECT_FALSE(view.hover());
    EXPECT_FALSE(view.tooltipRect());
    // Only the layout of the first request was computed for all those redraws.
    EXPECT_EQ(view.model().layoutCount(), 1);

    // A new tree under a resting pointer: the hover is the tile there in the new tree.
    move(&view, tiles[1].rect.center());
    view.setRoot(
        titledFolder("r", 100, {titledLeaf("a", 50), titledLeaf("b", 50, QString("7 GB"))}));
    ASSERT_TRUE(view.hover());
    EXPECT_EQ(Treemap::tooltipText(*view.hover()), QString("B \u00B7 7 GB"));

    struct Case {
        const char* name;
        QPointF pointer;
        QSizeF bubble;
        QPointF expected;
    };
    const Case cases[] = {
        {"below right of the pointer", {10, 10}, {50, 20}, {22, 28}},
        {"pushed left at the right edge", {190, 10}, {50, 20}, {150, 28}},
        {"wider than the view sits at 0", {100, 10}, {300, 20}, {0, 28}},
        {"flips above near the bottom", {10, 90}, {50, 20}, {22, 62}},
        {"no clamp at the top", {10, 5}, {50, 200}, {22, -203}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Treemap::tooltipOrigin(c.pointer, c.bubble, {200, 100}), c.expected) << c.name;
    }
    const TreemapNode nameless("x", QString(), 1);
    Tile unnamed;
    unnamed.node = &nameless;
    EXPECT_EQ(Treemap::tooltipText(unnamed), QString());
}

// A caller's detail texts are asked for when shown: for the cards with room for their texts,
// the tooltip and the accessible value, never for every tile.
TEST_F(TreemapView, DetailTextsAreAskedForOnlyWhereTheyShow) {
    // "mid" gets a tile too small for texts, the thousand others none at all.
    std::vector<TreemapNode> kids{titledLeaf("big", 1'000'000), titledLeaf("own", 300'000, "3 MB"),
                                  titledLeaf("mid", 2'000)};
    double total = 1'302'000;
    for (int i = 0; i < 1000; ++i) {
        kids.push_back(titledLeaf(QString("s%1").arg(i), 10));
        total += 10;
    }
    Treemap view(titledFolder("r", total, std::move(kids)), std::nullopt, 3, TreemapStyle::cards,
                 "Disk");
    view.resize(400, 300);
    std::vector<QString> asked;
    R::DetailText detail = [&](const QString& id) -> std::optional<QString> {
        asked.push_back(id);
        return id == "big" ? std::optional<QString>("9 GB") : std::nullopt;
    };
    const QImage without = view.grab().toImage();
    view.setDetailText(detail);
    asked.clear();
    const QImage with = view.grab().toImage();
    EXPECT_EQ(asked, std::vector<QString>{"big"}) << "only the card that shows texts asks";
    EXPECT_NE(with, without) << "the card draws the text it was given";

    const auto& tiles = view.tiles();
    const auto tileOf = [&](const QString& id) {
        const auto it =
            std::find_if(tiles.begin(), tiles.end(), [&](const Tile& t) { return t.id() == id; });
        EXPECT_NE(it, tiles.end()) << id.toStdString();
        return it == tiles.end() ? Tile{} : *it;
    };
    EXPECT_EQ(Treemap::tooltipText(tileOf("big"), &detail), QString("BIG \u00B7 9 GB"));
    EXPECT_EQ(Treemap::tooltipText(tileOf("own"), &detail), QString("OWN \u00B7 3 MB"))
        << "a node's own detail comes first";
    EXPECT_EQ(Treemap::tooltipText(tileOf("mid"), &detail), QString("MID"));
    EXPECT_TRUE(Treemap::accessibilityValue(view.root(), &detail).startsWith("BIG 9 GB, OWN 3 MB"));
}

TEST_F(TreemapView, ClicksSelectAndDoubleClicksOpenTheTopLevelContainer) {
    // top (container) > mid (container) > deep (leaf, depth 3); a rest area in top and mid.
    const TreemapNode root = titledFolder(
        "r", 200,
        {titledFolder("top", 120, {titledFolder("mid", 100, {titledLeaf("deep", 80)})}),
         titledLeaf("file", 80)});
    std::vector<QString> selected;
    std::vector<QString> opened;
    Treemap view(
        root, std::nullopt, 3, TreemapStyle::nested, "Disk",
        [&](const QString& id) { selected.push_back(id); },
        [&](const QString& id) { opened.push_back(id); });
    view.resize(400, 300);
    view.show();
    auto center = [&](const QString& id) {
        for (const Tile& t : view.tiles()) {
            if (t.id() == id) {
                return t.rect.center().toPoint();
            }
        }
        ADD_FAILURE() << id.toStdString();
        return QPoint();
    };
    QTest::mouseClick(&view, Qt::LeftButton, {}, center("deep"));
    EXPECT_TRUE(selected.empty());  // not before a second click could have come
    ASSERT_TRUE(QTest::qWaitFor([&] { return !selected.empty(); }, 120000));
    EXPECT_EQ(selected, std::vector<QString>{"deep"});

    QTest::mouseClick(&view, Qt::LeftButton, {}, center(TreemapLayout::restId("mid")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return selected.size() == 2; }, 120000));
    EXPECT_EQ(selected.back(), "mid");

    QTest::mouseDClick(&view, Qt::LeftButton, {}, center("deep"));
    EXPECT_EQ(opened, std::vector<QString>{"top"});
    QTest::mouseDClick(&view, Qt::LeftButton, {}, center("file"));  // not a container
    EXPECT_EQ(opened.size(), 1U);
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    EXPECT_EQ(selected.size(), 2U);  // double clicks select nothing

    EXPECT_EQ(Treemap::openTarget(TreemapLayout::restId("mid"), root), std::nullopt);
    EXPECT_EQ(Treemap::openTarget("mid", root), QString("top"));
    EXPECT_EQ(Treemap::openTarget("r", root), std::nullopt);
}

TEST_F(TreemapView, ZoomsInAndOutBetweenRoots) {
    const TreemapNode& disk = TreemapSamples::small();
    const TreemapNode dev = *disk.find("/dev")->node;
    Treemap view(disk, std::nullopt, 3, TreemapStyle::nested, "Disk");
    view.resize(400, 200);
    view.show();
    QRectF devRect;
    for (const Tile& t : view.tiles()) {
        devRect = t.id() == "/dev" ? t.rect : devRect;
    }
    view.setRoot(dev);  // in: from where /dev was drawn
    ASSERT_TRUE(view.zoom());
    EXPECT_EQ(*view.zoom(), devRect);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.zoom(); }, 120000));

    view.setRoot(disk);  // out: the old root's tile in the new picture fills the view
    ASSERT_TRUE(view.zoom());
    const double sx = 400 / devRect.width();
    const double sy = 200 / devRect.height();
    const QRectF expected(-devRect.x() * sx, -devRect.y() * sy, 400 * sx, 200 * sy);
    EXPECT_NEAR(view.zoom()->x(), expected.x(), 1e-9);
    EXPECT_NEAR(view.zoom()->width(), expected.width(), 1e-9);
    // Clicks while zooming are hit-tested against the final layout.
    EXPECT_EQ(TreemapLayout::hit(devRect.center(), view.tiles())->id(), "/dev/tools");

    // The zoom runs on the shared frame clock and ends when the view is hidden.
    view.setRoot(dev);
    ASSERT_TRUE(view.zoom());
    EXPECT_TRUE(AppFrameClock::shared().isRunning());
    view.hide();
    EXPECT_FALSE(view.zoom());
    ASSERT_TRUE(QTest::qWaitFor([] { return !AppFrameClock::shared().isRunning(); }, 120000));
    view.show();

    view.setRoot(TreemapSamples::tree(20, 1));  // unrelated: no animation
    EXPECT_FALSE(view.zoom());
    AppAppearance::shared().setReduceMotionSetting(true);
    view.setRoot(disk);
    view.setRoot(dev);
    EXPECT_FALSE(view.zoom());
}

// The map over a window-coloured ground, either dimmed by the map itself or by an opacity
// effect on a holder around it (the way a parent fades its children).
class DimmedMapPage : public QWidget {
  public:
    DimmedMapPage(const TreemapNode& root, bool byEffect) {
        auto* holder = new QWidget(this);
        holder->setGeometry(8, 8, 300, 200);
        map = new Treemap(root, QString("/dev"), 3, TreemapStyle::cards, "Disk", {}, {}, holder);
        map->setGeometry(0, 0, 300, 200);
        if (byEffect) {
            auto* effect = new QGraphicsOpacityEffect(holder);
            effect->setOpacity(0.4);
            holder->setGraphicsEffect(effect);
        } else {
            map->setOpacity(0.4);
        }
        resize(316, 216);
        ensurePolished();  // the snapshot keeps the size of a polished page
    }
    Treemap* map;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), AppPalette::bgWindow.resolve(this));
    }
};

// A dimmed map looks as it does under an opacity effect: one layer at 40 %, where a card's
// fill, outline and texts do not show through each other, in both appearances and scales,
// with the tooltip as well.
TEST_F(TreemapView, DimsAsOneLayerAsAnOpacityEffectWould) {
    for (const bool dark : {false, true}) {
        AppAppearance::shared().setAppearanceSetting(dark ? AppearanceSetting::dark
                                                          : AppearanceSetting::light);
        DimmedMapPage byEffect(TreemapSamples::small(), true);
        DimmedMapPage byMap(TreemapSamples::small(), false);
        for (const qreal ratio : {1.0, 2.0}) {
            const QImage expected = WidgetSnapshot::render(&byEffect, ratio);
            const QImage shown = WidgetSnapshot::render(&byMap, ratio);
            EXPECT_LE(testing::largestChannelGap(shown, expected), 1) << dark << ratio;
            // and the dim shows: the map at full strength is far from it.
            byMap.map->setOpacity(1);
            EXPECT_GT(testing::largestChannelGap(WidgetSnapshot::render(&byMap, ratio), expected),
                      20);
            byMap.map->setOpacity(0.4);
        }
        const QPointF inside = byEffect.map->tiles().front().rect.center();
        move(byEffect.map, inside);
        move(byMap.map, inside);
        ASSERT_TRUE(byMap.map->tooltipRect());
        EXPECT_LE(testing::largestChannelGap(WidgetSnapshot::render(&byMap, 2),
                                             WidgetSnapshot::render(&byEffect, 2)),
                  1)
            << "tooltip";
    }
    AppAppearance::shared().setAppearanceSetting(AppearanceSetting::system);
}

// Frames over unchanged tiles copy the kept picture; a new tree, size, selection, hovered tile
// or appearance paints the tiles anew.
TEST_F(TreemapView, KeepsItsPictureWhileTheTilesAreUnchanged) {
    Treemap view(TreemapSamples::small(), std::nullopt, 3, TreemapStyle::cards, "Disk");
    view.resize(300, 200);
    const auto renders = [&] {
        (void)view.grab();
        return view.renders();
    };
    const int first = renders();
    EXPECT_EQ(renders(), first) << "a frame that changes nothing";
    view.setOpacity(0.4);
    EXPECT_EQ(renders(), first) << "a dim is a copy of the same picture";
    const QPointF inside = view.tiles().front().rect.center();
    move(&view, inside);
    const int hovered = renders();
    EXPECT_EQ(hovered, first + 1) << "the hovered card is drawn lighter";
    move(&view, inside + QPointF(2, 2));
    EXPECT_EQ(renders(), hovered) << "the tooltip moving within one card";

    struct Change {
        const char* name;
        std::function<void()> apply;
    };
    const Change changes[] = {
        {"new tree", [&] { view.setRoot(TreemapSamples::tree(30, 1)); }},
        {"new size", [&] { view.resize(320, 200); }},
        {"new selection", [&] { view.setSelection(view.tiles().back().id()); }},
        {"new appearance",
         [&] { AppAppearance::shared().setAppearanceSetting(AppearanceSetting::dark); }},
        {"new detail texts",
         [&] {
             view.setDetailText([](const QString&) { return std::optional<QString>("1 KB"); });
         }},
    };
    for (const Change& c : changes) {
        const int before = renders();
        c.apply();
        EXPECT_EQ(renders(), before + 1) << c.name;
    }
    AppAppearance::shared().setAppearanceSetting(AppearanceSetting::system);
}

TEST_F(TreemapView, AccessibilityValueListsTheFirstFiveChildrenInStoredOrder) {
    std::vector<TreemapNode> children;
    for (int i = 1; i <= 7; ++i) {
        children.push_back(i == 2 ? TreemapNode(QString::number(i), "Two", i)
                                  : TreemapNode(QString::number(i), QString("N%1").arg(i), i,
                                                QString("%1 GB").arg(i)));
    }
    EXPECT_EQ(Treemap::accessibilityValue(titledFolder("r", 28, children)),
              QString("N1 1 GB, Two, N3 3 GB, N4 4 GB, N5 5 GB"));
    EXPECT_EQ(Treemap::accessibilityValue(titledLeaf("r", 1)), QString());
}

}  // namespace
}  // namespace tovra::ui
