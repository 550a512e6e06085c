/*
 * Draws one pose of a running figure by turning rigid leg outlines about their pivots under a
 * fixed body. poseAt picks the pose from a time, and paint takes a pose, asks paths for the shapes
 * and fills them. paths relies on offset, which measures the turned legs first so that the whole
 * figure can be set down on one ground line. Legs and body stay in source space until
 * bodyTransform maps them into mark space. Both outlines are built on first use and then shared.
 */
#include "app/kit/brand/Vozara.h"

#include <QPainter>
#include <QRegularExpression>
#include <QSizeF>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/kit/brand/SVGPath.h"
#include "app/ui/tokens/AppPalette.h"

namespace tovra::kit::Vozara {
namespace {

constexpr double kPi = std::numbers::pi;

// The figure, running to the right: tail, back, pricked ears, long muzzle, chest and belly.
const char* const kBody =
    "M96 160 C130 150 200 190 260 235 C290 255 330 262 380 262 L430 260 L480 258 L560 250 "
    "C600 246 640 228 670 200 L690 170 L712 86 L748 138 L792 98 L802 168 "
    "C830 190 860 225 885 258 C900 278 915 300 925 318 L935 332 C935 348 925 358 908 362 "
    "L862 370 C842 382 818 392 792 396 L762 402 C734 408 706 420 684 438 L662 456 L640 456 "
    "C610 450 580 440 556 432 L500 436 L440 442 C410 448 372 446 344 436 L316 424 "
    "C290 412 266 392 250 372 L226 340 C208 312 188 280 168 252 C152 236 136 222 122 206 "
    "L108 188 C100 180 96 172 96 166 C96 164 96 162 96 160 Z "
    "M757 304 C768 304 776 313 776 325.5 C776 338 768 347 757 347 "
    "C746 347 738 338 738 325.5 C738 313 746 304 757 304 Z";

// Legs in table order: hind near, fore far, hind far, fore near.
const char* const kLegs[] = {
    "M300 406 L381 420 L350 470 L345 530 L315 530 L318 470 L260 440 Z",
    "M470 315 L585 330 L540 420 L500 530 L470 530 L500 420 L426 380 Z",
    "M230 326 L324 360 L250 420 L180 470 L140 530 L103 530 L150 460 L210 400 Z",
    ("M560 344 L640 360 L660 420 L685 490 L685 530 L650 530 L652 500 L630 440 L600 420 "
     "L570 410 L546 380 Z"),
};

// Every run of digits, points and minus signs is a number; the numbers pair up into points.
std::vector<QPointF> pts(const QString& text) {
    // Command letters are dropped, so this suits only outlines of straight lines: the control
    // points of a C would become corners. A run such as "10-5" is no number and is left out, which
    // shifts the pairing of all that follow.
    static const QRegularExpression run(QStringLiteral("[0-9.\\-]+"));
    std::vector<double> numbers;
    for (auto it = run.globalMatch(text); it.hasNext();) {
        bool ok = false;
        const double v = it.next().captured().toDouble(&ok);
        if (ok) {
            numbers.push_back(v);
        }
    }
    std::vector<QPointF> out;
    // Testing i + 1 drops an odd last number and is also right for an empty list.
    for (std::size_t i = 0; i + 1 < numbers.size(); i += 2) {
        out.emplace_back(numbers[i], numbers[i + 1]);
    }
    return out;
}

// With y pointing down, a positive angle turns clockwise on screen: 90 degrees takes a point 10 to
// the right of the pivot to 10 below it.
QPointF rotate(QPointF p, QPointF pivot, double degrees) {
    const double a = degrees * kPi / 180;
    const double x = p.x() - pivot.x();
    const double y = p.y() - pivot.y();
    return {x * std::cos(a) - y * std::sin(a) + pivot.x(),
            x * std::sin(a) + y * std::cos(a) + pivot.y()};
}

// The scales multiply to 0.465392, and since dy comes first it is in source units. A lowest foot
// at 578 lands at y = (578 * 0.8024 + 238.7) * 0.58 - 12, about 395.4, within the shadow's 391 to
// 405.
QTransform bodyTransform(double dy) {
    // Applied to a point in this order: move by dy, scale 0.8024, move, scale 0.58, move.
    return QTransform::fromTranslate(0, dy) * QTransform::fromScale(0.8024, 0.8024) *
           QTransform::fromTranslate(97.8, 238.7) * QTransform::fromScale(0.58, 0.58) *
           QTransform::fromTranslate(-30, -12);
}

}  // namespace

const std::vector<Limb>& limbs() {
    static const std::vector<Limb> table = [] {
        const QPointF pivots[] = {{330, 400}, {540, 340}, {230, 360}, {600, 400}};
        const double swings[] = {16, 14, 14, 14};
        const double phases[] = {0.12, 0.62, 0, 0.5};
        std::vector<Limb> legs;
        // Index k ties an outline to its pivot, swing and phase, so the arrays must keep the same
        // order.
        for (int k = 0; k < 4; ++k) {
            legs.push_back({pts(QString::fromLatin1(kLegs[k])), pivots[k], swings[k], phases[k]});
        }
        return legs;
    }();
    return table;
}

const QPainterPath& body() {
    static const QPainterPath path = [] {
        QPainterPath p = SVGPath::parse(QString::fromLatin1(kBody));
        p.setFillRule(Qt::OddEvenFill);
        return p;
    }();
    return path;
}

// A pose is an eighth of a stride. With phase 0 and swing 14, pose 0 gives 0 degrees, pose 2 gives
// 14 and pose 6 gives -14.
double legAngle(const Limb& limb, int pose) {
    return std::sin(2 * kPi * (limb.phase + pose * 0.125)) * limb.swing;
}

Offset offset(int pose) {
    // The absolute value gives two hops a stride: 0 at poses 0 and 4, -10 at 2 and 6. Negative is
    // up.
    const double lift = -10 * std::abs(std::sin(2 * kPi * pose * 0.125));
    bool any = false;
    double maxY = 0;
    for (const Limb& limb : limbs()) {
        const double a = legAngle(limb, pose) * kPi / 180;
        for (const QPointF& p : limb.points) {
            // The y half of rotate(), which must turn points the same way or the feet would leave
            // the ground line.
            const double y = (p.x() - limb.at.x()) * std::sin(a) +
                             (p.y() - limb.at.y()) * std::cos(a) + limb.at.y();
            maxY = any ? std::max(maxY, y) : y;
            any = true;
        }
    }
    // dy brings the lowest turned point to 578 and then adds the lift, so callers must not add
    // lift again. If maxY is 540 and lift is -10, dy is 28 and that point ends at 568.
    return {lift, any ? (578 - maxY) + lift : 578 + lift};
}

Paths paths(int pose) {
    const Offset o = offset(pose);
    const QTransform m = bodyTransform(o.dy);
    Paths out;
    // The shadow narrows as the figure rises: a lift of -10 takes the half width from 140 to about
    // 128.8. It stays centred on x = 262 and does not move with dy.
    const double h = 140 + o.lift * 0.8024 * 0.58 * 2.4;
    out.shadow.addEllipse(QRectF(262 - h, 391, 2 * h, 14));
    for (const Limb& limb : limbs()) {
        const double angle = legAngle(limb, pose);
        QPolygonF polygon;
        for (const QPointF& p : limb.points) {
            polygon << rotate(p, limb.at, angle);
        }
        QPainterPath leg;
        leg.addPolygon(polygon);
        // The points do not repeat the first corner and pts() has dropped the Z, so the outline is
        // closed here.
        leg.closeSubpath();
        out.ink.addPath(m.map(leg));
    }
    out.body = m.map(body());
    out.body.setFillRule(Qt::OddEvenFill);
    return out;
}

int poseAt(double referenceSeconds, bool fast) {
    const double period = fast ? 0.42 : 0.6;
    const long long whole = static_cast<long long>(std::floor(referenceSeconds / period * 8));
    // The second remainder keeps times before zero in 0 to 7: -0.01 s floors to -1, which becomes
    // 7. At the slower pace 1 s gives 13, hence pose 5.
    return int(((whole % 8) + 8) % 8);
}

void paint(QPainter& painter, const QSizeF& size, int pose, bool dark) {
    const double s = std::min(size.width() / viewWidth, size.height() / viewHeight);
    if (s <= 0) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The smaller scale fits both sides and the spare room is halved: an 872 by 272 area gives s =
    // 1 and a left margin of 218.
    painter.translate((size.width() - viewWidth * s) / 2, (size.height() - viewHeight * s) / 2);
    painter.scale(s, s);
    painter.translate(-viewX, -viewY);
    const QColor c = dark ? QColor(Qt::white) : ui::AppPalette::ink.resolve(false);
    QColor shadow = c;
    shadow.setAlphaF(0.14f);
    const Paths p = paths(pose);
    painter.fillPath(p.shadow, shadow);
    painter.fillPath(p.ink, c);
    painter.fillPath(p.body, c);
    painter.restore();
}

}  // namespace tovra::kit::Vozara
