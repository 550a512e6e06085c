/*
 * Paints an app's icon centred in the widget at the largest size that keeps its proportions. Each
 * paint goes through image(), which tries the shared cache first, then the current reader, and
 * stores the answer under the path exactly as given. setReader() swaps the source and empties the
 * cache together, so images from two readers never mix.
 */
#include "app/kit/features/uninstall/AppIconView.h"

#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <QPainter>

#include "app/ui/data/DesktopEntryIcon.h"
#include "app/ui/tokens/AppSymbols.h"

namespace tovra::kit {

namespace {

QHash<QString, QImage>& iconCache() {
    static QHash<QString, QImage> cache;
    return cache;
}

AppIconView::Reader& iconReader() {
    static AppIconView::Reader reader = &AppIconView::readIcon;
    return reader;
}

QImage genericAppIcon() {
    ui::AppSymbols::ensureTheme();
    const QIcon icon = QIcon::fromTheme(QStringLiteral("application-x-executable"));
    QImage image(AppIconView::kPixels, AppIconView::kPixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Without a theme icon the result is a transparent 128 by 128 image, not a null one, so it is
    // cached and painted like any other.
    if (!icon.isNull()) {
        QPainter p(&image);
        icon.paint(&p, image.rect());
    }
    return image;
}

}  // namespace

AppIconView::AppIconView(QString path, QWidget* parent) : QWidget(parent), path_(std::move(path)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QImage AppIconView::readIcon(const QString& path) {
    const QImage own = ui::desktopEntryIcon(path, kPixels);
    return own.isNull() ? genericAppIcon() : own;
}

void AppIconView::setReader(Reader reader) {
    // An empty function restores the default reader.
    iconReader() = reader ? std::move(reader) : Reader(&AppIconView::readIcon);
    iconCache().clear();
}

std::size_t AppIconView::cachedCount() {
    return static_cast<std::size_t>(iconCache().size());
}

QImage AppIconView::image(const QString& path) {
    auto& cache = iconCache();
    if (auto hit = cache.constFind(path); hit != cache.constEnd())
        return *hit;
    const QImage icon = iconReader()(path);
    // A missing app is asked again next time: once it is installed its own icon shows.
    if (QFileInfo::exists(path))
        cache.insert(path, icon);
    return icon;
}

void AppIconView::paintEvent(QPaintEvent*) {
    const QImage icon = image(path_);
    if (icon.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // A 128 by 128 icon in a 40 by 60 widget becomes 40 by 40, drawn 10 down from the top.
    const QSizeF fit = QSizeF(icon.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    p.drawImage(QRectF((width() - fit.width()) / 2, (height() - fit.height()) / 2, fit.width(),
                       fit.height()),
                icon);
}

}  // namespace tovra::kit
