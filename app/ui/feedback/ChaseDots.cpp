/*
 * Draws four groups of dots circling a centre, each head optionally followed by smaller, fainter
 * copies. A clock reading becomes a turn in turnAt, the turn becomes a list of dots in frame, and
 * paint draws that list; none of these keeps state, so equal inputs give equal pictures. The view
 * adds the subscription to the shared frame clock, which it reconsiders when its running flag, the
 * appearance, the environment or its parent changes, and gives up on destruction. The two loader
 * classes only choose proportions.
 */
#include "app/ui/feedback/ChaseDots.h"

#include <QEvent>
#include <QPainter>
#include <cmath>
#include <numbers>

#include "app/ui/motion/AppFrameClock.h"
#include "app/ui/motion/ArtCurve.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppEnvironment.h"

namespace tovra::ui {
namespace ChaseDots {

double ease(double x) {
    static constexpr ArtCurve kCurve{0.5, 0.1, 0.5, 0.9};
    return kCurve(x);
}

double turnAt(double referenceSeconds) {
    double phase = std::fmod(referenceSeconds / 1.2, 1.0);
    // fmod keeps the sign of its input, so a negative reading needs shifting into 0 to 1: -0.3 s
    // gives -0.25, then 0.75. A reading of 1.5 s is 1.25 turns and gives 0.25.
    if (phase < 0) {
        phase += 1.0;
    }
    return ease(phase);
}

// `radius` and `dot` are fractions of the shorter side, while `turn` is a fraction of a
// revolution. Subtracting 90 degrees puts the first head at the top when `turn` is 0, because y
// grows downwards.
std::vector<Dot> frame(QSizeF size, double radius, double dot, int trail, const ChaseTint& tint,
                       bool dark, double turn) {
    static constexpr ColorPair kAccents[] = {AppPalette::accentConfirm, AppPalette::accentInfo,
                                             AppPalette::accentWarning, AppPalette::accentDanger};
    std::vector<Dot> dots;
    const qreal side = qMin(size.width(), size.height());
    const QPointF centre(size.width() / 2, size.height() / 2);
    const double R = radius * side;
    const double D = dot * side;
    const double base = turn * 360 - 90;
    for (int g = 0; g < 4; ++g) {
        const double a = base + 90.0 * g;
        const ColorPair colour = tint.mono ? *tint.mono : kAccents[g];
        // Counting down draws the head last, over its copies. With a trail of 3 the farthest copy
        // lies 33 degrees behind, at 0.22 of the opacity and 0.46 of the diameter. 3 is also the
        // longest trail these factors allow: at 4 the opacity factor would be -0.04.
        for (int k = trail; k >= 0; --k) {
            const double theta = (a - 11.0 * k) * std::numbers::pi / 180.0;
            QColor c = colour.resolve(dark);
            c.setAlphaF(c.alphaF() * float(1.0 - 0.26 * k));
            dots.push_back({centre + QPointF(R * std::cos(theta), R * std::sin(theta)),
                            (1.0 - 0.18 * k) * D, c});
        }
    }
    return dots;
}

void paint(QPainter& painter, const std::vector<Dot>& dots) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (const Dot& d : dots) {
        painter.setBrush(d.color);
        painter.drawEllipse(d.centre, d.diameter / 2, d.diameter / 2);
    }
    painter.restore();
}

bool isLive(bool running, bool reduceMotion, bool staticRendering) {
    return running && !reduceMotion && !staticRendering;
}

}  // namespace ChaseDots

ChaseDotsView::ChaseDotsView(double radius, double dot, int trail, ChaseTint tint, qreal side,
                             bool running, QWidget* parent)
    : QWidget(parent),
      radius_(radius),
      dot_(dot),
      trail_(trail),
      tint_(tint),
      side_(side),
      running_(running) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QString());
    setFixedSize(sizeHint());
    connect(&AppAppearance::shared(), &AppAppearance::changed, this,
            &ChaseDotsView::updateSubscription);
    updateSubscription();
}

ChaseDotsView::~ChaseDotsView() {
    AppFrameClock::shared().unsubscribe(this);
}

QSize ChaseDotsView::sizeHint() const {
    const int s = qCeil(side_);
    return {s, s};
}

void ChaseDotsView::setRunning(bool running) {
    if (running_ != running) {
        running_ = running;
        updateSubscription();
        update();
    }
}

bool ChaseDotsView::isLive() const {
    return ChaseDots::isLive(running_, AppAppearance::reduceMotion(),
                             AppEnvironment::staticRendering(this));
}

// Brings the clock subscription in line with isLive. The repaint is needed when going still too,
// so that the resting frame replaces the last moving one.
void ChaseDotsView::updateSubscription() {
    if (isLive()) {
        AppFrameClock::shared().subscribe(this);
    } else {
        AppFrameClock::shared().unsubscribe(this);
    }
    update();
}

bool ChaseDotsView::event(QEvent* event) {
    // Whether rendering is static is asked for this particular widget, so a new parent can change
    // the answer as well as an environment change.
    if (event->type() == AppEnvironment::environmentChangeEvent() ||
        event->type() == QEvent::ParentChange) {
        updateSubscription();
    }
    return QWidget::event(event);
}

void ChaseDotsView::paintEvent(QPaintEvent*) {
    const double turn = isLive() ? ChaseDots::turnAt(AppFrameClock::referenceSeconds()) : 0.0;
    // A square fitted to the smaller side, centred.
    const qreal side = qMin(width(), height());
    QPainter painter(this);
    painter.translate((width() - side) / 2, (height() - side) / 2);
    ChaseDots::paint(painter, ChaseDots::frame(QSizeF(side, side), radius_, dot_, trail_, tint_,
                                               AppAppearance::isDark(this), turn));
}

// Radius 0.35 plus half of dot 0.3 makes 0.5, so the dots just touch the edge of the square.
ChaseLoader::ChaseLoader(qreal size, ChaseTint tint, bool running, QWidget* parent)
    : ChaseDotsView(0.35, 0.3, 0, tint, size, running, parent) {}

CometLoader::CometLoader(qreal size, bool running, QWidget* parent)
    : ChaseDotsView(0.38, 0.11, 3, ChaseTint::accents(), size, running, parent) {}

}  // namespace tovra::ui
