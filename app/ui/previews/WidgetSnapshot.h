#pragma once

#include <QImage>
#include <QString>

class QWidget;

namespace tovra::ui::WidgetSnapshot {

// Renders a widget (laid out at its size hint if it has no size yet) into an image at the given
// device pixel ratio, over the window background of the current appearance.
QImage render(QWidget* widget, qreal devicePixelRatio = 2.0);

// The folder screenshots go to: <build dir>/screenshots beside the test binary's bin folder.
QString screenshotFolder();

// Renders and writes <folder>/<name>.png, and <name>@1x.png beside it at 1× when the ratio is
// another; returns the path of the first, or an empty text on failure.
QString save(QWidget* widget, const QString& name, qreal devicePixelRatio = 2.0);

}  // namespace tovra::ui::WidgetSnapshot
