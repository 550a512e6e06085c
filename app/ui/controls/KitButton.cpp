/*
 * Draws the kit's text buttons, filled or glass, and handles their input. Free functions turn size
 * and state into measures, look and colours, and KitButton uses them for its size hints, hit test,
 * shadow and painting, so these stay in step. The size is worked out afresh on each use because
 * the environment can override it. What is stored between paints, the shadow effect and the focus
 * ring's radius, is renewed in event() when the surroundings change. The subclasses at the end
 * just pick a style and size.
 */
#include "app/ui/controls/KitButton.h"

#include <QKeyEvent>

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QtMath>

#include "app/ui/feedback/ChaseDots.h"
#include "app/ui/material/AppFocusRing.h"
#include "app/ui/material/AppGlass.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/motion/AnimatedValue.h"
#include "app/ui/motion/InnerEffects.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppContrast.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/typography/AppFont.h"

namespace tovra::ui {
namespace {

constexpr double kLoaderSize = 14;
constexpr double kLoaderGap = 8;

// The shadow's blur is a Gaussian radius in points; Qt's effect takes about twice that.
double effectBlurRadius(const ButtonShadow& shadow) {
    return shadow.blur * 2;
}

}  // namespace

ButtonSize effectiveButtonSize(std::optional<ButtonSize> override, ButtonSize own) {
    return override.value_or(own);
}

// The values follow the field order of ButtonMetrics: font size, weight, padding x and y, minimum
// height, fixed height, capsule. A height of 0 means that rule does not apply, which sizeHint
// tests for.
ButtonMetrics buttonMetrics(ButtonSize size, bool secondary) {
    switch (size) {
        case ButtonSize::regular:
            return {AppMetrics::TypeScale::body.size,
                    secondary ? FontWeight::medium : FontWeight::semibold,
                    16,
                    8,
                    0,
                    0,
                    false};
        case ButtonSize::large:
            return {15, FontWeight::bold, 32, 0, 48, 0, true};
        case ButtonSize::bar:
            return {AppMetrics::ActionBar::buttonFontSize,
                    FontWeight::bold,
                    AppMetrics::ActionBar::buttonPaddingX,
                    0,
                    0,
                    AppMetrics::ActionBar::buttonHeight,
                    true};
    }
    return {};
}

// sizeHint and paintEvent both take the font from here; if they differed, a button at its hinted
// width could elide its own title.
QFont buttonTitleFont(ButtonSize size, bool secondary) {
    ButtonMetrics m = buttonMetrics(size, secondary);
    return AppFont::system(m.fontSize, m.weight);
}

// The shadow depends on size and enabled but not on pressed, which lets refreshShadow ask for the
// resting look and leave the effect alone during a press.
FilledLook filledLook(ButtonSize size, bool enabled, bool pressed) {
    FilledLook look;
    look.fillOpacity = !enabled ? 0.35 : (pressed ? 0.82 : 1.0);
    look.rim = size != ButtonSize::regular;
    if (enabled && size == ButtonSize::large) {
        look.shadow = ButtonShadow{0.35, 15, 12};
    } else if (enabled && size == ButtonSize::bar) {
        look.shadow = ButtonShadow{0.3, 10, 6};
    }
    look.scale = pressed ? 0.98 : 1.0;
    return look;
}

FilledColors filledColors(const FilledStyle& style, ButtonSize size, bool secondary, bool enabled,
                          bool busy, bool dark) {
    // Busy counts as lit even when the button is disabled too, so the grey pair is for a button
    // that is disabled and not loading.
    if (!enabled && !busy) {
        return {AppPalette::bgSelected.resolve(dark), AppPalette::textSecondary.resolve(dark)};
    }
    const ButtonMetrics m = buttonMetrics(size, secondary);
    const QColor label = style.label.resolve(dark);
    // The contrast the label needs depends on its font size and on whether it is bold, so the same
    // style can get a different fill at another button size.
    const double minimum = AppContrast::textMinimum(m.fontSize, m.weight >= FontWeight::bold);
    return {AppContrast::legibleFill(style.fill.resolve(dark), label, minimum), label};
}

ColorPair glassLabel(bool enabled) {
    return enabled ? AppPalette::textPrimary : AppPalette::textTertiary;
}

QMargins buttonShadowRoom(ButtonSize size) {
    const std::optional<ButtonShadow> shadow = filledLook(size, true, false).shadow;
    if (!shadow) {
        return {};
    }
    const int blur = qCeil(effectBlurRadius(*shadow));
    const int offset = qCeil(shadow->offsetY);
    // The offset moves the shadow down, so room is taken from the top and added below. Large has a
    // blur of 15 * 2 = 30 and an offset of 12, giving 30 left, 18 top, 30 right and 42 bottom. The
    // top never goes below 0.
    return {blur, qMax(0, blur - offset), blur, blur + offset};
}

KitButton::KitButton(const QString& title, std::optional<ButtonSize> size, KitButtonStyle style,
                     bool secondary, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent),
      ownSize_(size),
      style_(std::move(style)),
      secondary_(secondary),
      press_(new AnimatedValue(this, 0)) {
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Calling an empty std::function throws, so without an action nothing is connected; clicked
    // can still be used by others.
    if (action) {
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    }
    // The signals only move the animated value between 0 and 1; paintEvent turns it into scale and
    // opacity for the filled style.
    connect(this, &QAbstractButton::pressed, this,
            [this] { press_->animateTo(1, AppMotion::control()); });
    connect(this, &QAbstractButton::released, this,
            [this] { press_->animateTo(0, AppMotion::control()); });
    // Both calls need the size, style and flags set above, so they come last in the constructor.
    refreshShadow();
    refreshFocusRadius();
}

// The environment's override comes first, then the size given at construction, then regular.
ButtonSize KitButton::effectiveSize() const {
    return effectiveButtonSize(AppEnvironment::buttonSizeOverride(this),
                               ownSize_.value_or(ButtonSize::regular));
}

void KitButton::setLoading(bool loading) {
    if (loading_ == loading) {
        return;
    }
    loading_ = loading;
    // Has to follow the assignment to loading_, because refreshShadow reads it through active(): a
    // busy button drops its shadow.
    refreshShadow();
    update();
    // The loader is made the first time it is needed and afterwards just shown or hidden, so a
    // button that never loads has none.
    if (loading && loader_ == nullptr) {
        loader_ = new ChaseLoader(kLoaderSize, ChaseTint::monoColor(AppPalette::white), true, this);
    }
    if (loader_ != nullptr) {
        loader_->setVisible(loading);
        loader_->setRunning(loading);
    }
    // The hint is 14 + 8 = 22 wider while loading, so the layout has to ask for it again.
    updateGeometry();
    update();
}

QSize KitButton::sizeHint() const {
    const ButtonSize size = effectiveSize();
    const ButtonMetrics m = buttonMetrics(size, secondary_);
    QFontMetricsF fm(buttonTitleFont(size, secondary_));
    double w = fm.horizontalAdvance(text()) + 2 * m.paddingX;
    if (loading_) {
        w += kLoaderSize + kLoaderGap;
    }
    double h = fm.height() + 2 * m.paddingY;
    // A fixed height (bar) ignores the text, a minimum height (large) grows with a tall font, and
    // regular is the text height plus padding.
    if (m.fixedHeight > 0) {
        h = m.fixedHeight;
    } else if (m.minHeight > 0) {
        h = qMax(m.minHeight, h);
    }
    return {qCeil(w), qCeil(h)};
}

QSize KitButton::minimumSizeHint() const {
    const ButtonMetrics m = buttonMetrics(effectiveSize(), secondary_);
    // Leaves 24 for the title between the paddings, 2 * 16 + 24 = 56 at regular; a narrower title
    // is elided when painted. The height is the full hint, so just the width can shrink.
    return {qCeil(2 * m.paddingX + 24), sizeHint().height()};
}

QRectF KitButton::shapeRect() const {
    return QRectF(rect());
}

bool KitButton::hitButton(const QPoint& pos) const {
    // QAbstractButton asks this before it reacts to the mouse, so returning false stops clicks
    // while loading. The keyboard does not pass through here, and keyPressEvent blocks it
    // separately.
    if (loading_) {
        return false;
    }
    const ButtonMetrics m = buttonMetrics(effectiveSize(), secondary_);
    // Uses the painted outline, so a click in a corner outside the curve misses the button.
    return AppShape::roundedRect(shapeRect(),
                                 m.capsule ? AppMetrics::Radius::full : AppMetrics::Radius::button)
        .contains(pos);
}

void KitButton::keyPressEvent(QKeyEvent* event) {
    if (loading_) {
        // Ignoring the event passes the key on to the parent widget, where accepting it would
        // swallow it.
        event->ignore();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

bool KitButton::event(QEvent* event) {
    const QEvent::Type type = event->type();
    // Shown is when a button put into a fading container learns of the fade around it.
    if (type == AppEnvironment::environmentChangeEvent() || type == QEvent::EnabledChange ||
        type == QEvent::ParentChange || type == QEvent::Show) {
        refreshShadow();
        refreshFocusRadius();
    }
    return QAbstractButton::event(event);
}

void KitButton::refreshFocusRadius() {
    // Keeps the focus ring on the button's outline, which turns into a capsule when an override
    // changes the size from regular to large or bar.
    AppFocusRing::setRadius(this, buttonMetrics(effectiveSize(), secondary_).capsule
                                      ? AppFocusRing::capsule
                                      : AppMetrics::Radius::button);
}

void KitButton::refreshShadow() {
    // A widget has one effect; while another holds it (an entrance, a fade) the shadow waits.
    if (graphicsEffect() != nullptr && graphicsEffect() != shadow_) {
        return;
    }
    const auto* filled = std::get_if<FilledStyle>(&style_);
    std::optional<ButtonShadow> shadow;
    if (filled != nullptr) {
        // Glass buttons never get here, so their shadow stays empty and an effect left over is
        // removed below.
        shadow = filledLook(effectiveSize(), active(), false).shadow;
    }
    if (!shadow) {
        if (shadow_ != nullptr) {
            setGraphicsEffect(nullptr);  // deletes the effect
            shadow_ = nullptr;
        }
        return;
    }
    if (shadow_ == nullptr) {
        // setGraphicsEffect takes ownership and deletes the effect it replaces. shadow_ is a
        // QPointer, so it turns null if another effect takes the place, and a later refresh builds
        // a new shadow.
        shadow_ = new QGraphicsDropShadowEffect(this);
        setGraphicsEffect(shadow_);
    }
    // Inside a fade the shadow waits for its end (see InnerEffects).
    shadow_->setEnabled(!InnerEffects::underEffect(this));
    // filled cannot be null here, since a shadow is set above only for a filled style.
    shadow_->setColor(filled->fill.opacity(shadow->opacity).resolve(this));
    shadow_->setBlurRadius(effectBlurRadius(*shadow));
    shadow_->setOffset(0, shadow->offsetY);
}

void KitButton::paintEvent(QPaintEvent*) {
    const ButtonSize size = effectiveSize();
    const ButtonMetrics m = buttonMetrics(size, secondary_);
    const bool dark = AppAppearance::isDark(this);
    const qreal pressed = press_->value();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const QRectF box = shapeRect();
    const qreal radius = m.capsule ? AppMetrics::Radius::full : AppMetrics::Radius::button;
    QColor labelColor;
    if (const auto* filled = std::get_if<FilledStyle>(&style_)) {
        // A busy button keeps its full fill (its label says what is under way); only a
        // disabled one turns grey.
        const bool lit = isEnabled() || loading_;
        const FilledLook rest = filledLook(size, lit, false);
        const FilledLook down = filledLook(size, lit, true);
        // Blends between the resting and pressed looks: half way through a press the scale is 0.99
        // and the opacity 0.91.
        const qreal scale = rest.scale + (down.scale - rest.scale) * pressed;
        const qreal opacity =
            lit ? rest.fillOpacity + (down.fillOpacity - rest.fillOpacity) * pressed : 1.0;
        const FilledColors colors =
            filledColors(*filled, size, secondary_, isEnabled(), loading_, dark);
        // Scales about the centre rather than the top left corner. The transform stays on the
        // painter, so the title drawn further down shrinks with the shape.
        painter.translate(box.center());
        painter.scale(scale, scale);
        painter.translate(-box.center());
        QPainterPath shape = AppShape::roundedRect(box, radius);
        QColor fill = colors.fill;
        fill.setAlphaF(float(fill.alphaF() * opacity));
        painter.fillPath(shape, fill);
        // The rim is a 1 wide white line that fades towards the bottom; the 0.5 inset keeps it
        // inside the widget, where it would otherwise be cut in half.
        if (rest.rim && lit) {
            QLinearGradient rim(box.topLeft(), box.bottomLeft());
            rim.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.4f));
            rim.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0.1f));
            painter.setPen(QPen(QBrush(rim), 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(AppShape::roundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius));
        }
        labelColor = colors.label;
    } else {
        // The glass style does not use the animated value: it steps to 0.8 while the button is
        // down. The opacity also applies to the title below.
        painter.setOpacity(isDown() ? 0.8 : 1.0);
        const QRectF inner = box.adjusted(0.5, 0.5, -0.5, -0.5);
        if (size == ButtonSize::bar) {
            QPainterPath shape = AppShape::capsule(inner);
            painter.fillPath(shape, AppPalette::bgSelected.resolve(dark));
            painter.setPen(QPen(AppPalette::strokeHairline.resolve(dark), 1));
            painter.drawPath(shape);
        } else {
            AppGlass::paint(painter, AppShape::roundedRect(inner, radius),
                            GlassStyle{std::nullopt, true, false}, this);
        }
        labelColor = glassLabel(isEnabled()).resolve(dark);
    }

