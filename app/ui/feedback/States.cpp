/*
 * Lays out the empty and finished states and draws two small animated widgets, a band of four
 * stripes and a linear progress bar. Their animations only move a number and ask for a repaint;
 * painting turns that number into geometry through static functions of time or phase. Motion
 * starts from the show events, where Reduce Motion and static rendering are consulted. A fraction
 * is clamped before it reaches the bar's eased value, while the spoken percentage is worked out
 * separately from the raw progress.
 */
#include "app/ui/feedback/States.h"

#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

#include "app/ui/controls/KitButton.h"
#include "app/ui/data/AppStrings.h"
#include "app/ui/layout/CappedWidth.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/motion/AnimatedValue.h"
#include "app/ui/motion/AppMotion.h"
#include "app/ui/tokens/AppAccessibility.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {
namespace {

const ColorPair kStripes[4] = {AppPalette::accentConfirm, AppPalette::accentInfo,
                               AppPalette::accentWarning, AppPalette::accentDanger};
constexpr qreal kStatesBarHeight = 4;

// A fraction safe to draw: 0…1, with not-a-number and infinities as empty.
double clampedFraction(double progress) {
    // Without the finite test, positive infinity would clamp to 1 and draw a full bar.
    return std::isfinite(progress) ? qBound(0.0, progress, 1.0) : 0.0;
}

// Hands the same label back, so a new label can be aligned inside the addWidget call.
AppLabel* centred(AppLabel* label) {
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return label;
}

}  // namespace

EmptyState::EmptyState(const QString& title, const std::optional<QString>& message,
                       const std::optional<QString>& actionTitle, std::function<void()> action,
                       QWidget* mascot, QWidget* parent)
    : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    auto* column = new QVBoxLayout();
    column->setSpacing(12);
    if (mascot != nullptr) {
        column->addWidget(mascot, 0, Qt::AlignHCenter);
    }
    column->addWidget(
        centred(new AppLabel(title, AppFont::screenTitle(), AppPalette::textPrimary, this)));
    if (message) {
        column->addWidget(
            centred(new AppLabel(*message, AppFont::body(), AppPalette::textSecondary, this)));
    }
    if (actionTitle && action) {
        column->addSpacing(8);
        button_ = new SecondaryButton(*actionTitle, ButtonSize::regular, std::move(action), this);
        column->addWidget(button_, 0, Qt::AlignHCenter);
    }
    // The labels and the button were created as children of this widget; setLayout moves them, and
    // the mascot, into `stack`. The column can then be capped at 420 points as one item.
    auto* stack = new QWidget();
    stack->setLayout(column);
    stack->setProperty("tovraKeepsTogether", true);
    // A tall pane centres the group: its room goes above and below, never between the lines.
    outer->addStretch(1);
    outer->addWidget(new CappedWidth(stack, 420, true, this));
    outer->addStretch(1);
}

// Capsule `index` starts `index` staggers late and takes 0.9 s. At 0.69 s capsule 3 is at (0.69 -
// 0.24) / 0.9 = 0.5, the middle of its curve; before 0.24 s its time is negative and clamps to 0.
// Under Reduce Motion the index is ignored, so all four grow together over the reduced fade.
qreal StripeBand::capsuleScale(int index, double elapsed, bool reduceMotion) {
    if (reduceMotion) {
        const AppAnimation& fade = AppMotion::reducedFade();
        return fade.easing.valueForProgress(qBound(0.0, elapsed / fade.duration, 1.0));
    }
    const double local = (elapsed - index * kStagger) / 0.9;
    return AppMotion::easeInOut(0.9).easing.valueForProgress(qBound(0.0, local, 1.0));
}

// A band that is not animated counts as swept from the start, so its show event returns early and
// scaleOf reports full capsules. The end value and the duration are set when the sweep starts,
// because they depend on Reduce Motion.
StripeBand::StripeBand(bool animated, QWidget* parent)
    : QWidget(parent), swept_(!animated), sweep_(new QVariantAnimation(this)) {
    setFixedSize(160, 6);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    sweep_->setStartValue(0.0);
    connect(sweep_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        elapsed_ = v.toDouble();
        update();
    });
}

