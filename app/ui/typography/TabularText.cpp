/*
 * Measures and draws text with its digits in equal cells. Both width() and draw() split the text
 * into runs of digits and runs of other characters; a digit run takes one cell per digit, any
 * other run its own advance from ShapedText. draw() finds its starting x from width(), so the two
 * must step through a text alike or aligned text lands off its place.
 */
#include "app/ui/typography/TabularText.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QRectF>
#include <QThread>
#include <vector>

#include "app/ui/typography/ShapedText.h"

namespace tovra::ui::TabularText {
namespace {

// ASCII digits only: QChar::isDigit() would also take other scripts' digits, which digitCell()
// does not measure.
bool isDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Splits text into runs of digits and runs of everything else, calling f(run, isDigits).
template <typename F>
void forEachRun(const QString& text, F&& f) {
    // "12:05" comes out as "12", ":" and "05"; for an empty text f is not called.
    qsizetype start = 0;
    while (start < text.size()) {
        bool digits = isDigit(text[start]);
        qsizetype end = start;
        while (end < text.size() && isDigit(text[end]) == digits) {
            ++end;
        }
        f(QStringView(text).mid(start, end - start), digits);
        start = end;
    }
}

}  // namespace

qreal digitCell(const QFont& font) {
    // A figure asks for its font's cell several times a paint; ten kept advances each time
    // cost ten font hashes, so the last few fonts' cells are kept on the painting thread.
    struct Cell {
        QFont font;
        qreal width = 0;
    };
    static std::vector<Cell>* kept = [] {
        auto* cells = new std::vector<Cell>;
        qAddPostRoutine([] { kept->clear(); });  // fonts go with the application
        return cells;
    }();
    // The kept list has no lock, so other threads neither search nor change it and work the cell
    // out anew.
    const QCoreApplication* app = QCoreApplication::instance();
    const bool main = app && QThread::currentThread() == app->thread();
    if (main) {
        for (const Cell& c : *kept)
            if (c.font == font)
                return c.width;
    }
    qreal cell = 0;
    for (char c = '0'; c <= '9'; ++c) {
        cell = qMax(cell, ShapedText::advance(font, QString(QLatin1Char(c))));
    }
    if (main) {
        // At most eight fonts are kept, and the one added first goes first, however recently it
        // was asked for.
        if (kept->size() >= 8)
            kept->erase(kept->begin());
        kept->push_back({font, cell});
    }
    return cell;
}

qreal width(const QFont& font, const QString& text) {
    const qreal cell = digitCell(font);
    qreal total = 0;
    forEachRun(text, [&](QStringView run, bool digits) {
        total += digits ? cell * run.size() : ShapedText::advance(font, run.toString());
    });
    return total;
}

void draw(QPainter& painter, const QRectF& rect, Qt::Alignment alignment, const QString& text) {
    const QFont& font = painter.font();
    QFontMetricsF metrics(font);
    const qreal cell = digitCell(font);
    const qreal total = width(font, text);
    qreal x = rect.left();
    if (alignment & Qt::AlignHCenter) {
        x = rect.center().x() - total / 2;
    } else if (alignment & Qt::AlignRight) {
        x = rect.right() - total;
    }
    qreal baseline = rect.top() + metrics.ascent();
    if (alignment & Qt::AlignVCenter) {
        baseline = rect.center().y() + (metrics.ascent() - metrics.descent()) / 2;
    } else if (alignment & Qt::AlignBottom) {
        baseline = rect.bottom() - metrics.descent();
    }
    forEachRun(text, [&](QStringView run, bool digits) {
        if (!digits) {
            const QString part = run.toString();
            ShapedText::draw(painter, QPointF(x, baseline), part);
            x += ShapedText::advance(font, part);
            return;
        }
        for (QChar c : run) {
            const QString digit(c);
            const qreal advance = ShapedText::advance(font, digit);
            // Each digit is centred in its cell: a digit 6 wide in a cell of 10 starts 2 further
            // right.
            ShapedText::draw(painter, QPointF(x + (cell - advance) / 2, baseline), digit);
            x += cell;
        }
    });
}

}  // namespace tovra::ui::TabularText
