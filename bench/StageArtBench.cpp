// CPU time per frame of each stage picture drawn at 1280 × 800 (device pixel ratio 1) into an
// offscreen image, as the frame clock would draw it at 60 frames a second: every iteration is
// the next frame, 1/60 s later. The goal is under 4 ms a frame for every picture.
//
// Usage: bench-stage-art [--benchmark_filter=…]

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <functional>
#include <memory>

#include "app/ui/art/FrostPane.h"
#include "app/ui/art/GlassBlinds.h"
#include "app/ui/art/GlassMosaic.h"
#include "app/ui/art/IconOrbit.h"
#include "app/ui/art/LiquidSphere.h"
#include "app/ui/art/OrbitRings.h"
#include "app/ui/art/RadarLens.h"
#include "app/ui/art/SweepVortex.h"
#include "app/ui/art/TrashDrop.h"

using namespace tovra::ui;

namespace {

std::vector<ScanSegment> segments() {
    return {{"clean", AppPalette::accentConfirm, 2400, true, false},
            {"installers", AppPalette::accentInfo, 1900, true, false},
            {"projects", AppPalette::accentWarning, 640, false, true},
            {"optimize", AppPalette::accentDanger, 0, false, false}};
}

// The hue must stay within 0 to 359, the range QColor::fromHsv accepts.
QImage appIcon(int hue) {
    QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so without this fill the corners outside the rounded
    // square would show leftover memory.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor::fromHsv(hue, 160, 220));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(0, 0, 256, 256), 56, 56);
    return image;
}

// Image and background colour are prepared once; each iteration then clears, paints and moves the
// time on, so the figure includes the fill and the painter's set-up as well as the picture.
void drawFrames(benchmark::State& state, const ArtView& art, bool dark) {
    QImage image(1280, 800, QImage::Format_ARGB32_Premultiplied);
    const QColor background = AppPalette::bgContent.resolve(dark);
    // Needs a double: at this size its steps are about 0.0000001 s, while a float's would be 64 s
    // and adding 1/60 would change nothing.
    double t = 800000000;  // the wall clock, seconds since 2001
    for (auto _ : state) {
        // Wipes the previous frame; otherwise translucent parts would build up from one iteration
        // to the next.
        image.fill(background);
        QPainter painter(&image);
        // The hints the views paint with.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        art.paintArt(painter, QSizeF(1280, 800), t, dark);
        // Ends painting before the pixels are read and before the next fill touches the image.
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
        t += 1.0 / 60;
    }
}

// Registers two benchmarks for a picture, such as RadarLens/light and RadarLens/dark, so that one
// theme can be picked with the filter.
template <typename Make>
void registerArt(const char* name, Make make) {
    for (bool dark : {false, true}) {
        const std::string full = std::string(name) + (dark ? "/dark" : "/light");
        // The lambda runs only later, from RunSpecifiedBenchmarks, so it holds copies of `make`
        // and `dark`; references would dangle by then.
        benchmark::RegisterBenchmark(full.c_str(), [make, dark](benchmark::State& state) {
            // The library may call this several times while it settles the iteration count. Each
            // call gets a new picture, built before the timed loop and destroyed after it.
            const std::unique_ptr<ArtView> art = make();
            // Shown, as on screen, so pictures that move only while running (the frost pane's
            // sweep) draw their running frames.
            art->resize(1280, 800);
            art->show();
            drawFrames(state, *art, dark);
        })->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which picks its platform plugin when constructed. The 0 keeps
    // a value already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    registerArt("RadarLens", [] { return std::make_unique<RadarLens>(segments(), true); });
    registerArt("GlassMosaic",
                [] { return std::make_unique<GlassMosaic>(segments(), 0.62, true); });
    registerArt("GlassBlinds",
                [] { return std::make_unique<GlassBlinds>(segments(), 0.45, false, true); });
    registerArt("OrbitRings", [] { return std::make_unique<OrbitRings>(segments(), true); });
    registerArt("LiquidSphere",
                [] { return std::make_unique<LiquidSphere>(0.55, AppPalette::accentInfo, true); });
    registerArt("FrostPane", [] {
        return std::make_unique<FrostPane>(
            std::vector<FrostPatch>{{"clean", AppPalette::accentConfirm, 2400},
                                    {"installers", AppPalette::accentInfo, 1900},
                                    {"projects", AppPalette::accentWarning, 640},
                                    {"optimize", AppPalette::accentDanger, 300}},
            true, 0.3);
    });
    registerArt("SweepVortex", [] {
        return std::make_unique<SweepVortex>(
            std::vector<SweepStep>{{"clean", AppPalette::accentConfirm, 2400, 1, false},
                                   {"installers", AppPalette::accentInfo, 1900, 0.4, true},
                                   {"projects", AppPalette::accentWarning, 640, 0, false},
                                   {"optimize", AppPalette::accentDanger, 300, 0, false}},
            true);
    });
    registerArt("IconOrbit", [] {
        std::vector<QImage> icons;
        for (int i = 0; i < 13; ++i) {
            // Hues run from 0 to 324 in steps of 27, so the 13 icons all differ and stay below
            // 360.
            icons.push_back(appIcon(i * 27));
        }
        return std::make_unique<IconOrbit>(icons, true);
    });
    registerArt("TrashDrop", [] { return std::make_unique<TrashDrop>(appIcon(10), true); });
    // The pictures are registered above, before the run starts, as only benchmarks registered by
    // then are found.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
