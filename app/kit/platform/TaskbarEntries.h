#pragma once

// One taskbar entry per program: its main window. Dialogs, the password sheet's window and the
// tray's popover are kept off the taskbar and the pager (_NET_WM_STATE_SKIP_TASKBAR), and a
// dialog opened without a parent stands over the program's main window (WM_TRANSIENT_FOR), as
// panels and window managers expect of a dialog.

class QWidget;

namespace tovra::kit::TaskbarEntries {

// Watches every window of the application as it is about to be shown. X11 only; elsewhere it
// does nothing.
void keepOnlyMainWindows();

// Whether `window` gets an entry of its own: a plain top-level window does; a dialog, tool
// window or popup does not.
bool ownsEntry(const QWidget& window);

}  // namespace tovra::kit::TaskbarEntries
