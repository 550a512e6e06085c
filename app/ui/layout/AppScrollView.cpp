#include "app/ui/layout/AppScrollView.h"

#include <QEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "app/ui/layout/AppScrollBar.h"
#include "app/ui/material/AppGlass.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/tokens/AppEnvironment.h"

namespace tovra::ui {

AppScrollView::AppScrollView(qreal shadowRoom, QWidget* content, QWidget* parent)
    : QScrollArea(parent), content_(content) {
    setFrameShape(QFrame::NoFrame);
    // Not a Tab stop of its own (an unnamed stop a screen reader can only call "filler"): the
    // keyboard goes to the controls inside, and the view scrolls to the one that has focus.
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    viewport()->setAutoFillBackground(false);
    auto* holder = new QWidget();
    auto* layout = new QVBoxLayout(holder);
    const int room = qRound(shadowRoom);
    layout->setContentsMargins(room, room, room, room);
    layout->addWidget(content);
    layout->addStretch(1);
    setWidget(holder);
    // setWidget() turns the background fill on; the stage behind must show through.
    holder->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumHeight(0);
}

void AppScrollView::setContentFillsHeight() {
    auto* layout = static_cast<QVBoxLayout*>(widget()->layout());
    delete layout->takeAt(layout->count() - 1);  // the stretch that held the content at the top
    layout->setStretchFactor(content_, 1);
}

void AppScrollView::setFitsContent() {
    fitsContent_ = true;
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    updateGeometry();
}

void AppScrollView::setShowsMore() {
    showsMore_ = true;
    AppScrollBarStyle::apply(this);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    keepSliversOut();
}

void AppScrollView::keepSliversOut() {
    // Once the layouts have placed every piece: the content's pieces move in later turns.
    if (!showsMore_ || trimQueued_)
        return;
    trimQueued_ = true;
    QMetaObject::invokeMethod(this, &AppScrollView::trimSlivers, Qt::QueuedConnection);
}

void AppScrollView::trimSlivers() {
    trimQueued_ = false;
    const QWidget* holder = widget();
    const int top = verticalScrollBar()->value();
    int edge = top + contentsRect().height();
    // Moving the edge up may leave another piece as a sliver there: until none is.
    for (bool moved = true; moved && edge < holder->height();) {
        moved = false;
        for (const QWidget* w : holder->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(holder))
                continue;
            const int y = w->mapTo(holder, QPoint(0, 0)).y();
            if (y > top && y < edge && edge - y < sliver && y + w->height() > edge) {
                edge = y;
                moved = true;
            }
        }
    }
    const int margin = std::max(0, top + contentsRect().height() - edge);
    if (viewportMargins().bottom() != margin)
        setViewportMargins(0, 0, 0, margin);
}

QSize AppScrollView::sizeHint() const {
    if (!fitsContent_) {
        return QScrollArea::sizeHint();
    }
    const QWidget* holder = widget();
    const QSize hint = holder->sizeHint();
    if (!holder->hasHeightForWidth()) {
        return hint;
    }
    // Wrapped text is as tall as the width it is given makes it.
    const int width = viewport()->width() > 0 ? viewport()->width() : hint.width();
    return {hint.width(), holder->heightForWidth(width)};
}

QSize AppScrollView::minimumSizeHint() const {
    return fitsContent_ ? QSize(0, 0) : QScrollArea::minimumSizeHint();
}

void AppScrollView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    if (fitsContent_ && event->oldSize().width() != event->size().width()) {
        updateGeometry();  // the content's height follows the width
    }
    keepSliversOut();
}

bool AppScrollView::scrolls() const {
    return !AppEnvironment::staticRendering(this);
}

bool AppScrollView::eventFilter(QObject* watched, QEvent* event) {
    // A scroll area keeps its content's changes to itself: a view as tall as its content asks
    // its own layout again when the content's height may have changed.
    if (fitsContent_ && watched == widget() && event->type() == QEvent::LayoutRequest) {
        updateGeometry();
    }
    const bool handled = QScrollArea::eventFilter(watched, event);
    if (watched == widget() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        keepSliversOut();
    return handled;
}

bool AppScrollView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Wheel && !scrolls()) {
        return true;  // swallowed: a still picture does not move
    }
    return QScrollArea::viewportEvent(event);
}

void AppScrollView::scrollContentsBy(int dx, int dy) {
    if (!scrolls()) {
        verticalScrollBar()->setValue(0);
        return;
    }
    QScrollArea::scrollContentsBy(dx, dy);
    keepSliversOut();
}

bool AppScrollView::event(QEvent* event) {
    if (event->type() == AppEnvironment::environmentChangeEvent() && !scrolls()) {
        verticalScrollBar()->setValue(0);
    }
    return QScrollArea::event(event);
}

AppGlassScrollPanel::AppGlassScrollPanel(QWidget* content, bool fillsHeight, qreal cornerRadius,
                                         QWidget* parent)
    : QWidget(parent), cornerRadius_(cornerRadius) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    if (fillsHeight) {
        layout->addStretch(1);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    } else {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    }
}

void AppGlassScrollPanel::resizeEvent(QResizeEvent* event) {
    // Children are clipped to the rounded shape.
    const QPainterPath shape = AppShape::roundedRect(QRectF(rect()), cornerRadius_);
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
    QWidget::resizeEvent(event);
}

void AppGlassScrollPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    AppGlass::paint(
        painter,
        AppShape::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius_),
        GlassStyle{}, this);
}

}  // namespace tovra::ui
