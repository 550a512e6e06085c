/*
 * Stacks an animated mark, an optional track of coloured dashes and a label into a loading
 * indicator. Both LoadingView constructors go through build, which makes the children once; later
 * text changes go through setLabel. The track computes its dashes afresh for each paint from the
 * shared clock, so it stores no position, only whether it should run. Its clock subscription has
 * to follow isLive, and resubscribe is the one place that sets it.
 */
#include "app/ui/feedback/LoadingView.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QPropertyAnimation>
#include <QVBoxLayout>
#include <QtMath>
#include <cmath>

#include "app/ui/feedback/ChaseDots.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/motion/AppFrameClock.h"
#include "app/ui/motion/AppMotion.h"
#include "app/ui/tokens/AppAccessibility.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {
namespace {

const ColorPair kColors[4] = {AppPalette::accentConfirm, AppPalette::accentDanger,
                              AppPalette::accentInfo, AppPalette::accentWarning};
constexpr qreal kDash = 18;
constexpr qreal kStep = 26;  // dash and gap
// One full round of the four colours, 104 points. Wrapping the shift at this length puts each dash
// where one of the same colour stood, so the restart cannot be seen.
constexpr qreal kCycle = 4 * kStep;

// The mark with the track overlapping the bottom of its frame by 4 % of the mark's width. The
// block is as tall as the whole mark, so a dot that reaches the frame's bottom is not cut off,
// and the mark stands in front of the track.
class MarkBlock : public QWidget {
  public:
    MarkBlock(QWidget* mark, LoadingTrack* track, qreal width, QWidget* parent)
        : QWidget(parent), mark_(mark), track_(track), width_(width) {
        mark_->setParent(this);
        track_->setParent(this);
        mark_->raise();
        const int markHeight = mark_->sizeHint().height();
        // The track starts 4 % of the width above the mark's bottom and is 4 tall, so it may stick
        // out below. At width 60 the overlap is 2.4, and a mark 50 high needs 51.6, rounded up to
        // 52. At width 180 the overlap is 7.2, more than the track's height, and the mark alone
        // decides.
        setFixedSize(qCeil(width), qMax(markHeight, qCeil(markHeight + 4 - 0.04 * width)));
    }

  protected:
    void resizeEvent(QResizeEvent*) override {
        const QSize markSize = mark_->sizeHint();
        mark_->setGeometry(qRound((width_ - markSize.width()) / 2), 0, markSize.width(),
                           markSize.height());
        track_->setGeometry(0, qRound(markSize.height() - 0.04 * width_), qRound(width_), 4);
    }

  private:
    QWidget* mark_;
    LoadingTrack* track_;
    qreal width_;
};

}  // namespace

qreal LoadingTrack::shift(double referenceSeconds) {
    const double cycles = referenceSeconds / 0.6;
    return (cycles - std::floor(cycles)) * kCycle;
}

// Starts at or left of the edge, so a dash sliding out is still drawn in part. For width 180 and
// shift 26 the dashes begin at -26, 0, 26 and so on up to 156, eight in all, and the one at 0 has
// colour 1. A growing shift moves the band to the left.
std::vector<LoadingTrack::Dash> LoadingTrack::dashes(qreal width, qreal shift) {
    std::vector<Dash> out;
    int i = 0;
    for (qreal x = -shift; x < width; x += kStep, ++i) {
        out.push_back({x, i % 4});
    }
    return out;
}

LoadingTrack::LoadingTrack(bool running, QWidget* parent) : QWidget(parent), running_(running) {
    setFixedHeight(4);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resubscribe();
}

LoadingTrack::~LoadingTrack() {
    AppFrameClock::shared().unsubscribe(this);
}

void LoadingTrack::setRunning(bool running) {
    running_ = running;
    resubscribe();
    update();
}

bool LoadingTrack::isLive() const {
    return running_ && !AppAppearance::reduceMotion() && !AppEnvironment::staticRendering(this);
}

void LoadingTrack::resubscribe() {
    if (isLive()) {
        AppFrameClock::shared().subscribe(this);
    } else {
        AppFrameClock::shared().unsubscribe(this);
    }
}

bool LoadingTrack::event(QEvent* event) {
    if (event->type() == AppEnvironment::environmentChangeEvent()) {
        resubscribe();
    }
    return QWidget::event(event);
}

