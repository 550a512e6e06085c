#pragma once

#include <QWidget>
#include <optional>

#include "app/ui/controls/TriStateCheckbox.h"
#include "app/ui/motion/AppMotion.h"
#include "app/ui/tokens/AppPalette.h"

namespace tovra::ui {

class AnimatedValue;

// Where one task of a list stands: still to be picked, queued, running, or how it ended.
struct TaskStatus {
    enum class Case { pick, waiting, running, done, fine, attention, skipped, failed, unavailable };

    Case kind = Case::waiting;
    // Only a pick carries these; the other cases keep them at their defaults so that equality
    // compares the case alone.
    CheckState pickState = CheckState::off;
    bool pickEnabled = false;

    static TaskStatus pick(CheckState state, bool enabled) { return {Case::pick, state, enabled}; }
    static TaskStatus waiting() { return {Case::waiting}; }
    static TaskStatus running() { return {Case::running}; }
    static TaskStatus done() { return {Case::done}; }
    static TaskStatus fine() { return {Case::fine}; }
    static TaskStatus attention() { return {Case::attention}; }
    static TaskStatus skipped() { return {Case::skipped}; }
    static TaskStatus failed() { return {Case::failed}; }
    static TaskStatus unavailable() { return {Case::unavailable}; }

    // "pick", "waiting", … : an identity, an animation key and the accessibility value.
    QString caseName() const;
    friend bool operator==(const TaskStatus&, const TaskStatus&) = default;
};

// The small round glyph that stands for a status (nothing for a pick).
class TaskStatusMark : public QWidget {
    Q_OBJECT
  public:
    explicit TaskStatusMark(TaskStatus status, QWidget* parent = nullptr);
    ~TaskStatusMark() override;

    void setStatus(TaskStatus status);
    TaskStatus status() const { return status_; }
    // Enters with a fade and a scale from 60 %, over the given animation.
    void appear(const AppAnimation& animation);

    // What the glyph is made of.
    struct Glyph {
        enum class Base { none, ring, dashedRing, disc } base = Base::none;
        ColorPair baseColor = AppPalette::clear;
        enum class Overlay {
            none,
            spinner,
            check,
            cross,
            bang,
            slash,
            bar
        } overlay = Overlay::none;
        ColorPair overlayColor = AppPalette::clear;
        double inset = 0;  // of the side
        bool roundJoins = false;
        friend bool operator==(const Glyph&, const Glyph&) = default;
    };
    static Glyph glyph(TaskStatus::Case kind);
    static qreal lineWidth(qreal side) { return qMax(0.11 * side, 1.5); }
    // The spinner's rotation in degrees: still, its arc starts at the top; moving, it follows
    // the wall clock (300° a second), so every spinner on screen turns in step.
    static qreal spinnerAngle(bool still, double referenceSeconds);
    // Draws the glyph in `square`; rings reach half a line beyond it.
    static void paint(QPainter& painter, const QRectF& square, TaskStatus::Case kind, bool dark,
                      qreal spinnerDegrees);
    bool spins() const;

    QSize sizeHint() const override { return {20, 20}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void reconsiderClock();

    TaskStatus status_;
    AnimatedValue* entrance_;
    bool subscribed_ = false;
};

}  // namespace tovra::ui
