/*
 * Keeps the window's geometry in the app's settings between runs and signals once when the first
 * paint has been handled.
 */
#include "app/host/MainWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTimer>

#include "app/kit/platform/AppPreferences.h"
#include "app/kit/shared/L.h"

namespace tovra::host {
namespace {
constexpr const char* geometryKey = "window.geometry";
}

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(kit::L::text("host.windowTitle"));
    setAccessibleName(kit::L::text("host.windowTitle"));
    setMinimumSize(minimumSize);
}

void MainWindow::restoreWindowState() {
    const QByteArray saved = kit::AppPreferences::defaults()->value(geometryKey).toByteArray();
    // restoreGeometry returns false for data it cannot read, so a damaged value gets the centred
    // default size just as an empty one does.
    if (!saved.isEmpty() && restoreGeometry(saved))
        return;
    resize(defaultSize);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), defaultSize);
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void MainWindow::saveWindowState() const {
    auto settings = kit::AppPreferences::defaults();
    settings->setValue(geometryKey, saveGeometry());
    settings->sync();
}

void MainWindow::bringForward() {
    // Clears only the minimized bit, so a maximized window comes back maximized.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

bool MainWindow::event(QEvent* event) {
    const bool handled = QMainWindow::event(event);
    if (event->type() == QEvent::Paint && !painted_) {
        painted_ = true;
        // The zero timer emits from the event loop after this paint event has returned, so slow
        // slots do not run inside it; painted_ limits this to one emission.
        QTimer::singleShot(0, this, &MainWindow::firstFramePainted);
    }
    return handled;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    saveWindowState();
    QMainWindow::closeEvent(event);
}

}  // namespace tovra::host
