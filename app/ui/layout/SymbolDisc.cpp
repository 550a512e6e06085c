/*
 * Draws a symbol in the middle of a surface forced round: the base class paints the disc, then
 * this class paints the symbol over it.
 */
#include "app/ui/layout/SymbolDisc.h"

#include <QPainter>
#include <QtMath>

#include "app/ui/tokens/AppMetrics.h"
#include "app/ui/tokens/AppSymbols.h"

namespace tovra::ui {

SymbolDisc::SymbolDisc(const QString& symbol, qreal diameter, qreal symbolPoints,
                       ColorPair symbolColor, Surface disc, QWidget* parent)
    : SurfaceBox(
          [&disc] {
              // Overrides the radius the caller set, before the base class receives the surface.
              disc.radius = AppMetrics::Radius::full;
              return disc;
          }(),
          parent),
      symbol_(symbol),
      symbolPoints_(symbolPoints),
      symbolColor_(symbolColor) {
    // Rounded up to whole points: 35.5 gives 36.
    setFixedSize(qCeil(diameter), qCeil(diameter));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolDisc::paintEvent(QPaintEvent* event) {
    // Must come first: the symbol goes on top, and the base's painter has to end before another
    // opens here.
    SurfaceBox::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = AppSymbols::sideForPointSize(symbolPoints_);
    AppSymbols::paint(painter, QRectF((width() - side) / 2, (height() - side) / 2, side, side),
                      symbol_, symbolColor_.resolve(this));
}

}  // namespace tovra::ui
