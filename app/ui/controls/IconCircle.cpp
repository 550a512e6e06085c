/*
 * Paints a symbol centred on a faint disc of its own tint, with a hairline ring on top. The widget
 * takes no mouse events, so they reach what lies beneath it.
 */
#include "app/ui/controls/IconCircle.h"

#include <QPainter>
#include <QtMath>

#include "app/ui/tokens/AppSymbols.h"

namespace tovra::ui {

IconCircle::IconCircle(const QString& systemImage, ColorPair tint, qreal size, QWidget* parent)
    : QWidget(parent), systemImage_(systemImage), tint_(tint), size_(size) {
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize IconCircle::sizeHint() const {
    // Rounded up so a fractional size is not cut: 28.5 gives a 29 by 29 widget.
    return {qCeil(size_), qCeil(size_)};
}

void IconCircle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, size_, size_);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint_.opacity(0.14).resolve(this));
    painter.drawEllipse(box);
    const qreal side = AppSymbols::sideForPointSize(symbolPointSize(size_));
    AppSymbols::paint(painter,
                      QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side),
                      systemImage_, tint_.resolve(this));
    painter.setPen(QPen(AppPalette::strokeHairline.resolve(this), 1));
    painter.setBrush(Qt::NoBrush);
    // A 1-wide pen straddles its path, so the inset of 0.5 keeps the whole ring inside the box
    // instead of losing its outer half at the widget's edge.
    painter.drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
}

}  // namespace tovra::ui
