#pragma once

class QObject;
class QEvent;
class QWidget;

namespace tovra::ui::FocusedButtonKeys {

// Return and keypad Enter press the button the keyboard is on, and then no default key of the
// window (a screen's Return shortcut) runs: the focused control always wins. Checkable buttons
// (boxes, switches) are left alone, so Return on them still reaches the window's default.
bool handles(QObject* target, QEvent* event, const QWidget* focus);

// Starts it for the application; done once when the application object is built.
void install();

}  // namespace tovra::ui::FocusedButtonKeys
