/*
 * Builds the app's links and reads incoming ones back. Reading matches the scheme and host first
 * and then only the last path component, so whatever stands before that component makes no
 * difference. The readers are plain functions that hand back an answer and leave acting on it to
 * the caller.
 */
#include "app/kit/shell/TovraLink.h"

#include <QUrlQuery>

namespace tovra::kit {
Q_LOGGING_CATEGORY(linkLog, "app.corvane.tovra.link", QtWarningMsg)
}  // namespace tovra::kit

namespace tovra::kit::TovraLink {

const QUrl& open() {
    static const QUrl link(QStringLiteral("tovra://open"));
    return link;
}

const QUrl& clean() {
    static const QUrl link(QStringLiteral("tovra://scan/clean"));
    return link;
}

const QUrl& smartScan() {
    static const QUrl link(QStringLiteral("tovra://scan/smartScan"));
    return link;
}

const QUrl& batteryChargeFull() {
    static const QUrl link(QStringLiteral("tovra://battery/charge"));
    return link;
}

QUrl screen(TovraScreen screen) {
    return QUrl(QStringLiteral("tovra://screen/") + Screens::rawValue(screen));
}

QUrl scan(TovraScreen screen) {
    return QUrl(QStringLiteral("tovra://scan/") + Screens::rawValue(screen));
}

QUrl feedback(const QString& version) {
    QUrl page(QStringLiteral("https://tovra.corvane.app/feedback"));
    QUrlQuery query;
    if (!version.isEmpty())
        query.addQueryItem(QStringLiteral("version"), version);
    query.addQueryItem(QStringLiteral("platform"), QStringLiteral("linux"));
    page.setQuery(query);
    return page;
}

namespace {

bool isTovra(const QUrl& url, QLatin1String host) {
    return url.scheme() == QLatin1String("tovra") && url.host() == host;
}

// The path's last component, as the platform's URLs read it: a trailing slash changes nothing
// ("tovra://screen/history/" names history); empty for no path.
QString lastComponent(const QUrl& url) {
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // For "/history" the last slash is at 0, so the text from 1 on is taken; with no slash the
    // index is -1 and the whole string is taken from 0.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

}  // namespace

bool isBatteryChargeFull(const QUrl& url) {
    return isTovra(url, QLatin1String("battery")) && lastComponent(url) == QLatin1String("charge");
}

std::optional<TovraScreen> screen(const QUrl& url) {
    if (!isTovra(url, QLatin1String("screen")) && !isTovra(url, QLatin1String("scan"))) {
        return std::nullopt;
    }
    return Screens::fromRawValue(lastComponent(url));
}

bool startsScan(const QUrl& url) {
    return isTovra(url, QLatin1String("scan")) && screen(url).has_value();
}

std::optional<SettingsPaneID> settingsPane(const QUrl& url, SettingsPaneID current) {
    if (!isTovra(url, QLatin1String("screen"))) {
        return std::nullopt;
    }
    const QString last = lastComponent(url);
    if (last == QLatin1String("settings")) {
        return current;
    }
    if (last == QLatin1String("updates")) {
        return SettingsPaneID::about;
    }
    return std::nullopt;
}

}  // namespace tovra::kit::TovraLink
