#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QVariantAnimation;

namespace tovra::ui {

class AnimatedValue;

// The centred message of an empty list or result, with an optional button (shown only when
// both its title and its action are given).
class EmptyState : public QWidget {
    Q_OBJECT
  public:
    EmptyState(const QString& title, const std::optional<QString>& message,
               const std::optional<QString>& actionTitle, std::function<void()> action,
               QWidget* mascot = nullptr, QWidget* parent = nullptr);
    QWidget* button() const { return button_; }

  private:
    QWidget* button_ = nullptr;
};

// Four coloured capsules that can sweep in one after another from their leading edges.
class StripeBand : public QWidget {
    Q_OBJECT
  public:
    // The horizontal scale of capsule `index` at `elapsed` seconds into the sweep.
    static qreal capsuleScale(int index, double elapsed, bool reduceMotion);
    static constexpr double kStagger = 0.08;

    explicit StripeBand(bool animated, QWidget* parent = nullptr);
    bool isSwept() const { return swept_; }
    qreal scaleOf(int index) const;
    QSize sizeHint() const override { return {160, 6}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    bool swept_;
    bool reduceMotion_ = false;
    double elapsed_ = 0;
    QVariantAnimation* sweep_;
};

// A compact finished state: mascot, stripe band, big title, lines, optional button.
class DoneState : public QWidget {
    Q_OBJECT
  public:
    DoneState(const QString& title, const QStringList& lines,
              const std::optional<QString>& actionTitle, std::function<void()> action,
              bool animated, QWidget* mascot = nullptr, QWidget* parent = nullptr);
    StripeBand* band() const { return band_; }
    QWidget* button() const { return button_; }

  private:
    StripeBand* band_;
    QWidget* button_ = nullptr;
};

// A thin progress bar: a fill for a known fraction, or a segment sliding back and forth.
class KitLinearBar : public QWidget {
    Q_OBJECT
  public:
    // The fill for a fraction: clamped to 0…1 (not-a-number and infinities count as empty),
    // never under 4 points.
    static qreal fillWidth(double progress, qreal width);
    // The sliding segment's left edge for a phase position 0 … 1 (still in the middle under
    // Reduce Motion).
    static qreal segmentOffset(qreal phase, qreal width, bool reduceMotion);

    explicit KitLinearBar(std::optional<double> progress, QWidget* parent = nullptr);
    void setProgress(std::optional<double> progress);
    // The fill or segment drawn now.
    QRectF shownBar() const;
    QSize sizeHint() const override { return {200, 4}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    std::optional<double> progress_;
    AnimatedValue* fill_;  // the fraction drawn, easing towards progress
    QVariantAnimation* phase_;
    qreal phaseValue_ = 0;
};

// The percentage a progress capsule reads to assistive technologies: whole percent, truncated;
// empty without progress or for a value that is not a finite number.
QString progressCapsuleValue(std::optional<double> progress);

// A one-line label over a linear bar.
class ProgressCapsule : public QWidget {
    Q_OBJECT
  public:
    ProgressCapsule(const QString& label, std::optional<double> progress,
                    QWidget* parent = nullptr);
    KitLinearBar* bar() const { return bar_; }

  private:
    KitLinearBar* bar_;
};

}  // namespace tovra::ui
