#pragma once

#include <QColor>
#include <QWidget>
#include <functional>
#include <optional>

class QSlider;

namespace tovra::ui {

class AppLabel;

// The slider's colours: the track on either side of the thumb and the thumb with its rim.
struct SliderLook {
    QColor emptyTrack;
    QColor filledTrack;
    QColor thumb;
    QColor thumbRim;
};
SliderLook sliderLook(bool enabled, bool dark);

// A settings row: title and note, a continuous slider whose values snap to multiples of `step`
// (counted from 0) inside the range, and the formatted value. valueWritten fires while dragging;
// onCommit once, with the final value, when a drag ends.
class SliderRow : public QWidget {
    Q_OBJECT
  public:
    struct Range {
        double lower = 0;
        double upper = 1;
    };

    SliderRow(const QString& title, const std::optional<QString>& note, double value, Range range,
              double step, std::function<QString(double)> valueText, bool enabled,
              std::function<void(double)> onCommit, QWidget* parent = nullptr);

    double value() const { return value_; }
    // A value set from outside is shown as it is, even off the step or out of range.
    void setValue(double value);
    // A note that follows another value (given at construction; no note, no change).
    void setNote(const QString& note);
    QSlider* slider() const { return slider_; }
    Range range() const { return range_; }
    double step() const { return step_; }
    // A value from the keys or an assistive technology: snapped, shown, written and committed
    // as a key's move is.
    void edit(double value);
    QString valueText() const;

    static double snap(double v, Range range, double step);

  signals:
    void valueWritten(double value);

  private:
    double fromSlider(int position) const;
    int toSlider(double value) const;
    void refresh();
    void commit();

    double value_;
    Range range_;
    double step_;
    std::function<QString(double)> valueText_;
    std::function<void(double)> onCommit_;
    QSlider* slider_;
    AppLabel* valueLabel_;
    AppLabel* noteLabel_ = nullptr;
    bool enabled_;
};

}  // namespace tovra::ui
