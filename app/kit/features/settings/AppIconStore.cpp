/*
 * Keeps the chosen app icon in step between memory, the saved preferences and the running app. The
 * constructor loads the saved id, setSelected changes only the copy in memory, storeChoice writes
 * only the preference, and apply pushes the copy in memory out to the app and to listeners outside
 * it. A full change of icon therefore takes all three calls, with setSelected before apply. An id
 * outside the fixed list falls back to d1, both on load and in apply.
 */
#include "app/kit/features/settings/AppIconStore.h"

#include <QApplication>
#include <QFile>

#include "app/kit/platform/AppPreferences.h"
#include "app/kit/platform/DistributedNotification.h"

namespace tovra::kit {

const QStringList& AppIconStore::alternates() {
    static const QStringList ids = {
        QStringLiteral("d2"),  QStringLiteral("d3"),  QStringLiteral("d38"), QStringLiteral("d20"),
        QStringLiteral("d29"), QStringLiteral("d9"),  QStringLiteral("d65"), QStringLiteral("d79"),
        QStringLiteral("d90"), QStringLiteral("s8"),  QStringLiteral("d47"), QStringLiteral("d21"),
        QStringLiteral("d66"), QStringLiteral("d31"), QStringLiteral("d53"), QStringLiteral("d87"),
        QStringLiteral("s4"),  QStringLiteral("d26"), QStringLiteral("d77"), QStringLiteral("d40"),
        QStringLiteral("d19"), QStringLiteral("d30"), QStringLiteral("s5"),  QStringLiteral("d28"),
        QStringLiteral("d22"), QStringLiteral("d23"), QStringLiteral("s6"),  QStringLiteral("d34"),
        QStringLiteral("d64")};
    return ids;
}

const QStringList& AppIconStore::all() {
    static const QStringList ids = QStringList{QStringLiteral("d1")} + alternates();
    return ids;
}

bool AppIconStore::isAllowed(const QString& id) {
    return all().contains(id);
}

AppIconStore::AppIconStore(SetIcon setDockIcon, Notify notifyDock, QObject* parent)
    : QObject(parent), setDockIcon_(std::move(setDockIcon)), notifyDock_(std::move(notifyDock)) {
    const QString stored = AppPreferences::defaults()->value(QStringLiteral("app.icon")).toString();
    selected_ = isAllowed(stored) ? stored : QStringLiteral("d1");
}

AppIconStore& AppIconStore::shared() {
    static AppIconStore* store = new AppIconStore(
        [](const std::optional<QIcon>& icon) {
            // The cast gives null when there is no application object or it is not a QApplication;
            // there is then no window icon to set.
            if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
                return;
            QApplication::setWindowIcon(
                icon.value_or(QIcon(QStringLiteral(":/tovra/images/AppIcon.svg"))));
        },
        [] { DistributedNotification::post(changedName); });
    return *store;
}

std::optional<QIcon> AppIconStore::image(const QString& id) {
    if (id == QLatin1String("d1"))
        return QIcon(QStringLiteral(":/tovra/images/AppIcon.svg"));
    // Resource names carry the id in upper case: d38 gives :/tovra/images/DockIconD38.svg.
    const QString path =
        QStringLiteral(":/tovra/images/DockIcon") + id.toUpper() + QStringLiteral(".svg");
    if (!QFile::exists(path))
        return std::nullopt;
    return QIcon(path);
}

void AppIconStore::setSelected(const QString& id) {
    if (id == selected_)
        return;
    selected_ = id;
    emit changed();
}

std::optional<QString> AppIconStore::storeChoice(const QString& id) {
    auto defaults = AppPreferences::defaults();
    return AppPreferences::store(*defaults, {{QStringLiteral("app.icon"), id}});
}

void AppIconStore::apply() {
    const QString id = isAllowed(selected_) ? selected_ : QStringLiteral("d1");
    {
        auto defaults = AppPreferences::defaults();
        if (defaults->value(QStringLiteral("app.icon.shown")).toString() != id) {
            defaults->setValue(QStringLiteral("app.icon.shown"), id);
            // Synced before the notification goes out, so that a process woken by it can read the
            // new id.
            defaults->sync();
            notifyDock_();
        }
    }
    // shown_ starts as d1, so starting with the default leaves the window icon alone. Another id
    // passes each time: two calls with d20 set the icon and emit changed() twice.
    if (id == shown_ && id == QLatin1String("d1"))
        return;
    shown_ = id;
    setDockIcon_(id == QLatin1String("d1") ? std::nullopt : image(id));
    emit changed();
}

}  // namespace tovra::kit
