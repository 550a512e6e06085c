#pragma once

#include <QAbstractButton>
#include <optional>

#include "app/ui/data/ValueBinding.h"
#include "app/ui/tokens/AppPalette.h"

namespace tovra::ui {

class AnimatedValue;
class AppLabel;
class IconCircle;

// The small round selection mark: hollow when off, filled with a white check when on; the
// check grows in and shrinks out.
class CheckDot : public QWidget {
    Q_OBJECT
  public:
    explicit CheckDot(bool isOn, QWidget* parent = nullptr);
    void setOn(bool isOn, bool animated);
    bool isOn() const { return isOn_; }
    qreal checkScale() const;
    QSize sizeHint() const override { return {22, 22}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool isOn_;
    AnimatedValue* check_;
};

// A large card that switches one choice on or off: tinted icon, check dot, bold title and an
// optional note. On: glass. Off: a faint card with a hairline that brightens under the pointer.
class SelectTile : public QAbstractButton {
    Q_OBJECT
  public:
    struct Look {
        bool glass = false;
        ColorPair fill = AppPalette::clear;  // when not glass
        qreal iconOpacity = 1;
        ColorPair titleColor;
        friend bool operator==(const Look&, const Look&) = default;
    };
    // `hover` runs 0 … 1 as the pointer fill eases in.
    static Look look(bool isOn, qreal hover);
    static QString accessibleLabel(const QString& title, const std::optional<QString>& note);

    SelectTile(const QString& title, const std::optional<QString>& note, const QString& systemImage,
               ColorPair tint, ValueBinding<bool> isOn, QWidget* parent = nullptr);

    // Re-reads the binding after the caller changed it.
    void refresh();
    bool isHovering() const { return hovering_; }
    qreal hoverAmount() const;
    CheckDot* checkDot() const { return dot_; }
    // The accessibility default action: toggles without animation.
    void toggleWithoutAnimation();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

  private:
    void toggle(bool animated);
    void apply(bool animated);

    QString title_;
    std::optional<QString> note_;
    ValueBinding<bool> isOn_;
    bool hovering_ = false;
    AnimatedValue* hover_;
    IconCircle* icon_;
    AppLabel* titleLabel_;
    CheckDot* dot_;
};

}  // namespace tovra::ui
