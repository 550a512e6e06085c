// The treemap as the disk explorer drives it: a scanned tree of 1,000,000 folders and files laid
// out in a full-screen view (target: under 100 ms for the layout), the layout cache's hit and
// miss, and one paint of the laid-out tiles at 1920 x 1080 offscreen.
//
// Usage: bench-treemap [benchmark flags]   (QT_QPA_PLATFORM=offscreen is set here)

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdlib>

#include "app/ui/treemap/Treemap.h"
#include "app/ui/treemap/TreemapLayout.h"
#include "app/ui/treemap/TreemapModel.h"
#include "app/ui/treemap/TreemapRenderer.h"
#include "app/ui/treemap/TreemapSamples.h"

using namespace tovra::ui;

namespace {

constexpr int kNodes = 1'000'000;
const QRectF kScreen(0, 0, 1920, 1080);

// A scan-shaped tree: folders of 2 to 41 entries nested up to 14 levels, file sizes spread over
// six orders of magnitude, and every folder a little larger than what it lists.
struct DiskTree {
    SeededGenerator random{20260301};
    int made = 0;

    TreemapNode node(const QString& id, int budget, int depth) {
        ++made;
        if (budget <= 1 || depth >= 14) {
            const double bytes = std::pow(10.0, random.closed(3, 9));
            return TreemapNode(id, id.section('/', -1), bytes,
                               QStringLiteral("%1 KB").arg(bytes / 1e3));
        }
        const int n = std::min<int>(budget - 1, 2 + static_cast<int>(random.below(40)));
        std::vector<double> weights(static_cast<std::size_t>(n));
        double total = 0;
        for (double& w : weights) {
            w = random.closed(0.1, 1) * random.closed(0.1, 1);
            total += w;
        }
        int left = budget - 1 - n;  // every child gets at least itself
        std::vector<TreemapNode> children;
        children.reserve(static_cast<std::size_t>(n));
        double sum = 0;
        for (int i = 0; i < n; ++i) {
            int share = i + 1 == n
                            ? left
                            : static_cast<int>(left * weights[static_cast<std::size_t>(i)] / total);
            share = std::min(share, left);
            left -= share;
            children.push_back(node(id + '/' + QString::number(i), share + 1, depth + 1));
            sum += children.back().value;
        }
        return TreemapNode(id, id.section('/', -1), sum * 1.01,
                           QStringLiteral("%1 GB").arg(sum / 1e9), false, true,
                           std::move(children));
    }
};

const std::shared_ptr<const TreemapNode>& sharedDiskTree() {
    static const std::shared_ptr<const TreemapNode> tree = [] {
        DiskTree builder;
        auto root = std::make_shared<const TreemapNode>(
            builder.node(QStringLiteral("/home/user"), kNodes, 0));
        std::fprintf(stderr, "tree: %zu nodes\n", root->descendantCount() + 1);
        return root;
    }();
    return tree;
}

const TreemapNode& diskTree() {
    return *sharedDiskTree();
}

void layoutAtDepth(benchmark::State& state) {
    const TreemapNode& root = diskTree();
    const int depth = static_cast<int>(state.range(0));
    std::size_t tiles = 0;
    for (auto _ : state) {
        auto laid = TreemapLayout::tiles(root, kScreen, depth, TreemapModel::minSide);
        tiles = laid.size();
        benchmark::DoNotOptimize(laid.data());
    }
    state.counters["tiles"] = static_cast<double>(tiles);
}
BENCHMARK(layoutAtDepth)->Arg(3)->Arg(64)->Unit(benchmark::kMillisecond);

void cacheMiss(benchmark::State& state) {
    const auto& root = sharedDiskTree();
    double width = 1920;
    for (auto _ : state) {
        TreemapModel model;  // hash and layout
        benchmark::DoNotOptimize(
            model.tiles(root, root->treeHash(), QRectF(0, 0, width, 1080), 3).data());
    }
}
BENCHMARK(cacheMiss)->Unit(benchmark::kMillisecond);

// A redraw of the view (every pointer move): the tree's hash is known since it was set.
void cacheHit(benchmark::State& state) {
    const auto& root = sharedDiskTree();
    const std::size_t hash = root->treeHash();
    TreemapModel model;
    model.tiles(root, hash, kScreen, 3);
    for (auto _ : state) {
        benchmark::DoNotOptimize(model.tiles(root, hash, kScreen, 3).data());
    }
}
BENCHMARK(cacheHit)->Unit(benchmark::kMicrosecond);

void treeHash(benchmark::State& state) {
    const TreemapNode& root = diskTree();
    for (auto _ : state) {
        benchmark::DoNotOptimize(root.treeHash());
    }
}
BENCHMARK(treeHash)->Unit(benchmark::kMillisecond);

void paintNested(benchmark::State& state) {
    const auto tiles = TreemapLayout::tiles(diskTree(), kScreen, 3, TreemapModel::minSide);
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter warmUp(&image);  // the first text drawn loads the fonts
        TreemapRenderer::paintNested(warmUp, {tiles, std::nullopt, std::nullopt, false});
    }
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        TreemapRenderer::paintNested(painter,
                                     {tiles, QString("/home/user/0"), std::nullopt, false});
    }
    state.counters["tiles"] = static_cast<double>(tiles.size());
}
BENCHMARK(paintNested)->Unit(benchmark::kMillisecond);

// The whole view as a screen shows it: the cached layout, both passes and the labels.
void paintView(benchmark::State& state) {
    Treemap view(diskTree(), QString("/home/user/0"), 3, TreemapStyle::nested, "Home");
    view.resize(1920, 1080);
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    view.render(&image);  // lays out once and loads the fonts
    for (auto _ : state) {
        view.render(&image);
    }
}
BENCHMARK(paintView)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