void StripeBand::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (swept_ && sweep_->state() != QAbstractAnimation::Running) {
        return;  // drawn full from the first frame, or already sweeping
    }
    swept_ = true;
    reduceMotion_ = AppAppearance::reduceMotion();
    if (AppEnvironment::staticRendering(this)) {
        // Beyond the 1.14 s at which the last staggered capsule finishes, so the scales clamp to
        // their end without an animation.
        elapsed_ = 10;
        return;
    }
    // The last capsule starts at 0.24 s and ends at 1.14 s. The animation keeps its default linear
    // curve from 0 to `total` over `total` seconds, so its value is the elapsed time itself; the
    // easing is applied for each capsule in capsuleScale.
    const double total = reduceMotion_ ? AppMotion::reducedFade().duration : 0.9 + 3 * kStagger;
    sweep_->setDuration(static_cast<int>(total * 1000));
    sweep_->setEndValue(total);
    sweep_->start();
}

qreal StripeBand::scaleOf(int index) const {
    if (!swept_) {
        return 0;
    }
    // The state has to be checked as well: a sweep that has just started also has an elapsed time
    // of 0, and would otherwise flash full in its first frame.
    if (sweep_->state() != QAbstractAnimation::Running && elapsed_ == 0) {
        return 1;  // never animated
    }
    return capsuleScale(index, elapsed_, reduceMotion_);
}

void StripeBand::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Each capsule is (160 - 12) / 4 = 37 points wide and they start 41 apart, so the last ends at
    // 123 + 37 = 160. These numbers must match the fixed size set in the constructor.
    const qreal width = (160 - 3 * 4) / 4.0;
    for (int i = 0; i < 4; ++i) {
        const qreal w = width * scaleOf(i);
        if (w > 0) {
            painter.fillPath(AppShape::capsule(QRectF(i * (width + 4), 0, w, 6)),
                             kStripes[i].resolve(this));
        }
    }
}

DoneState::DoneState(const QString& title, const QStringList& lines,
                     const std::optional<QString>& actionTitle, std::function<void()> action,
                     bool animated, QWidget* mascot, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    if (mascot != nullptr) {
        column->addWidget(mascot, 0, Qt::AlignHCenter);
    }
    band_ = new StripeBand(animated, this);
    column->addWidget(band_, 0, Qt::AlignHCenter);
    column->addWidget(
        centred(new AppLabel(title, AppFont::sizeNumber(), AppPalette::textPrimary, this)));
    if (!lines.isEmpty()) {
        auto* texts = new QVBoxLayout();
        texts->setSpacing(4);
        for (const QString& line : lines) {
            texts->addWidget(
                centred(new AppLabel(line, AppFont::body(), AppPalette::textSecondary, this)));
        }
        column->addLayout(texts);
    }
    if (actionTitle && action) {
        button_ = new SecondaryButton(*actionTitle, ButtonSize::regular, std::move(action), this);
        column->addWidget(button_, 0, Qt::AlignHCenter);
    }
}

// In a 200-point bar 0.5 gives 100 points; 0.01 would give 2 and is raised to 4, and so is an
// empty fraction.
qreal KitLinearBar::fillWidth(double progress, qreal width) {
    return qMax(width * clampedFraction(progress), kStatesBarHeight);
}

// The segment is 0.3 of the width, so a travel of 0.7 ends with its right edge on the bar's. At
// 200 points it is 60 wide and moves from 0 to 140; held still at 70, it is centred.
qreal KitLinearBar::segmentOffset(qreal phase, qreal width, bool reduceMotion) {
    return reduceMotion ? 0.35 * width : 0.7 * width * phase;
}

