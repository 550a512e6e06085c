#include "app/kit/shell/BrandImages.h"

#include <QFile>
#include <QPainterPath>
#include <QTransform>

#include "app/kit/brand/Vozara.h"
#include "app/ui/tokens/AppPalette.h"

namespace tovra::kit {

namespace BrandImages {

namespace {

QString svgNumber(double v) {
    QString text = QString::number(v, 'f', 2);
    while (text.contains(QLatin1Char('.')) && (text.endsWith(QLatin1Char('0')))) {
        text.chop(1);
    }
    if (text.endsWith(QLatin1Char('.'))) {
        text.chop(1);
    }
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

QString svgColor(const ui::ColorPair& pair) {
    return pair.resolve(false).name(QColor::HexRgb);
}

// The mark's pose-0 shapes fitted into `box` (centred, aspect kept).
struct Fitted {
    QPainterPath shadow;
    QPainterPath ink;
    QPainterPath body;
};
Fitted fitted(const QRectF& box) {
    const double s = std::min(box.width() / Vozara::viewWidth, box.height() / Vozara::viewHeight);
    QTransform t;
    t.translate(box.x() + (box.width() - Vozara::viewWidth * s) / 2,
                box.y() + (box.height() - Vozara::viewHeight * s) / 2);
    t.scale(s, s);
    t.translate(-Vozara::viewX, -Vozara::viewY);
    const Vozara::Paths p = Vozara::paths(0);
    return {t.map(p.shadow), t.map(p.ink), t.map(p.body)};
}

// One filled path, with the fill rule the mark itself is painted with.
QString pathElement(const QPainterPath& path, const QString& fill) {
    const QString rule =
        path.fillRule() == Qt::OddEvenFill ? QStringLiteral("evenodd") : QStringLiteral("nonzero");
    return QStringLiteral("  <path %1 fill-rule=\"%2\" d=\"%3\"/>\n")
        .arg(fill, rule, svgPathData(path));
}

}  // namespace

QString svgPathData(const QPainterPath& path) {
    QStringList parts;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        switch (e.type) {
            case QPainterPath::MoveToElement:
                if (!parts.isEmpty()) {
                    parts.append(QStringLiteral("Z"));
                }
                parts.append(QStringLiteral("M%1 %2").arg(svgNumber(e.x), svgNumber(e.y)));
                break;
            case QPainterPath::LineToElement:
                parts.append(QStringLiteral("L%1 %2").arg(svgNumber(e.x), svgNumber(e.y)));
                break;
            case QPainterPath::CurveToElement: {
                const QPainterPath::Element c2 = path.elementAt(i + 1);
                const QPainterPath::Element end = path.elementAt(i + 2);
                parts.append(QStringLiteral("C%1 %2 %3 %4 %5 %6")
                                 .arg(svgNumber(e.x), svgNumber(e.y), svgNumber(c2.x),
                                      svgNumber(c2.y), svgNumber(end.x), svgNumber(end.y)));
                i += 2;
                break;
            }
            case QPainterPath::CurveToDataElement:
                break;
        }
    }
    if (!parts.isEmpty()) {
        parts.append(QStringLiteral("Z"));
    }
    return parts.join(QLatin1Char(' '));
}

QString appIconSvg() {
    // A 1024 tile in the confirm accent with the mark in white across its middle.
    const Fitted mark = fitted(QRectF(160, 232, 704, 560));
    QString svg = QStringLiteral(
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1024\" height=\"1024\" "
                      "viewBox=\"0 0 1024 1024\">\n"
                      "  <defs>\n"
                      "    <linearGradient id=\"tile\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">\n"
                      "      <stop offset=\"0\" stop-color=\"%1\"/>\n"
                      "      <stop offset=\"1\" stop-color=\"%2\"/>\n"
                      "    </linearGradient>\n"
                      "  </defs>\n"
                      "  <rect x=\"64\" y=\"64\" width=\"896\" height=\"896\" rx=\"200\" "
                      "fill=\"url(#tile)\"/>\n")
                      .arg(svgColor(ui::AppPalette::accentConfirm),
                           svgColor(ui::AppPalette::accentConfirmDeep));
    svg += pathElement(mark.shadow, QStringLiteral("fill=\"#ffffff\" fill-opacity=\"0.18\""));
    svg += pathElement(mark.ink, QStringLiteral("fill=\"#ffffff\""));
    svg += pathElement(mark.body, QStringLiteral("fill=\"#ffffff\""));
    svg += QStringLiteral("</svg>\n");
    return svg;
}

QString menuBarSvg() {
    // One colour on transparent: the panel's own text colour replaces it.
    const Fitted mark = fitted(QRectF(0, 0, 22, 16));
    QString svg = QStringLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"22\" height=\"16\" "
        "viewBox=\"0 0 22 16\">\n");
    svg += pathElement(mark.ink, QStringLiteral("fill=\"#000000\""));
    svg += pathElement(mark.body, QStringLiteral("fill=\"#000000\""));
    svg += QStringLiteral("</svg>\n");
    return svg;
}

QString headSvg(bool dark) {
    // The mark in its colours beside the Settings title: the figure in the confirm accent, its
    // face in the text colour of the scheme it stands on.
    const Fitted mark = fitted(QRectF(0, 0, 30, 22));
    QString svg = QStringLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30\" height=\"22\" "
        "viewBox=\"0 0 30 22\">\n");
    const QString body = ui::AppPalette::accentConfirm.resolve(dark).name(QColor::HexRgb);
    const QString ink = ui::AppPalette::textPrimary.resolve(dark).name(QColor::HexRgb);
    svg += pathElement(mark.shadow, QStringLiteral("fill=\"%1\" fill-opacity=\"0.25\"").arg(body));
    svg += pathElement(mark.body, QStringLiteral("fill=\"%1\"").arg(body));
    svg += pathElement(mark.ink, QStringLiteral("fill=\"%1\"").arg(ink));
    svg += QStringLiteral("</svg>\n");
    return svg;
}

}  // namespace BrandImages

namespace KitResources {

QString imagePath(const QString& name) {
    const QString path = QStringLiteral(":/tovra/images/") + name + QStringLiteral(".svg");
    return QFile::exists(path) ? path : QString();
}

QIcon icon(const QString& name) {
    const QString path = imagePath(name);
    return path.isEmpty() ? QIcon() : QIcon(path);
}

}  // namespace KitResources

}  // namespace tovra::kit
