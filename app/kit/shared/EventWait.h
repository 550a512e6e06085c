#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace tovra::kit {

// Sleeps until the next events arrive (at most `maxMs`) and delivers them. A loop that waits
// for a state over processEvents(flags, ms) spins: Qt drops WaitForMoreEvents from that form,
// so the loop takes a whole core while the engine it waits for needs it.
inline void awaitEvents(int maxMs = 10) {
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(maxMs);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

}  // namespace tovra::kit
