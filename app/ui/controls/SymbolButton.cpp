/*
 * Paints two small fixed-size pieces: a button that is just a tinted symbol, and a one-point line.
 * Both resolve their colours against the widget at each paint instead of storing a resolved one.
 */
#include "app/ui/controls/SymbolButton.h"

#include <QPainter>
#include <QtMath>

#include "app/ui/tokens/AppSymbols.h"

namespace tovra::ui {

SymbolButton::SymbolButton(const QString& symbol, qreal pointSize, ColorPair tint, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), tint_(tint) {
    // Rounded up to whole pixels, so the symbol's square is never cut off by the widget.
    const int side = qCeil(AppSymbols::sideForPointSize(pointSize));
    setFixedSize(side, side);
    setCursor(Qt::ArrowCursor);
}

void SymbolButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    AppSymbols::paint(painter, QRectF(rect()), symbol_, tint_.resolve(this));
}

HairlineRule::HairlineRule(Qt::Orientation orientation, QWidget* parent) : QWidget(parent) {
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
}

void HairlineRule::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), AppPalette::strokeHairline.resolve(this));
}

}  // namespace tovra::ui
