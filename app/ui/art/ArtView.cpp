/*
 * Decides when a picture needs frames and paints it at the right time. There are two separate
 * reasons for frames: the picture's own run, held in running_, and a change window that lasts
 * until changeEnd_. reconsider() settles the first after events and setting changes, and
 * updateSubscription() joins both into one subscription to the frame clock. Painting reads the
 * current time and also closes a change window that has run out.
 */
#include "app/ui/art/ArtView.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QPainter>

#include "app/ui/motion/AppFrameClock.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppEnvironment.h"

namespace tovra::ui {

ArtView::ArtView(Clock clock, bool live, ArtPlay play, double still, QWidget* parent)
    : QWidget(parent), clock_(clock), timeline_(live, play, still) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QString());
    endTimer_.setSingleShot(true);
    connect(&endTimer_, &QTimer::timeout, this, [this] {
        // The timeline is ended first, so that reconsider() asks it about the finished state.
        timeline_.end();
        reconsider();
        update();
    });
    connect(&AppAppearance::shared(), &AppAppearance::changed, this, [this] {
        reconsider();
        update();
    });
}

ArtView::~ArtView() {
    // The subscription is keyed by this pointer and must not outlive the view.
    AppFrameClock::shared().unsubscribe(this);
}

double ArtView::monotonicSeconds() {
    // One timer serves all views and starts at the first call, so readings mean something only as
    // differences.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return double(timer.nsecsElapsed()) / 1e9;
}

void ArtView::setLive(bool live) {
    if (timeline_.live() != live) {
        timeline_.setLive(live);
        reconsider();
        update();
    }
}

void ArtView::resetTimeline(ArtPlay play, double still) {
    // Stopped so that the end of the old run cannot cut the new one short.
    endTimer_.stop();
    timeline_ = ArtTimeline(timeline_.live(), play, still);
    // Cleared so that reconsider() sees a fresh start; left true for a picture that keeps running,
    // it would return early and never begin the new timeline.
    running_ = false;
    reconsider();
    update();
}

double ArtView::currentTime() const {
    if (clock_ == Clock::wall) {
        return ScanClock::time(running_, AppFrameClock::referenceSeconds());
    }
    return running_ ? timeline_.time(monotonicSeconds()) : timeline_.stillTime();
}

void ArtView::reconsider() {
    const bool run = timeline_.shouldRun(isVisible(), AppAppearance::reduceMotion(),
                                         AppEnvironment::staticRendering(this));
    // Without this return, a repeated event during a run would begin the timeline again and make
    // the picture jump back.
    if (run == running_) {
        return;
    }
    running_ = run;
    if (run) {
        // With an offset of 2 and the clock at 100, the timeline begins at 98.
        timeline_.begin(monotonicSeconds() - startOffset_);
        if (clock_ == Clock::timeline && !timeline_.play().isForever) {
            endTimer_.start(int(timeline_.play().seconds * 1000));
        }
    } else {
        // Leaving the run cancels the end: coming back starts again from 0.
        endTimer_.stop();
    }
    updateSubscription();
}

void ArtView::updateSubscription() {
    if (running_ || monotonicSeconds() < changeEnd_) {
        AppFrameClock::shared().subscribe(this, minimumInterval_);
    } else {
        AppFrameClock::shared().unsubscribe(this);
    }
}

void ArtView::beginChange(double seconds) {
    if (AppEnvironment::staticRendering(this) || !isVisible()) {
        // The value -1e9 marks no change: it lies below any clock reading, and sinceChange()
        // answers it with 1e9, so an animation driven by it counts as long finished.
        changeStart_ = changeEnd_ = -1e9;
    } else {
        changeStart_ = monotonicSeconds();
        changeEnd_ = changeStart_ + seconds;
    }
    updateSubscription();
    update();
}

void ArtView::keepAnimating(double seconds) {
    if (AppEnvironment::staticRendering(this) || !isVisible()) {
        return;
    }
    // The window is only ever extended: if it ends at 10, asking for 1 second at 8 leaves it at
    // 10.
    changeEnd_ = std::max(changeEnd_, monotonicSeconds() + seconds);
    updateSubscription();
    update();
}

double ArtView::sinceChange() const {
    return changeStart_ < -1e8 ? 1e9 : monotonicSeconds() - changeStart_;
}

void ArtView::setContent(QWidget* content) {
    // The view owns its content and deletes the old one first, so the widget passed in must not be
    // the current one. Null just removes it.
    delete content_;
    content_ = content;
    if (content_ != nullptr) {
        content_->setParent(this);
        // contentRect() answers in the box's own coordinates, hence the shift by its corner; the
        // result grows outward to whole pixels.
        content_->setGeometry(
            contentRect(QSizeF(artBox().size())).translated(artBox().topLeft()).toAlignedRect());
        content_->show();
    }
}

void ArtView::setBleed(QMargins bleed) {
    if (bleed == bleed_) {
        return;
    }
    bleed_ = bleed;
    if (content_ != nullptr) {
        content_->setGeometry(
            contentRect(QSizeF(artBox().size())).translated(artBox().topLeft()).toAlignedRect());
    }
    update();
}

QRectF ArtView::contentRect(const QSizeF& size) const {
    return QRectF(QPointF(0, 0), size);
}

void ArtView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (content_ != nullptr) {
        content_->setGeometry(
            contentRect(QSizeF(artBox().size())).translated(artBox().topLeft()).toAlignedRect());
    }
}

bool ArtView::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
            reconsider();
            break;
        default:
            if (event->type() == AppEnvironment::environmentChangeEvent()) {
                reconsider();
                update();
            }
            break;
    }
    return handled;
}

void ArtView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(bleed_.left(), bleed_.top());
    paintArt(painter, QSizeF(artBox().size()), currentTime(), AppAppearance::isDark(this));
    // The window closes only after a frame at or past its end has been painted, so the final state
    // of a change reaches the screen before the frames stop.
    if (!running_ && changeEnd_ > -1e8 && monotonicSeconds() >= changeEnd_) {
        changeStart_ = changeEnd_ = -1e9;
        updateSubscription();
    }
}

}  // namespace tovra::ui
