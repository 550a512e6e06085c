/*
 * Paints one line of text and hands each change to a NumericRoll, which animates from the old text
 * to the new one. The text also drives the size hints and the accessible name, so setText()
 * updates them together.
 */
#pragma once

#include <QPainter>
#include <QWidget>
#include <QtMath>

#include "app/ui/charts/NumericRoll.h"
#include "app/ui/lists/PaintedListView.h"
#include "app/ui/tokens/AppPalette.h"

namespace tovra::kit {

// A size figure whose changed digits roll in (counting up) while it stays on screen.
class RollingFigure final : public QWidget {
  public:
    RollingFigure(QFont font, ui::ColorPair color)
        : font_(std::move(font)), color_(color), roll_(new ui::NumericRoll(this)) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    void setText(const QString& text) {
        if (text == text_)
            return;
        // The last argument is false for the first text, as there is no earlier figure to roll
        // from.
        roll_->change(text_, text, !text_.isEmpty());
        text_ = text;
        setAccessibleName(text);
        // The size hint is measured from text_, so the layout has to ask again after it is set.
        updateGeometry();
        update();
    }
    void setColor(ui::ColorPair color) {
        if (color == color_)
            return;
        color_ = color;
        update();
    }
    const QString& text() const { return text_; }
    QSize sizeHint() const override {
        return {qCeil(ui::RowText::width(font_, text_, true)) + 2,
                qCeil(ui::RowText::lineHeight(font_))};
    }
    QSize minimumSizeHint() const override {
        // The 0.6 matches the factor given to drawLine() in paintEvent(); change both together.
        return {qCeil(ui::RowText::width(font_, text_, true) * 0.6), sizeHint().height()};
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setPen(color_.resolve(this));
        roll_->drawLine(p, rect(), Qt::AlignLeft | Qt::AlignVCenter, text_, font_, 0.6);
    }

  private:
    QFont font_;
    ui::ColorPair color_;
    ui::NumericRoll* roll_;
    QString text_;
};

}  // namespace tovra::kit
