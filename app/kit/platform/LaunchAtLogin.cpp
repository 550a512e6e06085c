/*
 * Turns launch at login on and off through one desktop entry file, which is the only state:
 * isEnabled() reads it afresh and set() writes or removes it. Writing starts from the running
 * executable's link, which programFile() cleans and execValue() turns into the Exec value.
 */
#include "app/kit/platform/LaunchAtLogin.h"

#include <QFile>
#include <QTextStream>
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/AtomicFile.h"
#include "platform/Paths.h"

namespace tovra::kit::LaunchAtLogin {
namespace {

QString executablePath() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    QString path = programFile(QString::fromStdString(exe.string()));
    // The cleaned path must exist: after an upgrade it names the new file, after a removal
    // nothing. The empty result makes set(true) fail instead of writing a dead entry.
    return QFile::exists(path) ? path : QString();
}

bool fail(const QString& description) {
    qWarning("Tovra launch at login: %s", qPrintable(description));
    return false;
}

}  // namespace

// Quoting of an Exec argument, then escaping of the string value, as desktop entries want.
QString execValue(const QString& program) {
    // xdg-open's generic launcher takes the first word as it stands, quotes and all: a path is
    // quoted only when one of its characters must be.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    const bool quote =
        std::any_of(program.begin(), program.end(), [](QChar c) { return reserved.contains(c); });
    QString value;
    for (QChar c : program) {
        // For /opt/my app/50%$x the space and the $ force quotes, the % is doubled and the $ gets
        // a backslash: "/opt/my app/50%%\$x". The string escaping below then doubles that
        // backslash.
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\'))
            value += '\\';
        else if (c == '%')
            value += '%';
        value += c;
    }
    if (quote)
        value = '"' + value + '"';
    // Backslashes go first; otherwise those added for newline, tab and return would be doubled
    // too. A backslash in the path ends up as four: two from the quoting, doubled here.
    return value.replace("\\", "\\\\")
        .replace('\n', QLatin1String("\\n"))
        .replace('\t', QLatin1String("\\t"))
        .replace('\r', QLatin1String("\\r"));
}

QString programFile(const QString& exeLink) {
    const QLatin1String deleted(" (deleted)");
    return exeLink.endsWith(deleted) ? exeLink.chopped(deleted.size()) : exeLink;
}

QString entryPath() {
    return QString::fromStdString(
        (platform::configHome() / "autostart" / "app.corvane.tovra.desktop").string());
}

bool isEnabled() {
    QFile file(entryPath());
    // A missing or unreadable entry counts as off; one that opens counts as on unless a line below
    // disables it.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false")
            return false;
    }
    return true;
}

bool set(bool enabled) {
    const std::filesystem::path path = entryPath().toStdString();
    if (!enabled) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        // Removing a file that is not there sets no error, so switching off twice succeeds.
        return ec ? fail(QString::fromStdString(ec.message())) : true;
    }
    const QString exe = executablePath();
    if (exe.isEmpty())
        return fail("the application's own file is unknown or gone");
    const QString entry = QStringLiteral(
                              "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=Tovra\n"
                              "Exec=%1\n"
                              "X-GNOME-Autostart-enabled=true\n")
                              .arg(execValue(exe));
    auto written = base::writeFileAtomically(path, entry.toStdString(), 0644);
    if (!written)
        return fail(QString::fromStdString(written.error().message()));
    return true;
}

}  // namespace tovra::kit::LaunchAtLogin
