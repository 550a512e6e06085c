#pragma once

#include <QColor>
#include <QPixmap>
#include <QRegion>
#include <functional>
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

// A surface that rarely changes, kept as a picture of the widget's size and drawn again only
// when its size, scale, appearance or glass form does (or after `clear`). A figure that
// changes on a card repaints the card's background under it; copying the picture's part costs
// far less than filling the antialiased outline again.
class SurfacePicture {
  public:
    // `draw` paints the whole surface onto a transparent canvas of the widget's size. With the
    // region being repainted, only that part of the picture is copied.
    void paint(QPainter& painter, const QWidget* widget, const std::function<void(QPainter&)>& draw,
               const QRegion& dirty = QRegion());
    void clear() { picture_ = QPixmap(); }
    // How often the surface was drawn anew.
    int renders() const { return renders_; }

  private:
    QPixmap picture_;
    size_t key_ = 0;
    int renders_ = 0;
};

}  // namespace tovra::ui
