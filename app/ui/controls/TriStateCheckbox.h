#pragma once

#include <QAbstractButton>
#include <functional>

class QPainter;

namespace tovra::ui {

class AnimatedValue;

enum class CheckState { on, off, mixed };

// A 16-point box: filled with a check when on, with a bar when mixed, outlined when off.
// It never changes its state itself: a click calls the action and the caller sets the state.
// It is a checkable button whose checked flag mirrors "on", so whatever treats boxes apart from
// push buttons (Return going past a focused box to the window's default) knows it for one.
class TriStateCheckbox : public QAbstractButton {
    Q_OBJECT
  public:
    TriStateCheckbox(CheckState state, bool enabled, const QString& label,
                     std::function<void()> action, QWidget* parent = nullptr);

    void setState(CheckState state);
    CheckState state() const { return state_; }

    struct Look {
        enum class Fill { clear, primary, tertiary } fill;
        bool outline;
        enum class Mark { none, check, bar } mark;
        friend bool operator==(const Look&, const Look&) = default;
    };
    static Look look(CheckState state, bool enabled);
    // The localization key of the accessibility value: "on", "off" or "mixed".
    static QString accessibilityKey(CheckState state);
    // Draws the box in a 16 × 16 square at `origin`; `progress` (0…1) runs the change from
    // `previous` in, as the box's own spring does. Painted lists draw their boxes with this.
    static void paint(QPainter& painter, QPointF origin, CheckState state, bool enabled, bool dark,
                      qreal progress = 1, CheckState previous = CheckState::on);

    QSize sizeHint() const override { return {16, 16}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}

  private:
    void describe();

    CheckState state_;
    CheckState previous_;
    AnimatedValue* change_;
};

}  // namespace tovra::ui
