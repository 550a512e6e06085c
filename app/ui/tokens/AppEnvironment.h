#pragma once

#include <QEvent>
#include <optional>

#include "app/ui/tokens/ButtonSize.h"

class QWidget;

namespace tovra::ui::AppEnvironment {

// Values inherited down the widget tree: a widget sees the value set on it or on the nearest
// ancestor that has one (a dialog inherits from the window that owns it). Setting or clearing a
// value sends environmentChangeEvent() to the widget and every descendant and re-lays them
// out; widgets that swap children on a change (static rendering) listen for that event.

void setReduceGlass(QWidget* widget, std::optional<bool> value);
bool reduceGlass(const QWidget* widget);

void setStaticRendering(QWidget* widget, std::optional<bool> value);
bool staticRendering(const QWidget* widget);

void setButtonSizeOverride(QWidget* widget, std::optional<ButtonSize> value);
std::optional<ButtonSize> buttonSizeOverride(const QWidget* widget);

QEvent::Type environmentChangeEvent();

// Sends the change event through the subtree and asks it to re-lay out and repaint.
void notifyChanged(QWidget* root);

}  // namespace tovra::ui::AppEnvironment
