/*
 * Paints a row of capsules whose fills slide from the old progress to the new. A change saves the
 * fills as they look at that moment, and later reads mix them with the target by the time passed,
 * so a repaint and a further change see the same state in between. A temporary timer asks for
 * repaints until the slide is over.
 */
#include "app/ui/art/StepSegments.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "app/ui/art/ArtKit.h"
#include "app/ui/motion/AppMotion.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppEnvironment.h"

namespace tovra::ui {
namespace {

constexpr double kStepSegmentsWidth = 60;
constexpr double kStepSegmentsHeight = 6;
constexpr double kStepSegmentsSpacing = 8;

// Seconds since the first call, so a changedAt_ of -1e9 reads as a change finished long ago.
double now() {
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return double(timer.nsecsElapsed()) / 1e9;
}

double standardEase(double x) {
    return ArtCurve::standard()(x);
}

}  // namespace

std::vector<double> StepSegments::fills(int total, int done, double current) {
    // A total below 2 still gives one segment. For total 3, done 1 and current 0.5 the fills are
    // 1, 0.5 and 0; a done at or past the count fills them all.
    const int n = total >= 2 ? total : 1;
    std::vector<double> out;
    for (int i = 0; i < n; ++i) {
        out.push_back(i < done ? 1.0 : i == done ? artClamp01(current) : 0.0);
    }
    return out;
}

StepSegments::StepSegments(int total, int done, double current, QWidget* parent)
    : QWidget(parent), total_(total), done_(done), current_(current) {
    setAccessibleName(QString());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize StepSegments::sizeHint() const {
    // Three steps need 3 * 60 + 2 * 8 = 196 points.
    const int n = int(fills(total_, done_, current_).size());
    return {int(std::ceil(n * kStepSegmentsWidth + (n - 1) * kStepSegmentsSpacing)),
            int(kStepSegmentsHeight)};
}

std::vector<double> StepSegments::shownFills() const {
    std::vector<double> target = fills(total_, done_, current_);
    const double duration = AppMotion::Curve::standard().duration;
    const double since = now() - changedAt_;
    // Fills are paired by index, so lists of different length cannot be mixed and the target shows
    // at once.
    if (since >= duration || from_.size() != target.size()) {
        return target;
    }
    const double k = standardEase(since / duration);
    for (std::size_t i = 0; i < target.size(); ++i) {
        target[i] = from_[i] + (target[i] - from_[i]) * k;
    }
    return target;
}

void StepSegments::setProgress(int total, int done, double current) {
    if (total == total_ && done == done_ && current == current_) {
        return;
    }
    // Must be read before the members below are overwritten, since it is computed from them.
    const std::vector<double> before = shownFills();
    const bool sameCount = fills(total, done, current).size() == before.size();
    total_ = total;
    done_ = done;
    current_ = current;
    // A slide needs the same number of segments and a visible widget that is not rendered
    // statically; otherwise the new fills appear at once.
    if (sameCount && isVisible() && !AppEnvironment::staticRendering(this)) {
        from_ = before;
        changedAt_ = now();
        // A short slide: a few timer-driven repaints, then nothing runs.
        auto* tick = new QTimer(this);
        tick->setInterval(16);
        connect(tick, &QTimer::timeout, this, [this, tick] {
            update();
            // The repaint is requested before this test, so the last one falls after the end and
            // shows the exact target. The timer is inside its own signal here, hence deleteLater.
            if (now() - changedAt_ >= AppMotion::Curve::standard().duration) {
                tick->deleteLater();
            }
        });
        tick->start();
    } else {
        // This also ends a slide still under way. The number of segments may have changed, and the
        // size hint with it.
        changedAt_ = -1e9;
        updateGeometry();
    }
    update();
}

void StepSegments::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = AppAppearance::isDark(this);
    const std::vector<double> f = shownFills();
    const double total = f.size() * kStepSegmentsWidth + (f.size() - 1) * kStepSegmentsSpacing;
    double x = (width() - total) / 2;
    const double y = (height() - kStepSegmentsHeight) / 2;
    for (double fill : f) {
        const QPainterPath track =
            artRoundedRect(x, y, kStepSegmentsWidth, kStepSegmentsHeight, kStepSegmentsHeight / 2);
        artFill(painter, track, artColor(AppPalette::bgHover, dark));
        if (fill > 0) {
            painter.save();
            // The clip keeps a short fill within the round end: at 0.05 it is 3 points wide, no
            // more than the corner radius.
            painter.setClipPath(track);
            artFill(painter,
                    artRoundedRect(x, y, kStepSegmentsWidth * fill, kStepSegmentsHeight,
                                   kStepSegmentsHeight / 2),
                    artColor(AppPalette::accentConfirm, dark));
            painter.restore();
        }
        x += kStepSegmentsWidth + kStepSegmentsSpacing;
    }
}

}  // namespace tovra::ui
