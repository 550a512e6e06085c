/*
 * Shows one boolean as a large card that can be clicked or toggled by assistive tools. The value
 * lives in the caller's binding: both kinds of toggle write it there, and apply reads it back and
 * passes it to the icon, the title and the check dot. Painting takes the state from the dot, not
 * from the binding, so a change made elsewhere shows only after refresh. The hover value only
 * affects the card while it is off.
 */
#include "app/ui/controls/SelectTile.h"

#include <QAccessibleWidget>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/ui/controls/IconCircle.h"
#include "app/ui/data/AppStrings.h"
#include "app/ui/material/AppGlass.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/motion/AnimatedValue.h"
#include "app/ui/tokens/AppAccessibility.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {
namespace {

// Used for both the drawn card and the hit test, so presses in the cut-off corners do not count.
constexpr qreal kRadius = 16;

// The tile's default accessibility action toggles without the click's animation.
class SelectTileAccessible : public QAccessibleWidget {
  public:
    explicit SelectTileAccessible(SelectTile* tile)
        : QAccessibleWidget(tile, QAccessible::CheckBox) {}
    QString text(QAccessible::Text t) const override {
        // The cast holds because the constructor accepts nothing but a SelectTile.
        auto* tile = static_cast<SelectTile*>(widget());
        if (t == QAccessible::Name) {
            return tile->accessibleName();
        }
        if (t == QAccessible::Value) {
            return AppStrings::text(tile->checkDot()->isOn() ? "1" : "0");
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        // The tile never calls setCheckable, so the base class would not report it as a check box
        // that can be ticked; both flags are added here from the dot.
        s.checkable = true;
        s.checked = static_cast<SelectTile*>(widget())->checkDot()->isOn();
        return s;
    }
    QStringList actionNames() const override {
        return {QAccessibleActionInterface::toggleAction()};
    }
    void doAction(const QString& name) override {
        // A press is handled like a toggle although only the toggle is listed. Both go straight to
        // the tile, so the clicked signal is not emitted.
        if (name == QAccessibleActionInterface::toggleAction() ||
            name == QAccessibleActionInterface::pressAction()) {
            static_cast<SelectTile*>(widget())->toggleWithoutAnimation();
        }
    }
};

// Qt asks the installed factories in turn, so null for other objects leaves them to the next one.
QAccessibleInterface* tileAccessible(const QString&, QObject* object) {
    if (auto* tile = qobject_cast<SelectTile*>(object)) {
        return new SelectTileAccessible(tile);
    }
    return nullptr;
}

}  // namespace

CheckDot::CheckDot(bool isOn, QWidget* parent)
    : QWidget(parent), isOn_(isOn), check_(new AnimatedValue(this, isOn ? 1 : 0)) {
    setFixedSize(22, 22);
    // Lets a click on the dot reach the tile below it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CheckDot::setOn(bool isOn, bool animated) {
    // The state flips at once, even when animated; only the check mark takes time to follow.
    isOn_ = isOn;
    if (animated) {
        check_->animateTo(isOn ? 1 : 0, AppMotion::control());
    } else {
        check_->jumpTo(isOn ? 1 : 0);
    }
    update();
}

qreal CheckDot::checkScale() const {
    return check_->value();
}

void CheckDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half the 1.5 pen width, so the outline is not cut off at the widget's edge.
    const QRectF circle = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    const QColor deep = AppPalette::accentConfirmDeep.resolve(this);
    if (isOn_) {
        painter.setBrush(deep);
    }
    painter.setPen(QPen(isOn_ ? deep : AppPalette::textTertiary.resolve(this), 1.5));
    painter.drawEllipse(circle);
    const qreal scale = check_->value();
    // Tests the scale and not isOn_, so the check is still drawn while it shrinks after switching
    // off.
    if (scale > 0.001) {
        painter.setOpacity(scale);
        const qreal side = AppSymbols::sideForPointSize(10) * scale;
        // Centred on (11, 11), the middle of the 22 by 22 dot, so the check grows evenly from the
        // centre.
        AppSymbols::paint(painter, QRectF(11 - side / 2, 11 - side / 2, side, side),
                          "checkmark"_sym, Qt::white);
    }
}

SelectTile::Look SelectTile::look(bool isOn, qreal hover) {
    if (isOn) {
        return {true, AppPalette::clear, 1, AppPalette::textPrimary};
    }
    // The fill goes from half to full strength with the pointer: a hover of 0.5 gives an opacity
    // of 0.75.
    return {false, AppPalette::bgHover.opacity(0.5 + 0.5 * hover), 0.6, AppPalette::textSecondary};
}

