#pragma once

#include <QColor>
#include <optional>
#include <vector>

#include "app/ui/tokens/AppPalette.h"

class QPainter;
class QPainterPath;
class QWidget;

namespace tovra::ui {

struct GlassStyle {
    std::optional<ColorPair> tint;
    bool interactive = false;  // only the platform glass reacts to it; kept for callers
    bool clear = false;        // the lighter variant
};

// Opaque: card fill (or the tint at 18 %) and hairline. Material: the translucent fallback,
// tint wash at 12 %, material fill, hairline. There is no system glass effect on this platform.
enum class GlassForm { opaque, material };

GlassForm glassForm(bool reduceTransparency, bool reduceGlass);
GlassForm glassForm(const QWidget* widget);

// The fills drawn behind the content, back to front; the hairline is drawn over it in both forms.
std::vector<QColor> glassFills(GlassForm form, const GlassStyle& style, bool dark);

namespace AppGlass {
// The translucent stand-in for the platform material (regular and thin).
ColorPair material(bool clear);

void paintBackground(QPainter& painter, const QPainterPath& shape, const GlassStyle& style,
                     const QWidget* widget);
void paintHairline(QPainter& painter, const QPainterPath& shape, const QWidget* widget);
// Background and hairline together, for surfaces whose content does not cover the outline.
void paint(QPainter& painter, const QPainterPath& shape, const GlassStyle& style,
           const QWidget* widget);
}  // namespace AppGlass

}  // namespace tovra::ui