// The eased value begins at the given fraction, so a new bar shows it at once. The endless phase
// is only configured here; showEvent starts it, and only for a bar without a fraction.
KitLinearBar::KitLinearBar(std::optional<double> progress, QWidget* parent)
    : QWidget(parent),
      progress_(progress),
      fill_(new AnimatedValue(this, progress ? clampedFraction(*progress) : 0)),
      phase_(new QVariantAnimation(this)) {
    setFixedHeight(qRound(kStatesBarHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // There and back, each way eased in and out over 0.9 s, without end.
    phase_->setStartValue(0.0);
    phase_->setEndValue(1.0);
    phase_->setDuration(1800);
    phase_->setLoopCount(-1);
    connect(phase_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const qreal t = v.toDouble();
        // Folds the linear loop into a way out and a way back: t = 0.25 gives 0.5, t = 0.5 gives 1
        // and t = 0.75 gives 0.5 again. Easing comes after the fold, so each 0.9 s leg slows down
        // at both ends.
        const qreal leg = t < 0.5 ? 2 * t : 2 - 2 * t;
        phaseValue_ = AppMotion::easeInOut(0.9).easing.valueForProgress(leg);
        update();
    });
}

void KitLinearBar::setProgress(std::optional<double> progress) {
    progress_ = progress;
    if (progress) {
        phase_->stop();
        // The fraction eases; the 4-point floor is applied when drawn.
        fill_->animateTo(clampedFraction(*progress), AppMotion::easeOut(0.75));
    } else if (isVisible()) {
        // Reuses the start conditions of showEvent; the null event tells it to skip the base class
        // handler. A hidden bar waits for its real show event instead.
        showEvent(nullptr);
    }
    update();
}

void KitLinearBar::showEvent(QShowEvent* event) {
    if (event != nullptr) {
        QWidget::showEvent(event);
    }
    if (!progress_ && !AppAppearance::reduceMotion() && !AppEnvironment::staticRendering(this) &&
        phase_->state() != QAbstractAnimation::Running) {
        phase_->start();
    }
}

QRectF KitLinearBar::shownBar() const {
    const qreal w = width();
    if (progress_) {
        return {0, 0, qMax(w * fill_->value(), kStatesBarHeight), kStatesBarHeight};
    }
    // Read at each paint, so the segment is drawn centred under Reduce Motion even if the phase is
    // already running.
    const bool still = AppAppearance::reduceMotion();
    return {segmentOffset(phaseValue_, w, still), 0, 0.3 * w, kStatesBarHeight};
}

void KitLinearBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath track = AppShape::capsule(QRectF(0, 0, width(), kStatesBarHeight));
    painter.fillPath(track, AppPalette::bgSubtle.resolve(this));
    // Set after the track is filled, so that whatever shownBar returns stays inside the track's
    // rounded outline.
    painter.setClipPath(track);
    painter.fillPath(AppShape::capsule(shownBar()), AppPalette::accentConfirm.resolve(this));
}

QString progressCapsuleValue(std::optional<double> progress) {
    if (!progress || !std::isfinite(*progress)) {
        return {};
    }
    // Truncation keeps 0.999 at 99, so 100 is not announced early. The value is not clamped: 1.5
    // reads as 150.
    const double percent = std::trunc(*progress * 100);
    // Converting a double outside the range of qint64 is undefined, so huge values stop here, well
    // below that range.
    if (std::abs(percent) > 1e15) {
        return {};
    }
    const auto whole = static_cast<qint64>(percent);
    const QString format = AppStrings::text(QStringLiteral("%lld%%"));
    // arg() needs a %1 marker to fill; a looked-up text without one falls back to the digits and a
    // percent sign.
    return format.contains(QLatin1String("%1")) ? format.arg(whole)
                                                : QString::number(whole) + QLatin1Char('%');
}

ProgressCapsule::ProgressCapsule(const QString& label, std::optional<double> progress,
                                 QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* text = new AppLabel(label, AppFont::caption(), AppPalette::textSecondary, this);
    // A long label is cut with an ellipsis, and the fixed vertical policy keeps spare height from
    // stretching it.
    text->setElide(Qt::ElideRight);
    text->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    column->addWidget(text);
    bar_ = new KitLinearBar(progress, this);
    column->addWidget(bar_);
    setMinimumWidth(200);
    AppAccessibility::describe(this, QAccessible::ProgressBar, progressCapsuleValue(progress));
    setAccessibleName(label);
}

}  // namespace tovra::ui
