/*
 * A settings row with a title, a slider and a value label, where the slider works in integer
 * positions and the row in its own units. A move of the slider is converted by fromSlider, snapped
 * to a step, shown in the label and announced through valueWritten. The commit callback runs only
 * when an edit ends: on release after a drag, at once for other moves. setValue is the quiet way
 * in for the caller, while edit acts like a user's move. The accessibility class reads from the
 * row, so it reports the row's units.
 */
#include "app/ui/controls/SliderRow.h"

#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {
namespace {

// The slider has no step of its own: it moves over this many positions and snapping does
// the rest.
constexpr int kPositions = 10000;

// The slider drawn in the app's colours for the appearance it is shown in (the platform style
// takes its track from the window palette, light in both appearances).
class KitSlider : public QSlider {
  public:
    explicit KitSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) { setMinimumHeight(24); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = AppAppearance::isDark(this);
        const SliderLook look = sliderLook(isEnabled(), dark);
        const qreal knob = 18;
        // Keeps half a knob plus 2 free at each end so the thumb fits. With a width of 222 the
        // track runs from 11 to 211, and position 2500 of 10000 puts the thumb at 61.
        const qreal left = knob / 2 + 2;
        const qreal right = width() - knob / 2 - 2;
        const qreal cy = height() / 2.0;
        // With equal limits the span becomes 1, which avoids a division by zero and leaves the
        // thumb at the left end.
        const double span = maximum() > minimum() ? maximum() - minimum() : 1;
        const qreal x = left + (right - left) * ((value() - minimum()) / span);
        const QRectF track(left, cy - 2, right - left, 4);
        p.setPen(Qt::NoPen);
        p.setBrush(look.emptyTrack);
        p.drawRoundedRect(track, 2, 2);
        p.setBrush(look.filledTrack);
        p.drawRoundedRect(QRectF(track.left(), track.top(), x - track.left(), track.height()), 2,
                          2);
        const QRectF thumb(x - knob / 2, cy - knob / 2, knob, knob);
        if (isEnabled()) {
            p.setBrush(QColor::fromRgbF(0, 0, 0, dark ? 0.5f : 0.18f));
            p.drawEllipse(thumb.translated(0, 1).adjusted(-0.5, -0.5, 0.5, 0.5));
        }
        p.setBrush(look.thumb);
        p.setPen(QPen(look.thumbRim, 1));
        p.drawEllipse(thumb.adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

// What a screen reader reads of the slider: the row's value in its own units (the limit in
// percent), not the slider's positions, and its text as the row shows it.
class SliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    explicit SliderAccessible(QWidget* slider) : QAccessibleWidget(slider, QAccessible::Slider) {}
    void* interface_cast(QAccessible::InterfaceType t) override {
        // The result travels as a void pointer, so the cast to the second base must happen here; a
        // plain this would point at the wrong part of the object.
        return t == QAccessible::ValueInterface ? static_cast<QAccessibleValueInterface*>(this)
                                                : QAccessibleWidget::interface_cast(t);
    }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Value ? row()->valueText() : QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return row()->value(); }
    // Goes through edit, so a value set by a screen reader is snapped and committed like a key
    // press.
    void setCurrentValue(const QVariant& value) override { row()->edit(value.toDouble()); }
    QVariant maximumValue() const override { return row()->range().upper; }
    QVariant minimumValue() const override { return row()->range().lower; }
    QVariant minimumStepSize() const override { return row()->step(); }

  private:
    // Relies on the slider being a direct child of its SliderRow; putting a container between them
    // would make this cast wrong.
    SliderRow* row() const { return static_cast<SliderRow*>(widget()->parentWidget()); }
};

QAccessibleInterface* sliderFactory(const QString&, QObject* object) {
    // KitSlider has no Q_OBJECT, so qobject_cast cannot tell it from other sliders; dynamic_cast
    // can.
    if (auto* slider = dynamic_cast<KitSlider*>(object))
        return new SliderAccessible(slider);
    return nullptr;
}

}  // namespace

SliderLook sliderLook(bool enabled, bool dark) {
    SliderLook look;
    look.emptyTrack = AppPalette::textTertiary.opacity(0.45).resolve(dark);
    look.filledTrack =
        (enabled ? AppPalette::accentConfirmDeep : AppPalette::textTertiary).resolve(dark);
    look.thumb = enabled ? QColor(Qt::white) : AppPalette::bgSubtle.resolve(dark);
    look.thumbRim = AppPalette::strokeHairline.opacity(dark ? 1.0 : 1.5).resolve(dark);
    return look;
}

// Steps count from zero, not from the lower limit, and the limits are applied last. With range 5
// to 98 and step 10, 24 gives 20, while 97 rounds to 100 and is held to 98. The step must not be
// zero.
double SliderRow::snap(double v, Range range, double step) {
    const double q = v / step;
    // Halves go away from zero.
    const double nearest = std::trunc(q + std::copysign(0.49999999999999994, q));
    return std::min(std::max(range.lower, nearest * step), range.upper);
}

