/*
 * Gathers the version, build and notice texts. A version or build that can't be found becomes an
 * en dash, while missing notices give an empty optional, so a caller can tell them from an empty
 * file.
 */
#include "app/kit/features/settings/AboutInfo.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include "app/kit/shared/L.h"

namespace tovra::kit::AboutInfo {

namespace {
const QString kDash = QStringLiteral("\u2013");

std::optional<QString> readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll());
}
}  // namespace

const QUrl& website() {
    static const QUrl url(QStringLiteral("https://tovra.app/"));
    return url;
}

QString version() {
    const QString v = QCoreApplication::applicationVersion();
    return v.isEmpty() ? kDash : v;
}

QString build() {
    // The property is read only if an application object exists. Without one, or without the
    // property, the variant is invalid, turns into an empty string and ends as the dash.
    const QVariant b = QCoreApplication::instance()
                           ? QCoreApplication::instance()->property("tovraBuild")
                           : QVariant();
    return b.toString().isEmpty() ? kDash : b.toString();
}

QString versionLine() {
    return L::format(QStringLiteral("settings.about.versionLine"), version(), build());
}

QString engineBuildFrom(const QString& baseText) {
    // Empty lines are dropped first, so the second line is the second one with text. "base
    // 0123456789abcdef" followed by "patch 3" gives "0123456789ab + patch 3".
    const QStringList lines = baseText.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return kDash;
    const QStringList words = lines.first().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() < 2)
        return kDash;
    QString text = words[1].left(12);
    if (lines.size() > 1)
        text += QStringLiteral(" + ") + lines[1];
    return text;
}

QString engineBuild(const QString& engineDirectory) {
    if (engineDirectory.isEmpty())
        return kDash;
    const std::optional<QString> text = readFile(engineDirectory + QStringLiteral("/BASE"));
    return text ? engineBuildFrom(*text) : kDash;
}

std::optional<QString> notice(const QString& engineDirectory) {
    if (engineDirectory.isEmpty())
        return std::nullopt;
    return readFile(engineDirectory + QStringLiteral("/NOTICE"));
}

}  // namespace tovra::kit::AboutInfo
