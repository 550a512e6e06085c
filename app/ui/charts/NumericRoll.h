#pragma once

#include <QObject>
#include <QRectF>
#include <QString>
#include <vector>

class QFont;
class QPainter;
class QWidget;

namespace tovra::ui {

class AnimatedValue;

// Figures that change in place: the characters that differ roll in from below (counting up)
// while the old ones leave upwards; the others stay put. Without an animated change, or under
// Reduce Motion or static rendering, the new text shows at once.
class NumericRoll : public QObject {
    Q_OBJECT
  public:
    explicit NumericRoll(QWidget* owner);

    void change(const QString& from, const QString& to, bool animated);
    bool isRolling() const;

    // Draws `text` (the current one) on one line in the box with the painter's pen, digits in
    // equal cells, shrunk down to `minScale` to fit (and cut at the end when at rest).
    void drawLine(QPainter& painter, const QRectF& box, Qt::Alignment alignment,
                  const QString& text, const QFont& font, double minScale = 1) const;

    // Which characters of `to` roll: texts are matched from their trailing end, so "99 %" to
    // "100 %" keeps " %" still.
    static std::vector<bool> rolling(const QString& from, const QString& to);

  private:
    QWidget* owner_;
    AnimatedValue* progress_;
    QString from_;
};

}  // namespace tovra::ui