void LoadingTrack::paintEvent(QPaintEvent*) {
    const QSize size = this->size();
    if (size.isEmpty()) {
        return;
    }
    const qreal dpr = devicePixelRatioF();
    // The dashes go into an image of their own because the fade below multiplies the alpha of
    // whatever is already there; done straight on the widget, it would also act on the background.
    // The image is sized in device pixels so that it stays sharp on scaled screens.
    QImage band(size * dpr, QImage::Format_ARGB32_Premultiplied);
    band.setDevicePixelRatio(dpr);
    band.fill(Qt::transparent);
    {
        // The inner block ends this painter, so the band is finished before it is drawn onto the
        // widget.
        QPainter painter(&band);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal s = isLive() ? shift(AppFrameClock::referenceSeconds()) : 0;
        for (const Dash& dash : dashes(size.width(), s)) {
            painter.fillPath(AppShape::roundedRect(QRectF(dash.x, 0, kDash, size.height()), 2),
                             kColors[dash.color].resolve(this));
        }
        // Both ends fade out over a fifth of the width.
        QLinearGradient mask(0, 0, size.width(), 0);
        mask.setColorAt(0, Qt::transparent);
        mask.setColorAt(0.2, Qt::black);
        mask.setColorAt(0.8, Qt::black);
        mask.setColorAt(1, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), mask);
    }
    QPainter painter(this);
    // Applied to the finished band as a whole, on top of the fade at its ends.
    painter.setOpacity(0.7);
    painter.drawImage(0, 0, band);
}

LoadingView::Metrics LoadingView::metrics(Size size) {
    return size == Size::regular ? Metrics{180, 128, 12} : Metrics{60, 52, 4};
}

LoadingView::LoadingView(const QString& label, Size size, MarkBuilder mark, QWidget* parent)
    : QWidget(parent), size_(size) {
    build(label, mark, true);
}

LoadingView::LoadingView(const QString& label, Size size, QWidget* parent)
    : QWidget(parent), size_(size) {
    const qreal comet = metrics(size).cometSize;
    // The size is captured by value and the builder runs inside build, so nothing needs to outlive
    // this constructor.
    build(
        label, [comet](bool running) { return new CometLoader(comet, running); }, false);
}

void LoadingView::build(const QString& label, const MarkBuilder& mark, bool showsTrack) {
    const Metrics m = metrics(size_);
    // Read once, at construction: the mark is told only this value. The track gets it as its
    // running flag, but checks Reduce Motion again through isLive.
    const bool running = !AppAppearance::reduceMotion();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(qRound(m.spacing));
    mark_ = mark(running);
    if (showsTrack) {
        // Made without a parent; MarkBlock adopts both the track and the mark.
        track_ = new LoadingTrack(running);
        column->addWidget(new MarkBlock(mark_, track_, m.markWidth, this), 0, Qt::AlignHCenter);
    } else {
        mark_->setParent(this);
        column->addWidget(mark_, 0, Qt::AlignHCenter);
    }
    label_ = new AppLabel(label, AppFont::system(13, FontWeight::semibold),
                          AppPalette::textSecondary, this);
    label_->setElide(Qt::ElideRight);
    label_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    label_->setAlignment(Qt::AlignCenter);
    column->addWidget(label_, 0, Qt::AlignHCenter);
    // The label is not on screen yet, so this call does not fade; it sets the visibility and the
    // accessible name.
    setLabel(label);
}

void LoadingView::setLabel(const QString& label) {
    // Has to be worked out before setText, which overwrites the old text it compares with. A label
    // that is hidden, unchanged or becoming empty is switched without a fade.
    const bool changed = label_->isVisible() && label_->text() != label && !label.isEmpty();
    label_->setText(label);
    if (changed && !AppEnvironment::staticRendering(this)) {
        // The new text fades in over the old one's place.
        auto* fade = new QGraphicsOpacityEffect(label_);
        fade->setOpacity(0);
        label_->setGraphicsEffect(fade);
        // No start value is set, so the animation begins at the current opacity, the 0 set above.
        // The effect owns the animation, and installing an effect deletes the one before it, so a
        // second change during a fade drops the first fade entirely.
        auto* ease = new QPropertyAnimation(fade, "opacity", fade);
        AppMotion::animation(AppMotion::Moment::screenSwitch, AppAppearance::reduceMotion())
            .applyTo(ease);
        ease->setEndValue(1.0);
        connect(ease, &QPropertyAnimation::finished, label_,
                [label = label_] { label->setGraphicsEffect(nullptr); });
        ease->start();
    }
    // An empty label is hidden, so it takes no room in the column.
    label_->setVisible(!label.isEmpty());
    label_->updateGeometry();
    // Read as one element that changes often.
    AppAccessibility::describe(this, QAccessible::Animation, QString());
    setAccessibleName(label);
}

}  // namespace tovra::ui
