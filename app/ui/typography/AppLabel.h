#pragma once

#include <QLabel>
#include <QMargins>
#include <QPoint>
#include <array>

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
    bool tabularDigits() const { return tabular_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;
    // How often the wrapped height was worked out anew rather than taken from the last answers.
    int measurements() const { return measurements_; }

    // Whether the text is cut to fit: it then shows whole on hover, unless a tooltip is set.
    bool isCut() const;

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    bool drawKeptLine(const QColor& color);
    // The line as cut to `width`: a list repaints its rows at every scroll step, and a line is
    // cut again only when its text, font or width changed.
    const QString& elidedLine(qreal width) const;
    // What the wrapped height depends on besides the width.
    struct WrapKey {
        QString text;
        QFont font;
        bool wrap = false;
        int margin = 0;
        int indent = 0;
        QMargins contents;
        friend bool operator==(const WrapKey&, const WrapKey&) = default;
    };

    struct Cut {
        QString text;
        QFont font;
        Qt::TextElideMode mode = Qt::ElideNone;
        qreal width = -1;
        QString line;
    };
    mutable Cut cut_;

    ColorPair color_;
    qreal opacity_ = 1;
    Qt::TextElideMode elide_ = Qt::ElideNone;
    int maxLines_ = 0;
    bool tabular_ = false;
    // A layout asks the same label for the same widths again and again; the text is laid out
    // only when a width or the key is new.
    mutable WrapKey wrapKey_;
    mutable std::array<QPoint, 4> heights_{};  // (width, height), most recent first
    mutable int heightCount_ = 0;
    mutable int measurements_ = 0;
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
