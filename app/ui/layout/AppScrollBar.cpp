/*
 * Replaces the look and geometry of scroll bars on top of the Fusion style, which still answers
 * for whatever is not overridden here. apply() puts the one shared style on both bars of an area.
 * From then on thumb() works out the thumb from the bar's range, subControlRect() turns that into
 * rectangles, and both hit testing and painting take them from there, so what is drawn and what
 * reacts to the pointer stay in step.
 */
#include "app/ui/layout/AppScrollBar.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPainter>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <algorithm>

#include "app/ui/material/AppShape.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppPalette.h"

namespace tovra::ui {

AppScrollBarStyle::AppScrollBarStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {
    // The application owns the style, so the first call to shared() must come after the
    // QApplication exists, and the pointer must not be used once it is gone.
    setParent(qApp);
}

AppScrollBarStyle* AppScrollBarStyle::shared() {
    static AppScrollBarStyle* style = new AppScrollBarStyle;
    return style;
}

void AppScrollBarStyle::apply(QAbstractScrollArea* area) {
    for (QScrollBar* bar : {area->verticalScrollBar(), area->horizontalScrollBar()}) {
        bar->setStyle(shared());
        // Only the thumb is painted, so Qt must not take the bar for opaque: it would skip the
        // background and leave old pixels around a moving thumb.
        bar->setAttribute(Qt::WA_OpaquePaintEvent, false);
        bar->setAutoFillBackground(false);
    }
}

// The thumb's share of the bar is the page's share of the whole content, range + page. With length
// 200, range 0 to 300, page 100 and value 150, it is 200 * 100 / 400 = 50 long and starts at 150 *
// 150 / 300 = 75. The sums are 64-bit because maximum - minimum and the products can overflow an
// int.
AppScrollBarStyle::Thumb AppScrollBarStyle::thumb(int length, int minimum, int maximum,
                                                  int pageStep, int value) {
    if (length <= 0)
        return {};
    const qint64 range = std::max<qint64>(0, qint64(maximum) - minimum);
    if (range == 0)
        return {0, length};
    const qint64 page = std::max(1, pageStep);
    int thumbLength = int(qint64(length) * page / (range + page));
    // A bar shorter than minimumThumb lowers the bound to its own length, since std::clamp needs
    // its lower bound no greater than the upper.
    thumbLength = std::clamp(thumbLength, std::min(minimumThumb, length), length);
    const int travel = length - thumbLength;
    const qint64 at = std::clamp<qint64>(qint64(value) - minimum, 0, range);
    return {int(travel * at / range), thumbLength};
}

int AppScrollBarStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                                   const QWidget* widget) const {
    switch (metric) {
        case PM_ScrollBarExtent:
            return extent;
        case PM_ScrollBarSliderMin:
            return minimumThumb;
        default:
            return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int AppScrollBarStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                 QStyleHintReturn* returnData) const {
    // A click beside the thumb brings it there, as overlay bars do.
    if (hint == SH_ScrollBar_LeftClickAbsolutePosition)
        return true;
    if (hint == SH_ScrollBar_ContextMenu)
        return false;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QRect AppScrollBarStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                        SubControl sub, const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar)
        return QProxyStyle::subControlRect(control, option, sub, widget);
    const QRect r = bar->rect;
    const bool vertical = bar->orientation == Qt::Vertical;
    const int length = vertical ? r.height() : r.width();
    // sliderPosition rather than value, so the thumb follows a drag even when the bar reports its
    // value only on release.
    const Thumb t = thumb(length, bar->minimum, bar->maximum, bar->pageStep, bar->sliderPosition);
    auto along = [&](int start, int size) {
        return vertical ? QRect(r.left(), r.top() + start, r.width(), size)
                        : QRect(r.left() + start, r.top(), size, r.height());
    };
    switch (sub) {
        case SC_ScrollBarGroove:
            return r;
        case SC_ScrollBarSlider:
            return along(t.start, t.length);
        case SC_ScrollBarSubPage:
            return along(0, t.start);
        case SC_ScrollBarAddPage:
            // Takes what the other two leave, so the three parts fill the bar without gap or
            // overlap.
            return along(t.start + t.length, length - t.start - t.length);
        default:
            return {};  // no arrows
    }
}

QStyle::SubControl AppScrollBarStyle::hitTestComplexControl(ComplexControl control,
                                                            const QStyleOptionComplex* option,
                                                            const QPoint& point,
                                                            const QWidget* widget) const {
    if (control != CC_ScrollBar)
        return QProxyStyle::hitTestComplexControl(control, option, point, widget);
    // At either end of the range one page part is empty and contains no point, so it is never hit.
    for (SubControl sub : {SC_ScrollBarSlider, SC_ScrollBarSubPage, SC_ScrollBarAddPage})
        if (subControlRect(control, option, sub, widget).contains(point))
            return sub;
    return SC_None;
}

void AppScrollBarStyle::drawComplexControl(ComplexControl control,
                                           const QStyleOptionComplex* option, QPainter* painter,
                                           const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    if (bar->maximum <= bar->minimum)
        return;  // nothing to scroll: no thumb
    const bool vertical = bar->orientation == Qt::Vertical;
    // (10 - 6) / 2 = 2 from each side. Only the drawing is inset; the thumb can be grabbed across
    // the bar's full width.
    const int inset = (extent - thumbWidth) / 2;
    QRectF thumb = subControlRect(control, option, SC_ScrollBarSlider, widget);
    thumb = vertical ? thumb.adjusted(inset, 2, -inset, -2) : thumb.adjusted(2, inset, -2, -inset);
    const bool dark = AppAppearance::isDark(widget);
    // Both are needed: the pointer over the empty part of the bar does not darken the thumb.
    const bool active = (bar->activeSubControls & SC_ScrollBarSlider) &&
                        (bar->state & (State_MouseOver | State_Sunken));
    QColor fill = (active ? AppPalette::textSecondary : AppPalette::textTertiary).resolve(dark);
    fill.setAlphaF(fill.alphaF() * (active ? 0.8 : 0.5));
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(AppShape::capsule(thumb), fill);
    painter->restore();
}

}  // namespace tovra::ui
