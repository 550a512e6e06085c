#pragma once

#include <QWidget>

#include "app/ui/tokens/AppPalette.h"

class QPainter;

namespace tovra::ui {

// A small capsule marking a state. `followsGlass` is tinted while glass shows and solid when
// transparency or glass is reduced.
class StatusChip : public QWidget {
    Q_OBJECT
  public:
    enum class Kind { neutral, info, warning, danger, success };
    enum class Style { tinted, solid, followsGlass };

    struct Colors {
        ColorPair foreground;
        ColorPair background;
        friend bool operator==(const Colors&, const Colors&) = default;
    };

    StatusChip(const QString& text, Kind kind, const QString& systemImage = {},
               Style style = Style::tinted, QWidget* parent = nullptr);

    static Style effectiveStyle(Style style, bool reduceTransparency, bool reduceGlass);
    // `style` must be tinted or solid.
    static Colors colors(Kind kind, Style style);

    // The chip drawn without a widget (painted lists): its size, and the chip filling `rect`.
    static QSizeF size(const QString& text, const QString& systemImage);
    static void paint(QPainter& painter, const QRectF& rect, const QString& text, Kind kind,
                      const QString& systemImage, Style style, bool dark, bool reduceGlass);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
    Kind kind_;
    QString systemImage_;
    Style style_;
};

}  // namespace tovra::ui
