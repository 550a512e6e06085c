#pragma once

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>
#include <initializer_list>

#include "app/ui/art/ArtView.h"
#include "app/ui/previews/WidgetSnapshot.h"
#include "app/ui/tokens/AppPalette.h"

namespace tovra::ui::test {

// Draws a picture's frame at time t in the light or dark appearance, on the content background.
inline QImage renderArt(const ArtView& art, QSize size, double t, bool dark, qreal ratio = 1) {
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(AppPalette::bgContent.resolve(dark));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    art.paintArt(painter, QSizeF(size), t, dark);
    return image;
}

// Writes art-<name>.png into the screenshot folder: one row per appearance (light, dark), one
// column per time, so a timeline can be looked at in one picture. The view is shown while it is
// drawn, so a live picture draws its running frames (a sweep, a pulse).
template <typename Art>
QString saveArt(Art&& art, const QString& name, QSize size, std::initializer_list<double> times) {
    art.resize(size);
    art.show();
    const int columns = int(times.size());
    QImage sheet(size.width() * columns, size.height() * 2, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&sheet);
    int row = 0;
    for (bool dark : {false, true}) {
        int column = 0;
        for (double t : times) {
            painter.drawImage(QPoint(column * size.width(), row * size.height()),
                              renderArt(art, size, t, dark));
            ++column;
        }
        ++row;
    }
    painter.end();
    art.hide();
    const QString file =
        QStringLiteral("%1/art-%2.png").arg(WidgetSnapshot::screenshotFolder(), name);
    QDir().mkpath(WidgetSnapshot::screenshotFolder());
    return sheet.save(file) ? file : QString();
}

}  // namespace tovra::ui::test
