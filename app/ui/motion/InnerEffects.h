#pragma once

// Qt cannot draw a graphics effect inside the picture of another one: a button's drop shadow in
// a bar that fades in (or in content that fades in with its phase) paints nothing right and
// fills the log with painter errors. While a fade's own effect is on a widget, the effects of
// the widgets inside it are held off; they come back when it ends, unless another fade around
// them is still on.

class QWidget;

namespace tovra::ui::InnerEffects {

// Holds off (`held` true) or gives back the effects of every widget inside `host`.
void hold(QWidget* host, bool held);
// Whether some widget around `widget` draws through an effect that is on.
bool underEffect(const QWidget* widget);

}  // namespace tovra::ui::InnerEffects
