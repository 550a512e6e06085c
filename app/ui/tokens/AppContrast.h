#pragma once

#include <QColor>

#include "app/ui/tokens/AppPalette.h"

namespace tovra::ui::AppContrast {

// The least contrast ratios a colour must reach against what lies behind it: body text, large
// text (18 points, or 14 points bold) and the parts of a control or status mark that carry
// meaning. A disabled control is held to `disabled`: legible, while plainly off.
inline constexpr double text = 4.5;
inline constexpr double largeText = 3.0;
inline constexpr double nonText = 3.0;
inline constexpr double disabled = 3.0;

// Whether text of this size and weight counts as large.
bool isLargeText(double pointSize, bool bold);
double textMinimum(double pointSize, bool bold);

// Relative luminance of an opaque sRGB colour (0 black … 1 white).
double luminance(const QColor& color);
// `top` drawn over an opaque `bottom`.
QColor over(const QColor& top, const QColor& bottom);
// The contrast ratio (1…21) of `a` drawn over the opaque `b`.
double ratio(const QColor& a, const QColor& b);

// `fill` darkened (or, under a dark label, lightened) just enough that `label` reaches
// `minimum` on it; an already legible fill comes back unchanged.
QColor legibleFill(const QColor& fill, const QColor& label, double minimum);
// `color` (text or a mark) darkened or lightened just enough to reach `minimum` on `background`.
inline QColor legibleOn(const QColor& color, const QColor& background, double minimum) {
    return legibleFill(color, background, minimum);
}

// `color` made legible on `tint` laid over each surface a piece sits on (window, content, card),
// in both appearances: a tinted chip's or note's text, whatever holds it.
ColorPair legibleOnTint(const ColorPair& color, const ColorPair& tint, double minimum);

}  // namespace tovra::ui::AppContrast
