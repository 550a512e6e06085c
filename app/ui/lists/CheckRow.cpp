/*
 * Lays out and paints one checkbox row from a CheckRowLook. The widget keeps the look and passes
 * it to the static functions: heightOf gives its height, boxRect and iconRect place its two child
 * widgets on resize, and paint draws the rest around the space left for them. The checkbox is
 * handed onToggle, while a left click that reaches the row itself runs onSelect.
 */
#include "app/ui/lists/CheckRow.h"

#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QtMath>
#include <cmath>

#include "app/ui/controls/TriStateCheckbox.h"
#include "app/ui/lists/PaintedListView.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/tokens/AppAccessibility.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/typography/AppFont.h"

namespace tovra::ui {
namespace {

constexpr qreal kCheckRowPadX = 12;
constexpr qreal kCheckRowPadY = 6;
constexpr qreal kCheckRowSpacing = 8;
constexpr qreal kCheckRowIcon = 28;
constexpr qreal kBar = 3;
constexpr qreal kBarTop = 2;

QFont titleFont() {
    return AppFont::withWeight(AppFont::body(), FontWeight::medium);
}

}  // namespace

// The check state goes to the checkbox alone and is not part of look_, which is why paint draws no
// box. The row becomes the parent of both the checkbox and the icon, so it deletes them with
// itself.
CheckRow::CheckRow(const QString& title, std::optional<QString> subtitle, const QString& valueText,
                   std::optional<QString> caption, std::optional<double> fraction, CheckState state,
                   bool enabled, bool highlighted, std::optional<ColorPair> highlightTint,
                   std::vector<CheckNode::Chip> chips, std::optional<QString> help,
                   std::function<void()> onToggle, std::function<void()> onSelect, QWidget* icon,
                   QWidget* parent)
    : QWidget(parent),
      look_{title,           std::move(subtitle),
            valueText,       std::move(caption),
            fraction,        enabled,
            highlighted,     std::move(highlightTint),
            std::move(chips)},
      onSelect_(std::move(onSelect)),
      box_(new TriStateCheckbox(state, enabled, title, std::move(onToggle), this)),
      icon_(icon) {
    if (icon_ != nullptr) {
        icon_->setParent(this);
        // Clicks on the icon fall through to the row and so run onSelect_.
        icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
        // A caller's own effect on the icon stays; a disabled row fades a plain icon.
        if (!enabled && icon_->graphicsEffect() == nullptr) {
            auto* fade = new QGraphicsOpacityEffect(icon_);
            fade->setOpacity(0.45);
            icon_->setGraphicsEffect(fade);
        }
    }
    setToolTip(help.value_or(QString()));
    setAccessibleName(title);
    // A row that is not highlighted passes no selected flag at all, rather than false.
    AppAccessibility::describe(this, QAccessible::ListItem, valueText,
                               highlighted ? std::optional<bool>(true) : std::nullopt);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// On a bar 200 wide, 0.25 gives 50, 0.005 gives 1 and is raised to 3, and 1.5 gives 200. The
// result can exceed a bar narrower than 3, so paint caps it again.
qreal CheckRow::fillWidth(qreal barWidth, double fraction) {
    qreal w = 0;
    if (fraction > 1) {
        w = barWidth;
    } else if (fraction > 0) {  // false for NaN
        w = barWidth * fraction;
    }
    return qMax(minimumFill, w);
}

// No value means that no background is painted. The tint counts only on a highlighted row, and is
// thinned to 16 % so that the texts stay readable on it.
std::optional<ColorPair> CheckRow::background(bool highlighted,
                                              const std::optional<ColorPair>& tint) {
    if (!highlighted) {
        return std::nullopt;
    }
    return tint ? tint->opacity(0.16) : AppPalette::bgSelected;
}

// Unlike the background, the bar takes the tint at full strength.
ColorPair CheckRow::barFill(bool highlighted, const std::optional<ColorPair>& tint) {
    if (!highlighted) {
        return AppPalette::chart3;
    }
    return tint ? *tint : AppPalette::accentConfirm;
}

namespace {

// Height of the title line, subtitle and bar together. paint centres the block by this height and
// then steps down by the same amounts, so a changed gap must be changed in both places.
qreal checkRowBlockHeight(const CheckRowLook& look) {
    qreal h = qMax(RowText::lineHeight(titleFont()), look.chips.empty() ? 0 : RowChips::height());
    if (look.subtitle) {
        h += 1 + RowText::lineHeight(AppFont::caption());
    }
    if (look.fraction) {
        h += 1 + kBarTop + kBar;
    }
    return h;
}

}  // namespace

qreal CheckRow::heightOf(const CheckRowLook& look) {
    const qreal value = RowText::lineHeight(AppFont::body()) +
                        (look.caption ? 1 + RowText::lineHeight(AppFont::caption()) : 0);
    // The tallest of title block, value block and icon decides. With blocks of 20 and 26 the
    // icon's 28 wins, and the padding makes the row 40. Rounding up means the int cast in sizeHint
    // cuts nothing off.
    const qreal content = qMax(qMax(checkRowBlockHeight(look), value), kCheckRowIcon);
    return qCeil(content + 2 * kCheckRowPadY);
}

QRectF CheckRow::boxRect(const QRectF& rect) {
    // The top is rounded to a whole pixel to keep the box's edges sharp: in a row 41 high, 20.5 -
    // 8 = 12.5 becomes 13. The factor 1.0 turns the int into a qreal, which the braces demand.
    return {rect.left() + kCheckRowPadX, qRound(rect.center().y() - 8) * 1.0, 16, 16};
}

QRectF CheckRow::iconRect(const QRectF& rect) {
    const qreal left = rect.left() + kCheckRowPadX + 16 + kCheckRowSpacing;
    return QRectF(left, rect.center().y() - kCheckRowIcon / 2, kCheckRowIcon, kCheckRowIcon)
        .toRect();
}

QSize CheckRow::sizeHint() const {
    return {480, int(heightOf(look_))};
}

// The minimum height equals the hint, because the texts are cut to the width and never wrap: a
// narrower row is no taller.
QSize CheckRow::minimumSizeHint() const {
    return {200, sizeHint().height()};
}

void CheckRow::resizeEvent(QResizeEvent*) {
    box_->move(boxRect(rect()).topLeft().toPoint());
    if (icon_ != nullptr) {
        icon_->setGeometry(iconRect(rect()).toRect());
    }
}

void CheckRow::mouseReleaseEvent(QMouseEvent* event) {
    // The pointer must still be over the row on release, so dragging off it cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        onSelect_) {
        onSelect_();
    }
}

void CheckRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, rect(), look_, AppAppearance::isDark(this), AppEnvironment::reduceGlass(this));
}

