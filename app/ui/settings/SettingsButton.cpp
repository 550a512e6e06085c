/*
 * Draws a small capsule button by hand, with its own hover state, an optional symbol and a title.
 * The size hint and the paint handler each work out the same horizontal layout, so the margins,
 * the symbol side, the gap of 5 and the title font must change in both together.
 */
#include "app/ui/settings/SettingsButton.h"

#include <QPainter>
#include <QtMath>

#include "app/ui/material/AppShape.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"

namespace tovra::ui {
namespace {

constexpr qreal kSettingsButtonSymbolPoints = 11;
QFont titleFont() {
    return AppFont::system(12.5, FontWeight::semibold);
}

}  // namespace

SettingsButton::SettingsButton(const QString& title, const QString& systemImage, bool destructive,
                               std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), systemImage_(systemImage), destructive_(destructive) {
    setText(title);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    // An empty action is left unconnected, because calling an empty std::function throws.
    if (action) {
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    }
}

QSize SettingsButton::sizeHint() const {
    // The 24 is a margin of 12 on each side. A title 40.3 wide without a symbol gives 64.3,
    // rounded up to 65 so the text is not cut.
    qreal w = 24 + QFontMetricsF(titleFont()).horizontalAdvance(text());
    if (!systemImage_.isEmpty()) {
        w += AppSymbols::sideForPointSize(kSettingsButtonSymbolPoints) + 5;
    }
    return {qCeil(w), 28};
}

void SettingsButton::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SettingsButton::leaveEvent(QEvent* event) {
    hovering_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SettingsButton::paintEvent(QPaintEvent*) {
    const bool dark = AppAppearance::isDark(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so a disabled button fades as a whole.
    painter.setOpacity(isEnabled() ? 1.0 : 0.45);
    // Half a point in on each side, so the one-point outline centred on this path lies fully
    // inside the widget.
    const QPainterPath shape = AppShape::capsule(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    painter.fillPath(
        shape,
        (hovering_ && isEnabled() ? AppPalette::bgSelected : AppPalette::bgSubtle).resolve(dark));
    painter.setPen(QPen(AppPalette::strokeHairline.resolve(dark), 1));
    painter.drawPath(shape);
    const QColor fg =
        (destructive_ ? AppPalette::accentDestructiveText : AppPalette::textPrimary).resolve(dark);
    qreal x = 12;
    if (!systemImage_.isEmpty()) {
        const qreal side = AppSymbols::sideForPointSize(kSettingsButtonSymbolPoints);
        AppSymbols::paint(painter, QRectF(x, (height() - side) / 2, side, side), systemImage_, fg);
        x += side + 5;
    }
    painter.setFont(titleFont());
    painter.setPen(fg);
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

}  // namespace tovra::ui
