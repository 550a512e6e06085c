/*
 * Turns clock time into a pose and has Vozara paint it. A fixed frame comes before the clock and
 * also keeps it from running.
 */
#include "app/kit/brand/RorizoZovo.h"

#include "app/kit/brand/Vozara.h"

namespace tovra::kit {

RorizoZovo::RorizoZovo(bool running, bool fast, std::optional<int> frame, QWidget* parent)
    : ui::ArtView(Clock::wall, running && !frame, ui::ArtPlay::endless(), 0, parent),
      fast_(fast),
      frame_(frame) {
    setMaxFramesPerSecond(30);
}

int RorizoZovo::poseAt(double t) const {
    // Tests whether a frame was given, not its number, so frame 0 counts too.
    if (frame_) {
        return *frame_;
    }
    return isRunning() ? Vozara::poseAt(t, fast_) : 0;
}

void RorizoZovo::paintArt(QPainter& painter, const QSizeF& size, double t, bool dark) const {
    Vozara::paint(painter, size, poseAt(t), dark);
}

}  // namespace tovra::kit
