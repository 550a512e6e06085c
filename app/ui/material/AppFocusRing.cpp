/*
 * Shows keyboard focus as a ring drawn by a separate overlay widget, not by the controls
 * themselves. An event filter on the application object sees focus changes, drops the previous
 * overlay and, when the reason and the control qualify, creates a new one. That overlay then
 * filters its target's events to follow it, and asks path() for the outline at each paint. Radius
 * and opt-out are stored as dynamic properties on the control, so they can be set before or after
 * the ring appears. install() has no effect until the application object exists.
 */
#include "app/ui/material/AppFocusRing.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>
#include <QtMath>
#include <algorithm>

#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppPalette.h"

namespace tovra::ui::AppFocusRing {
namespace {

// Setters and readers meet only through these property names; a control that never set one reads
// back an invalid QVariant.
constexpr const char* kRadius = "tovraFocusRadius";
constexpr const char* kOwn = "tovraOwnFocus";

// OtherFocusReason is what a plain setFocus() passes, so focus moved by the program counts.
// Reasons left out, such as a mouse click, a closing popup or a window becoming active, give no
// ring.
bool showsFor(Qt::FocusReason reason) {
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
           reason == Qt::ShortcutFocusReason || reason == Qt::OtherFocusReason;
}

// A sibling of its target, not a child: a child would be clipped to the control, and the ring lies
// outside it. The shared parent owns it.
class RingOverlay : public QWidget {
  public:
    explicit RingOverlay(QWidget* target) : QWidget(target->parentWidget()), target_(target) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setAccessibleName(QString());
        target->installEventFilter(this);
        follow();
        show();
        raise();
    }
    ~RingOverlay() override {
        if (target_) {
            target_->removeEventFilter(this);
        }
    }
    QWidget* target() const { return target_; }

    // Must run after each change of the target's geometry. The margin is 2.5 + 1 = 3.5, rounded up
    // to 4, so a target at (10, 10) sized 100 x 30 gives an overlay at (6, 6) sized 108 x 38, cut
    // where the parent ends.
    void follow() {
        if (!target_ || parentWidget() == nullptr) {
            return;
        }
        const qreal out = AppFocusRing::width + gap;
        const QRect wanted =
            target_->geometry().adjusted(-qCeil(out), -qCeil(out), qCeil(out), qCeil(out));
        setGeometry(wanted.intersected(parentWidget()->rect()));
        raise();
        update();
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == target_) {
            switch (event->type()) {
                case QEvent::Move:
                case QEvent::Resize:
                case QEvent::Show:
                    follow();
                    break;
                case QEvent::Hide:
                    hide();
                    break;
                // The overlay still belongs to the old parent, whose coordinates no longer apply
                // to the target, so it goes away.
                case QEvent::ParentChange:
                    deleteLater();
                    break;
                default:
                    break;
            }
        }
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        if (!target_ || !target_->isVisible()) {
            return;
        }
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Target and parent rectangles are moved into the overlay's own coordinates: with the
        // overlay at (6, 6), a control at (10, 10) is drawn at (4, 4).
        const QRectF control = QRectF(target_->geometry()).translated(-pos());
        const QRectF parentRect = QRectF(parentWidget()->rect()).translated(-pos());
        p.setPen(QPen(color(AppAppearance::isDark(target_)), AppFocusRing::width));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path(control, radius(target_), parentRect));
    }

  private:
    QPointer<QWidget> target_;
};

class FocusWatcher : public QObject {
  public:
    using QObject::QObject;

  protected:
    // The filter sees the application's events of all types, so the cheap type test comes first.
    // It never consumes an event, and objects that are not widgets, such as a QWindow, are passed
    // over.
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::FocusIn && type != QEvent::FocusOut) {
            return false;
        }
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget == nullptr) {
            return false;
        }
        if (type == QEvent::FocusOut) {
            if (ring_ && ring_->target() == widget) {
                ring_->deleteLater();
                ring_ = nullptr;
            }
            return false;
        }
        if (ring_) {
            ring_->deleteLater();
            ring_ = nullptr;
        }
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        QWidget* control = widget;
        // A scroll area's viewport hands its focus to the area itself.
        if (auto* area = qobject_cast<QAbstractScrollArea*>(widget->parentWidget());
            area != nullptr && area->viewport() == widget) {
            control = area;
        }
        // The ring needs a parent to be drawn on, which rules out windows. The policy test keeps
        // controls reachable with Tab, including StrongFocus and WheelFocus, which contain the
        // TabFocus bit.
        if (!showsFor(reason) || control->isWindow() || control->parentWidget() == nullptr ||
            drawsOwnFocus(control) || !(control->focusPolicy() & Qt::TabFocus)) {
            return false;
        }
        ring_ = new RingOverlay(control);
        return false;
    }

  private:
    // A QPointer because the overlay can be deleted by its parent or by itself.
    QPointer<RingOverlay> ring_;
};

}  // namespace

QColor color(bool dark) {
    return (dark ? AppPalette::accentInfo : AppPalette::accentInfoDeep).resolve(dark);
}

void setRadius(QWidget* control, qreal r) {
    control->setProperty(kRadius, r);
}

// Any negative radius means half the current height. With none set, a control 28 high gets 14 and
// one 60 high gets 10.
qreal radius(const QWidget* control) {
    const QVariant v = control->property(kRadius);
    // Most small controls without a radius of their own are capsules or circles.
    const qreal r = v.isValid() ? v.toDouble() : (control->height() <= 40 ? capsule : 10);
    return r < 0 ? control->height() / 2.0 : r;
}

void setDrawsOwnFocus(QWidget* control, bool own) {
    control->setProperty(kOwn, own);
}

bool drawsOwnFocus(const QWidget* control) {
    return control->property(kOwn).toBool();
}

QPainterPath path(const QRectF& control, qreal cornerRadius, const QRectF& parentRect) {
    // The pen's centre line sits half a width outside the gap, on each side as far as the parent
    // leaves room, else just inside the control's edge.
    const qreal out = gap + width / 2;
    // The centre line sits 1 + 1.25 = 2.25 outside, which takes 3.5 of room for the outer edge. A
    // side with less room is drawn 1.25 inside instead, each side decided on its own.
    auto side = [&](qreal room) { return room >= out + width / 2 ? out : -width / 2; };
    const QRectF ring = control.adjusted(
        -side(control.left() - parentRect.left()), -side(control.top() - parentRect.top()),
        side(parentRect.right() - control.right()), side(parentRect.bottom() - control.bottom()));
    // The radius grows with the ring to keep the corners parallel: a control 30 high with room
    // above and below gets a ring 34.5 high, so radius 10 becomes 12.25.
    const qreal grow = (ring.height() - control.height()) / 2;
    const qreal r = std::clamp(cornerRadius + grow, 0.0, std::min(ring.width(), ring.height()) / 2);
    QPainterPath p;
    p.addRoundedRect(ring, r, r);
    return p;
}

void install() {
    // Repeated calls do nothing. The application owns the watcher, and the pointer clears itself
    // when that is destroyed.
    static QPointer<FocusWatcher> watcher;
    if (watcher || QCoreApplication::instance() == nullptr) {
        return;
    }
    watcher = new FocusWatcher(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(watcher);
}

}  // namespace tovra::ui::AppFocusRing