SliderRow::SliderRow(const QString& title, const std::optional<QString>& note, double value,
                     Range range, double step, std::function<QString(double)> valueText,
                     bool enabled, std::function<void(double)> onCommit, QWidget* parent)
    : QWidget(parent),
      value_(value),
      range_(range),
      step_(step),
      valueText_(std::move(valueText)),
      onCommit_(std::move(onCommit)),
      enabled_(enabled) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(16);
    setMinimumHeight(56);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* titleLabel = new AppLabel(title, AppFont::system(14, FontWeight::semibold),
                                    AppPalette::textPrimary, this);
    titleLabel->setMinimumWidth(120);
    texts->addWidget(titleLabel);
    if (note) {
        noteLabel_ = new AppLabel(*note, AppFont::caption(), AppPalette::textTertiary, this);
        noteLabel_->setMaxLines(2);
        noteLabel_->setMinimumWidth(120);
        texts->addWidget(noteLabel_);
    }
    row->addLayout(texts);

    static const bool installed = [] {
        QAccessible::installFactory(&sliderFactory);
        return true;
    }();
    (void)installed;
    slider_ = new KitSlider(this);
    slider_->setRange(0, kPositions);
    // Set before valueChanged is connected, so building the row neither emits valueWritten nor
    // commits.
    slider_->setValue(toSlider(value));
    // Keys, the wheel and clicks on the track move by whole steps; a move smaller than a step
    // would snap back to where it started.
    if (range.upper > range.lower) {
        // For range 0 to 100 and step 3 this is 300 positions. The page step is a tenth of the
        // track cut down to whole steps: 1000 / 300 is 3, so 900. The lower bound of 1 keeps that
        // division valid for tiny steps.
        const int stepPositions =
            std::max(1, int(std::lround(step / (range.upper - range.lower) * kPositions)));
        slider_->setSingleStep(stepPositions);
        slider_->setPageStep(
            std::max(stepPositions, kPositions / 10 / stepPositions * stepPositions));
    }
    slider_->setAccessibleName(title);
    row->addWidget(slider_, 1);

    valueLabel_ = new AppLabel(QString(), AppFont::system(14, FontWeight::bold),
                               AppPalette::textPrimary, this);
    valueLabel_->setTabularDigits(true);
    valueLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    valueLabel_->setMinimumWidth(56);
    row->addWidget(valueLabel_);

    connect(slider_, &QSlider::valueChanged, this, [this](int position) {
        if (!slider_->isSliderDown() && position == toSlider(value_)) {
            return;  // our own echo of setValue
        }
        // During a drag the value snaps while the thumb stays under the pointer. With range 0 to
        // 100 and step 5, position 5230 means 52.3 and is stored as 50; commit later moves the
        // thumb to 5000.
        value_ = snap(fromSlider(position), range_, step_);
        refresh();
        // The slider told its positions; this tells the value they stand for.
        if (QAccessible::isActive()) {
            QAccessibleValueChangeEvent event(slider_, value_);
            QAccessible::updateAccessibility(&event);
        }
        emit valueWritten(value_);
        // A key, the wheel or a click on the track is an edit that has already ended.
        if (!slider_->isSliderDown()) {
            commit();
        }
    });
    // Moves within a drag only emit valueWritten; the callback gets the final value here, once the
    // slider is let go.
    connect(slider_, &QSlider::sliderReleased, this, &SliderRow::commit);

    setEnabled(enabled);
    if (!enabled) {
        auto* dim = new QGraphicsOpacityEffect(this);
        dim->setOpacity(0.6);
        setGraphicsEffect(dim);
    }
    refresh();
}

void SliderRow::setNote(const QString& note) {
    if (noteLabel_ && noteLabel_->text() != note)
        noteLabel_->setText(note);
}

void SliderRow::commit() {
    // Keeps the thumb's move to its resting place from running the valueChanged handler again. The
    // block lasts to the end of the method, so it also covers the callback.
    const QSignalBlocker block(slider_);
    slider_->setValue(toSlider(value_));  // the thumb rests on the snapped value
    if (onCommit_) {
        onCommit_(value_);
    }
}

double SliderRow::fromSlider(int position) const {
    // The range is a double, so nothing is lost to integer division: position 2500 in a range of
    // 10 to 30 gives 15.
    return range_.lower + (range_.upper - range_.lower) * position / kPositions;
}

int SliderRow::toSlider(double value) const {
    // An empty or reversed range has no usable width to divide by, so each value maps to the left
    // end.
    if (range_.upper <= range_.lower) {
        return 0;
    }
    // Values outside the range land on the nearest end: 35 in a range of 10 to 30 gives position
    // 10000.
    const double t = std::clamp((value - range_.lower) / (range_.upper - range_.lower), 0.0, 1.0);
    return int(std::lround(t * kPositions));
}

void SliderRow::setValue(double value) {
    // Stored as given, neither snapped nor held to the range, so the label can show a value the
    // thumb cannot reach. With signals blocked, nothing is emitted or committed.
    value_ = value;
    const QSignalBlocker block(slider_);
    slider_->setValue(toSlider(value));
    refresh();
}

QString SliderRow::valueText() const {
    return valueText_ ? valueText_(value_) : QString::number(value_);
}

void SliderRow::refresh() {
    const QString text = valueText();
    valueLabel_->setText(text);
    valueLabel_->setColor(enabled_ ? AppPalette::textPrimary : AppPalette::textTertiary);
    // Asks the layout to measure the label again, as the new text may need a different width.
    valueLabel_->updateGeometry();
}

void SliderRow::edit(double value) {
    // Signals stay on here, so the valueChanged handler stores, shows and commits the value.
    // Snapping there again undoes the rounding to positions: in a range of 0 to 3 with step 1, 1
    // becomes position 3333, reads back as 0.9999 and snaps to 1. If the slider is already at that
    // position, nothing is emitted or committed.
    slider_->setValue(toSlider(snap(value, range_, step_)));
}

}  // namespace tovra::ui
