#include "app/kit/platform/TaskbarEntries.h"

#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tovra::kit::TaskbarEntries {
namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t a = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return a;
}

// Added to the states the window has before it is mapped; the toolkit keeps states it does not
// manage itself when it writes its own.
void skipTaskbar(xcb_connection_t* c, xcb_window_t window) {
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    std::vector<xcb_atom_t> states;
    auto cookie = xcb_get_property(c, 0, window, state, XCB_ATOM_ATOM, 0, 1024);
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr)) {
        if (reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            states.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
    }
    for (const char* name : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
        const xcb_atom_t a = atom(c, name);
        if (a != XCB_ATOM_NONE && std::find(states.begin(), states.end(), a) == states.end())
            states.push_back(a);
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(states.size()), states.data());
}

// The program's main window: the first plain top-level window that is shown.
QWidget* mainWindow(const QWidget& except) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != &except && w->isVisible() && ownsEntry(*w))
            return w;
    return nullptr;
}

class Watcher : public QObject {
  public:
    explicit Watcher(QObject* parent) : QObject(parent) {}

  protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        // Sent before the window is mapped, while its states are still its own to set.
        if (event->type() != QEvent::Show || !object->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(object);
        // Popups and tooltips bypass the window manager, and a taskbar never sees them.
        const Qt::WindowType type = widget->windowType();
        if (!widget->isWindow() ||
            (type != Qt::Dialog && type != Qt::Sheet && type != Qt::Tool && type != Qt::Drawer))
            return false;
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        QWindow* handle = widget->windowHandle();
        if (!x11 || !handle)
            return false;
        if (!handle->transientParent() && widget->windowType() == Qt::Dialog)
            if (QWidget* main = mainWindow(*widget); main && main->windowHandle())
                handle->setTransientParent(main->windowHandle());
        skipTaskbar(x11->connection(), static_cast<xcb_window_t>(handle->winId()));
        xcb_flush(x11->connection());
        return false;
    }
};

}  // namespace

bool ownsEntry(const QWidget& window) {
    return window.windowType() == Qt::Window;
}

void keepOnlyMainWindows() {
    if (!qGuiApp || !qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        return;
    static Watcher* watcher = nullptr;
    if (watcher)
        return;
    watcher = new Watcher(qApp);
    qApp->installEventFilter(watcher);
}

}  // namespace tovra::kit::TaskbarEntries
