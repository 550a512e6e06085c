#include "app/ui/tokens/AppContrast.h"

#include <algorithm>
#include <cmath>

namespace tovra::ui::AppContrast {
namespace {

double linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

}  // namespace

bool isLargeText(double pointSize, bool bold) {
    return pointSize >= 18 || (bold && pointSize >= 14);
}

double textMinimum(double pointSize, bool bold) {
    return isLargeText(pointSize, bold) ? largeText : text;
}

double luminance(const QColor& color) {
    const QColor c = color.toRgb();
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

QColor over(const QColor& top, const QColor& bottom) {
    const double a = top.alphaF();
    auto mix = [a](double t, double b) { return t * a + b * (1 - a); };
    return QColor::fromRgbF(float(mix(top.redF(), bottom.redF())),
                            float(mix(top.greenF(), bottom.greenF())),
                            float(mix(top.blueF(), bottom.blueF())));
}

double ratio(const QColor& a, const QColor& b) {
    const double la = luminance(over(a, b));
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor legibleFill(const QColor& fill, const QColor& label, double minimum) {
    const QColor opaqueLabel = over(label, fill);
    if (ratio(opaqueLabel, fill) >= minimum) {
        return fill;
    }
    // Towards black under a light label, towards white under a dark one, in 1 % steps, keeping
    // the hue; the end of either way always reaches any ratio up to 21 against a pure label.
    const bool darken = luminance(opaqueLabel) > luminance(fill);
    const QColor target = darken ? QColor(Qt::black) : QColor(Qt::white);
    QColor c = fill;
    for (int step = 1; step <= 100; ++step) {
        const double k = step / 100.0;
        c = QColor::fromRgbF(float(fill.redF() + (target.redF() - fill.redF()) * k),
                             float(fill.greenF() + (target.greenF() - fill.greenF()) * k),
                             float(fill.blueF() + (target.blueF() - fill.blueF()) * k),
                             fill.alphaF());
        if (ratio(opaqueLabel, c) >= minimum) {
            break;
        }
    }
    return c;
}

ColorPair legibleOnTint(const ColorPair& color, const ColorPair& tint, double minimum) {
    auto side = [&](bool dark) {
        QColor c = color.resolve(dark);
        // Each step only moves further from every surface of that appearance, so the last one
        // leaves the earlier ones legible too.
        for (const ColorPair& ground :
             {AppPalette::bgWindow, AppPalette::bgContent, AppPalette::bgCard}) {
            c = legibleOn(c, over(tint.resolve(dark), ground.resolve(dark)), minimum);
        }
        return RGBA{c.redF(), c.greenF(), c.blueF(), c.alphaF()};
    };
    return {side(false), side(true)};
}

}  // namespace tovra::ui::AppContrast
