#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "app/ui/controls/PlainButton.h"
#include "app/ui/tokens/AppPalette.h"

namespace tovra::ui {

class AnimatedValue;
class ChevronView;

// A clickable summary row standing for a group of items: count pill, title, optional note and,
// when it can be opened, a chevron turned by `expanded`. Without an action it is inert.
class CountRow : public PlainButton {
    Q_OBJECT
  public:
    CountRow(qint64 count, const QString& title, const std::optional<QString>& note, bool expanded,
             std::function<void()> action, QWidget* parent = nullptr);

    ChevronView* chevron() const { return chevron_; }
    bool hasAction() const { return hasAction_; }
    // The hover fill shown now (0 … 1); stays 0 without an action.
    qreal hoverAmount() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    bool hasAction_;
    ChevronView* chevron_ = nullptr;
    AnimatedValue* hover_;
};

// The round glass badge with a check mark that crowns finished states; its glow falls below
// it, so the widget keeps room around the circle for it. Decorative.
class CheckBadge : public QWidget {
    Q_OBJECT
  public:
    CheckBadge(ColorPair tint, qreal size, QWidget* parent = nullptr);

    static constexpr qreal kGlowRoom = 28;
    static qreal checkPointSize(qreal size) { return 0.4 * size; }
    QRectF circle() const;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    ColorPair tint_;
    qreal size_;
};

}  // namespace tovra::ui