QString SelectTile::accessibleLabel(const QString& title, const std::optional<QString>& note) {
    return note ? title + QStringLiteral(", ") + *note : title;
}

SelectTile::SelectTile(const QString& title, const std::optional<QString>& note,
                       const QString& systemImage, ColorPair tint, ValueBinding<bool> isOn,
                       QWidget* parent)
    : QAbstractButton(parent),
      title_(title),
      note_(note),
      isOn_(std::move(isOn)),
      hover_(new AnimatedValue(this, 0)) {
    // A static local is initialised once, so the factory is installed with the first tile and not
    // again for later ones.
    static const bool installed = [] {
        QAccessible::installFactory(&tileAccessible);
        return true;
    }();
    (void)installed;
    setBackgroundRole(QPalette::Window);
    setForegroundRole(QPalette::WindowText);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(128);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAccessibleName(accessibleLabel(title, note));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(12);
    auto* top = new QHBoxLayout();
    icon_ = new IconCircle(systemImage, tint, 40, this);
    // apply casts the icon's graphics effect to this type without a check, so the icon must keep
    // this effect.
    icon_->setGraphicsEffect(new QGraphicsOpacityEffect(icon_));
    top->addWidget(icon_);
    top->addStretch(1);
    dot_ = new CheckDot(isOn_.get(), this);
    top->addWidget(dot_);
    column->addLayout(top);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    titleLabel_ = new AppLabel(title, AppFont::withWeight(AppFont::cardTitle(), FontWeight::bold),
                               AppPalette::textSecondary, this);
    titleLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(titleLabel_);
    if (note) {
        auto* noteLabel = new AppLabel(*note, AppFont::caption(), AppPalette::textTertiary, this);
        noteLabel->setMaxLines(2);
        noteLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(noteLabel);
    }
    column->addLayout(texts);
    column->addStretch(1);
    connect(this, &QAbstractButton::clicked, this, [this] { toggle(true); });
    // Must come after the icon, title and dot are created, since apply uses all three.
    apply(false);
}

qreal SelectTile::hoverAmount() const {
    return hover_->value();
}

void SelectTile::refresh() {
    apply(false);
}

void SelectTile::toggleWithoutAnimation() {
    toggle(false);
}

void SelectTile::toggle(bool animated) {
    // The new value is not handed on to apply, which reads the binding again; the tile therefore
    // shows what the binding holds after the write.
    isOn_.set(!isOn_.get());
    apply(animated);
}

void SelectTile::apply(bool animated) {
    const bool on = isOn_.get();
    const Look look = SelectTile::look(on, hover_->value());
    auto* dim = static_cast<QGraphicsOpacityEffect*>(icon_->graphicsEffect());
    dim->setOpacity(look.iconOpacity);
    dim->setEnabled(look.iconOpacity < 1);  // a full-opacity pass-through only costs
    titleLabel_->setColor(look.titleColor);
    // An animated call leaves a dot that already matches alone. An unanimated one always sets it,
    // which also ends a check animation still under way.
    if (dot_->isOn() != on || !animated) {
        dot_->setOn(on, animated);
    }
    QAccessible::State changed;
    // In this event a set flag means that the state changed, not that it is now on; the new value
    // comes from state().
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
    update();
}

void SelectTile::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    hover_->animateTo(1, AppMotion::control());
    QAbstractButton::enterEvent(event);
}

void SelectTile::leaveEvent(QEvent* event) {
    hovering_ = false;
    hover_->animateTo(0, AppMotion::control());
    QAbstractButton::leaveEvent(event);
}

bool SelectTile::hitButton(const QPoint& pos) const {
    return AppShape::roundedRect(QRectF(rect()), kRadius).contains(pos);
}

void SelectTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Look look = SelectTile::look(dot_->isOn(), hover_->value());
    const QPainterPath card =
        AppShape::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius);
    if (look.glass) {
        // Glass replaces both the fill and the hairline, so the rest is skipped.
        AppGlass::paint(painter, card, {}, this);
        return;
    }
    painter.fillPath(card, look.fill.resolve(this));
    painter.setPen(QPen(AppPalette::strokeHairline.resolve(this), 1));
    painter.drawPath(card);
}

}  // namespace tovra::ui
