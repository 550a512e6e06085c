/*
 * Guides the user to full disk access and watches for the result. open() probes first, then opens
 * the settings pane, shows the panel and starts a chain of single-shot timers; each timer runs the
 * probe on a pool thread and queues the answer to the application object's thread, which ends the
 * guide or arms the next timer. generation_ marks which polling run a timer or answer belongs to:
 * starting or closing raises it, so leftovers of an earlier run are ignored.
 */
#include "app/kit/platform/FullDiskAccessGuide.h"

#include <QApplication>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>

#include "app/kit/platform/PermissionGuideWindow.h"

namespace tovra::kit {
namespace {

void activateFrontWindow() {
    if (QWidget* window = QApplication::activeWindow() != nullptr
                              ? QApplication::activeWindow()
                              : (QApplication::topLevelWidgets().isEmpty()
                                     ? nullptr
                                     : QApplication::topLevelWidgets().first())) {
        window->raise();
        window->activateWindow();
    }
}

}  // namespace

// The instance is never deleted, so its destructor does not run during static teardown, when the
// QApplication may already be gone.
FullDiskAccessGuide& FullDiskAccessGuide::shared() {
    static FullDiskAccessGuide* guide = new FullDiskAccessGuide(Options{});
    return *guide;
}

FullDiskAccessGuide::FullDiskAccessGuide(Options options, QObject* parent)
    : QObject(parent),
      probe_(options.probe ? std::move(options.probe) : FullDiskAccess::defaultProbe()),
      pollInterval_(options.pollInterval),
      pollLimit_(options.pollLimit),
      showPanel_(options.showPanel),
      openPane_(options.openPane ? std::move(options.openPane)
                                 : std::function<void()>([] { FullDiskAccess::openSettings(); })),
      activate_(options.activate ? std::move(options.activate)
                                 : std::function<void()>(activateFrontWindow)),
      alive_(std::make_shared<bool>(true)) {
    // Probed synchronously, so granted() is right before the first open(); no signal is sent for
    // this first value.
    granted_ = probe_();
}

FullDiskAccessGuide::~FullDiskAccessGuide() {
    *alive_ = false;
}

void FullDiskAccessGuide::setGranted(bool granted) {
    if (granted != granted_) {
        granted_ = granted;
        emit changed();
    }
}

void FullDiskAccessGuide::open() {
    setGranted(probe_());
    if (granted_) {
        return;
    }
    openPane_();
    if (showPanel_) {
        if (!window_) {
            QPointer<FullDiskAccessGuide> self(this);
            // close() only hides the window and keeps the object, so this callback is not
            // destroyed while it runs.
            window_ = std::make_unique<PermissionGuideWindow>([self] {
                if (self) {
                    self->close();
                }
            });
        }
        window_->show();
    }
    if (!isOpen_) {
        isOpen_ = true;
        emit changed();
    }
    startPolling();
}

void FullDiskAccessGuide::recheck() {
    setGranted(probe_());
    // The app is brought forward only if the guide was open; a recheck at another time just
    // updates granted_.
    if (granted_ && isOpen_) {
        close();
        activate_();
    }
}

void FullDiskAccessGuide::close() {
    ++generation_;
    if (window_) {
        window_->hide();
    }
    if (isOpen_) {
        isOpen_ = false;
        emit changed();
    }
}

void FullDiskAccessGuide::startPolling() {
    ++generation_;
    // With the default options, 1000 ms and 600000 ms, a run makes at most about 600 polls, fewer
    // when probes are slow, since the next wait starts after an answer.
    deadline_ = std::chrono::steady_clock::now() + pollLimit_;
    const quint64 generation = generation_;
    QTimer::singleShot(pollInterval_, Qt::PreciseTimer, this,
                       [this, generation] { pollAfterSleep(generation); });
}

void FullDiskAccessGuide::pollAfterSleep(quint64 generation) {
    if (generation != generation_) {
        return;
    }
    // The probe touches the file system: off the main thread, answered back on it.
    std::weak_ptr<bool> alive = alive_;
    // Copied so that the pool thread reads no member of the guide, which may be destroyed
    // meanwhile.
    FullDiskAccess::Probe probe = probe_;
    QThreadPool::globalInstance()->start([this, alive, probe, generation] {
        const bool granted = probe();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, alive, granted, generation] {
                // Checked before any member is touched, because the guide may have died while the
                // probe ran. If open() made the generation 1 and close() made it 2, a late answer
                // carrying 1 stops here.
                const auto flag = alive.lock();
                if (!flag || !*flag || generation != generation_) {
                    return;
                }
                setGranted(granted);
                if (granted) {
                    close();
                    activate_();
                    return;
                }
                if (window_ && !window_->follow()) {
                    close();  // the panel is gone or the settings app was quit
                    return;
                }
                // Tested after the answer is handled, so a grant found by the last probe still
                // counts.
                if (std::chrono::steady_clock::now() >= deadline_) {
                    close();
                    return;
                }
                QTimer::singleShot(pollInterval_, Qt::PreciseTimer, this,
                                   [this, generation] { pollAfterSleep(generation); });
            },
            Qt::QueuedConnection);
    });
}

}  // namespace tovra::kit
