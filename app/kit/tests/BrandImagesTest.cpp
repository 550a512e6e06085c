// The app icon and the menu-bar picture: the files compiled in are the brand mark's own
// geometry, and they draw.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include "app/kit/shell/BrandImages.h"
#include "app/ui/previews/WidgetSnapshot.h"

namespace tovra::kit {
namespace {

// TOVRA_UPDATE_BRAND_IMAGES=1 rewrites the files after the mark changed.
TEST(BrandImages, CompiledInFilesMatchTheMark) {
    const std::pair<const char*, QString> images[] = {
        {"AppIcon", BrandImages::appIconSvg()},
        {"TovraMenuBar", BrandImages::menuBarSvg()},
        {"TovraHead", BrandImages::headSvg(false)},
        {"TovraHeadDark", BrandImages::headSvg(true)}};
    for (const auto& [name, svg] : images) {
        if (qEnvironmentVariableIsSet("TOVRA_UPDATE_BRAND_IMAGES")) {
            QFile out(QStringLiteral(TOVRA_KIT_SOURCE_DIR "/resources/images/%1.svg").arg(name));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(svg.toUtf8());
        }
    }
    for (const auto& [name, svg] : images) {
        QFile compiled(KitResources::imagePath(name));
        ASSERT_TRUE(compiled.open(QIODevice::ReadOnly)) << name;
        EXPECT_EQ(QString::fromUtf8(compiled.readAll()), svg)
            << name << ": run with TOVRA_UPDATE_BRAND_IMAGES=1 and rebuild";
    }
    EXPECT_TRUE(KitResources::imagePath("NoSuchPicture").isEmpty());
    EXPECT_TRUE(KitResources::icon("NoSuchPicture").isNull());
}

QImage renderSvg(const QString& svg, QSize size) {
    QSvgRenderer renderer(svg.toUtf8());
    EXPECT_TRUE(renderer.isValid());
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

TEST(BrandImages, TheyDrawTheMark) {
    // The icon: tile in the corners' inside, white figure in the middle, nothing outside the tile.
    const QImage icon = renderSvg(BrandImages::appIconSvg(), {256, 256});
    EXPECT_EQ(qAlpha(icon.pixel(2, 2)), 0);
    EXPECT_EQ(qAlpha(icon.pixel(40, 128)), 255);
    int white = 0;
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            white += icon.pixel(x, y) == qRgb(255, 255, 255) ? 1 : 0;
        }
    }
    EXPECT_GT(white, 256 * 256 / 20);
    // The menu-bar picture is one colour on transparent.
    const QImage menu = renderSvg(BrandImages::menuBarSvg(), {44, 32});
    int ink = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 44; ++x) {
            const QRgb p = menu.pixel(x, y);
            EXPECT_EQ(qRed(p) + qGreen(p) + qBlue(p), 0);
            ink += qAlpha(p) > 128 ? 1 : 0;
        }
    }
    EXPECT_GT(ink, 44 * 32 / 8);
    // For looking at.
    icon.save(ui::WidgetSnapshot::screenshotFolder() + "/brand-app-icon.png");
    menu.save(ui::WidgetSnapshot::screenshotFolder() + "/brand-menu-bar.png");
}

TEST(BrandImages, PathDataKeepsEverySubpath) {
    QPainterPath path;
    path.addRect(0, 0, 10, 5);
    path.moveTo(1.005, 2);
    path.cubicTo(3, 4, 5, 6, 7, 8);
    EXPECT_EQ(BrandImages::svgPathData(path), "M0 0 L10 0 L10 5 L0 5 L0 0 Z M1 2 C3 4 5 6 7 8 Z");
}

}  // namespace
}  // namespace tovra::kit
