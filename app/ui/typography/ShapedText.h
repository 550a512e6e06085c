#pragma once

#include <QPointF>
#include <QString>
#include <QtGlobal>

class QFont;
class QPainter;

namespace tovra::ui::ShapedText {

// Single lines shaped once and kept. Screens that redraw figures every second mostly draw the
// same strings as a second before, and shaping them (HarfBuzz) costs far more than drawing the
// glyphs; a figure that changed is shaped once, as its own string. The lines are kept for the
// main thread's painting at 1x (a scaled painter draws as before); other threads measure without
// the cache.

// As QFontMetricsF(font).horizontalAdvance(text).
qreal advance(const QFont& font, const QString& text);
// As painter.drawText(baseline, text) with the painter's font and pen: `baseline` is the left
// end of the text's baseline.
void draw(QPainter& painter, QPointF baseline, const QString& text);

// How many lines were shaped or measured so far rather than taken from what was kept.
quint64 shapings();

}  // namespace tovra::ui::ShapedText
