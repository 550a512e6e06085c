#pragma once

#include <QColor>

namespace tovra::ui::ChartColor {

// The colour at a share of its own opacity ("accent at 22 %").
inline QColor withAlpha(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

}  // namespace tovra::ui::ChartColor
