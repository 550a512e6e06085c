/*
 * Fits one line of text into a box: drawLine() lets fitted() shrink the font, measures again with
 * the result and elides what is still too wide. Both measure through lineWidth(), so tabular text
 * is judged by its tabular width.
 */
#include "app/ui/charts/ChartText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>

#include "app/ui/typography/ShapedText.h"
#include "app/ui/typography/TabularText.h"

namespace tovra::ui::ChartText {

double lineWidth(const QFont& font, const QString& text, bool tabular) {
    return tabular ? TabularText::width(font, text) : ShapedText::advance(font, text);
}

QFont fitted(QFont font, const QString& text, double width, double minScale, bool tabular) {
    const double natural = lineWidth(font, text, tabular);
    if (natural <= width || natural <= 0 || minScale >= 1) {
        return font;
    }
    // minScale is the floor: text 200 wide in a width of 100 with minScale 0.7 gets 0.7, not 0.5,
    // so a 20-pixel font becomes 14 and drawLine() has to cut the rest.
    const double scale = std::max(width / natural, minScale);
    const int size = font.pixelSize() > 0 ? font.pixelSize() : font.pointSize();
    font.setPixelSize(std::max(1, static_cast<int>(size * scale)));
    return font;
}

void drawLine(QPainter& painter, const QRectF& box, const QString& text, const QFont& font,
              Qt::Alignment alignment, double minScale, bool tabular, Qt::TextElideMode elide) {
    const QFont shown = fitted(font, text, box.width(), minScale, tabular);
    painter.setFont(shown);
    QString cut = text;
    if (lineWidth(shown, text, tabular) > box.width()) {
        cut = QFontMetricsF(shown).elidedText(text, elide, box.width());
    }
    if (tabular) {
        TabularText::draw(painter, box, alignment, cut);
    } else {
        painter.drawText(box, static_cast<int>(alignment) | Qt::TextSingleLine, cut);
    }
}

}  // namespace tovra::ui::ChartText
