#include "app/kit/shell/BrandHead.h"

#include <QPainter>
#include <QSvgRenderer>

#include "app/kit/shell/BrandImages.h"
#include "app/ui/tokens/AppAppearance.h"

namespace tovra::kit {

namespace {
QSvgRenderer& renderer(bool dark) {
    static QSvgRenderer light(KitResources::imagePath(BrandHead::imageName(false)));
    static QSvgRenderer darkOne(KitResources::imagePath(BrandHead::imageName(true)));
    return dark ? darkOne : light;
}
}  // namespace

BrandHead::BrandHead(int height, QWidget* parent) : QWidget(parent), height_(height) {
    setFixedSize(sizeHint());
    setAccessibleName(QStringLiteral("Tovra"));
}

QString BrandHead::imageName(bool dark) {
    return dark ? QStringLiteral("TovraHeadDark") : QStringLiteral("TovraHead");
}

QSize BrandHead::sizeHint() const {
    const QSize source = renderer(false).defaultSize();
    const int width = source.height() > 0 ? height_ * source.width() / source.height() : height_;
    return {width, height_};
}

void BrandHead::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    renderer(ui::AppAppearance::isDark(this)).render(&p, QRectF(rect()));
}

}  // namespace tovra::kit
