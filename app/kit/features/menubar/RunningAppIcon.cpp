/*
 * Finds the icon for a process id in three steps: the exe link gives the executable, a map built
 * from the desktop entries turns its file name into an entry, and a second map holds the icon
 * loaded for that entry. The entries are read once, on the first lookup that finds a readable exe
 * link, so an application installed later stays unknown to the same object. Lookups fill both maps
 * without a lock, so calls on one object must not overlap.
 */
#include "app/kit/features/menubar/RunningAppIcon.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>

#include "app/ui/data/DesktopEntryIcon.h"

namespace tovra::kit {

RunningAppIcon::RunningAppIcon(QString procRoot, QStringList applicationDirs)
    : procRoot_(std::move(procRoot)), dirs_(std::move(applicationDirs)) {}

RunningAppIcon RunningAppIcon::system() {
    return RunningAppIcon(QStringLiteral("/proc"),
                          QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation));
}

QString RunningAppIcon::program(const QString& exec) {
    const QStringList words = QProcess::splitCommand(exec);
    for (int i = 0; i < words.size(); ++i) {
        const QString& w = words[i];
        // "env" and its assignments come before the program.
        if (i == 0 && QFileInfo(w).fileName() == QLatin1String("env"))
            continue;
        // A word with a slash is a path even when it contains "=": "/opt/a=b/tool" gives "tool".
        if (w.contains(QLatin1Char('=')) && !w.contains(QLatin1Char('/')))
            continue;
        return QFileInfo(w).fileName();
    }
    return {};
}

void RunningAppIcon::index() {
    // Set before reading, so folders without a usable entry are not searched again at each lookup.
    indexed_ = true;
    // Earlier folders win, as the XDG order says (the user's own entries first).
    for (const QString& dir : dirs_) {
        QDirIterator it(dir, {QStringLiteral("*.desktop")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
                continue;
            QTextStream in(&file);
            bool main = false;
            QStringList programs;
            bool hasIcon = false;
            while (!in.atEnd()) {
                const QString line = in.readLine().trimmed();
                if (line.startsWith(QLatin1Char('['))) {
                    // Other groups, such as "[Desktop Action new-window]", carry an Exec and Icon
                    // of their own, which must not count for the entry.
                    main = line == QLatin1String("[Desktop Entry]");
                    continue;
                }
                if (!main)
                    continue;
                const int eq = line.indexOf(QLatin1Char('='));
                if (eq <= 0)
                    continue;
                const QString key = line.left(eq).trimmed();
                const QString value = line.mid(eq + 1).trimmed();
                if (key == QLatin1String("Exec") || key == QLatin1String("TryExec"))
                    programs << program(value);
                else if (key == QLatin1String("Icon"))
                    hasIcon = !value.isEmpty();
            }
            // An entry without an icon claims no program, which leaves the name free for a later
            // entry that has one.
            if (!hasIcon)
                continue;
            for (const QString& p : programs)
                if (!p.isEmpty() && !entryByProgram_.contains(p))
                    entryByProgram_.insert(p, path);
        }
    }
}

std::optional<QIcon> RunningAppIcon::operator()(std::optional<std::int64_t> pid) {
    if (!pid || *pid <= 0 || *pid > std::int64_t(INT32_MAX))
        return std::nullopt;
    // Empty when the process has ended, is a kernel thread or may not be inspected by this user.
    QString exe = QFileInfo(procRoot_ + QStringLiteral("/%1/exe").arg(*pid)).symLinkTarget();
    if (exe.isEmpty())
        return std::nullopt;
    // The kernel adds this suffix once the file is unlinked, as when an update replaces a running
    // program.
    exe.remove(QStringLiteral(" (deleted)"));
    if (!indexed_)
        index();
    const auto entry = entryByProgram_.constFind(QFileInfo(exe).fileName());
    if (entry == entryByProgram_.cend())
        return std::nullopt;
    auto cached = iconByEntry_.constFind(*entry);
    if (cached == iconByEntry_.cend()) {
        // A failed load is stored too, as none, so the entry is not read again.
        const QImage image = ui::desktopEntryIcon(*entry, 36);
        cached = iconByEntry_.insert(*entry, image.isNull()
                                                 ? std::nullopt
                                                 : std::optional(QIcon(QPixmap::fromImage(image))));
    }
    return *cached;
}

}  // namespace tovra::kit
