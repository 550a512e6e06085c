#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <functional>
#include <optional>

namespace tovra::ui {

// The app's own drawn symbols, asked before the icon theme.
namespace AppGlyph {

// A glyph's outline for a rectangle, filled with the non-zero rule.
using Shape = std::function<QPainterPath(const QRectF&)>;

// The glyph drawn for a symbol name (exact, case-sensitive match), or none.
std::optional<Shape> shape(const QString& name);

}  // namespace AppGlyph

// A magnifying glass whose lens opens towards two four-pointed sparkles; designed in a 20 × 20
// box and scaled uniformly, centred in the rectangle.
namespace SearchSparkleShape {
QPainterPath path(const QRectF& rect);
}

}  // namespace tovra::ui
