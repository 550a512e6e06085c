/*
 * Turns palette colours held as double fractions into QColor. Both resolve overloads end in
 * toQColor once the light or dark side is picked, and blending works on two finished colours.
 */
#include "app/ui/tokens/AppPalette.h"

#include "app/ui/tokens/AppAppearance.h"

namespace tovra::ui {

QColor toQColor(const RGBA& rgba) {
    return QColor::fromRgbF(float(rgba.red), float(rgba.green), float(rgba.blue),
                            float(rgba.alpha));
}

QColor mixColors(const QColor& a, const QColor& b, double t) {
    auto lerp = [t](double x, double y) { return static_cast<float>(x + (y - x) * t); };
    return QColor::fromRgbF(lerp(a.redF(), b.redF()), lerp(a.greenF(), b.greenF()),
                            lerp(a.blueF(), b.blueF()), lerp(a.alphaF(), b.alphaF()));
}

QColor ColorPair::resolve(bool isDark) const {
    return toQColor(isDark ? dark : light);
}

QColor ColorPair::resolve(const QWidget* widget) const {
    return resolve(AppAppearance::isDark(widget));
}

ColorPair ColorPair::opacity(double factor) const {
    ColorPair out = *this;
    // Multiplies rather than sets, so factors compound: alpha 0.28 at factor 0.5 becomes 0.14.
    out.light.alpha *= factor;
    out.dark.alpha *= factor;
    return out;
}

}  // namespace tovra::ui
