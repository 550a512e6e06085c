/*
 * Places one child at no more than a capped width, while the outer layout still learns the height
 * the child needs there. Size hints, height for width and placement all apply the same cap.
 */
#include "app/ui/layout/CappedWidth.h"

#include <QEvent>
#include <QtMath>

namespace tovra::ui {

CappedWidth::CappedWidth(QWidget* child, qreal maxWidth, bool centred, QWidget* parent)
    : QWidget(parent), child_(child), maxWidth_(qFloor(maxWidth)), centred_(centred) {
    // Reparenting makes this widget the owner: Qt deletes the child along with it.
    child_->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int CappedWidth::childWidth(int width) const {
    return qMax(0, qMin(width, maxWidth_));
}

QSize CappedWidth::sizeHint() const {
    const QSize hint = child_->sizeHint();
    const int width = qMin(hint.width(), maxWidth_);
    return {width, heightForWidth(width)};
}

QSize CappedWidth::minimumSizeHint() const {
    return {qMin(child_->minimumSizeHint().width(), maxWidth_), 0};
}

int CappedWidth::heightForWidth(int width) const {
    const int inner = childWidth(width);
    const int wanted =
        child_->hasHeightForWidth() ? child_->heightForWidth(inner) : child_->sizeHint().height();
    // The child's minimum height wins over a smaller height for width: 20 wanted with a minimum of
    // 32 gives 32.
    return qMax(wanted, child_->minimumSizeHint().height());
}

void CappedWidth::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A child that cannot grow to the capped width (a fixed-size mark) is centred all the same.
    const int inner = qMin(childWidth(width()), child_->maximumWidth());
    const int tall = qMin(height(), child_->maximumHeight());
    // A cap of 300 in a width of 500 gives x = 100 when centred, else 0.
    child_->setGeometry(centred_ ? (width() - inner) / 2 : 0, (height() - tall) / 2, inner, tall);
}

bool CappedWidth::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();  // the child's needs changed; ask our own layout again
    }
    return QWidget::event(event);
}

}  // namespace tovra::ui
