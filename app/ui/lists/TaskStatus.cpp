/*
 * Names the task statuses and draws the round mark for each. glyph() maps a case to a base, an
 * overlay and their colours, and the static paint() turns that into strokes and fills;
 * paintEvent() adds the entrance fade and scale and the spinner's angle. A running mark subscribes
 * to the shared frame clock only while it may spin, and reconsiderClock() brings that subscription
 * in line with spins(). Whatever changes an input of spins() has to call it afterwards, as
 * setStatus(), showEvent() and the appearance and environment handlers do.
 */
#include "app/ui/lists/TaskStatus.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "app/ui/material/AppShape.h"
#include "app/ui/motion/AnimatedValue.h"
#include "app/ui/motion/AppFrameClock.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppEnvironment.h"

namespace tovra::ui {

// The switch has no default, so compilers that check enum switches can point out a case added
// without a name. The names are fixed identifiers, not translated text, and TaskRow hands them on
// as the accessibility value.
QString TaskStatus::caseName() const {
    switch (kind) {
        case Case::pick:
            return QStringLiteral("pick");
        case Case::waiting:
            return QStringLiteral("waiting");
        case Case::running:
            return QStringLiteral("running");
        case Case::done:
            return QStringLiteral("done");
        case Case::fine:
            return QStringLiteral("fine");
        case Case::attention:
            return QStringLiteral("attention");
        case Case::skipped:
            return QStringLiteral("skipped");
        case Case::failed:
            return QStringLiteral("failed");
        case Case::unavailable:
            return QStringLiteral("unavailable");
    }
    return {};
}

// The entrance value starts at 1, so a mark that never gets appear() is drawn at full size and
// opacity. Mouse events pass through to the widget beneath, which keeps the mark from taking
// clicks meant for the row. The clock is left alone here; showEvent() sees to it.
TaskStatusMark::TaskStatusMark(TaskStatus status, QWidget* parent)
    : QWidget(parent), status_(status), entrance_(new AnimatedValue(this, 1)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Whoever shows the mark says the status in words.
    setAccessibleName(QString());
    connect(&AppAppearance::shared(), &AppAppearance::changed, this, [this] {
        reconsiderClock();
        update();
    });
}

// The clock is shared and outlives the mark, so a mark still subscribed has to take its pointer
// back before it goes.
TaskStatusMark::~TaskStatusMark() {
    if (subscribed_) {
        AppFrameClock::shared().unsubscribe(this);
    }
}

// status_ is stored before reconsiderClock() runs, because spins() reads it: going from running to
// done drops the subscription, and the reverse takes it up.
void TaskStatusMark::setStatus(TaskStatus status) {
    if (status == status_) {
        return;
    }
    status_ = status;
    reconsiderClock();
    update();
}

// The value normally rests at 1, so it has to jump back to 0 first or there would be no distance
// to animate.
void TaskStatusMark::appear(const AppAnimation& animation) {
    entrance_->jumpTo(0);
    entrance_->animateTo(1, animation);
}

// Values follow the field order of Glyph: base, its colour, overlay, its colour, inset as a share
// of the side, round joins. A pick returns the empty glyph, for which paint() draws nothing.
// Spinner and bar have an inset of 0 because they are measured from the whole square.
TaskStatusMark::Glyph TaskStatusMark::glyph(TaskStatus::Case kind) {
    using B = Glyph::Base;
    using O = Glyph::Overlay;
    namespace P = AppPalette;
    // Marks carry the status, so what shows it keeps 3:1 against the row in both appearances:
    // muted marks take the secondary grey (the tertiary one fades into a dark row) and the
    // confirming accent its deep shade.
    switch (kind) {
        case TaskStatus::Case::pick:
            return {};
        case TaskStatus::Case::waiting:
            return {B::dashedRing, P::textSecondary.opacity(0.8), O::none, P::clear, 0, false};
        case TaskStatus::Case::running:
            return {B::ring, P::bgSubtle, O::spinner, P::accentConfirmDeep, 0, false};
        case TaskStatus::Case::done:
            return {B::disc, P::accentConfirmDeep, O::check, P::white, 0.27, true};
        case TaskStatus::Case::fine:
            return {B::disc, P::bgSubtle, O::check, P::textSecondary, 0.27, true};
        case TaskStatus::Case::attention:
            return {B::disc, P::accentWarning, O::bang, P::ink, 0.24, false};
        case TaskStatus::Case::skipped:
            return {B::disc, P::bgSubtle, O::bar, P::textSecondary, 0, false};
        case TaskStatus::Case::failed:
            return {B::disc, P::accentDanger, O::cross, P::white, 0.31, false};
        case TaskStatus::Case::unavailable:
            return {B::ring,  P::textSecondary.opacity(0.8),
                    O::slash, P::textSecondary.opacity(0.8),
                    0.22,     false};
    }
    return {};
}

// At 300 degrees a second a full turn takes 1.2 seconds. For 2.5 seconds the product is 750 and
// the remainder 30, so the angle depends on the time alone and no mark has to store its own.
qreal TaskStatusMark::spinnerAngle(bool still, double referenceSeconds) {
    if (still) {
        return -90;
    }
    return std::fmod(referenceSeconds * 300.0, 360.0);
}

// Asked again at each paint as well as for the clock, so a mark under reduced motion shows the
// still arc.
bool TaskStatusMark::spins() const {
    return status_.kind == TaskStatus::Case::running && !AppAppearance::reduceMotion() &&
           !AppEnvironment::staticRendering(this);
}

// Static and fed only by its arguments, so a status can be drawn without a TaskStatusMark widget.
// The painter's state is saved and restored around the drawing, since the spinner moves and
// rotates its coordinates.
void TaskStatusMark::paint(QPainter& painter, const QRectF& square, TaskStatus::Case kind,
                           bool dark, qreal spinnerDegrees) {
    const Glyph g = glyph(kind);
    if (g.base == Glyph::Base::none) {
        return;
    }
    const qreal side = qMin(square.width(), square.height());
    // The largest centred square, so the glyph stays round in an oblong rectangle.
    const QRectF sq(square.center().x() - side / 2, square.center().y() - side / 2, side, side);
    const qreal line = lineWidth(side);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (g.base == Glyph::Base::disc) {
        painter.fillPath(AppShape::circle(sq), g.baseColor.resolve(dark));
    } else {
        // Flat caps keep the dashes apart: round ones would add half a pen width at each end and
        // shrink the 1.4 gap to 0.4. For a side of 18 the pen is 1.98 wide, giving dashes of about
        // 2.4 and gaps of about 2.8.
        QPen pen(g.baseColor.resolve(dark), line, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        if (g.base == Glyph::Base::dashedRing) {
            // Qt measures dashes in pen widths; the pattern starts at the rightmost point.
            pen.setDashPattern({1.2, 1.4});
            pen.setDashOffset(0);
        }
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(sq);
    }
    const QColor ink = g.overlayColor.resolve(dark);
    // The overlay's own box. A check in a side of 18 is inset by 0.27 * 18 = 4.86 on each edge,
    // which leaves 8.28 to draw in.
    const QRectF r = sq.adjusted(g.inset * side, g.inset * side, -g.inset * side, -g.inset * side);
    const qreal w = r.width();
    const qreal h = r.height();
    QPainterPath path;
    switch (g.overlay) {
        case Glyph::Overlay::none:
            break;
        case Glyph::Overlay::spinner: {
            painter.translate(sq.center());
            painter.rotate(spinnerDegrees);
            // Drawn around the origin, which now lies at the square's centre, so the rotation
            // turns the arc in place. QPainter counts sixteenths of a degree: 0.28 of a turn is
            // 100.8 degrees, or 1612 after truncation. The arc starts at 3 o'clock, so a rotation
            // of -90 brings its start to the top.
            painter.setPen(QPen(ink, line, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
            // Qt angles run counter-clockwise from 3 o'clock; the arc runs clockwise on screen.
            painter.drawArc(QRectF(-side / 2, -side / 2, side, side), 0, -int(0.28 * 360 * 16));
            break;
        }
        case Glyph::Overlay::check:
            path.moveTo(r.left(), r.center().y() + 0.02 * h);
            path.lineTo(r.left() + 0.36 * w, r.bottom() - 0.12 * h);
            path.lineTo(r.right(), r.top() + 0.12 * h);
            break;
        case Glyph::Overlay::cross:
            path.moveTo(r.topLeft());
            path.lineTo(r.bottomRight());
            path.moveTo(r.topRight());
            path.lineTo(r.bottomLeft());
            break;
        case Glyph::Overlay::bang:
            path.moveTo(r.center().x(), r.top() + 0.06 * h);
            path.lineTo(r.center().x(), r.top() + 0.58 * h);
            // The dot is a stroke only 0.01 of the box high; its round caps give it its shape, so
            // another cap style would leave a sliver.
            path.moveTo(r.center().x(), r.bottom() - 0.08 * h);
            path.lineTo(r.center().x(), r.bottom() - 0.07 * h);
            break;
        case Glyph::Overlay::slash:
            path.moveTo(r.right() - 0.15 * w, r.top() + 0.15 * h);
            path.lineTo(r.left() + 0.15 * w, r.bottom() - 0.15 * h);
            break;
        // Filled as a capsule instead of stroked, so path stays empty and the stroke below is
        // skipped. For a side of 18 the bar is 7.92 wide and 1.98 high.
        case Glyph::Overlay::bar: {
            const qreal bw = 0.44 * side;
            painter.fillPath(AppShape::capsule(QRectF(sq.center().x() - bw / 2,
                                                      sq.center().y() - line / 2, bw, line)),
                             ink);
            break;
        }
    }
    if (!path.isEmpty()) {
        QPen pen(ink, line, Qt::SolidLine, Qt::RoundCap,
                 g.roundJoins ? Qt::RoundJoin : Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
    painter.restore();
}

void TaskStatusMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Rings overflow their square by half a line: the glyph takes the largest square whose
    // rings still fit the widget (18 points in the task row's 20-point box).
    const qreal room = qMin(width(), height());
    // Side plus line width has to equal the room. While the line is 0.11 of the side, that makes
    // the side room / 1.11: 20 gives 18.02 and a line of 1.98. In small widgets lineWidth() holds
    // the line at 1.5, so that is taken off instead: 12 gives 10.5. The test has to follow
    // lineWidth() if its numbers change.
    const qreal side = room / 1.11 * 0.11 >= 1.5 ? room / 1.11 : room - 1.5;
    const QRectF square(rect().center().x() + 0.5 - side / 2, rect().center().y() + 0.5 - side / 2,
                        side, side);
    const qreal t = entrance_->value();
    // Scales about the centre from 0.6 up to 1, so halfway through the mark is at 0.8 of its size
    // and half opaque. A value past 1 skips this block, so an overshooting animation never
    // enlarges the mark beyond its box.
    if (t < 1) {
        painter.setOpacity(qBound<qreal>(0, t, 1));
        const qreal scale = 0.6 + 0.4 * t;
        painter.translate(rect().center());
        painter.scale(scale, scale);
        painter.translate(-rect().center());
    }
    paint(painter, square, status_.kind, AppAppearance::isDark(this),
          spinnerAngle(!spins(), AppFrameClock::referenceSeconds()));
}

// Acts only on a difference between what is wanted and subscribed_, so it can be called at any
// time without subscribing twice or unsubscribing a mark that is not subscribed.
void TaskStatusMark::reconsiderClock() {
    const bool want = spins();
    if (want && !subscribed_) {
        AppFrameClock::shared().subscribe(this);
    } else if (!want && subscribed_) {
        AppFrameClock::shared().unsubscribe(this);
    }
    subscribed_ = want;
}

// A mark created as running normally takes up the clock here, as its constructor does not.
void TaskStatusMark::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    reconsiderClock();
}

// Static rendering is one of the inputs of spins(), so a change of environment can start or stop
// the spinner. The event still goes on to QWidget.
bool TaskStatusMark::event(QEvent* event) {
    if (event->type() == AppEnvironment::environmentChangeEvent()) {
        reconsiderClock();
        update();
    }
    return QWidget::event(event);
}

}  // namespace tovra::ui
