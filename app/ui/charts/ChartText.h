#pragma once

#include <QFont>
#include <QRectF>
#include <QString>
#include <Qt>

class QPainter;

namespace tovra::ui::ChartText {

// The font made smaller, down to `minScale` of its size, until the text fits the width.
QFont fitted(QFont font, const QString& text, double width, double minScale, bool tabular = false);

// One line in the box: first shrunk (down to `minScale`), then cut at the end. Draws with the
// painter's pen; digits in equal cells when `tabular`.
void drawLine(QPainter& painter, const QRectF& box, const QString& text, const QFont& font,
              Qt::Alignment alignment, double minScale = 1, bool tabular = false,
              Qt::TextElideMode elide = Qt::ElideRight);

double lineWidth(const QFont& font, const QString& text, bool tabular = false);

}  // namespace tovra::ui::ChartText
