#pragma once

#include <QAbstractButton>
#include <QMargins>
#include <QPointer>
#include <functional>
#include <optional>
#include <variant>

#include "app/ui/tokens/AppMetrics.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/tokens/ButtonSize.h"

class QGraphicsDropShadowEffect;

namespace tovra::ui {

class AnimatedValue;
class ChaseLoader;

// The override from the environment wins over a button's own size.
ButtonSize effectiveButtonSize(std::optional<ButtonSize> override, ButtonSize own);

// The measures of one button size (kitButtonPadding and ButtonSize.titleFont together).
struct ButtonMetrics {
    double fontSize = 0;
    FontWeight weight = FontWeight::regular;
    double paddingX = 0;
    double paddingY = 0;     // regular: the height follows the text
    double minHeight = 0;    // large
    double fixedHeight = 0;  // bar
    bool capsule = false;    // else a rounded rectangle of radius 12
    friend bool operator==(const ButtonMetrics&, const ButtonMetrics&) = default;
};

// `secondary` is SecondaryButton's one difference: medium weight at regular.
ButtonMetrics buttonMetrics(ButtonSize size, bool secondary = false);
QFont buttonTitleFont(ButtonSize size, bool secondary = false);

struct ButtonShadow {
    double opacity = 0;  // of the fill colour
    double blur = 0;
    double offsetY = 0;
    friend bool operator==(const ButtonShadow&, const ButtonShadow&) = default;
};

// KitFilledButtonStyle's decisions for one state.
struct FilledLook {
    double fillOpacity = 1;
    bool rim = false;
    std::optional<ButtonShadow> shadow;
    double scale = 1;
    friend bool operator==(const FilledLook&, const FilledLook&) = default;
};
FilledLook filledLook(ButtonSize size, bool enabled, bool pressed);

// How far a filled button's shadow reaches beyond the button at this size (none at regular). Qt
// draws a child's shadow only inside its parent, so the parent leaves this much room around it.
QMargins buttonShadowRoom(ButtonSize size);

struct FilledStyle {
    ColorPair fill;
    ColorPair label;
};
// The colours a filled button draws in one state. Enabled and busy buttons keep their style's
// label and deepen the fill only as far as the label needs to stay legible on it; a disabled
// one is a neutral grey with a secondary label, legible and plainly off.
struct FilledColors {
    QColor fill;
    QColor label;
    friend bool operator==(const FilledColors&, const FilledColors&) = default;
};
FilledColors filledColors(const FilledStyle& style, ButtonSize size, bool secondary, bool enabled,
                          bool busy, bool dark);

struct GlassButtonStyle {};
// The label of a glass (secondary) button: primary text when enabled; a disabled one keeps its
// glass but its title fades to the tertiary colour, so it plainly reads as off.
ColorPair glassLabel(bool enabled);
using KitButtonStyle = std::variant<FilledStyle, GlassButtonStyle>;

// A kit text button: PrimaryButton, SecondaryButton, ConfirmButton and DangerButton are this
// with their style and size. The title is shown as given on one line, elided at the end.
class KitButton : public QAbstractButton {
    Q_OBJECT
  public:
    KitButton(const QString& title, std::optional<ButtonSize> size, KitButtonStyle style,
              bool secondary, std::function<void()> action, QWidget* parent = nullptr);

    ButtonSize effectiveSize() const;
    const KitButtonStyle& style() const { return style_; }
    // The busy look of ConfirmButton: a white loader before the title, and disabled.
    void setLoading(bool loading);
    bool isLoading() const { return loading_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void keyPressEvent(QKeyEvent* event) override;
    bool active() const { return isEnabled() && !loading_; }

  private:
    void refreshShadow();
    void refreshFocusRadius();
    QRectF shapeRect() const;

    std::optional<ButtonSize> ownSize_;
    KitButtonStyle style_;
    bool secondary_;
    // Loading blocks the button without touching its enabled state, which stays the caller's.
    bool loading_ = false;
    AnimatedValue* press_;
    ChaseLoader* loader_ = nullptr;
    QPointer<QGraphicsDropShadowEffect> shadow_;
};

class PrimaryButton : public KitButton {
    Q_OBJECT
  public:
    PrimaryButton(const QString& title, std::function<void()> action, QWidget* parent = nullptr);
};

class SecondaryButton : public KitButton {
    Q_OBJECT
  public:
    SecondaryButton(const QString& title, ButtonSize size, std::function<void()> action,
                    QWidget* parent = nullptr);
};

class ConfirmButton : public KitButton {
    Q_OBJECT
  public:
    ConfirmButton(const QString& title, bool isLoading, ButtonSize size,
                  std::function<void()> action, QWidget* parent = nullptr);
};

}  // namespace tovra::ui
