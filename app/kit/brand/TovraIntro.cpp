#include "app/kit/brand/TovraIntro.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/kit/brand/SVGPath.h"
#include "app/ui/art/ArtKit.h"
#include "app/ui/art/ArtSprite.h"
#include "app/ui/tokens/AppPalette.h"

namespace tovra::kit {
namespace IntroMark {
namespace {

constexpr double kScale = 0.465392;

// The brand figure with its far legs drawn into the silhouette (fore leg under the chest, hind
// leg under the haunch); the near hind leg and the raised paw are separate shapes.
const char* const kBody =
    "M96 160 C130 150 200 190 260 235 C290 255 330 262 380 262 L430 260 L480 258 L560 250 "
    "C600 246 640 228 670 200 L690 170 L712 86 L748 138 L792 98 L802 168 "
    "C830 190 860 225 885 258 C900 278 915 300 925 318 L935 332 C935 348 925 358 908 362 "
    "L862 370 C842 382 818 392 792 396 L762 402 C734 408 706 420 684 438 L662 456 L640 456 "
    "C610 450 580 440 556 432 L530 470 L505 530 L474 530 L490 470 L440 442 "
    "C410 448 372 446 344 436 L316 424 L240 470 L178 530 L140 530 L200 452 "
    "C226 420 240 392 250 372 L226 340 C208 312 188 280 168 252 C152 236 136 222 122 206 "
    "L108 188 C100 180 96 172 96 166 C96 164 96 162 96 160 Z "
    "M757 304 C768 304 776 313 776 325.5 C776 338 768 347 757 347 "
    "C746 347 738 338 738 325.5 C738 313 746 304 757 304 Z";
const char* const kHindLeg = "M300 406 L381 420 L350 470 L345 530 L315 530 L318 470 L260 440 Z";
const char* const kPaw =
    "M560 344 L640 360 L665 400 L685 440 L680 470 L655 502 L628 494 L650 460 L630 420 "
    "L585 412 L546 380 Z";

QTransform sourceToDesign() {
    return QTransform(kScale, 0, 0, kScale, 5.724, 90.446);
}

QPainterPath parsed(const char* text, Qt::FillRule rule) {
    QPainterPath path = sourceToDesign().map(SVGPath::parse(QString::fromLatin1(text)));
    path.setFillRule(rule);
    return path;
}

}  // namespace

QPointF toDesign(QPointF source) {
    return sourceToDesign().map(source);
}

QPainterPath polygons(const std::vector<QString>& texts) {
    QPainterPath path;
    for (const QString& text : texts) {
        QPolygonF corners;
        for (const QString& piece : text.split(u' ', Qt::SkipEmptyParts)) {
            std::vector<double> numbers;
            for (const QString& part : piece.split(u',', Qt::SkipEmptyParts)) {
                bool ok = false;
                const double v = part.toDouble(&ok);
                if (ok) {
                    numbers.push_back(v);
                }
            }
            if (numbers.size() == 2) {
                corners << QPointF(numbers[0], numbers[1]);
            }
        }
        if (!corners.isEmpty()) {
            path.addPolygon(corners);
            path.closeSubpath();
        }
    }
    return sourceToDesign().map(path);
}

const std::vector<Band>& bands() {
    static const std::vector<Band> all = [] {
        using namespace ui::AppPalette;
        return std::vector<Band>{
            {accentConfirm.resolve(false),
             polygons({"348,144 484,95 470,115 334,164", "268,173 324,153 314,167 258,187",
                       "212,192 246,180 232,198"})},
            {accentInfo.resolve(false),
             polygons({"222,196 362,146 348,165 208,215", "150,222 198,205 188,219 140,236",
                       "104,238 134,227 122,245"})},
            {accentWarning.resolve(false),
             polygons({"146,246 232,215 218,234 132,265", "82,269 128,252 118,266 72,283",
                       "44,284 72,273 60,290"})},
            {accentDanger.resolve(false),
             polygons({"94,306 168,279 156,296 82,323", "38,327 78,312 68,325 28,340",
                       "132,374 166,361 154,378"})},
        };
    }();
    return all;
}

const QPainterPath& body() {
    static const QPainterPath path = parsed(kBody, Qt::OddEvenFill);
    return path;
}

const QPainterPath& hindLeg() {
    static const QPainterPath path = parsed(kHindLeg, Qt::WindingFill);
    return path;
}

const QPainterPath& paw() {
    static const QPainterPath path = parsed(kPaw, Qt::WindingFill);
    return path;
}

QPointF shoulder() {
    return toDesign(QPointF(600, 400));
}

}  // namespace IntroMark

namespace {

constexpr double kPi = std::numbers::pi;

double clamp01(double x) {
    return std::clamp(x, 0.0, 1.0);
}

}  // namespace

namespace {

// A clear picture of the 460-unit design square at the painter's device scale, with a painter
// that draws in design units.
ui::ArtOffscreen designLayer(const QPainter& painter) {
    return ui::artOffscreen(painter, QRectF(0, 0, 460, 460));
}

// The figure at full opacity: body, hind leg, the paw turned about the shoulder, and the sheen
// masked by the body.
void paintFigure(QPainter& painter, const TovraIntro::Frame& f, const QColor& primary,
                 const QColor& sheen) {
    painter.fillPath(IntroMark::body(), primary);
    painter.fillPath(IntroMark::hindLeg(), primary);
    painter.save();
    const QPointF at = IntroMark::shoulder();
    painter.translate(at);
    painter.rotate(f.pawDegrees);
    painter.translate(-at);
    painter.fillPath(IntroMark::paw(), primary);
    painter.restore();
    if (f.sheenOpacity <= 0) {
        return;
    }
    // The sheen is drawn into a picture of its own and masked by the body there, so it lights
    // only the body.
    ui::ArtOffscreen layer = designLayer(painter);
    QPainter p;
    ui::artBeginOffscreen(p, layer);
    p.setRenderHint(QPainter::Antialiasing);
    // The band is centred on the square's middle line (y 230), so it spans the whole body as it
    // sweeps; its ends, which have no soft edge, stay clear of the body.
    const QRectF bar(f.sheenX, 230 - 150, 56, 300);
    p.translate(bar.center());
    p.rotate(20);
    p.translate(-bar.center());
    QLinearGradient g(bar.topLeft(), bar.topRight());
    g.setColorAt(0, ui::artFade(sheen, 0));
    g.setColorAt(0.5, sheen);
    g.setColorAt(1, ui::artFade(sheen, 0));
    p.fillRect(bar, g);
    p.resetTransform();
    // DestinationIn keeps the sheen only where the mask is opaque; the mask must cover the
    // whole layer, as a filled path would leave the pixels outside it alone.
    ui::ArtOffscreen mask = designLayer(painter);
    {
        QPainter m;
        ui::artBeginOffscreen(m, mask);
        m.setRenderHint(QPainter::Antialiasing);
        m.fillPath(IntroMark::body(), Qt::black);
    }
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(QPointF(0, 0), mask.image);
    p.end();
    painter.save();
    painter.setOpacity(painter.opacity() * f.sheenOpacity);
    // The picture rarely lands on whole device pixels; smoothing keeps it where it belongs.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(layer.target(), layer.image);
    painter.restore();
}

}  // namespace

TovraIntro::Burst TovraIntro::burst(double p) {
    using ui::keyframes;
    if (p < 0.35) {
        return {keyframes(p, {{0, 0}, {0.2, 0}, {0.34, -70}, {0.35, -70}}, burstCurve),
                keyframes(p, {{0, 0}, {0.2, 0}, {0.34, 18}, {0.35, 18}}, burstCurve),
                keyframes(p, {{0, 1}, {0.2, 1}, {0.34, 0}, {0.35, 0}}, burstCurve)};
    }
    return {keyframes(p, {{0.35, 30}, {0.6, 0}}, burstCurve),
            keyframes(p, {{0.35, -8}, {0.6, 0}}, burstCurve),
            keyframes(p, {{0.35, 0}, {0.6, 1}}, burstCurve)};
}

TovraIntro::Frame TovraIntro::frame(double t) {
    Frame f;
    const double sp = emphasized(clamp01(2 * t));
    f.shadowScale = 0.3 + 0.7 * sp;
    f.shadowOpacity = sp;
    for (int i = 0; i < 4; ++i) {
        const double appear = emphasized(clamp01(2 * (t - (0.65 + 0.12 * i))));
        const double ti = t - 0.28 * i;
        Burst b;
        if (ti > length) {
            b = burst(ui::artFrac((ti - length) / pawCycle));
            b.dx *= 0.465392;
            b.dy *= 0.465392;
        }
        f.bands[i] = {QPointF(b.dx - 65.15488 * (1 - appear), b.dy), b.opacity * appear};
    }
    const double mp = emphasized(clamp01((t - 0.15) / 0.6));
    f.figureScale = 0.94 + 0.06 * mp;
    f.figureOpacity = mp;
    if (t >= length) {
        f.pawDegrees = ui::keyframes(ui::artFrac((t - length) / pawCycle),
                                     {{0, 0}, {0.1, -6}, {0.2, 9}, {0.3, 0}, {1.0, 0}}, pawCurve);
    }
    const double sw = standard(clamp01((t - 1.2) / 0.7));
    f.sheenX = sw * 520 - 60;
    f.sheenOpacity = t < 1.2 ? 0 : std::sin(kPi * sw) * 0.35;
    return f;
}

void TovraIntro::paint(QPainter& painter, const QSizeF& size, const Frame& f, bool dark) {
    const double side = std::min(size.width(), size.height());
    if (side <= 0) {
        return;
    }
    const double s = side / 460;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate((size.width() - side) / 2, (size.height() - side) / 2);
    painter.scale(s, s);
    const QColor primary = dark ? QColor(Qt::white) : ui::AppPalette::ink.resolve(false);
    const QColor sheen = dark ? ui::AppPalette::accentInfo.resolve(true) : QColor(Qt::white);

    if (f.shadowOpacity > 0) {
        painter.save();
        painter.setOpacity(f.shadowOpacity);
        ui::artScaleAbout(painter, QPointF(247, 340), f.shadowScale, 1);
        const QRectF ellipse(247 - 176, 340 - 9, 352, 18);
        ui::ArtSprite::drawBlurred(
            painter, ui::ArtSprite::Shape::ellipse, ellipse, 0, 6,
            dark ? QColor::fromRgbF(1, 1, 1, 0.1f) : QColor::fromRgbF(0, 0, 0, 0.18f));
        painter.restore();
    }
    for (int i = 0; i < 4; ++i) {
        if (f.bands[i].opacity <= 0) {
            continue;
        }
        painter.save();
        painter.setOpacity(f.bands[i].opacity);
        painter.translate(f.bands[i].offset);
        painter.fillPath(IntroMark::bands()[std::size_t(i)].path,
                         IntroMark::bands()[std::size_t(i)].color);
        painter.restore();
    }
    if (f.figureOpacity > 0) {
        painter.save();
        ui::artScaleAbout(painter, QPointF(247, 337), f.figureScale, f.figureScale);
        if (f.figureOpacity >= 1) {
            paintFigure(painter, f, primary, sheen);
        } else {
            // The figure fades as one picture, so its overlapping parts do not show through
            // each other.
            ui::ArtOffscreen layer = designLayer(painter);
            QPainter p;
            ui::artBeginOffscreen(p, layer);
            p.setRenderHint(QPainter::Antialiasing);
            paintFigure(p, f, primary, sheen);
            p.end();
            painter.setOpacity(f.figureOpacity);
            // The picture rarely lands on whole device pixels; smoothing keeps it where it belongs.
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(layer.target(), layer.image);
        }
        painter.restore();
    }
    painter.restore();
}

TovraIntro::TovraIntro(bool live, bool scrapeOnly, QWidget* parent)
    : ui::ArtView(Clock::timeline, live, ui::ArtPlay::once(settled), length, parent) {
    setStartOffset(scrapeOnly ? 1.2 : 0);
}

void TovraIntro::paintArt(QPainter& painter, const QSizeF& size, double t, bool dark) const {
    paint(painter, size, frame(t), dark);
}

}  // namespace tovra::kit