void CheckRow::paint(QPainter& painter, const QRectF& all, const CheckRowLook& look, bool dk,
                     bool reduceGlass) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (std::optional<ColorPair> fill = background(look.highlighted, look.highlightTint)) {
        painter.fillPath(AppShape::roundedRect(all, 8), fill->resolve(dk));
    }
    const qreal cy = all.center().y();
    // The text starts 12 + 16 + 8 + 28 + 8 = 72 in from the left. The icon's column is kept even
    // when there is no icon, so titles line up across rows.
    const qreal textLeft =
        all.left() + kCheckRowPadX + 16 + kCheckRowSpacing + kCheckRowIcon + kCheckRowSpacing;
    const qreal right = all.right() - kCheckRowPadX;

    // The value block, trailing.
    const QFont valueFont = AppFont::body();
    // The value column is measured first and gets its full width; the title block has to live with
    // what is left.
    const qreal valueWidth =
        qMax(RowText::width(valueFont, look.valueText, true),
             look.caption ? RowText::width(AppFont::caption(), *look.caption) : 0);
    const qreal valueH = RowText::lineHeight(valueFont) +
                         (look.caption ? 1 + RowText::lineHeight(AppFont::caption()) : 0);
    qreal y = cy - valueH / 2;
    painter.setFont(valueFont);
    painter.setPen(
        (look.enabled ? AppPalette::textSecondary : AppPalette::textTertiary).resolve(dk));
    RowText::draw(painter,
                  QRectF(right - valueWidth, y, valueWidth, RowText::lineHeight(valueFont)),
                  look.valueText, Qt::AlignRight | Qt::AlignVCenter, Qt::ElideRight, true);
    if (look.caption) {
        painter.setFont(AppFont::caption());
        painter.setPen(AppPalette::textTertiary.resolve(dk));
        RowText::draw(painter,
                      QRectF(right - valueWidth, y + RowText::lineHeight(valueFont) + 1, valueWidth,
                             RowText::lineHeight(AppFont::caption())),
                      *look.caption, Qt::AlignRight | Qt::AlignVCenter);
    }

    // The title block.
    const qreal blockWidth = qMax<qreal>(0, right - valueWidth - kCheckRowSpacing - textLeft);
    const qreal titleLine =
        qMax(RowText::lineHeight(titleFont()), look.chips.empty() ? 0 : RowChips::height());
    y = cy - checkRowBlockHeight(look) / 2;
    const qreal chipsWidth = RowChips::width(look.chips);
    const qreal room = blockWidth - (look.chips.empty() ? 0 : chipsWidth + RowChips::gap);
    // The chips keep their width and the title gives way, down to nothing.
    const qreal titleWidth = qMax<qreal>(0, qMin(RowText::width(titleFont(), look.title), room));
    painter.setFont(titleFont());
    painter.setPen((look.enabled ? AppPalette::textPrimary : AppPalette::textTertiary).resolve(dk));
    RowText::draw(painter, QRectF(textLeft, y, titleWidth, titleLine), look.title,
                  Qt::AlignLeft | Qt::AlignVCenter);
    if (!look.chips.empty()) {
        painter.save();
        // Chips that still do not fit are cut at the block's edge, before they reach the value.
        // The inner save and restore keep this clip off the subtitle and the bar.
        painter.setClipRect(QRectF(textLeft, all.top(), blockWidth, all.height()));
        RowChips::paint(painter, textLeft + titleWidth + RowChips::gap, y + titleLine / 2,
                        look.chips, dk, reduceGlass);
        painter.restore();
    }
    y += titleLine;
    if (look.subtitle) {
        painter.setFont(AppFont::caption());
        painter.setPen(AppPalette::textTertiary.resolve(dk));
        RowText::draw(painter,
                      QRectF(textLeft, y + 1, blockWidth, RowText::lineHeight(AppFont::caption())),
                      *look.subtitle, Qt::AlignLeft | Qt::AlignVCenter);
        y += 1 + RowText::lineHeight(AppFont::caption());
    }
    if (look.fraction) {
        const QRectF bar(textLeft, y + 1 + kBarTop, blockWidth, kBar);
        painter.fillPath(AppShape::capsule(bar), AppPalette::bgSubtle.resolve(dk));
        const qreal w = qMin(bar.width(), fillWidth(bar.width(), *look.fraction));
        // The fill is never narrower than it is high, so the smallest share shows as a round dot.
        painter.fillPath(AppShape::capsule(QRectF(bar.left(), bar.top(), qMax(w, kBar), kBar)),
                         barFill(look.highlighted, look.highlightTint).resolve(dk));
    }
    // Hands the painter back with the font, pen and render hint it came with, as a caller may
    // paint many rows with it.
    painter.restore();
}

}  // namespace tovra::ui
