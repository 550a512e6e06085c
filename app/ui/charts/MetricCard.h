#pragma once

#include <QAbstractButton>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/ui/material/AppGlass.h"
#include "app/ui/tokens/AppPalette.h"

class QHBoxLayout;

namespace tovra::ui {

class AppLabel;
class NumericRoll;
class SymbolView;

// A glass card: a header (symbol, title, optional trailing accessory) above free content.
class MetricCard : public QWidget {
    Q_OBJECT
  public:
    // Takes ownership of `trailing` (may be null) and `content`.
    MetricCard(const QString& title, const QString& systemImage, std::optional<double> minHeight,
               QWidget* trailing, QWidget* content, QWidget* parent = nullptr);
    // Without a trailing accessory (set a parent by adding the card to a layout).
    MetricCard(const QString& title, const QString& systemImage, std::optional<double> minHeight,
               QWidget* content);

    QWidget* trailing() const { return trailing_; }
    // In place, redrawn only when they differ.
    void setTitle(const QString& title);
    void setSystemImage(const QString& systemImage);
    // How often the card's glass was drawn anew (not copied from its kept picture).
    int glassRenders() const { return glass_.renders(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* trailing_;
    SymbolView* symbol_;
    AppLabel* title_;
    SurfacePicture glass_;
};

// A big bold figure in one of three sizes; too wide, it shrinks to 60 % and then truncates.
class MetricValue : public QWidget {
    Q_OBJECT
  public:
    enum class Size { large, medium, small };
    static double pointSize(Size size);

    MetricValue(const QString& text, std::optional<ColorPair> tint, Size size,
                QWidget* parent = nullptr);

    // With `animated`, the digits that change roll in (counting up).
    void setText(const QString& text, bool animated = false);
    void setTint(std::optional<ColorPair> tint);
    // A figure beside another one (a pair of rates) keeps the room of its widest text so far, so
    // its neighbour does not shift and nothing is laid out again when it narrows and widens.
    void setHoldsWidest(bool on);
    ColorPair color() const;
    QFont valueFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
    std::optional<ColorPair> tint_;
    Size size_;
    NumericRoll* roll_;
    bool holdsWidest_ = false;
    int widest_ = 0;
};

// A label on the left and a value on the right, with an optional colour dot before the label.
class InfoLine : public QWidget {
    Q_OBJECT
  public:
    InfoLine(const QString& label, const QString& value, std::optional<ColorPair> tint,
             QWidget* parent = nullptr);

    struct Layout {
        std::optional<QRectF> dot;
        QRectF label;
        QRectF value;
    };
    // Label and value take their own widths; when they do not fit, both give way in proportion
    // and at least 4 points stay between them.
    static Layout layout(QSizeF size, double labelWidth, double valueWidth, bool hasDot);

    // New texts: redrawn only when they differ. The width asked for keeps room for the widest
    // value shown beside the current label, so a figure that changes every second lays nothing
    // out again unless it outgrows every figure before it (or the label changes).
    void setTexts(const QString& label, const QString& value);
    const QString& label() const { return label_; }
    const QString& value() const { return value_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Layout currentLayout() const;

    QString label_;
    QString value_;
    std::optional<ColorPair> tint_;
    double valueRoom_ = 0;
};

// A small capsule button with a text title.
class ShortcutChip : public QAbstractButton {
    Q_OBJECT
  public:
    ShortcutChip(const QString& title, std::function<void()> action, QWidget* parent = nullptr);

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
};

// A thin 6-point bar; the fill never drops below 4 points.
class MeterBar : public QWidget {
    Q_OBJECT
  public:
    MeterBar(double fraction, ColorPair tint, QWidget* parent = nullptr);

    static double fillWidth(double fraction, double width);
    // Redrawn only when the value differs.
    void setFraction(double fraction);
    void setTint(ColorPair tint);
    double fraction() const { return fraction_; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double fraction_;
    ColorPair tint_;
};

}  // namespace tovra::ui
