#pragma once

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <cstdlib>
#include <initializer_list>

#include "app/ui/art/ArtView.h"
#include "app/ui/previews/WidgetSnapshot.h"
#include "app/ui/tokens/AppPalette.h"

namespace tovra::ui::test {

// Draws a picture's frame at time t in the light or dark appearance, on the content background.
inline QImage renderArt(const ArtView& art, QSize size, double t, bool dark, qreal ratio = 1) {
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    // QPainter takes an image's pixel ratio only above 1; a smaller one is a scale of its own.
    image.setDevicePixelRatio(std::max<qreal>(ratio, 1));
    image.fill(AppPalette::bgContent.resolve(dark));
    QPainter painter(&image);
    if (ratio < 1) {
        painter.scale(ratio, ratio);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    art.paintArt(painter, QSizeF(size), t, dark);
    return image;
}

// The largest mean difference per colour channel (0…255), over squares of a tenth of the width,
// between a frame drawn at `ratio` and the same frame drawn at 4× and scaled down: a layer drawn
// magnified or a sheen left out shows in the squares it covers, smoothed edges stay small.
inline double smallRenderError(const ArtView& art, QSize size, double t, bool dark, qreal ratio) {
    const QImage a = renderArt(art, size, t, dark, ratio).convertToFormat(QImage::Format_RGB32);
    const QImage b = renderArt(art, size, t, dark, 4)
                         .scaled(a.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_RGB32);
    const int square = std::max(4, a.width() / 10);
    double worst = 0;
    for (int y0 = 0; y0 + square <= a.height(); y0 += square) {
        for (int x0 = 0; x0 + square <= a.width(); x0 += square) {
            double sum = 0;
            for (int y = y0; y < y0 + square; ++y) {
                const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
                const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
                for (int x = x0; x < x0 + square; ++x) {
                    sum += std::abs(qRed(p[x]) - qRed(q[x])) +
                           std::abs(qGreen(p[x]) - qGreen(q[x])) +
                           std::abs(qBlue(p[x]) - qBlue(q[x]));
                }
            }
            worst = std::max(worst, sum / (3.0 * square * square));
        }
    }
    return worst;
}
// What smallRenderError allows: smoothed edges weigh more in the few pixels of a 0.5× picture.
inline double smallRenderAllowance(qreal ratio) {
    return ratio < 1 ? 20.0 : 6.0;
}

// The largest channel difference between the background and the outermost ring of pixels of a
// picture drawn on it: anything a drawing leaves at its view's edge (an icon, a glow, a shadow)
// is cut there by the view.
inline int edgeInk(const QImage& picture, const QColor& background) {
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    int worst = 0;
    auto at = [&](int x, int y) {
        const QRgb p = image.pixel(x, y);
        worst = std::max({worst, std::abs(qRed(p) - background.red()),
                          std::abs(qGreen(p) - background.green()),
                          std::abs(qBlue(p) - background.blue())});
    };
    for (int x = 0; x < image.width(); ++x) {
        at(x, 0);
        at(x, image.height() - 1);
    }
    for (int y = 0; y < image.height(); ++y) {
        at(0, y);
        at(image.width() - 1, y);
    }
    return worst;
}

// The most ink any of these frames leaves at the view's edge, in either appearance.
template <typename Art>
int edgeInkOver(Art& art, QSize size, std::initializer_list<double> times) {
    art.resize(size);
    art.show();
    int worst = 0;
    for (bool dark : {false, true}) {
        for (double t : times) {
            worst = std::max(
                worst, edgeInk(renderArt(art, size, t, dark), AppPalette::bgContent.resolve(dark)));
        }
    }
    art.hide();
    return worst;
}

// Writes art-<name>.png into the screenshot folder: one row per appearance (light, dark), one
// column per time, so a timeline can be looked at in one picture. The view is shown while it is
// drawn, so a live picture draws its running frames (a sweep, a pulse).
template <typename Art>
QString saveArt(Art&& art, const QString& name, QSize size, std::initializer_list<double> times) {
    art.resize(size);
    art.show();
    QDir().mkpath(WidgetSnapshot::screenshotFolder());
    QString first;
    // At 1× (art-<name>.png) and at 2× (art-<name>@2x.png).
    for (qreal ratio : {1.0, 2.0}) {
        const int columns = int(times.size());
        QImage sheet(QSize(size.width() * columns, size.height() * 2) * ratio,
                     QImage::Format_ARGB32_Premultiplied);
        sheet.setDevicePixelRatio(ratio);
        QPainter painter(&sheet);
        int row = 0;
        for (bool dark : {false, true}) {
            int column = 0;
            for (double t : times) {
                painter.drawImage(QPoint(column * size.width(), row * size.height()),
                                  renderArt(art, size, t, dark, ratio));
                ++column;
            }
            ++row;
        }
        painter.end();
        const QString file = QStringLiteral("%1/art-%2%3.png")
                                 .arg(WidgetSnapshot::screenshotFolder(), name,
                                      ratio == 1 ? QString() : QStringLiteral("@2x"));
        if (!sheet.save(file)) {
            art.hide();
            return {};
        }
        if (first.isEmpty()) {
            first = file;
        }
    }
    art.hide();
    return first;
}

}  // namespace tovra::ui::test
