/*
 * Reads the icon name out of a desktop entry, finds the icon by file path or by theme name, and
 * draws it centred in a transparent square image. Each step that fails ends in a null image.
 */
#include "app/ui/data/DesktopEntryIcon.h"

#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QPainter>
#include <QTextStream>

#include "app/ui/tokens/AppSymbols.h"

namespace tovra::ui {
namespace {

// The untranslated Icon key of the [Desktop Entry] group.
QString iconKey(const QString& desktopFile) {
    QFile file(desktopFile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return {};
    }
    QTextStream in(&file);
    bool inEntry = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Every group header resets the flag, so an Icon key in another group, such as one for
            // an action, is passed over.
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (inEntry && line.startsWith(QLatin1String("Icon"))) {
            const QString rest = line.mid(4).trimmed();
            // "Icon = app" passes, since spaces before the sign are trimmed. "Icon[de]=app" leaves
            // "[de]=app", which does not begin with the sign, and is skipped.
            if (rest.startsWith(QLatin1Char('='))) {
                return rest.mid(1).trimmed();
            }
        }
    }
    return {};
}

}  // namespace

QImage desktopEntryIcon(const QString& desktopFile, int pixels) {
    const QString key = iconKey(desktopFile);
    if (key.isEmpty() || pixels <= 0) {
        return {};
    }
    QIcon icon;
    if (QFileInfo(key).isAbsolute()) {
        if (!QFileInfo::exists(key)) {
            return {};
        }
        icon = QIcon(key);
    } else {
        AppSymbols::ensureTheme();
        icon = QIcon::fromTheme(key);
    }
    if (icon.isNull()) {
        return {};
    }
    // Drawn into a picture of exactly the size asked, so a vector icon is rendered there and
    // not scaled from a smaller one.
    const QPixmap pixmap = icon.pixmap(QSize(pixels, pixels));
    if (pixmap.isNull()) {
        return {};
    }
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the icon may not cover them all.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Keeps the proportions: a 48 × 32 pixmap in a 96-pixel square becomes 96 × 64, with 16 empty
    // rows above and below.
    const QSizeF fit = QSizeF(pixmap.size()).scaled(QSizeF(pixels, pixels), Qt::KeepAspectRatio);
    p.drawPixmap(
        QRectF((pixels - fit.width()) / 2, (pixels - fit.height()) / 2, fit.width(), fit.height()),
        pixmap, QRectF(pixmap.rect()));
    return image;
}

}  // namespace tovra::ui
