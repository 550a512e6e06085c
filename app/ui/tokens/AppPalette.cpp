#include "app/ui/tokens/AppPalette.h"

#include "app/ui/tokens/AppAppearance.h"

namespace tovra::ui {

QColor toQColor(const RGBA& rgba) {
    return QColor::fromRgbF(float(rgba.red), float(rgba.green), float(rgba.blue),
                            float(rgba.alpha));
}

QColor ColorPair::resolve(bool isDark) const {
    return toQColor(isDark ? dark : light);
}

QColor ColorPair::resolve(const QWidget* widget) const {
    return resolve(AppAppearance::isDark(widget));
}

ColorPair ColorPair::opacity(double factor) const {
    ColorPair out = *this;
    out.light.alpha *= factor;
    out.dark.alpha *= factor;
    return out;
}

}  // namespace tovra::ui
