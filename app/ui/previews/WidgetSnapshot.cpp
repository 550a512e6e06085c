#include "app/ui/previews/WidgetSnapshot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QWidget>

#include <png.h>

#include <cstdio>
#include <memory>

#include "app/ui/tokens/AppPalette.h"

namespace tovra::ui::WidgetSnapshot {
namespace {

// Written with libpng rather than QImage::save: the suite saves thousands of pictures, and
// Qt's writer tries every row filter at each row. Unfiltered rows at deflate's fastest level
// took half the time of its fastest setting, for files no larger.
bool writePngTo(const QImage& image, const QByteArray& path) {
    const QImage rows = image.convertToFormat(QImage::Format_RGBA8888);  // straight alpha
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.constData(), "wb"),
                                                               &std::fclose);
    if (!file || rows.isNull())
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // libpng reports a failure by a jump back here; nothing below owns anything on the way.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, png_uint_32(rows.width()), png_uint_32(rows.height()), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    for (int y = 0; y < rows.height(); ++y)
        png_write_row(png, rows.constScanLine(y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fflush(file.get()) == 0 && !std::ferror(file.get());
}

// The picture goes to a file of its own beside `path` first and then replaces it whole: a test
// that reads its picture back (or one in another process that saves the same name) never meets
// a file half written.
bool writePng(const QImage& image, const QString& path) {
    const QByteArray temporary =
        QFile::encodeName(path) + ".part-" + QByteArray::number(QCoreApplication::applicationPid());
    const bool written = writePngTo(image, temporary);
    if (!written || std::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        std::remove(temporary.constData());
        return false;
    }
    return true;
}

}  // namespace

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
    const QString folder =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots");
    // The same test run again in real windows keeps its pictures apart from the offscreen run's,
    // which may be saving the same names at the same time.
    const QString platform = QGuiApplication::platformName();
    if (!platform.isEmpty() && platform != QLatin1String("offscreen"))
        return QDir(folder + QLatin1Char('/') + platform).absolutePath();
    return QDir(folder).absolutePath();
}

QString save(QWidget* widget, const QString& name, qreal devicePixelRatio) {
    QDir folder(screenshotFolder());
    if (!folder.mkpath(QStringLiteral("."))) {
        return {};
    }
    const QString path = folder.filePath(name + QStringLiteral(".png"));
    if (!writePng(render(widget, devicePixelRatio), path)) {
        return {};
    }
    // Every picture is also kept at 1×, where thin lines and small text show their real weight.
    if (devicePixelRatio != 1 &&
        !writePng(render(widget, 1), folder.filePath(name + QStringLiteral("@1x.png")))) {
        return {};
    }
    return path;
}

}  // namespace tovra::ui::WidgetSnapshot