    const QFont font = buttonTitleFont(size, secondary_);
    QFontMetricsF fm(font);
    const qreal available =
        box.width() - 2 * m.paddingX - (loading_ ? kLoaderSize + kLoaderGap : 0);
    // In a button narrower than its padding the room left is negative, so it is held at 0.
    const QString title = fm.elidedText(text(), Qt::ElideRight, qMax<qreal>(0, available));
    const qreal contentWidth =
        fm.horizontalAdvance(title) + (loading_ ? kLoaderSize + kLoaderGap : 0);
    // Loader, gap and title are centred as one group. In a box 200 wide, a title of 60 makes a
    // group of 82, so the loader starts at 59 and the title at 81.
    qreal x = box.center().x() - contentWidth / 2;
    if (loader_ != nullptr && loading_) {
        // The loader is a child widget and not painted here; it is placed at this point because
        // its position depends on the elided title's width.
        loader_->move(qRound(x), qRound(box.center().y() - kLoaderSize / 2));
        x += kLoaderSize + kLoaderGap;
    }
    painter.setFont(font);
    painter.setPen(labelColor);
    painter.drawText(QRectF(x, box.top(), box.right() - x, box.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, title);
}

PrimaryButton::PrimaryButton(const QString& title, std::function<void()> action, QWidget* parent)
    : KitButton(title, std::nullopt,
                FilledStyle{AppPalette::fillPrimaryButton, AppPalette::textOnPrimaryButton}, false,
                std::move(action), parent) {}

SecondaryButton::SecondaryButton(const QString& title, ButtonSize size,
                                 std::function<void()> action, QWidget* parent)
    : KitButton(title, size, GlassButtonStyle{}, true, std::move(action), parent) {}

ConfirmButton::ConfirmButton(const QString& title, bool isLoading, ButtonSize size,
                             std::function<void()> action, QWidget* parent)
    : KitButton(title, size, FilledStyle{AppPalette::accentConfirm, AppPalette::white}, false,
                std::move(action), parent) {
    // Runs after the base is built; with false it returns at once, because a new button is not
    // loading.
    setLoading(isLoading);
}

}  // namespace tovra::ui
