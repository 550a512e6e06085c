#include "app/kit/platform/AppPreferences.h"

#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppEnvironment.h"

#include <QColor>
#include <QGuiApplication>
#include <QPalette>

namespace tovra::kit::AppPreferences {
namespace {

const char* const kAppearance = "appearance";
const char* const kLanguage = "language";
const char* const kReduceGlass = "reduceGlass";
const char* const kDebugLogging = "debugLogging";
const char* const kIncludeEmpty = "projects.includeEmpty";
const char* const kAppleLanguages = "AppleLanguages";

bool readBool(const char* key) {
    return defaults()->value(key, false).toBool();
}
void writeBool(const char* key, bool on) {
    defaults()->setValue(key, on);
}

QPalette darkPalette() {
    QPalette p;
    const QColor window(0x1e, 0x1e, 0x20), base(0x16, 0x16, 0x18), text(0xf2, 0xf2, 0xf4);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x2c, 0x2c, 0x2f));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0x8e, 0x8e, 0x93));
    p.setColor(QPalette::Highlight, QColor(0x0a, 0x84, 0xff));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x40, 0x9c, 0xff));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x6e, 0x6e, 0x73));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x6e, 0x6e, 0x73));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x6e, 0x6e, 0x73));
    return p;
}

QPalette lightPalette() {
    QPalette p;
    const QColor window(0xf5, 0xf5, 0xf7), text(0x1d, 0x1d, 0x1f);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, Qt::white);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::ToolTipBase, Qt::white);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0x8e, 0x8e, 0x93));
    p.setColor(QPalette::Highlight, QColor(0x00, 0x7a, 0xff));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x00, 0x66, 0xcc));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0xa1, 0xa1, 0xa6));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0xa1, 0xa1, 0xa6));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0xa1, 0xa1, 0xa6));
    return p;
}

}  // namespace

QString rawValue(Appearance appearance) {
    switch (appearance) {
        case Appearance::light:
            return "light";
        case Appearance::dark:
            return "dark";
        case Appearance::system:
            break;
    }
    return "system";
}

std::unique_ptr<QSettings> defaults() {
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, domain);
}

std::unique_ptr<QSettings> helperDefaults() {
    auto s = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, helperDomain);
    if (s->status() == QSettings::AccessError)
        return nullptr;
    return s;
}

Appearance appearance() {
    const QString raw = defaults()->value(kAppearance).toString();
    if (raw == "light")
        return Appearance::light;
    if (raw == "dark")
        return Appearance::dark;
    return Appearance::system;
}

void setAppearance(Appearance a) {
    defaults()->setValue(kAppearance, rawValue(a));
}

QString language() {
    return defaults()->value(kLanguage, QStringLiteral("system")).toString();
}

void setLanguage(const QString& code) {
    auto own = defaults();
    own->setValue(kLanguage, code);
    auto apply = [&](QSettings& s) {
        if (code == "system") {
            s.remove(kAppleLanguages);
        } else {
            s.setValue(kAppleLanguages, QStringList{code});
        }
    };
    apply(*own);
    if (auto helper = helperDefaults())
        apply(*helper);
}

const QStringList& languages() {
    static const QStringList list = {"system", "en", "vi",    "de", "es",     "fr",
                                     "ja",     "ko", "pt-BR", "ru", "zh-Hans"};
    return list;
}

bool reduceGlass() {
    return readBool(kReduceGlass);
}
void setReduceGlass(bool on) {
    writeBool(kReduceGlass, on);
}
bool debugLogging() {
    return readBool(kDebugLogging);
}
void setDebugLogging(bool on) {
    writeBool(kDebugLogging, on);
}
bool includeEmptyFolders() {
    return readBool(kIncludeEmpty);
}
void setIncludeEmptyFolders(bool on) {
    writeBool(kIncludeEmpty, on);
}

namespace {

// The palette for the appearance: following the system, the one of the scheme the desktop says
// (its portal), else the one the platform gave (taken at the first call, before any of ours).
void applyPalette(Appearance a) {
    static const QPalette systemPalette = QGuiApplication::palette();
    std::optional<ui::ColorScheme> scheme = ui::AppAppearance::shared().desktopScheme();
    if (a == Appearance::light)
        scheme = ui::ColorScheme::light;
    else if (a == Appearance::dark)
        scheme = ui::ColorScheme::dark;
    const QPalette wanted = !scheme                            ? systemPalette
                            : *scheme == ui::ColorScheme::dark ? darkPalette()
                                                               : lightPalette();
    if (QGuiApplication::palette() != wanted)
        QGuiApplication::setPalette(wanted);
}

}  // namespace

void applyAppearance() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    const Appearance a = appearance();
    app->setProperty("tovraAppearance", rawValue(a));
    ui::AppAppearance& shared = ui::AppAppearance::shared();
    shared.setAppearanceSetting(a == Appearance::light  ? ui::AppearanceSetting::light
                                : a == Appearance::dark ? ui::AppearanceSetting::dark
                                                        : ui::AppearanceSetting::system);
    applyPalette(a);
    // The desktop switches between light and dark while the app runs: following the system, the
    // palette (and with it every widget's colours, the menu bar's among them) follows at once.
    static const bool following = [&shared] {
        QObject::connect(&shared, &ui::AppAppearance::changed, &shared, [] {
            if (ui::AppAppearance::shared().appearanceSetting() == ui::AppearanceSetting::system)
                applyPalette(Appearance::system);
        });
        return true;
    }();
    (void)following;
}

void tovraReduceGlass(QWidget* view, bool reduce) {
    ui::AppEnvironment::setReduceGlass(view, reduce);
}

void resetAppPreferences() {
    auto s = defaults();
    for (const char* key :
         {kAppearance, kLanguage, kReduceGlass, kDebugLogging, kIncludeEmpty, kAppleLanguages}) {
        s->remove(key);
    }
}

}  // namespace tovra::kit::AppPreferences
