#pragma once

#include <QString>
#include <Qt>

class QFont;
class QPainter;
class QRectF;

namespace tovra::ui::TabularText {

// Text whose digits each take one equal cell (the widest digit of the font), so changing
// numbers do not shift what is around them. The UI face draws proportional figures and this Qt
// has no switch for the font's tabular feature, so the cells are laid out here.

qreal digitCell(const QFont& font);
qreal width(const QFont& font, const QString& text);
// Draws with the painter's font and pen, aligned in `rect` (horizontal and vertical flags).
void draw(QPainter& painter, const QRectF& rect, Qt::Alignment alignment, const QString& text);

}  // namespace tovra::ui::TabularText
