#include "app/ui/previews/WidgetSnapshot.h"

#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QWidget>

#include "app/ui/tokens/AppPalette.h"

namespace tovra::ui::WidgetSnapshot {

QImage render(QWidget* widget, qreal devicePixelRatio) {
    if (!widget->testAttribute(Qt::WA_WState_Polished) || widget->size().isEmpty()) {
        widget->ensurePolished();
        // Not adjustSize(): it caps a window to a share of the (small, offscreen) screen.
        widget->resize(widget->sizeHint().expandedTo(widget->minimumSizeHint()));
    }
    const QSize size = widget->size();
    QImage image(size * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(AppPalette::bgContent.resolve(widget));
    QPainter painter(&image);
    widget->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

QString screenshotFolder() {
    return QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots"))
        .absolutePath();
}

QString save(QWidget* widget, const QString& name, qreal devicePixelRatio) {
    QDir folder(screenshotFolder());
    if (!folder.mkpath(QStringLiteral("."))) {
        return {};
    }
    const QString path = folder.filePath(name + QStringLiteral(".png"));
    // The fastest compression: the suite saves thousands of pictures, and the default level
    // spent several times the processor time for files a little smaller.
    constexpr int fastest = 80;
    if (!render(widget, devicePixelRatio).save(path, "PNG", fastest)) {
        return {};
    }
    // Every picture is also kept at 1×, where thin lines and small text show their real weight.
    if (devicePixelRatio != 1 &&
        !render(widget, 1).save(folder.filePath(name + QStringLiteral("@1x.png")), "PNG",
                                fastest)) {
        return {};
    }
    return path;
}

}  // namespace tovra::ui::WidgetSnapshot
