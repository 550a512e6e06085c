#include "app/kit/platform/AppPreferences.h"

#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppEnvironment.h"

#include <fcntl.h>
#include <unistd.h>

#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QPalette>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>

#include "app/kit/platform/DistributedNotification.h"
#include "app/kit/shared/HomePath.h"
#include "app/kit/shared/L.h"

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
SaveFailure writeBool(const char* key, bool on) {
    auto s = defaults();
    return store(*s, {{QString::fromLatin1(key), on}});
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
    // A file that is there but cannot be read. (A change that could not be written earlier
    // also reads as an access error, and leaves the suite readable.)
    const QFileInfo file(s->fileName());
    if (s->status() == QSettings::AccessError && file.exists() && !file.isReadable())
        return nullptr;
    return s;
}

SaveFailure store(QSettings& settings, const QList<std::pair<QString, QVariant>>& changes) {
    QList<std::pair<QString, QVariant>> before;
    for (const auto& [key, value] : changes) {
        before.append({key, settings.contains(key) ? settings.value(key) : QVariant()});
        if (value.isValid())
            settings.setValue(key, value);
        else
            settings.remove(key);
    }
    settings.sync();
    // Judged by a reader of its own: a settings object keeps the first error it met for its
    // whole life, so a long-lived one would report a folder that was unwritable once for ever.
    // (A file that could not be parsed is still written whole; its copy was kept at start.)
    QSettings check(settings.fileName(), QSettings::IniFormat);
    check.sync();
    if (check.status() != QSettings::AccessError)
        return std::nullopt;
    const QString why = whyNotSaved(settings);
    // The settings of this process are shared by every reader in it: put back what the file
    // holds, so that nothing here shows a change that is gone at the next start.
    for (auto it = before.crbegin(); it != before.crend(); ++it) {
        if (it->second.isValid())
            settings.setValue(it->first, it->second);
        else
            settings.remove(it->first);
    }
    settings.sync();
    return why;
}

QString whyNotSaved(const QSettings& settings) {
    const QFileInfo file(settings.fileName());
    const QString folder = file.absolutePath();
    QByteArray probe = QFile::encodeName(folder + QStringLiteral("/.tovra-save-XXXXXX"));
    QString reason;
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) {
        reason = QString::fromLocal8Bit(std::strerror(errno));
    } else {
        ::close(fd);
        ::unlink(probe.constData());
        const int own = ::open(QFile::encodeName(file.absoluteFilePath()).constData(),
                               O_WRONLY | O_APPEND | O_CLOEXEC);
        if (own < 0 && errno != ENOENT)
            reason = QString::fromLocal8Bit(std::strerror(errno));
        else if (own >= 0)
            ::close(own);
    }
    const QString where = abbreviateHomePath(reason.isEmpty() ? file.absoluteFilePath() : folder);
    return reason.isEmpty() ? where : where + QStringLiteral(": ") + reason;
}

Appearance appearance() {
    const QString raw = defaults()->value(kAppearance).toString();
    if (raw == "light")
        return Appearance::light;
    if (raw == "dark")
        return Appearance::dark;
    return Appearance::system;
}

SaveFailure setAppearance(Appearance a) {
    auto s = defaults();
    const SaveFailure failure = store(*s, {{QString::fromLatin1(kAppearance), rawValue(a)}});
    if (!failure)
        DistributedNotification::post(QString::fromLatin1(appearanceChanged));
    return failure;
}

QString language() {
    return defaults()->value(kLanguage, QStringLiteral("system")).toString();
}

SaveFailure setLanguage(const QString& code) {
    const QVariant list = code == "system" ? QVariant() : QVariant(QStringList{code});
    auto own = defaults();
    if (SaveFailure failure = store(*own, {{QString::fromLatin1(kLanguage), code},
                                           {QString::fromLatin1(kAppleLanguages), list}}))
        return failure;
    if (auto helper = helperDefaults())
        return store(*helper, {{QString::fromLatin1(kAppleLanguages), list}});
    return std::nullopt;
}

QStringList languages(const QString& root) {
    // The order the picker has always offered, then any table added since, by its code.
    static const QStringList known = {"en", "vi", "de",    "es", "fr",
                                      "ja", "ko", "pt-BR", "ru", "zh-Hans"};
    QStringList shipped = QDir(root.isEmpty() ? QString::fromLatin1(L::stringsRoot) : root)
                              .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    QStringList out = {QStringLiteral("system")};
    for (const QString& code : known)
        if (shipped.removeAll(code) > 0)
            out.append(code);
    out += shipped;
    return out;
}

bool reduceGlass() {
    return readBool(kReduceGlass);
}
SaveFailure setReduceGlass(bool on) {
    return writeBool(kReduceGlass, on);
}
bool debugLogging() {
    return readBool(kDebugLogging);
}
SaveFailure setDebugLogging(bool on) {
    return writeBool(kDebugLogging, on);
}
bool includeEmptyFolders() {
    return readBool(kIncludeEmpty);
}
SaveFailure setIncludeEmptyFolders(bool on) {
    return writeBool(kIncludeEmpty, on);
}

namespace {

// Whether the settings file at `file` can be parsed, judged on a copy of its own: the process's
// settings cache tells a parse error only to the first reader after the file changed.
bool parses(const QString& file) {
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly))
        return true;  // nothing to rescue in a file that cannot be read
    QTemporaryDir dir;
    if (!dir.isValid())
        return true;
    const QString copy = dir.filePath(QStringLiteral("probe.ini"));
    {
        QFile out(copy);
        if (!out.open(QIODevice::WriteOnly))
            return true;
        out.write(source.readAll());
    }
    QSettings probe(copy, QSettings::IniFormat);
    (void)probe.allKeys();  // the file is parsed at the first read
    return probe.status() != QSettings::FormatError;
}

}  // namespace

QStringList rescueCorruptFiles() {
    QStringList copies;
    for (const char* name : {domain, helperDomain}) {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, QString::fromLatin1(name));
        const QString file = settings.fileName();
        if (!QFile::exists(file) || parses(file))
            continue;
        const QString copy =
            file + QStringLiteral(".corrupt-") +
            QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
        if (!QFile::exists(copy) && !QFile::copy(file, copy))
            continue;  // nothing written either: the file stays as it is until it can be kept
        // Written now, from what could be read of it, so that the next start finds it whole and
        // the user is told of this copy only once.
        if (store(settings, {{QString::fromLatin1(rescuedKey), copy}}))
            continue;
        copies.append(copy);
    }
    return copies;
}

QStringList untoldCorruptCopies() {
    QStringList copies;
    for (const auto& s : {defaults(), helperDefaults()})
        if (s && s->contains(QString::fromLatin1(rescuedKey)))
            copies.append(s->value(QString::fromLatin1(rescuedKey)).toString());
    return copies;
}

void markCorruptCopiesTold() {
    for (auto* open : {&defaults, &helperDefaults})
        if (auto s = (*open)(); s && s->contains(QString::fromLatin1(rescuedKey)))
            store(*s, {{QString::fromLatin1(rescuedKey), QVariant()}});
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

SaveFailure resetAppPreferences() {
    auto s = defaults();
    QList<std::pair<QString, QVariant>> removed;
    for (const char* key :
         {kAppearance, kLanguage, kReduceGlass, kDebugLogging, kIncludeEmpty, kAppleLanguages})
        removed.append({QString::fromLatin1(key), QVariant()});
    return store(*s, removed);
}

}  // namespace tovra::kit::AppPreferences
