/*
 * Measures, colours and paints a capsule with an optional symbol before its text. The widget
 * itself is thin: its size hint and paint event hand its fields to static functions, which can
 * also draw a chip with a painter that belongs to someone else. Painting first settles the style,
 * then looks up a colour pair for kind and style, and resolves it for light or dark last.
 * Measuring and painting share one font and one set of distances, so a change to the layout in one
 * has to be made in the other.
 */
#include "app/ui/feedback/StatusChip.h"

#include <QPainter>
#include <QtMath>
#include <array>

#include "app/ui/material/AppShape.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppContrast.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"

namespace tovra::ui {
namespace {

constexpr qreal kStatusChipSymbolPoints = 9;
constexpr qreal kStatusChipGap = 3;
constexpr qreal kStatusChipPadX = 8;
constexpr qreal kStatusChipPadY = 3;

QFont chipFont() {
    return AppFont::withWeight(AppFont::caption(), FontWeight::semibold);
}

}  // namespace

StatusChip::StatusChip(const QString& text, Kind kind, const QString& systemImage, Style style,
                       QWidget* parent)
    : QWidget(parent), text_(text), kind_(kind), systemImage_(systemImage), style_(style) {
    // The chip never grows past its hint but may shrink towards its minimum, where painting elides
    // the text.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setAccessibleName(text);
}

// Turns followsGlass into a concrete style: solid if either transparency or glass is reduced,
// otherwise tinted. An explicit style passes through unchanged.
StatusChip::Style StatusChip::effectiveStyle(Style style, bool reduceTransparency,
                                             bool reduceGlass) {
    if (style != Style::followsGlass) {
        return style;
    }
    return reduceTransparency || reduceGlass ? Style::solid : Style::tinted;
}

StatusChip::Colors StatusChip::colors(Kind kind, Style style) {
    // Worked out once: a chip's caption is small text, so it reaches the body-text ratio on a
    // tinted capsule whatever surface holds it, and white or ink on a solid one.
    static const auto table = [] {
        namespace P = AppPalette;
        // The background stays the accent at the given share, and the text colour is what gets
        // adjusted to be legible on it.
        auto tinted = [](ColorPair deep, ColorPair accent, double share) {
            const ColorPair back = accent.opacity(share);
            return Colors{AppContrast::legibleOnTint(deep, back, AppContrast::text), back};
        };
        // The other way round from `tinted`: the label keeps its colour and the fill is adjusted,
        // separately for light and dark because both colours differ between them.
        auto solid = [](ColorPair label, ColorPair accent) {
            auto side = [&](bool dark) {
                const QColor c = AppContrast::legibleFill(accent.resolve(dark), label.resolve(dark),
                                                          AppContrast::text);
                return RGBA{c.redF(), c.greenF(), c.blueF(), c.alphaF()};
            };
            return Colors{label, {side(false), side(true)}};
        };
        const Colors neutral{P::textSecondary, P::bgSubtle};
        // Rows are indexed by the numeric value of Kind, columns by style with tinted first and
        // solid second. A new or moved kind needs its row at the same position, and a larger array
        // if one is added.
        return std::array<std::array<Colors, 2>, 5>{{
            {neutral, neutral},
            {tinted(P::accentInfoDeep, P::accentInfo, 0.14), solid(P::white, P::accentInfo)},
            {tinted(P::accentWarningDeep, P::accentWarning, 0.22), solid(P::ink, P::accentWarning)},
            {tinted(P::accentDangerDeep, P::accentDanger, 0.14), solid(P::white, P::accentDanger)},
            {tinted(P::accentConfirmDeep, P::accentConfirm, 0.14),
             solid(P::white, P::accentConfirm)},
        }};
    }();
    return table[std::size_t(kind)][style == Style::solid ? 1 : 0];
}

// Without a symbol, text 40 points wide gives 8 + 40 + 8 = 56. The symbol adds its side and the
// gap to the width but nothing to the height, which comes from the font alone.
QSizeF StatusChip::size(const QString& text, const QString& systemImage) {
    QFontMetricsF fm(chipFont());
    qreal w = 2 * kStatusChipPadX + fm.horizontalAdvance(text);
    if (!systemImage.isEmpty()) {
        w += AppSymbols::sideForPointSize(kStatusChipSymbolPoints) + kStatusChipGap;
    }
    return {w, fm.height() + 2 * kStatusChipPadY};
}

QSize StatusChip::sizeHint() const {
    const QSizeF s = size(text_, systemImage_);
    // Rounded up, because a hint even a fraction too narrow would make painting elide the text.
    return {qCeil(s.width()), qCeil(s.height())};
}

QSize StatusChip::minimumSizeHint() const {
    return {qCeil(2 * kStatusChipPadX + AppSymbols::sideForPointSize(kStatusChipSymbolPoints)),
            sizeHint().height()};
}

void StatusChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()), text_, kind_, systemImage_, style_, AppAppearance::isDark(this),
          AppEnvironment::reduceGlass(this));
}

void StatusChip::paint(QPainter& painter, const QRectF& rect, const QString& text, Kind kind,
                       const QString& systemImage, Style style, bool dark, bool reduceGlass) {
    const Colors c =
        colors(kind, effectiveStyle(style, AppAppearance::reduceTransparency(), reduceGlass));
    // The painter may be the caller's, so its hints, font and pen are restored at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(AppShape::capsule(rect), c.background.resolve(dark));
    const QColor fg = c.foreground.resolve(dark);
    qreal x = rect.x() + kStatusChipPadX;
    if (!systemImage.isEmpty()) {
        const qreal side = AppSymbols::sideForPointSize(kStatusChipSymbolPoints);
        AppSymbols::paint(painter, QRectF(x, rect.y() + (rect.height() - side) / 2, side, side),
                          systemImage, fg);
        x += side + kStatusChipGap;
    }
    const QFont font = chipFont();
    painter.setFont(font);
    painter.setPen(fg);
    // What remains between the symbol, if there is one, and the right padding. In a 60-point chip
    // without a symbol x is 8 and the text gets 60 - 8 - 8 = 44 points, the same width it is
    // elided to.
    const QRectF textRect(x, rect.y(), rect.right() - kStatusChipPadX - x, rect.height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(font).elidedText(text, Qt::ElideRight, textRect.width()));
    painter.restore();
}

}  // namespace tovra::ui
