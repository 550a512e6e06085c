#pragma once

#include <QWidget>
#include <optional>

#include "app/ui/tokens/AppPalette.h"

namespace tovra::ui {

// A static tile for one fact: symbol and title, a big value, and an optional bottom row with a
// 44-point meter and a detail text.
class FactTile : public QWidget {
    Q_OBJECT
  public:
    FactTile(const QString& title, const QString& value, const QString& systemImage,
             std::optional<QString> detail, std::optional<double> meter,
             std::optional<ColorPair> tint, QWidget* parent = nullptr);

    std::optional<double> meter() const { return meter_; }
    // Not finite or <= 0 is 0, above 1 is 1.
    static std::optional<double> storedMeter(std::optional<double> meter);

    struct BottomRow {
        std::optional<QRectF> track;
        std::optional<QRectF> fill;
        std::optional<QRectF> detail;
    };
    // The bottom row in its own coordinates (height at least 14).
    static BottomRow bottomRow(double width, double height, std::optional<double> meter,
                               std::optional<double> detailWidth);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString title_;
    QString value_;
    QString systemImage_;
    std::optional<QString> detail_;
    std::optional<double> meter_;
    std::optional<ColorPair> tint_;
};

class FactTileGallery : public QWidget {
    Q_OBJECT
  public:
    explicit FactTileGallery(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tovra::ui
