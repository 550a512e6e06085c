/*
 * Draws a line of text that can be part-way between an old and a new wording. change() remembers
 * the old text and starts a progress running from 0 to 1; drawLine() is handed the new text on
 * each paint and mixes it with the remembered one by that progress. At 1 the old text no longer
 * counts and the line is drawn plainly.
 */
#include "app/ui/charts/NumericRoll.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QWidget>

#include "app/ui/charts/ChartText.h"
#include "app/ui/motion/AnimatedValue.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/typography/TabularText.h"

namespace tovra::ui {
namespace {

// QRectF::right() is the true edge, not one less as in QRect, so no correction is needed. Flags
// naming neither right nor centre fall back to the left edge.
double leftFor(const QRectF& box, Qt::Alignment alignment, double width) {
    if (alignment & Qt::AlignRight) {
        return box.right() - width;
    }
    if (alignment & Qt::AlignHCenter) {
        return box.center().x() - width / 2;
    }
    return box.left();
}

}  // namespace

NumericRoll::NumericRoll(QWidget* owner)
    : QObject(owner), owner_(owner), progress_(new AnimatedValue(owner, 1)) {}

// From "100 %" to "99 %" the shift is -1, so new index 0 is compared with old index 1: both nines
// roll, while the space and the percent sign match.
std::vector<bool> NumericRoll::rolling(const QString& from, const QString& to) {
    std::vector<bool> out(static_cast<std::size_t>(to.size()), true);
    const qsizetype shift = to.size() - from.size();
    for (qsizetype i = 0; i < to.size(); ++i) {
        const qsizetype j = i - shift;
        out[static_cast<std::size_t>(i)] = j < 0 || j >= from.size() || from[j] != to[i];
    }
    return out;
}

void NumericRoll::change(const QString& from, const QString& to, bool animated) {
    const bool still = !animated || from == to || AppAppearance::reduceMotion() ||
                       AppEnvironment::staticRendering(owner_);
    if (still) {
        // Also ends a roll still under way. from_ may stay stale here, since drawLine() reads it
        // only below 1.
        progress_->jumpTo(1);
        return;
    }
    from_ = from;
    // Back to 0 first, so a change arriving mid-roll starts a full roll of its own.
    progress_->jumpTo(0);
    progress_->animateTo(1, AppMotion::animation(AppMotion::Moment::countUp));
}

bool NumericRoll::isRolling() const {
    return progress_->value() < 1;
}

void NumericRoll::drawLine(QPainter& painter, const QRectF& box, Qt::Alignment alignment,
                           const QString& text, const QFont& fullFont, double minScale) const {
    if (!isRolling()) {
        ChartText::drawLine(painter, box, text, fullFont, alignment, minScale, true);
        return;
    }
    const QFont font = ChartText::fitted(fullFont, text, box.width(), minScale, true);
    painter.setFont(font);
    const double p = progress_->value();
    const double lineHeight = QFontMetricsF(font).height();
    const double top = box.center().y() - lineHeight / 2;
    const double fromLeft = leftFor(box, alignment, TabularText::width(font, from_));
    const double toLeft = leftFor(box, alignment, TabularText::width(font, text));
    const std::vector<bool> rolls = rolling(from_, text);
    const qsizetype shift = text.size() - from_.size();
    painter.save();
    painter.setClipRect(box, Qt::IntersectClip);
    const double opacity = painter.opacity();
    auto glyph = [&](const QString& whole, qsizetype i, double left, double dy, double alpha) {
        // Placed by the width of the text before it, so glyphs line up with the whole string. With
        // p at 0.25 and a line height of 16, a new glyph sits 12 below its place at a quarter
        // opacity, an old one 4 above at three quarters.
        const double x = left + TabularText::width(font, whole.left(i));
        const double w = TabularText::width(font, whole.mid(i, 1));
        painter.setOpacity(opacity * alpha);
        TabularText::draw(painter, QRectF(x, top + dy, w, lineHeight),
                          Qt::AlignLeft | Qt::AlignVCenter, whole.mid(i, 1));
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (rolls[static_cast<std::size_t>(i)]) {
            glyph(text, i, toLeft, (1 - p) * lineHeight, p);  // in from below
        } else {
            glyph(text, i, toLeft, 0, 1);
        }
    }
    for (qsizetype j = 0; j < from_.size(); ++j) {
        const qsizetype i = j + shift;
        // Kept characters were already drawn with the new text; drawing them again here would
        // double them.
        const bool kept = i >= 0 && i < text.size() && !rolls[static_cast<std::size_t>(i)];
        if (!kept) {
            glyph(from_, j, fromLeft, -p * lineHeight, 1 - p);  // out upwards
        }
    }
    painter.restore();
}

}  // namespace tovra::ui
