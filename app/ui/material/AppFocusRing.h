#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QWidget;

namespace tovra::ui::AppFocusRing {

// The ring that shows which control the keyboard is on. It follows keyboard focus through the
// whole application, drawn over the focused control's parent around the control, so no piece
// paints it itself. A click does not show it (the pointer already says where it is); Tab,
// Backtab, a shortcut or the program moving the focus do.
inline constexpr qreal width = 2.5;
inline constexpr qreal gap = 1;  // between the control's edge and the ring's inner edge

QColor color(bool dark);

// The ring's corner radius around a control: its own when it set one, else a small rounding;
// a capsule asks for half its height.
inline constexpr qreal capsule = -1;
void setRadius(QWidget* control, qreal radius);
qreal radius(const QWidget* control);

// A control that shows focus its own way (a text box whose border turns blue) gets no ring.
void setDrawsOwnFocus(QWidget* control, bool own);
bool drawsOwnFocus(const QWidget* control);

// The ring around `control` (a rectangle in its parent), given the room the parent leaves on
// each side: outside the control where there is room, moved inside where there is not.
QPainterPath path(const QRectF& control, qreal cornerRadius, const QRectF& parentRect);

// Starts the rings for the application; done once when the application object is built.
void install();

}  // namespace tovra::ui::AppFocusRing
