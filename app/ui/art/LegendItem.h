#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "app/ui/tokens/AppPalette.h"

namespace tovra::ui {

// One legend entry: a colour swatch, a label and a bold value, read by assistive technology as
// one element ("label, value"). Texts are shown as they are, never looked up.
class LegendItem : public QWidget {
    Q_OBJECT
  public:
    LegendItem(const QString& title, const QString& value, ColorPair tint, bool dimmed,
               QWidget* parent = nullptr);

    struct Look {
        double swatchOpacity = 1;
        ColorPair titleColor;
        ColorPair valueColor;
        friend bool operator==(const Look&, const Look&) = default;
    };
    static Look look(bool dimmed);

    // A new value rolls the characters that changed: the old ones slide up and out, the new ones
    // in from below (all of them when the length changed), with the count-up moment's curve.
    void setValue(const QString& value);
    static std::vector<bool> rolling(const QString& before, const QString& after);
    bool isRolling() const;
    QString title() const { return title_; }
    QString value() const { return value_; }
    // Draws swatch, texts and gaps at this fraction of their design size.
    void setScale(double scale);
    double scale() const { return scale_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void describe();
    QFont titleFont() const;
    QFont valueFont() const;

    QString title_;
    QString value_;
    QString before_;
    double changedAt_ = -1e9;
    ColorPair tint_;
    bool dimmed_;
    double scale_ = 1;
};

// A fixed frame for a mascot: `size` wide and 0.62 × size high. The mascot is told it may move
// only while running and Reduce Motion is off.
class MascotSlot : public QWidget {
    Q_OBJECT
  public:
    using Builder = std::function<QWidget*(bool animate)>;
    static bool animates(bool running, bool reduceMotion) { return running && !reduceMotion; }

    MascotSlot(bool running, double size, Builder mascot, QWidget* parent = nullptr);
    void setRunning(bool running);
    QWidget* mascot() const { return mascot_; }
    bool mascotAnimates() const { return animating_; }

  private:
    void rebuild();

    bool running_;
    Builder builder_;
    QWidget* mascot_ = nullptr;
    bool animating_ = false;
};

}  // namespace tovra::ui
