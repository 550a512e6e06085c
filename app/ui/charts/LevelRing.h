#pragma once

#include <QIcon>
#include <QWidget>
#include <optional>

#include "app/ui/charts/MeterLevel.h"

namespace tovra::ui {

class AnimatedValue;
class NumericRoll;

// A circular gauge: a track, an arc for a fraction that sweeps in from twelve o'clock, the
// value in the middle (with an optional symbol above and unit below) and a label under it.
class LevelRing : public QWidget {
    Q_OBJECT
  public:
    LevelRing(double fraction, const QString& value, const QString& label,
              std::optional<MeterLevel> level, std::optional<ColorPair> tint, double size,
              std::optional<QString> symbol, std::optional<ColorPair> labelColor,
              std::optional<QString> unit, QWidget* parent = nullptr);

    // A later change sweeps over 0.4 s (at once when animations are off); without a level given
    // by the caller the level follows the new fraction.
    void setFraction(double fraction, const QString& value);

    double fraction() const { return fraction_; }
    MeterLevel level() const { return level_; }
    // The fraction the arc shows at this moment.
    double drawnFraction() const;

    // A fraction made finite and clamped to 0…1.
    static double storedFraction(double fraction);
    // critical from 0.9, high from 0.7.
    static MeterLevel automaticLevel(double storedFraction);
    struct Geometry {
        double lineWidth = 0;
        double centreWidth = 0;
        friend bool operator==(const Geometry&, const Geometry&) = default;
    };
    static Geometry geometry(double size);
    ColorPair arcColor() const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    bool animationsOff() const;

    double fraction_;
    QString value_;
    QString label_;
    std::optional<MeterLevel> callerLevel_;
    MeterLevel level_;
    std::optional<ColorPair> tint_;
    double size_;
    std::optional<QString> symbol_;
    std::optional<ColorPair> labelColor_;
    std::optional<QString> unit_;
    AnimatedValue* shown_;
    NumericRoll* roll_;
    bool appeared_ = false;
};

// A compact 24-point row: an app icon or a symbol badge, a title and a right-aligned value.
class IconValueRow : public QWidget {
    Q_OBJECT
  public:
    IconValueRow(std::optional<QIcon> icon, const QString& symbol, const QString& title,
                 const QString& value, std::optional<ColorPair> valueColor,
                 QWidget* parent = nullptr);

    // Another process in the same slot: the row redraws in place at its fixed height.
    void setContent(std::optional<QIcon> icon, const QString& title, const QString& value,
                    std::optional<ColorPair> valueColor);
    bool hasIcon() const { return icon_.has_value(); }
    const QString& title() const { return title_; }
    const QString& value() const { return value_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::optional<QIcon> icon_;
    QString symbol_;
    QString title_;
    QString value_;
    std::optional<ColorPair> valueColor_;
};

class LevelRingGallery : public QWidget {
    Q_OBJECT
  public:
    explicit LevelRingGallery(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tovra::ui
