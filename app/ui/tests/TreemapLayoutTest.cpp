/*
 * These tests check the treemap from the bottom up: splitting a rectangle among values, turning a
 * node tree into nested tiles, finding the tile under a point, and caching the result. Small
 * hand-built trees pin exact rectangles and orders, while generated trees check rules that must
 * hold at any size. Expected numbers come from area being proportional to value, with a rest tile
 * standing for the part of a folder its drawn children do not cover. The model tests count layouts
 * to tell a cache hit from a miss. The generator is tested too, because the other tests depend on
 * a seed giving the same tree again.
 */
#include <gtest/gtest.h>

#include <QSet>
#include <functional>

#include "app/ui/treemap/TreemapLayout.h"
#include "app/ui/treemap/TreemapModel.h"
#include "app/ui/treemap/TreemapSamples.h"

namespace tovra::ui {
namespace {

using TreemapLayout::Tile;

// Compares with a tolerance because sevenths and thirds have no exact double. The trace puts the
// case name into the failure message, which would otherwise show bare numbers.
void expectRect(const QRectF& actual, const QRectF& expected, const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9);
}

// The id doubles as the label, and having no children makes the node a plain leaf.
TreemapNode leaf(const QString& id, double value) {
    return TreemapNode(id, id, value);
}

// The container flag is left empty so that it follows from the children. The value is independent
// of the children's sum, and that gap is how the tests below provoke a rest tile.
TreemapNode folder(const QString& id, double value, std::vector<TreemapNode> children) {
    return TreemapNode(id, id, value, std::nullopt, false, std::nullopt, std::move(children));
}

// Keeps the order of the tiles, which is part of what the callers check.
std::vector<QString> ids(const std::vector<Tile>& tiles) {
    std::vector<QString> out;
    for (const Tile& t : tiles) {
        out.push_back(t.id());
    }
    return out;
}

TEST(TreemapSquarify, PlacesRowsAsTheWorkedExamples) {
    struct Case {
        const char* name;
        std::vector<double> values;
        QRectF rect;
        std::vector<QRectF> expected;
    };
    const double third = 7.0 / 3;
    // In the first case the values add up to 24, as does the 6 × 4 area, so each value is its own
    // area. The two sixes fill a strip 12 / 4 = 3 wide, each 2 high, with a worst side ratio of
    // 1.5. Adding the 4 would make the strip 4 wide and that tile 1 high, ratio 4, so the strip
    // closes. The 3 × 4 that remains is filled along its shorter side, the top: 4 and 3 share a
    // strip 7/3 high.
    const Case cases[] = {
        {"seven values",
         {6, 6, 4, 3, 2, 2, 1},
         {0, 0, 6, 4},
         {{0, 0, 3, 2},
          {0, 2, 3, 2},
          {3, 0, 12.0 / 7, third},
          {3 + 12.0 / 7, 0, 9.0 / 7, third},
          {3, third, 1.2, 5.0 / 3},
          {4.2, third, 1.2, 5.0 / 3},
          {5.4, third, 0.6, 5.0 / 3}}},
        {"zero rides in the first strip",
         {5, 0, 3},
         {0, 0, 10, 10},
         {{0, 0, 6.25, 10}, {0, 10, 6.25, 0}, {6.25, 0, 3.75, 10}}},
        {"four equal in a square",
         {1, 1, 1, 1},
         {0, 0, 2, 2},
         {{0, 0, 1, 1}, {0, 1, 1, 1}, {1, 0, 1, 1}, {1, 1, 1, 1}}},
        // Two equal areas side by side are exactly as good as one alone (worst ratio 2 on the
        // short side): the tie joins the row, so the rectangle is cut in half first.
        {"ties join the row",
         {1, 1, 1, 1},
         {0, 0, 8, 4},
         {{0, 0, 4, 2}, {0, 2, 4, 2}, {4, 0, 4, 2}, {4, 2, 4, 2}}},
        {"only values <= 0",
         {0, -3, std::nan("")},
         {5, 6, 10, 10},
         {{5, 6, 0, 0}, {5, 6, 0, 0}, {5, 6, 0, 0}}},
        {"zero width", {1, 2}, {5, 6, 0, 10}, {{5, 6, 0, 0}, {5, 6, 0, 0}}},
        {"leading zero stays at the corner", {0, 4}, {1, 1, 2, 2}, {{1, 1, 0, 0}, {1, 1, 2, 2}}},
        {"empty", {}, {0, 0, 10, 10}, {}},
    };
    for (const Case& c : cases) {
        const std::vector<QRectF> rects = TreemapLayout::squarify(c.values, c.rect);
        // There is one rectangle per value, in input order, even for values that get no area. The
        // loop indexes both lists together, so a size mismatch has to stop here.
        ASSERT_EQ(rects.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < rects.size(); ++i) {
            expectRect(rects[i], c.expected[i], std::string(c.name) + " #" + std::to_string(i));
        }
    }
}

TEST(TreemapTiles, RestTileRule) {
    struct Case {
        const char* name;
        TreemapNode root;
        std::vector<QString> expected;
    };
    const QString rest = TreemapLayout::restId("r");
    // The remainder is the folder's value minus its positive children. With 60 and 39 of 100 it is
    // 1 and sorts last; with 10 and 50 it is 40 and lands between them. A child of -5 is dropped
    // and not subtracted, so c at 100 leaves no remainder. When no child is kept there is no rest
    // either, although the whole value is unaccounted for.
    const Case cases[] = {
        {"remainder of 0.1 % is no rest",
         folder("r", 100, {leaf("a", 60), leaf("b", 39.9)}),
         {"a", "b"}},
        {"remainder of 1 % sorts after both",
         folder("r", 100, {leaf("a", 60), leaf("b", 39)}),
         {"a", "b", rest}},
        {"rest equal to a child goes after it",
         folder("r", 100, {leaf("a", 25), leaf("b", 50)}),
         {"b", "a", rest}},
        {"rest larger than a child sorts before it",
         folder("r", 100, {leaf("a", 10), leaf("b", 50)}),
         {"b", rest, "a"}},
        {"children <= 0 get no tile",
         folder("r", 100, {leaf("a", 0), leaf("b", -5), leaf("c", 100)}),
         {"c"}},
        {"no kept child, no rest",
         folder("r", 100, {leaf("a", 0), leaf("b", -1), leaf("c", std::nan(""))}),
         {}},
        {"equal values keep their order",
         folder("r", 3, {leaf("x", 1), leaf("y", 1), leaf("z", 1)}),
         {"x", "y", "z"}},
    };
    for (const Case& c : cases) {
        const auto tiles = TreemapLayout::tiles(c.root, {0, 0, 400, 300}, 3, 3);
        EXPECT_EQ(ids(tiles), c.expected) << c.name;
        for (const Tile& t : tiles) {
            if (t.isRest) {
                // A rest tile stands for no single node, so it must not show a label or detail,
                // nest, or look like a container or a highlight.
                EXPECT_TRUE(t.label().isEmpty() && !t.detail() && !t.labelRect() && !t.isNested &&
                            !t.isContainer() && !t.highlighted());
            }
        }
    }
    // The rest tile's share of the area is its share of the parent's value.
    const TreemapNode withRest = folder("r", 100, {leaf("a", 60), leaf("b", 30)});
    const auto tiles = TreemapLayout::tiles(withRest, {0, 0, 100, 100}, 1, 3);
    ASSERT_EQ(tiles.size(), 3U);
    // The children cover 90 of 100, so the rest gets a tenth of 100 × 100, which is 1000. It is at
    // index 2 because 10 sorts after 60 and 30.
    EXPECT_NEAR(tiles[2].rect.width() * tiles[2].rect.height(), 1000, 1e-6);
}

// A folder of many small files: whatever would be drawn narrower than the smallest tile adds up
// into the rest tile, which with the tiles that stay covers the whole rectangle.
TEST(TreemapTiles, TooSmallChildrenAddUpIntoTheRest) {
    std::vector<TreemapNode> files;
    double sum = 0;
    for (int i = 0; i < 20'000; ++i) {
        // Sizes from 4096 to 20479. The factor is odd and the modulus a power of two, so all
        // 16,384 remainders turn up before one repeats, giving a wide spread without a random
        // source.
        const double bytes = 4096 + (i * 7919) % 16'384;
        files.push_back(leaf(QStringLiteral("f%1").arg(i), bytes));
        sum += bytes;
    }
    files.push_back(leaf("big", sum));  // half of the folder: one tile that stays
    // The folder's value is exactly the sum of its children, so a rest tile here can come only
    // from folding small ones.
    const TreemapNode root = folder("r", 2 * sum, std::move(files));
    const QRectF bounds(0, 0, 600, 400);
    struct Case {
        double minTile;
        bool bigStays;
    };
    // The big file takes half of 600 × 400, a tile of 300 × 400. The other 20,000 share 120,000
    // square units, about 6 each, far below 8 × 8. A minimum of 8 therefore keeps just the big
    // one, while a minimum of 400 folds it too because it is 300 wide.
    for (const Case c : {Case{8, true}, Case{400, false}}) {
        SCOPED_TRACE(c.minTile);
        const auto tiles = TreemapLayout::tiles(root, bounds, 1, 3, c.minTile);
        double area = 0;
        int rests = 0;
        for (const Tile& t : tiles) {
            area += t.rect.width() * t.rect.height();
            rests += t.isRest;
            if (!t.isRest) {
                EXPECT_GE(t.rect.width(), c.minTile) << t.id().toStdString();
                EXPECT_GE(t.rect.height(), c.minTile) << t.id().toStdString();
            }
        }
        EXPECT_EQ(rests, 1);
        EXPECT_NEAR(area, bounds.width() * bounds.height(), 1e-3) << "nothing is left undrawn";
        // The folded files together equal the big one in value. A rest that ties with a child goes
        // after it, so the big tile comes first when it stays.
        EXPECT_EQ(!tiles.empty() && tiles.front().id() == "big", c.bigStays);
    }
    // Children that all fold make one rest tile over the whole rectangle.
    const TreemapNode small = folder("r", 3, {leaf("a", 1), leaf("b", 2)});
    // A minimum of 20 cannot be met inside 10 × 10, so both children fold.
    const auto all = TreemapLayout::tiles(small, {0, 0, 10, 10}, 1, 3, 20);
    ASSERT_EQ(all.size(), 1U);
    EXPECT_TRUE(all[0].isRest);
    expectRect(all[0].rect, {0, 0, 10, 10}, "the whole rectangle");
}

TEST(TreemapTiles, NestingHeadersAndLabelBoxes) {
    struct Case {
        const char* name;
        QSizeF size;
        int maxDepth;
        bool nested;
        std::optional<QRectF> labelRect;
        std::optional<QRectF> inner;  // the grandchild's rectangle when nested
    };
    // A leaf-style label box is inset by 4 at the sides and 3 at top and bottom: 500 gives 492 and
    // 494. Nested content is inset by 2, so 11 leaves 7. A header moves the content down to y =
    // 16, and 33 - 16 - 2 leaves 15. The 41 and 40 wide cases differ in width alone and lie on
    // either side of the header limit.
    const Case cases[] = {
        {"maxDepth 1 never nests", {500, 500}, 1, false, QRectF(4, 3, 492, 494), std::nullopt},
        {"11 x 11 nests without header", {11, 11}, 2, true, std::nullopt, QRectF(2, 2, 7, 7)},
        {"10 x 10 is too small to nest", {10, 10}, 2, false, std::nullopt, std::nullopt},
        {"41 x 33 gets a header", {41, 33}, 2, true, QRectF(4, 1, 33, 14), QRectF(2, 16, 37, 15)},
        {"40 x 33 nests without header", {40, 33}, 2, true, std::nullopt, QRectF(2, 2, 36, 29)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A single chain of equal values: c fills the whole rectangle without a rest, so its size
        // is exactly the size in the table, and g is the grandchild.
        const TreemapNode root = folder("r", 1, {folder("c", 1, {leaf("g", 1)})});
        const auto tiles = TreemapLayout::tiles(root, QRectF(QPointF(0, 0), c.size), c.maxDepth, 3);
        ASSERT_FALSE(tiles.empty());
        EXPECT_EQ(tiles[0].isNested, c.nested);
        // Holds in the cases that do not nest as well, because a folder stays a container when its
        // children are not drawn.
        EXPECT_TRUE(tiles[0].isContainer());
        EXPECT_EQ(tiles[0].labelRect(), c.labelRect);
        if (c.inner) {
            ASSERT_EQ(tiles.size(), 2U);
            EXPECT_EQ(tiles[1].depth, 2);
            expectRect(tiles[1].rect, *c.inner, "grandchild");
        } else {
            EXPECT_EQ(tiles.size(), 1U);
        }
    }
    const TreemapNode one = folder("r", 1, {leaf("a", 1)});
    // A leaf label box needs more than 44 x 22.
    for (auto [size, expected] :
         {std::pair{QSizeF(44, 22), std::optional<QRectF>()},
          std::pair{QSizeF(44.5, 22.5), std::optional<QRectF>(QRectF(4, 3, 36.5, 16.5))}}) {
        const auto tiles = TreemapLayout::tiles(one, QRectF(QPointF(), size), 3, 3);
        ASSERT_EQ(tiles.size(), 1U);
        // Compared exactly, which works because 44.5 and 22.5 less their insets are exact in
        // binary.
        EXPECT_EQ(tiles[0].labelRect(), expected);
    }
    // Rectangles thinner than minSide are not laid out; equal to it they are.
    EXPECT_TRUE(TreemapLayout::tiles(one, {0, 0, 2.9, 50}, 3, 3).empty());
    EXPECT_EQ(TreemapLayout::tiles(one, {0, 0, 3, 50}, 3, 3).size(), 1U);
    // The isContainer flag is the node's own, not whether it was nested.
    TreemapNode flagged("f", "f", 1, std::nullopt, false, true);
    const TreemapNode holder = folder("r", 1, {flagged});
    const auto flaggedTiles = TreemapLayout::tiles(holder, {0, 0, 50, 50}, 3, 3);
    EXPECT_TRUE(flaggedTiles[0].isContainer());
    EXPECT_FALSE(flaggedTiles[0].isNested);
}

TEST(TreemapTiles, PreOrderAndAreasOfAGeneratedTree) {
    const TreemapNode root = TreemapSamples::tree(5000, 7);
    const QRectF bounds(0, 0, 1200, 800);
    const auto tiles = TreemapLayout::tiles(root, bounds, 3, 3);
    // Makes sure the walk below has enough tiles to mean something. An empty layout would pass the
    // checks inside the loop.
    ASSERT_GT(tiles.size(), 300U);
    double depthOneArea = 0;
    std::vector<const Tile*> stack;  // the open containers along the pre-order walk
    for (const Tile& t : tiles) {
        EXPECT_TRUE(bounds.adjusted(-1e-9, -1e-9, 1e-9, 1e-9).contains(t.rect))
            << t.id().toStdString();
        // Closes the containers that the walk has left. What remains on top is shallower than this
        // tile, and in a correct pre-order it is the tile's parent.
        while (!stack.empty() && stack.back()->depth >= t.depth) {
            stack.pop_back();
        }
        if (t.depth == 1) {
            depthOneArea += t.rect.width() * t.rect.height();
            EXPECT_TRUE(stack.empty());
        } else {
            ASSERT_FALSE(stack.empty()) << t.id().toStdString();
            EXPECT_EQ(stack.back()->depth, t.depth - 1);
            EXPECT_TRUE(stack.back()->isNested);
            EXPECT_TRUE(stack.back()->rect.adjusted(-1e-9, -1e-9, 1e-9, 1e-9).contains(t.rect));
            // A rest tile's id is its parent's id followed by the separator 0x1F, so the part
            // before it names the parent. Other ids are paths: "root/3/1" without its last piece
            // is "root/3".
            const QString parent =
                t.isRest ? t.id().section(QChar(0x1F), 0, 0) : t.id().section('/', 0, -2);
            EXPECT_EQ(stack.back()->id(), parent);
        }
        // Only nested tiles open a level; the others have no child tiles after them. The stored
        // pointers stay valid because the vector does not change during the walk.
        if (t.isNested) {
            stack.push_back(&t);
        }
    }
    // Depth 1 (the root's children and its 5 % rest) covers the whole rectangle.
    EXPECT_NEAR(depthOneArea, bounds.width() * bounds.height(), 1e-3);
}

TEST(TreemapHit, EdgesHeadersRestAndDepth) {
    // Two leaves side by side at x 0…50 and 50…100, and a container with a header beside them.
    const TreemapNode root =
        folder("r", 400, {folder("box", 200, {leaf("in", 150)}), leaf("a", 100), leaf("b", 100)});
    // One unit of value is 40,000 / 400 = 100 square units. The box becomes a strip of 100 × 200,
    // and a and b become 100 × 100 squares next to it. Inside the box the child covers 150 of 200,
    // which leaves a rest of 50 at depth 2.
    const auto tiles = TreemapLayout::tiles(root, {0, 0, 200, 200}, 2, 3);
    // Returns a copy of the first tile with that id. A missing id is recorded as a failure and
    // yields an empty tile, so the remaining lookups still run.
    auto tileOf = [&](const QString& id) {
        for (const Tile& t : tiles) {
            if (t.id() == id) {
                return t;
            }
        }
        ADD_FAILURE() << "no tile " << id.toStdString();
        return Tile{};
    };
    const Tile box = tileOf("box");
    const Tile a = tileOf("a");
    const Tile b = tileOf("b");
    const Tile rest = tileOf(TreemapLayout::restId("box"));
    // The header case needs a box that is nested and shows a header; without one, its point would
    // test something else.
    ASSERT_TRUE(box.isNested && box.labelRect());
    struct Case {
        const char* name;
        QPointF point;
        std::optional<QString> expected;
    };
    // a and b share an edge; which one lies first depends on the strip direction.
    const bool sideBySide = a.rect.top() == b.rect.top();
    const QPointF shared = sideBySide ? QPointF(a.rect.right(), a.rect.center().y())
                                      : QPointF(a.rect.center().x(), a.rect.bottom());
    // Left and top edges belong to a tile, right and bottom edges do not. That gives a point on a
    // shared edge exactly one owner and puts (200, 200) outside the view.
    const Case cases[] = {
        {"shared edge goes right or down", shared, QString("b")},
        {"header strip is the container", box.rect.topLeft() + QPointF(20, 5), QString("box")},
        {"inside the child is the child", tileOf("in").rect.center(), QString("in")},
        {"rest of a nested container is the container", rest.rect.center(), QString("box")},
        {"top-left corner is inside", a.rect.topLeft(), QString("a")},
        {"outside everything", QPointF(-1, -1), std::nullopt},
        {"bottom-right edge of the view is outside", QPointF(200, 200), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto hit = TreemapLayout::hit(c.point, tiles);
        EXPECT_EQ(hit ? std::optional(hit->id()) : std::nullopt, c.expected) << c.name;
    }
    // A rest tile at depth 1 hits nothing.
    const TreemapNode half = folder("r", 100, {leaf("a", 50)});
    const auto top = TreemapLayout::tiles(half, {0, 0, 100, 100}, 1, 3);
    ASSERT_EQ(top.size(), 2U);
    // A rest tile passes the hit on to the container around it. At depth 1 that would be the root,
    // which has no tile of its own to return.
    EXPECT_FALSE(TreemapLayout::hit(top[1].rect.center(), top));
}

TEST(TreemapNode, FindAndCounts) {
    const TreemapNode& disk = TreemapSamples::small();
    auto self = disk.find("/");
    ASSERT_TRUE(self);
    // The result points into the searched tree and is not a copy, so it is usable only as long as
    // that tree lives.
    EXPECT_EQ(self->node, &disk);
    EXPECT_EQ(self->path, std::vector<QString>{"/"});
    auto deep = disk.find("/dev/sim");
    ASSERT_TRUE(deep);
    EXPECT_EQ(deep->node->label, "Simulators");
    EXPECT_EQ(deep->path, (std::vector<QString>{"/", "/dev", "/dev/sim"}));
    EXPECT_FALSE(disk.find("/nowhere"));
    // Descendants do not include the node itself, so this tree has 12 nodes in all.
    EXPECT_EQ(disk.descendantCount(), 11U);
    // First match in pre-order wins when ids repeat.
    const TreemapNode dup = folder("r", 2, {folder("x", 1, {leaf("d", 1)}), leaf("d", 1)});
    // The walk enters x before it reaches the second child of r, so the deeper d is the one found.
    EXPECT_EQ(dup.find("d")->path, (std::vector<QString>{"r", "x", "d"}));
    // The container flag defaults from the children; a given one is kept.
    EXPECT_FALSE(TreemapNode("a", "a", 1).isContainer);
    EXPECT_TRUE(folder("a", 1, {leaf("b", 1)}).isContainer);
    EXPECT_FALSE(TreemapNode("a", "a", 1, {}, false, false, {leaf("b", 1)}).isContainer);
}

TEST(TreemapModel, CacheHitsAndMisses) {
    const TreemapNode base = TreemapSamples::tree(300, 3);
    TreemapModel model;
    // Held by value, so later calls on the model cannot alter what they are compared with.
    const auto first = model.tiles(base, {0, 0, 300, 200}, 3);
    EXPECT_EQ(model.layoutCount(), 1);
    EXPECT_EQ(model.tiles(base, {0, 0, 300, 200}, 3), first);
    // The tree is a temporary copy, so the hit has to come from equal content and not from the
    // same address.
    EXPECT_EQ(model.tiles(TreemapNode(base), {40, 40, 300, 200}, 3), first);  // origin ignored
    EXPECT_EQ(model.layoutCount(), 1);

    // Any change of any field of any node, of the size or of the depth lays out again.
    const std::vector<std::pair<const char*, std::function<void(TreemapNode&)>>> changes = {
        {"root id", [](TreemapNode& n) { n.id = "other"; }},
        {"deep label", [](TreemapNode& n) { n.children[2].children[1].label += "x"; }},
        {"deep value", [](TreemapNode& n) { n.children[0].children[0].value += 1; }},
        {"detail removed", [](TreemapNode& n) { n.children[1].detail.reset(); }},
        {"highlight", [](TreemapNode& n) { n.children[1].highlighted ^= true; }},
        {"container flag", [](TreemapNode& n) { n.children[3].isContainer ^= true; }},
        {"child removed", [](TreemapNode& n) { n.children[4].children.pop_back(); }},
        {"children reordered",
         [](TreemapNode& n) { std::swap(n.children[0].children[0], n.children[0].children[1]); }},
    };
    int expected = 1;
    for (const auto& [name, change] : changes) {
        TreemapNode changed = base;
        change(changed);
        // Checks that the edit had an effect. An edit that changed nothing would rightly hit the
        // cache and make the counts below misleading.
        ASSERT_NE(changed, base) << name;
        model.tiles(changed, {0, 0, 300, 200}, 3);
        EXPECT_EQ(model.layoutCount(), ++expected) << name;
        // Going back to the base tree must lay out again, which shows that the model keeps only
        // its latest layout. Each edit therefore adds two, and the eight edits bring the count
        // from 1 to 17.
        model.tiles(base, {0, 0, 300, 200}, 3);
        EXPECT_EQ(model.layoutCount(), ++expected) << name;
    }
    // Width, height and depth are changed one at a time, so each has to cause a miss by itself.
    model.tiles(base, {0, 0, 301, 200}, 3);
    model.tiles(base, {0, 0, 301, 201}, 3);
    model.tiles(base, {0, 0, 301, 201}, 2);
    EXPECT_EQ(model.layoutCount(), expected + 3);
    EXPECT_EQ(model.key()->maxDepth, 2);
    EXPECT_EQ(model.lastTiles(), TreemapLayout::tiles(base, {0, 0, 301, 201}, 2, 3));
}

TEST(TreemapModel, TilesPointIntoTheLastEqualTreeAndAHashAloneIsNotTrusted) {
    auto first = std::make_shared<const TreemapNode>(TreemapSamples::tree(300, 3));
    const std::size_t hash = first->treeHash();
    TreemapModel model;
    // A copy of the tile list. Its node pointers refer to the first tree, which is released below,
    // so only its size is used after that.
    const std::vector<Tile> laid = model.tiles(first, hash, {0, 0, 300, 200}, 3);
    ASSERT_GT(laid.size(), 20U);
    // An equal copy keeps the layout; its tiles move onto the copy as the first tree goes.
    auto copy = std::make_shared<const TreemapNode>(*first);
    first.reset();
    // No new layout may happen here, yet the tiles must refer to nodes of the copy. Tiles still
    // pointing into the first tree would dangle once nothing keeps it alive.
    const auto& moved = model.tiles(copy, hash, {0, 0, 300, 200}, 3);
    EXPECT_EQ(model.layoutCount(), 1);
    ASSERT_EQ(moved.size(), laid.size());
    int rests = 0;
    for (const Tile& t : moved) {
        if (t.isRest) {
            ++rests;
            // A rest tile's node is the folder it belongs to, found through the id in front of the
            // separator. The comparison is by address, so an equal node in another tree does not
            // pass.
            EXPECT_EQ(copy->find(t.id().section(QChar(0x1F), 0, 0))->node, t.node);
        } else {
            EXPECT_EQ(copy->find(t.node->id)->node, t.node) << t.node->id.toStdString();
        }
    }
    // Proves that the branch for rest tiles above was taken at least once.
    EXPECT_GT(rests, 0);
    // Another tree handed in with that hash is laid out, not dressed in the old tiles.
    auto other = std::make_shared<const TreemapNode>(TreemapSamples::tree(40, 9));
    // The hash belongs to the first tree on purpose. Equal hashes may only suggest a hit; the
    // trees themselves have to be compared before the old tiles are reused.
    const auto& fresh = model.tiles(other, hash, {0, 0, 300, 200}, 3);
    EXPECT_EQ(model.layoutCount(), 2);
    EXPECT_EQ(fresh, TreemapLayout::tiles(*other, {0, 0, 300, 200}, 3, 3));
}

TEST(TreemapSamples, SeededGeneratorIsSplitMix64WithoutItsFirstValue) {
    SeededGenerator g(0);  // reference SplitMix64(0): e220a8397b1dcdaf, 6e789e6aa1b965f4, …
    EXPECT_EQ(g.next(), 0x6E789E6AA1B965F4ULL);
    EXPECT_EQ(g.next(), 0x06C45D188009454FULL);
    // below() excludes its limit, so 7 gives 0 to 6, while closed() may return either end.
    SeededGenerator bounded(42);
    for (int i = 0; i < 1000; ++i) {
        EXPECT_LT(bounded.below(7), 7U);
        const double d = bounded.closed(1, 100);
        EXPECT_TRUE(d >= 1 && d <= 100);
    }
}

TEST(TreemapSamples, GeneratedTrees) {
    const TreemapNode one = TreemapSamples::tree(1, 99);
    EXPECT_EQ(one.id, "root");
    EXPECT_EQ(one.label, "Item 1");
    EXPECT_TRUE(one.children.empty());
    EXPECT_FALSE(one.isContainer);

    const TreemapNode four = TreemapSamples::tree(4, 1);
    EXPECT_EQ(four.label, "Folder 4");
    // These strings are fixed by the seed. Drawing one more random number in the generator, or
    // drawing in another order, changes them and the sample trees used elsewhere in these tests.
    EXPECT_EQ(four.detail, QString("112 GB"));
    EXPECT_TRUE(four.isContainer);
    ASSERT_EQ(four.children.size(), 3U);
    const char* labels[] = {"Item 2", "Item 3", "Item 4"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(four.children[i].id, QString("root/%1").arg(i));
        EXPECT_EQ(four.children[i].label, labels[i]);
        EXPECT_TRUE(four.children[i].children.empty());
    }
    EXPECT_EQ(four.children[0].detail, QString("58277 MB"));
    double sum = 0;
    for (const auto& c : four.children) {
        sum += c.value;
    }
    // A generated folder is worth 5 % more than its children, so 0.05 / 1.05, about 4.8 % of its
    // area, is left for a rest tile.
    EXPECT_DOUBLE_EQ(four.value, sum * 1.05);

    const TreemapNode big = TreemapSamples::tree(5000, 7);
    EXPECT_EQ(big.children.size(), 18U);
    // The requested size is not met exactly: asking for 5000 gives 4915 nodes, counting the root.
    EXPECT_EQ(big.descendantCount() + 1, 4915U);
    EXPECT_EQ(big, TreemapSamples::tree(5000, 7));
    EXPECT_NE(big, TreemapSamples::tree(5000, 8));
    QSet<QString> seen;
    // Visits the whole tree and checks that ids are unique. find() returns the first match, so a
    // repeated id would make a later node unreachable by id. The std::function gives the lambda a
    // name it can call itself by.
    std::function<void(const TreemapNode&)> visit = [&](const TreemapNode& n) {
        EXPECT_FALSE(seen.contains(n.id)) << n.id.toStdString();
        seen.insert(n.id);
        for (const auto& c : n.children) {
            visit(c);
        }
    };
    visit(big);
    EXPECT_EQ(seen.size(), 4915);
}

TEST(TreemapSamples, SmallDiskHasRestTilesUnderBothFolders) {
    const TreemapNode disk = TreemapSamples::small();
    const auto tiles = TreemapLayout::tiles(disk, {0, 0, 640, 260}, 3, 3);
    int rests = 0;
    for (const Tile& t : tiles) {
        if (t.isRest) {
            ++rests;
            // Depth 2 means that the rest lies inside one of the top folders; the disk itself has
            // no remainder large enough for a tile.
            EXPECT_EQ(t.depth, 2);
        }
    }
    EXPECT_EQ(rests, 2);
    // Tiles come largest first among siblings, so the front tile is the biggest top folder.
    EXPECT_EQ(tiles.front().id(), "/dev");
    EXPECT_TRUE(tiles.front().isNested);
}

}  // namespace
}  // namespace tovra::ui
