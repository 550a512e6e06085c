#include "app/kit/shell/RunNotices.h"

#include <QAccessible>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QTimer>
#include <QWidget>

#include "app/kit/shared/L.h"
#include "app/ui/layout/PanelPieces.h"
#include "app/ui/motion/AnimatedValue.h"
#include "app/ui/motion/AppMotion.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppEnvironment.h"

namespace tovra::kit {

DoneNotice::Frame DoneNotice::frame(qreal shown, bool reduceMotion, qreal travel) {
    const qreal t = std::clamp<qreal>(shown, 0, 1);
    return {t, reduceMotion ? 0 : (1 - t) * travel};
}

DoneNotice::DoneNotice(QWidget* host, bool isDone)
    : QObject(host),
      host_(host),
      isDone_(isDone),
      hideTimer_(new QTimer(this)),
      shown_(new ui::AnimatedValue(host, 0)) {
    connect(shown_, &ui::AnimatedValue::valueChanged, this, [this] { applyFrame(); });
    hideTimer_->setSingleShot(true);
    hideTimer_->setInterval(kHideMs);
    connect(hideTimer_, &QTimer::timeout, this, [this] { hideNotice(); });
    host_->installEventFilter(this);
}

void DoneNotice::setDone(bool isDone, bool clean, const std::function<QString()>& line,
                         const std::function<void()>& dismiss) {
    if (isDone == isDone_) {
        return;
    }
    isDone_ = isDone;
    if (!isDone || !clean || ui::AppEnvironment::staticRendering(host_)) {
        return;
    }
    const QString text = line ? line() : QString();
    if (dismiss) {
        dismiss();
    }
    notice_ = text;
    delete box_;
    box_ = new ui::NoticeBox(text, ui::NoticeBox::Kind::success, host_);
    box_->setAttribute(Qt::WA_TransparentForMouseEvents);
    box_->setAccessibleName(text);
    box_->setGraphicsEffect(new QGraphicsOpacityEffect(box_));
    place();
    box_->show();
    box_->raise();
    // Screen readers announce it: the banner goes by itself, so it must be heard while it shows.
    QAccessibleEvent alert(box_.data(), QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
    shown_->jumpTo(0);
    shown_->animateTo(1, ui::AppMotion::easeOut(0.2));
    applyFrame();
    hideTimer_->start();  // a new completion restarts the wait
}

void DoneNotice::hideNotice() {
    notice_.reset();
    if (box_ != nullptr) {
        shown_->animateTo(0, ui::AppMotion::easeIn(0.3));
        applyFrame();
    }
}

void DoneNotice::applyFrame() {
    if (box_ == nullptr) {
        return;
    }
    if (!notice_ && shown_->value() <= 0) {
        delete box_;  // faded out
        return;
    }
    place();
}

void DoneNotice::keepAbove(QWidget* bar) {
    if (bar_ != nullptr) {
        bar_->removeEventFilter(this);
    }
    bar_ = bar;
    if (bar_ != nullptr) {
        bar_->installEventFilter(this);
    }
    place();
}

void DoneNotice::keepClearOf(QWidget* text) {
    if (text_ != nullptr) {
        text_->removeEventFilter(this);
    }
    text_ = text;
    if (text_ != nullptr) {
        text_->installEventFilter(this);
    }
    place();
}

QRect DoneNotice::placement(QSize host, int floor, QSize size, qreal shown, bool reduceMotion) {
    const int top = floor - kBottomGap - size.height();
    const qreal travel = floor < host.height() ? kBottomGap : host.height() - top;
    const Frame f = frame(shown, reduceMotion, travel);
    return {(host.width() - size.width()) / 2, top + qRound(f.offsetY), size.width(),
            size.height()};
}

void DoneNotice::place() {
    if (box_ == nullptr) {
        return;
    }
    const int width = std::min(kMaxWidth, host_->width());
    const int height =
        box_->heightForWidth(width) > 0 ? box_->heightForWidth(width) : box_->sizeHint().height();
    int floor = host_->height();
    if (bar_ != nullptr && bar_->isVisibleTo(host_) && bar_->height() > 0) {
        floor = std::min(floor, bar_->mapTo(host_, QPoint(0, 0)).y());
    }
    // A footnote the banner would cover at rest puts the floor at its top.
    if (text_ != nullptr && text_->isVisibleTo(host_) && text_->height() > 0) {
        const QRect words(text_->mapTo(host_, QPoint(0, 0)), text_->size());
        if (words.bottom() >= floor - kBottomGap - height && words.top() < floor) {
            floor = std::min(floor, words.top());
        }
    }
    const bool reduceMotion = ui::AppAppearance::reduceMotion();
    box_->setGeometry(
        placement(host_->size(), floor, QSize(width, height), shown_->value(), reduceMotion));
    if (auto* fade = qobject_cast<QGraphicsOpacityEffect*>(box_->graphicsEffect())) {
        fade->setOpacity(frame(shown_->value(), reduceMotion, 0).opacity);
    }
}

bool DoneNotice::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == bar_ && bar_ != nullptr) || (watched == text_ && text_ != nullptr)) {
        switch (event->type()) {
            case QEvent::Resize:
            case QEvent::Move:
            case QEvent::Show:
            case QEvent::Hide:
                place();
                break;
            default:
                break;
        }
    }
    if (watched == host_) {
        if (event->type() == QEvent::Resize) {
            place();
        } else if (event->type() == QEvent::Hide) {
            hideTimer_->stop();  // the screen went away: its pending hide goes with it
        }
    }
    return QObject::eventFilter(watched, event);
}

QString stoppedPartwayText(const QString& doneLine, const QString& reason) {
    return doneLine + QLatin1Char(' ') +
           L::text(reason == QLatin1String("expired") ? QStringLiteral("stopped.why.expired")
                                                      : QStringLiteral("stopped.why.engine"));
}

QWidget* stoppedPartwayNotice(const QString& doneLine, const QString& reason, QWidget* parent) {
    return new ui::NoticeBox(stoppedPartwayText(doneLine, reason), ui::NoticeBox::Kind::warning,
                             parent);
}

QWidget* tovraLoader(const QString& label, ui::LoadingView::Size size, QWidget* parent) {
    return new ui::LoadingView(label, size, parent);
}

}  // namespace tovra::kit
