#include "app/kit/features/menubar/MenuBarLabel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "app/ui/typography/AppFont.h"

namespace tovra::kit {
namespace {

// The largest whole pixel size at which `text` fits `room`, with its ink's box there. Whole sizes
// keep the glyphs in the glyph cache: text filled as a scaled outline has so many spans that
// each fill is split over Qt's painting threads, which would be made afresh at every reading
// and wake again half a minute later to end.
std::pair<QFont, QRectF> fitted(const QString& text, QSizeF room) {
    QFont font = ui::AppFont::system(10, ui::FontWeight::heavy);
    font.setPixelSize(std::max(1, int(room.height())));
    QRectF ink = QFontMetricsF(font).tightBoundingRect(text);
    if (ink.isEmpty())
        return {font, ink};
    int pixels = std::max(1, int(font.pixelSize() * std::min(room.width() / ink.width(),
                                                             room.height() / ink.height())));
    for (;;) {
        font.setPixelSize(pixels);
        ink = QFontMetricsF(font).tightBoundingRect(text);
        if (pixels == 1 || (ink.width() <= room.width() && ink.height() <= room.height()))
            return {font, ink};
        --pixels;
    }
}

// The mark as the picture of `size` holds it, alone or stepped back to a corner. Drawn once per
// size, on the main thread only: its outline too is filled over the painting threads.
const QImage& markAt(int size, bool corner, PanelLook look) {
    static QSvgRenderer mark(QStringLiteral(":/tovra/images/TovraMenuBar.svg"));
    static std::map<std::tuple<int, bool, PanelLook>, QImage> drawn;
    QImage& image = drawn[{size, corner, look}];
    if (image.isNull() && look == PanelLook::either) {
        // The light mark in a dark rim: it reads on a dark panel by its ink and on a light one
        // by its rim.
        const QImage& light = markAt(size, corner, PanelLook::dark);
        QImage rim = light;
        {
            QPainter r(&rim);
            r.setCompositionMode(QPainter::CompositionMode_SourceIn);
            r.fillRect(rim.rect(), QColor(0x1c, 0x1c, 0x1c));
        }
        image = QImage(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        const double width = std::max(1.0, size / 22.0);
        for (int i = 0; i < 8; ++i) {
            const double angle = i * M_PI / 4;
            p.drawImage(QPointF(std::cos(angle), std::sin(angle)) * width, rim);
        }
        p.drawImage(0, 0, light);
    }
    if (image.isNull()) {
        image = QImage(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        mark.render(&p, corner ? QRectF(0, 0, size * 0.42, size * 0.42)
                               : QRectF(size * 0.1, size * 0.1, size * 0.8, size * 0.8));
        // The mark's shape in the ink of the panel, as a symbolic icon takes the panel's text
        // colour.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), MenuBarLabel::ink(look));
    }
    return image;
}

// Panels draw their items white on dark or dark on light; the figure takes the panel's ink with
// a rim of the other, so that it reads on the panel's own look and still on the other one. The
// rim is the text drawn around its place, laid on as one.
void drawOutlined(QPainter& p, const QString& text, const QFont& font, QPointF origin, double rim,
                  PanelLook look) {
    QImage layer(p.device()->width(), p.device()->height(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter r(&layer);
        r.setRenderHint(QPainter::Antialiasing);
        r.setFont(font);
        r.setPen(look == PanelLook::light ? QColor(Qt::white) : QColor(Qt::black));
        for (int i = 0; i < 8; ++i) {
            const double angle = i * M_PI / 4;
            r.drawText(origin + QPointF(std::cos(angle), std::sin(angle)) * rim, text);
        }
    }
    p.save();
    p.setOpacity(150 / 255.0);
    p.drawImage(0, 0, layer);
    p.restore();
    p.setFont(font);
    p.setPen(look == PanelLook::light ? MenuBarLabel::ink(look) : QColor(Qt::white));
    p.drawText(origin, text);
}

}  // namespace

namespace {
// Room for a reading in a picture of `size`.
QSizeF readingRoom(int size) {
    return QSizeF(size * 0.92, size * 0.6);
}
}  // namespace

PanelLook MenuBarLabel::panelLook(const QString& currentDesktop,
                                  std::optional<ui::ColorScheme> desktopScheme) {
    if (currentDesktop.split(QLatin1Char(':'))
            .contains(QLatin1String("GNOME"), Qt::CaseInsensitive))
        return PanelLook::dark;
    if (!desktopScheme)
        return PanelLook::either;
    return *desktopScheme == ui::ColorScheme::light ? PanelLook::light : PanelLook::dark;
}

QColor MenuBarLabel::ink(PanelLook look) {
    // The foregrounds of the common panel themes: near white on dark, near black on light.
    return look == PanelLook::light ? QColor(0x24, 0x24, 0x24) : QColor(0xf2, 0xf2, 0xf2);
}

bool MenuBarLabel::legibleAt(const QString& text, int size) {
    // Figures less than 8 pixels high blur into each other on a panel.
    constexpr double minimumInk = 8;
    return fitted(text, readingRoom(size)).second.height() >= minimumInk;
}

QImage MenuBarLabel::picture(const std::optional<QString>& text, int size, PanelLook look) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A reading too long to read at this size is left to the tooltip and the title.
    if (!text || text->isEmpty() || !legibleAt(*text, size)) {
        p.drawImage(0, 0, markAt(size, false, look));
        return image;
    }
    // With a reading the mark steps back to a corner and the figure takes the square.
    p.setOpacity(0.45);
    p.drawImage(0, 0, markAt(size, true, look));
    p.setOpacity(1);
    const auto [font, ink] = fitted(*text, readingRoom(size));
    const QPointF origin(size / 2.0 - ink.center().x(), size * 0.97 - ink.bottom());
    drawOutlined(p, *text, font, origin, std::max(0.5, ink.height() / 20), look);
    return image;
}

const QImage& MenuBarLabel::mark() {
    // 17 points high, its proportions kept; the system's sparkle where the picture is missing.
    static const QImage image = [] {
        QSvgRenderer source(QStringLiteral(":/tovra/images/TovraMenuBar.svg"));
        const QSize from = source.isValid() ? source.defaultSize() : QSize(17, 17);
        const int height = 17;
        const int width = from.height() > 0 ? height * from.width() / from.height() : height;
        QImage drawn(width, height, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        QPainter p(&drawn);
        p.setRenderHint(QPainter::Antialiasing);
        if (source.isValid())
            source.render(&p, QRectF(drawn.rect()));
        drawn.setText(QStringLiteral("Description"), QStringLiteral("Tovra"));
        return drawn;
    }();
    return image;
}

QImage MenuBarLabel::picture(int size) const {
    return picture(text, size, look);
}

}  // namespace tovra::kit
