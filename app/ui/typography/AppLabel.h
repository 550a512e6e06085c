#pragma once

#include <QLabel>

#include "app/ui/tokens/AppPalette.h"

namespace tovra::ui {

// Plain text (never rich text) in a design-system font and palette colour, resolved for the
// current appearance when drawn. One-line labels can be elided; wrapping labels grow.
class AppLabel : public QLabel {
    Q_OBJECT
  public:
    AppLabel(const QString& text, const QFont& font, ColorPair color, QWidget* parent = nullptr);

    void setColor(ColorPair color);
    ColorPair color() const { return color_; }
    void setOpacity(qreal opacity);
    // One line, cut with an ellipsis at `mode` when too long (Qt::ElideNone: wrap instead).
    void setElide(Qt::TextElideMode mode);
    // Caps a wrapping label at this many lines (0: unlimited).
    void setMaxLines(int lines);
    // Digits in equal cells (monospaced digits).
    void setTabularDigits(bool on);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    ColorPair color_;
    qreal opacity_ = 1;
    Qt::TextElideMode elide_ = Qt::ElideNone;
    int maxLines_ = 0;
    bool tabular_ = false;
};

// A system symbol drawn tinted at a type size, centred in its frame.
class SymbolView : public QWidget {
    Q_OBJECT
  public:
    SymbolView(const QString& symbol, qreal pointSize, ColorPair tint, QWidget* parent = nullptr);

    void setSymbol(const QString& symbol);
    QString symbol() const { return symbol_; }
    void setTint(ColorPair tint);
    void setFrame(QSizeF frame);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString symbol_;
    qreal pointSize_;
    ColorPair tint_;
    QSizeF frame_;
};

}  // namespace tovra::ui
