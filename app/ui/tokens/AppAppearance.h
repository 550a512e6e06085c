#pragma once

#include <QColor>
#include <QObject>
#include <optional>

class QWidget;
class QDBusMessage;

namespace tovra::ui {

enum class ColorScheme { light, dark };
// The app's own appearance preference; `system` follows the desktop.
enum class AppearanceSetting { system, light, dark };

// Light/dark resolution and the motion and transparency flags, read at paint time.
// The desktop's scheme and animation setting come from the XDG desktop portal over D-Bus
// when one answers; otherwise the window palette decides.
class AppAppearance : public QObject {
    Q_OBJECT
  public:
    static AppAppearance& shared();

    void setAppearanceSetting(AppearanceSetting setting);
    AppearanceSetting appearanceSetting() const { return setting_; }
    void setReduceMotionSetting(bool on);
    void setReduceTransparencySetting(bool on);

    static bool isDark(const QWidget* widget);
    static bool reduceMotion();
    static bool reduceTransparency();

    // Pure decisions, exposed for tests.
    static bool resolveDark(AppearanceSetting setting, std::optional<ColorScheme> desktop,
                            const QColor& windowColor);
    // The portal's color-scheme value: 1 prefers dark, 2 prefers light, 0 (or other) none.
    static std::optional<ColorScheme> schemeFromPortal(uint value);
    static bool resolveReduceMotion(bool appSetting, std::optional<bool> desktopAnimations);

    // What the desktop said, for the portal reply handlers and tests.
    void setDesktopScheme(std::optional<ColorScheme> scheme);
    std::optional<ColorScheme> desktopScheme() const { return desktopScheme_; }
    void setDesktopAnimations(std::optional<bool> enabled);

  signals:
    void changed();

  private slots:
    void onPortalSettingChanged(const QDBusMessage& message);

  private:
    AppAppearance();
    void queryPortal();
    void readPortal(const QString& group, const QString& key);
    void applyPortalValue(const QString& group, const QString& key, const QVariant& value);
    void publish();

    AppearanceSetting setting_ = AppearanceSetting::system;
    bool reduceMotionSetting_ = false;
    bool reduceTransparencySetting_ = false;
    std::optional<ColorScheme> desktopScheme_;
    std::optional<bool> desktopAnimations_;
};

}  // namespace tovra::ui
