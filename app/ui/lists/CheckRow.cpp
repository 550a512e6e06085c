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

CheckRow::CheckRow(const QString& title, std::optional<QString> subtitle, const QString& valueText,
                   std::optional<QString> caption, std::optional<double> fraction, CheckState state,
                   bool enabled, bool highlighted, std::optional<ColorPair> highlightTint,
                   std::vector<CheckNode::Chip> chips, std::optional<QString> help,
                   std::function<void()> onToggle, std::function<void()> onSelect, QWidget* icon,
                   QWidget* parent)
    : QWidget(parent),
      title_(title),
      subtitle_(std::move(subtitle)),
      valueText_(valueText),
      caption_(std::move(caption)),
      fraction_(fraction),
      enabled_(enabled),
      highlighted_(highlighted),
      highlightTint_(std::move(highlightTint)),
      chips_(std::move(chips)),
      onSelect_(std::move(onSelect)),
      box_(new TriStateCheckbox(state, enabled, title, std::move(onToggle), this)),
      icon_(icon) {
    if (icon_ != nullptr) {
        icon_->setParent(this);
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
    AppAccessibility::describe(this, QAccessible::ListItem, valueText,
                               highlighted ? std::optional<bool>(true) : std::nullopt);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

qreal CheckRow::fillWidth(qreal barWidth, double fraction) {
    qreal w = 0;
    if (fraction > 1) {
        w = barWidth;
    } else if (fraction > 0) {  // false for NaN
        w = barWidth * fraction;
    }
    return qMax(minimumFill, w);
}

std::optional<ColorPair> CheckRow::background(bool highlighted,
                                              const std::optional<ColorPair>& tint) {
    if (!highlighted) {
        return std::nullopt;
    }
    return tint ? tint->opacity(0.16) : AppPalette::bgSelected;
}

ColorPair CheckRow::barFill(bool highlighted, const std::optional<ColorPair>& tint) {
    if (!highlighted) {
        return AppPalette::chart3;
    }
    return tint ? *tint : AppPalette::accentConfirm;
}

qreal CheckRow::blockHeight() const {
    qreal h = qMax(RowText::lineHeight(titleFont()), chips_.empty() ? 0 : RowChips::height());
    if (subtitle_) {
        h += 1 + RowText::lineHeight(AppFont::caption());
    }
    if (fraction_) {
        h += 1 + kBarTop + kBar;
    }
    return h;
}

QSize CheckRow::sizeHint() const {
    const qreal value = RowText::lineHeight(AppFont::body()) +
                        (caption_ ? 1 + RowText::lineHeight(AppFont::caption()) : 0);
    const qreal content = qMax(qMax(blockHeight(), value), kCheckRowIcon);
    return {480, qCeil(content + 2 * kCheckRowPadY)};
}

QSize CheckRow::minimumSizeHint() const {
    return {200, sizeHint().height()};
}

void CheckRow::resizeEvent(QResizeEvent*) {
    const qreal cy = height() / 2.0;
    box_->move(int(kCheckRowPadX), qRound(cy - 8));
    if (icon_ != nullptr) {
        const qreal left = kCheckRowPadX + 16 + kCheckRowSpacing;
        icon_->setGeometry(
            QRectF(left, cy - kCheckRowIcon / 2, kCheckRowIcon, kCheckRowIcon).toRect());
    }
}

void CheckRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        onSelect_) {
        onSelect_();
    }
}

void CheckRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dk = AppAppearance::isDark(this);
    const QRectF all(rect());
    if (std::optional<ColorPair> fill = background(highlighted_, highlightTint_)) {
        painter.fillPath(AppShape::roundedRect(all, 8), fill->resolve(dk));
    }
    const qreal cy = all.center().y();
    const qreal textLeft = kCheckRowPadX + 16 + kCheckRowSpacing + kCheckRowIcon + kCheckRowSpacing;
    const qreal right = all.right() - kCheckRowPadX;

    // The value block, trailing.
    const QFont valueFont = AppFont::body();
    const qreal valueWidth = qMax(RowText::width(valueFont, valueText_, true),
                                  caption_ ? RowText::width(AppFont::caption(), *caption_) : 0);
    const qreal valueH = RowText::lineHeight(valueFont) +
                         (caption_ ? 1 + RowText::lineHeight(AppFont::caption()) : 0);
    qreal y = cy - valueH / 2;
    painter.setFont(valueFont);
    painter.setPen((enabled_ ? AppPalette::textSecondary : AppPalette::textTertiary).resolve(dk));
    RowText::draw(painter,
                  QRectF(right - valueWidth, y, valueWidth, RowText::lineHeight(valueFont)),
                  valueText_, Qt::AlignRight | Qt::AlignVCenter, Qt::ElideRight, true);
    if (caption_) {
        painter.setFont(AppFont::caption());
        painter.setPen(AppPalette::textTertiary.resolve(dk));
        RowText::draw(painter,
                      QRectF(right - valueWidth, y + RowText::lineHeight(valueFont) + 1, valueWidth,
                             RowText::lineHeight(AppFont::caption())),
                      *caption_, Qt::AlignRight | Qt::AlignVCenter);
    }

    // The title block.
    const qreal blockWidth = qMax<qreal>(0, right - valueWidth - kCheckRowSpacing - textLeft);
    const qreal titleLine =
        qMax(RowText::lineHeight(titleFont()), chips_.empty() ? 0 : RowChips::height());
    y = cy - blockHeight() / 2;
    const qreal chipsWidth = RowChips::width(chips_);
    const qreal room = blockWidth - (chips_.empty() ? 0 : chipsWidth + RowChips::gap);
    const qreal titleWidth = qMax<qreal>(0, qMin(RowText::width(titleFont(), title_), room));
    painter.setFont(titleFont());
    painter.setPen((enabled_ ? AppPalette::textPrimary : AppPalette::textTertiary).resolve(dk));
    RowText::draw(painter, QRectF(textLeft, y, titleWidth, titleLine), title_,
                  Qt::AlignLeft | Qt::AlignVCenter);
    if (!chips_.empty()) {
        painter.save();
        painter.setClipRect(QRectF(textLeft, all.top(), blockWidth, all.height()));
        RowChips::paint(painter, textLeft + titleWidth + RowChips::gap, y + titleLine / 2, chips_,
                        dk, AppEnvironment::reduceGlass(this));
        painter.restore();
    }
    y += titleLine;
    if (subtitle_) {
        painter.setFont(AppFont::caption());
        painter.setPen(AppPalette::textTertiary.resolve(dk));
        RowText::draw(painter,
                      QRectF(textLeft, y + 1, blockWidth, RowText::lineHeight(AppFont::caption())),
                      *subtitle_, Qt::AlignLeft | Qt::AlignVCenter);
        y += 1 + RowText::lineHeight(AppFont::caption());
    }
    if (fraction_) {
        const QRectF bar(textLeft, y + 1 + kBarTop, blockWidth, kBar);
        painter.fillPath(AppShape::capsule(bar), AppPalette::bgSubtle.resolve(dk));
        const qreal w = qMin(bar.width(), fillWidth(bar.width(), *fraction_));
        painter.fillPath(AppShape::capsule(QRectF(bar.left(), bar.top(), qMax(w, kBar), kBar)),
                         barFill(highlighted_, highlightTint_).resolve(dk));
    }
}

}  // namespace tovra::ui
