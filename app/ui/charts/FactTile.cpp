/*
 * Lays out and paints a fact tile as three rows stacked from the top: symbol and title, value,
 * then meter and detail. The constructor normalises the meter once, and painting relies on that
 * when it turns the share into a bar width. sizeHint() and paintEvent() add up the same paddings,
 * gaps and font heights separately, so a change to one row has to be made in both. A small gallery
 * widget shows the tile with and without its optional parts.
 */
#include "app/ui/charts/FactTile.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <cmath>

#include "app/ui/charts/ChartColor.h"
#include "app/ui/charts/ChartText.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"

namespace tovra::ui {
namespace {

using ChartColor::withAlpha;

constexpr double kFactTilePad = 12;
constexpr double kFactTileSpacing = 4;
constexpr double kBarWidth = 44;
constexpr double kFactTileBarHeight = 4;
constexpr double kBottomHeight = 14;

QFont titleFont() {
    return AppFont::withWeight(AppFont::caption(), FontWeight::semibold);
}
QFont valueFont() {
    return AppFont::system(20, FontWeight::bold, AppFont::Design::rounded);
}
QFont detailFont() {
    return AppFont::withWeight(AppFont::caption(), FontWeight::medium);
}

double lineHeight(const QFont& font) {
    return QFontMetricsF(font).height();
}

}  // namespace

FactTile::FactTile(const QString& title, const QString& value, const QString& systemImage,
                   std::optional<QString> detail, std::optional<double> meter,
                   std::optional<ColorPair> tint, QWidget* parent)
    : QWidget(parent),
      title_(title),
      value_(value),
      systemImage_(systemImage),
      detail_(std::move(detail)),
      meter_(storedMeter(meter)),
      tint_(tint) {
    // The tile may grow sideways, but its height stays at sizeHint(), which matches the rows
    // painted from the top.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Read out as one phrase, for example "Health, 91%, Good". The meter is not part of it, so the
    // value text has to carry the number.
    QString spoken = title_ + QStringLiteral(", ") + value_;
    if (detail_) {
        spoken += QStringLiteral(", ") + *detail_;
    }
    setAccessibleName(spoken);
}

// No meter and an empty meter are different: nullopt stays nullopt and draws no bar, while 0 still
// draws the track. Infinity counts as not finite and gives 0, not 1.
std::optional<double> FactTile::storedMeter(std::optional<double> meter) {
    if (!meter) {
        return std::nullopt;
    }
    const double m = *meter;
    if (!std::isfinite(m) || m <= 0) {
        return 0.0;
    }
    return m > 1 ? 1.0 : m;
}

// Expects a meter already limited to 0…1, since the share is multiplied straight into the bar
// width. For width 200, height 14, meter 0.5 and a detail 60 wide, the track is 44 × 4 at y = 5,
// the fill is 22 wide and the detail starts at 44 + 8 = 52. Track and fill are set together, so a
// caller that finds a track may read the fill.
FactTile::BottomRow FactTile::bottomRow(double width, double height, std::optional<double> meter,
                                        std::optional<double> detailWidth) {
    BottomRow row;
    double x = 0;
    if (meter) {
        const double y = (height - kFactTileBarHeight) / 2;
        row.track = QRectF(0, y, kBarWidth, kFactTileBarHeight);
        row.fill = QRectF(0, y, *meter * kBarWidth, kFactTileBarHeight);
        x = kBarWidth + 8;
    }
    if (detailWidth) {
        // The detail gets what is left beside the meter; the outer max keeps the width from going
        // negative when the row is narrower than 52.
        row.detail = QRectF(x, 0, std::max(std::min(*detailWidth, width - x), 0.0), height);
    }
    return row;
}

QSize FactTile::sizeHint() const {
    // The bottom row's height is counted even without meter or detail, so tiles have the same
    // height whether or not they use it.
    const double h = kFactTilePad + lineHeight(titleFont()) + kFactTileSpacing +
                     lineHeight(valueFont()) + kFactTileSpacing +
                     std::max(kBottomHeight, lineHeight(detailFont())) + kFactTilePad;
    // The widest row decides. The value is measured as tabular because it is painted that way; 16
    // + 4 is the symbol's slot and the gap before the title.
    const double w = kFactTilePad * 2 +
                     std::max({16 + 4 + ChartText::lineWidth(titleFont(), title_),
                               ChartText::lineWidth(valueFont(), value_, true),
                               (meter_ ? kBarWidth + 8 : 0) +
                                   (detail_ ? ChartText::lineWidth(detailFont(), *detail_) : 0)});
    return {static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h))};
}

