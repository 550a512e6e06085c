#include "app/ui/controls/FilterChips.h"

#include <QMouseEvent>
#include <QPainter>
#include <QtMath>

#include "app/ui/data/AppStrings.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/motion/AnimatedValue.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/TabularText.h"

namespace tovra::ui {
namespace {

constexpr qreal kSpacing = 4;
constexpr qreal kInnerGap = 3;
constexpr qreal kPadX = 8;
constexpr qreal kPadY = 3;

QFont titleFont(bool selected) {
    return AppFont::withWeight(AppFont::caption(),
                               selected ? FontWeight::semibold : FontWeight::medium);
}

QColor mix(const QColor& a, const QColor& b, qreal t) {
    return QColor::fromRgbF(
        a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
        a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

}  // namespace

FilterChips::FilterChips(std::vector<Option> options, const QVariant& selection, QWidget* parent)
    : QWidget(parent),
      options_(std::move(options)),
      selection_(selection),
      previous_(selection),
      change_(new AnimatedValue(this, 1)) {
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

QString FilterChips::countText(qint64 count) {
    return AppStrings::count(count);
}

void FilterChips::setSelection(const QVariant& selection) {
    if (selection == selection_) {
        return;
    }
    previous_ = selection_;
    selection_ = selection;
    change_->jumpTo(0);
    change_->animateTo(1, AppMotion::easeOut(0.18));
}

std::vector<QRectF> FilterChips::chipRects() const {
    std::vector<QRectF> rects;
    const QFont count = AppFont::caption();
    const qreal height = QFontMetricsF(titleFont(true)).height() + 2 * kPadY;
    qreal x = 0;
    for (const Option& o : options_) {
        // Measured at the selected weight so chips do not change width when chosen.
        qreal w = 2 * kPadX + QFontMetricsF(titleFont(true)).horizontalAdvance(o.title);
        if (o.count) {
            w += kInnerGap + TabularText::width(count, countText(*o.count));
        }
        rects.emplace_back(x, 0, w, height);
        x += w + kSpacing;
    }
    return rects;
}

QSize FilterChips::sizeHint() const {
    const std::vector<QRectF> rects = chipRects();
    if (rects.empty()) {
        return {0, qCeil(QFontMetricsF(titleFont(true)).height() + 2 * kPadY)};
    }
    return {qCeil(rects.back().right()), qCeil(rects.back().height())};
}

void FilterChips::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void FilterChips::mouseReleaseEvent(QMouseEvent* event) {
    const std::vector<QRectF> rects = chipRects();
    for (size_t i = 0; i < rects.size(); ++i) {
        if (AppShape::capsule(rects[i]).contains(event->position())) {
            const QVariant id = options_[i].id;
            setSelection(id);
            emit selectionWritten(id);
            return;
        }
    }
}

void FilterChips::paintEvent(QPaintEvent*) {
    const bool dark = AppAppearance::isDark(this);
    const qreal t = change_->value();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const std::vector<QRectF> rects = chipRects();
    for (size_t i = 0; i < rects.size(); ++i) {
        const Option& o = options_[i];
        const bool selected = o.id == selection_;
        const bool wasSelected = o.id == previous_;
        // 1 = fully selected look.
        const qreal s = selected ? (wasSelected ? 1 : t) : (wasSelected ? 1 - t : 0);
        const QRectF r = rects[i];
        painter.fillPath(AppShape::capsule(r), mix(AppPalette::bgSubtle.resolve(dark),
                                                   AppPalette::fillPrimaryButton.resolve(dark), s));
        const QFont title = titleFont(selected);
        painter.setFont(title);
        painter.setPen(mix(AppPalette::textSecondary.resolve(dark),
                           AppPalette::textOnPrimaryButton.resolve(dark), s));
        const qreal titleWidth = QFontMetricsF(title).horizontalAdvance(o.title);
        QRectF content = r.adjusted(kPadX, 0, -kPadX, 0);
        painter.drawText(content, Qt::AlignLeft | Qt::AlignVCenter, o.title);
        if (o.count) {
            painter.setFont(AppFont::caption());
            painter.setPen(mix(AppPalette::textTertiary.resolve(dark),
                               AppPalette::textOnPrimaryButton.opacity(0.7).resolve(dark), s));
            TabularText::draw(painter, content.adjusted(titleWidth + kInnerGap, 0, 0, 0),
                              Qt::AlignLeft | Qt::AlignVCenter, countText(*o.count));
        }
    }
}

}  // namespace tovra::ui
