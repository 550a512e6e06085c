// What a screen's stage costs the main thread at 1280 × 800 (device pixel ratio 1): the
// backdrop's first frame (its glow drawn at 16 bits and dithered), a later frame that copies
// it, the dither alone, and a glass panel repainted whole and under a changed list.
//
// Usage: bench-stage-backdrop [--benchmark_filter=…]

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>

#include "app/ui/layout/Stage.h"
#include "app/ui/layout/SurfaceBox.h"

using namespace tovra::ui;

namespace {

const QList<ColorPair> kTints{AppPalette::accentInfo, AppPalette::accentConfirm};

void BM_BackdropFirstFrame(benchmark::State& state) {
    QImage target(1280, 800, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        AuroraBackdrop backdrop(kTints, 1);
        backdrop.resize(1280, 800);
        QPainter p(&target);
        backdrop.render(&p);
    }
}
BENCHMARK(BM_BackdropFirstFrame)->Unit(benchmark::kMillisecond);

void BM_BackdropLaterFrame(benchmark::State& state) {
    QImage target(1280, 800, QImage::Format_ARGB32_Premultiplied);
    AuroraBackdrop backdrop(kTints, 1);
    backdrop.resize(1280, 800);
    {
        QPainter p(&target);
        backdrop.render(&p);
    }
    for (auto _ : state) {
        QPainter p(&target);
        backdrop.render(&p);
    }
}
BENCHMARK(BM_BackdropLaterFrame)->Unit(benchmark::kMillisecond);

void BM_Dither(benchmark::State& state) {
    QImage fine(1280, 800, QImage::Format_RGBA64_Premultiplied);
    fine.fill(QColor(40, 120, 200, 50));
    for (auto _ : state)
        benchmark::DoNotOptimize(ditheredTo8Bit(fine));
}
BENCHMARK(BM_Dither)->Unit(benchmark::kMillisecond);

// A list pane's glass panel: repainted whole (a window frame) or only under its rows.
void BM_GlassPanel(benchmark::State& state) {
    QImage target(900, 640, QImage::Format_ARGB32_Premultiplied);
    SurfaceBox panel(Surface::glassy(20));
    panel.resize(900, 640);
    const QRegion part = state.range(0) == 1 ? QRegion(24, 80, 852, 520) : QRegion(panel.rect());
    for (auto _ : state) {
        QPainter p(&target);
        panel.render(&p, QPoint(), part, QWidget::RenderFlags());
    }
}
BENCHMARK(BM_GlassPanel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