QSize FactTile::minimumSizeHint() const {
    // Wide enough for the full meter bar between the paddings: 24 + 44 = 68. Texts shrink or are
    // cut at that width.
    return {static_cast<int>(kFactTilePad * 2 + kBarWidth), sizeHint().height()};
}

void FactTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = AppPalette::textPrimary.resolve(this);
    painter.fillPath(AppShape::roundedRect(QRectF(rect()), 12), withAlpha(primary, 0.05));
    const double inner = width() - 2 * kFactTilePad;
    double y = kFactTilePad;

    const double titleH = lineHeight(titleFont());
    const QColor secondary = AppPalette::textSecondary.resolve(this);
    const double side = AppSymbols::sideForPointSize(12);
    // The symbol is centred in a 16-wide slot, so the title starts at the same place whatever the
    // symbol's side.
    AppSymbols::paint(painter,
                      QRectF(kFactTilePad + (16 - side) / 2, y + (titleH - side) / 2, side, side),
                      systemImage_, secondary);
    painter.setPen(secondary);
    ChartText::drawLine(painter, QRectF(kFactTilePad + 16 + 4, y, inner - 20, titleH), title_,
                        titleFont(), Qt::AlignLeft | Qt::AlignVCenter);
    y += titleH + kFactTileSpacing;

    const double valueH = lineHeight(valueFont());
    painter.setPen(primary);
    ChartText::drawLine(painter, QRectF(kFactTilePad, y, inner, valueH), value_, valueFont(),
                        Qt::AlignLeft | Qt::AlignVCenter, 0.7, true);
    y += valueH + kFactTileSpacing;

    const double rowH = std::max(kBottomHeight, lineHeight(detailFont()));
    const std::optional<double> detailWidth =
        detail_ ? std::optional(ChartText::lineWidth(detailFont(), *detail_)) : std::nullopt;
    const BottomRow row = bottomRow(inner, rowH, meter_, detailWidth);
    const QPointF origin(kFactTilePad, y);
    if (row.track) {
        painter.fillPath(AppShape::capsule(row.track->translated(origin)), withAlpha(primary, 0.1));
        // An empty meter shows the bare track, with no capsule of zero width on it.
        if (row.fill->width() > 0) {
            painter.fillPath(AppShape::capsule(row.fill->translated(origin)),
                             tint_.value_or(AppPalette::chart3).resolve(this));
        }
    }
    if (row.detail) {
        // Without a tint the detail falls back to the secondary text colour, whereas the meter's
        // fill falls back to chart3.
        painter.setPen(tint_ ? tint_->resolve(this) : secondary);
        ChartText::drawLine(painter, row.detail->translated(origin), *detail_, detailFont(),
                            Qt::AlignLeft | Qt::AlignVCenter, 0.8);
    }
}

FactTileGallery::FactTileGallery(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(8);
    row->addWidget(new FactTile("Health", "91%", "heart"_sym, QStringLiteral("Good"), 0.91,
                                AppPalette::accentConfirm));
    row->addWidget(new FactTile("Cycles", "412", "arrow.triangle.2.circlepath"_sym, std::nullopt,
                                std::nullopt, std::nullopt));
    row->addWidget(new FactTile("Temperature", "31 °C", "thermometer.medium"_sym, std::nullopt,
                                std::nullopt, std::nullopt));
    row->addWidget(new FactTile("Adapter", "65 W", "powerplug"_sym, QStringLiteral("Charging"),
                                std::nullopt, std::nullopt));
    setFixedWidth(640);
}

void FactTileGallery::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), AppPalette::bgWindow.resolve(this));
}

}  // namespace tovra::ui
