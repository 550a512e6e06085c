/*
 * Decides whether the app draws dark and whether motion and transparency are reduced, from its own
 * settings and what the desktop reports. The first use of shared() subscribes to the desktop
 * portal and asks it for two values without waiting; replies and later change signals both pass
 * through unwrap() and applyPortalValue() into the desktop setters. A setter that changes
 * something calls publish() to refresh the widgets, and the static getters resolve the stored
 * values afresh on each call. A startup hook also installs focus rings and button keys.
 */
#include "app/ui/tokens/AppAppearance.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPalette>
#include <QWidget>

#include "app/ui/controls/FocusedButtonKeys.h"
#include "app/ui/material/AppFocusRing.h"
#include "app/ui/tokens/AppEnvironment.h"

namespace tovra::ui {
namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString kGnomeInterface = QStringLiteral("org.gnome.desktop.interface");

// Portal values arrive wrapped in one or two variants depending on the method used.
QVariant unwrap(QVariant value) {
    // Peels off every QDBusVariant layer, so a color-scheme of 1 inside two variants comes out as
    // plain 1.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    // A value Qt has not demarshalled arrives as a QDBusArgument and has to be read out before it
    // can be converted.
    if (value.userType() == qMetaTypeId<QDBusArgument>()) {
        QDBusVariant inner;
        value.value<QDBusArgument>() >> inner;
        value = inner.variant();
    }
    return value;
}

}  // namespace

AppAppearance& AppAppearance::shared() {
    // Created on first use and never deleted, so it is still there for widgets that ask late in
    // shutdown.
    static AppAppearance* instance = new AppAppearance();
    return *instance;
}

AppAppearance::AppAppearance() {
    queryPortal();
}

void AppAppearance::queryPortal() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus the desktop values stay empty: isDark() falls back to the palette and
    // reduceMotion() to the app's setting.
    if (!bus.isConnected()) {
        return;
    }
    // The whole message, not its three arguments: Qt D-Bus refuses a slot that takes the value
    // as a QDBusVariant, and the desktop's switch between light and dark never arrived.
    bus.connect(kPortalService, kPortalPath, kPortalSettings, QStringLiteral("SettingChanged"),
                this, SLOT(onPortalSettingChanged(QDBusMessage)));
    // Read after subscribing, so that a change made in between is not missed.
    readPortal(kAppearanceGroup, QStringLiteral("color-scheme"));
    readPortal(kGnomeInterface, QStringLiteral("enable-animations"));
}

void AppAppearance::readPortal(const QString& group, const QString& key) {
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettings,
                                                       QStringLiteral("Read"));
    call << group << key;
    // The call is asynchronous and gives up after 2000 ms, so a slow portal doesn't hold up the
    // interface.
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, group, key](QDBusPendingCallWatcher* w) {
                QDBusPendingReply<QVariant> reply = *w;
                // No portal, or a desktop without this key: keep the fallback silently.
                if (!reply.isError()) {
                    applyPortalValue(group, key, unwrap(reply.value()));
                }
                // Deferred, because the watcher is still emitting finished() at this point.
                w->deleteLater();
            });
}

void AppAppearance::onPortalSettingChanged(const QDBusMessage& message) {
    const QList<QVariant> args = message.arguments();
    if (args.size() == 3) {
        applyPortalValue(args[0].toString(), args[1].toString(), unwrap(args[2]));
    }
}

void AppAppearance::applyPortalValue(const QString& group, const QString& key,
                                     const QVariant& value) {
    if (group == kAppearanceGroup && key == QLatin1String("color-scheme")) {
        // A value that doesn't convert becomes 0, which schemeFromPortal() takes as no preference.
        setDesktopScheme(schemeFromPortal(value.toUInt()));
    } else if (group == kGnomeInterface && key == QLatin1String("enable-animations")) {
        setDesktopAnimations(value.toBool());
    }
}

std::optional<ColorScheme> AppAppearance::schemeFromPortal(uint value) {
    switch (value) {
        case 1:
            return ColorScheme::dark;
        case 2:
            return ColorScheme::light;
        default:
            return std::nullopt;
    }
}

bool AppAppearance::resolveDark(AppearanceSetting setting, std::optional<ColorScheme> desktop,
                                const QColor& windowColor) {
    switch (setting) {
        case AppearanceSetting::light:
            return false;
        case AppearanceSetting::dark:
            return true;
        case AppearanceSetting::system:
            break;
    }
    // The palette counts only under `system` with no desktop answer: a window of #202020 has a
    // lightness of about 0.13 and is dark, while exactly 0.5 is light.
    if (desktop) {
        return *desktop == ColorScheme::dark;
    }
    return windowColor.lightnessF() < 0.5;
}

bool AppAppearance::resolveReduceMotion(bool appSetting, std::optional<bool> desktopAnimations) {
    // Either side can ask for less motion and neither can overrule the other. With the app setting
    // off, an unset desktop value gives false and desktop animations switched off give true.
    return appSetting || (desktopAnimations && !*desktopAnimations);
}

bool AppAppearance::isDark(const QWidget* widget) {
    const AppAppearance& a = shared();
    QColor window = widget != nullptr ? widget->palette().color(QPalette::Window)
                                      : QApplication::palette().color(QPalette::Window);
    return resolveDark(a.setting_, a.desktopScheme_, window);
}

bool AppAppearance::reduceMotion() {
    const AppAppearance& a = shared();
    return resolveReduceMotion(a.reduceMotionSetting_, a.desktopAnimations_);
}

bool AppAppearance::reduceTransparency() {
    return shared().reduceTransparencySetting_;
}

void AppAppearance::setAppearanceSetting(AppearanceSetting setting) {
    if (setting_ != setting) {
        setting_ = setting;
        publish();
    }
}

void AppAppearance::setReduceMotionSetting(bool on) {
    if (reduceMotionSetting_ != on) {
        reduceMotionSetting_ = on;
        publish();
    }
}

void AppAppearance::setReduceTransparencySetting(bool on) {
    if (reduceTransparencySetting_ != on) {
        reduceTransparencySetting_ = on;
        publish();
    }
}

void AppAppearance::setDesktopScheme(std::optional<ColorScheme> scheme) {
    // An empty optional differs from `light`, so a first answer publishes even if the resolved
    // look stays the same.
    if (desktopScheme_ != scheme) {
        desktopScheme_ = scheme;
        publish();
    }
}

void AppAppearance::setDesktopAnimations(std::optional<bool> enabled) {
    if (desktopAnimations_ != enabled) {
        desktopAnimations_ = enabled;
        publish();
    }
}

void AppAppearance::publish() {
    // The setters store before calling this, so a widget that reads the getters while handling the
    // event sees the new value. Widgets are told before changed() is emitted.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        AppEnvironment::notifyChanged(top);
    }
    emit changed();
}

}  // namespace tovra::ui

namespace {

// Keyboard focus rings, and Return on the focused button, are part of every window the app opens.
void startFocusRings() {
    tovra::ui::AppFocusRing::install();
    tovra::ui::FocusedButtonKeys::install();
}

}  // namespace

// Qt runs the function while the application object is being constructed, so main() needs no call
// of its own.
Q_COREAPP_STARTUP_FUNCTION(startFocusRings)
