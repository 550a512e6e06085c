#pragma once

// The icon of the desktop application a process runs: the process's executable (the kernel's
// record, which the process cannot rename) matched against the programs the installed desktop
// entries start. Processes that belong to no application have none, and their row shows the
// generic symbol.

#include <QHash>
#include <QIcon>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace tovra::kit {

class RunningAppIcon {
  public:
    // `procRoot` stands for /proc, `applicationDirs` for the XDG data folders' "applications".
    RunningAppIcon(QString procRoot, QStringList applicationDirs);
    // This machine's /proc and applications folders.
    static RunningAppIcon system();

    std::optional<QIcon> operator()(std::optional<std::int64_t> pid);
    // The program a desktop entry's Exec line starts, as a file name ("firefox" for
    // "env MOZ_X=1 /usr/bin/firefox %u"); empty when there is none.
    static QString program(const QString& exec);

  private:
    void index();

    QString procRoot_;
    QStringList dirs_;
    bool indexed_ = false;
    QHash<QString, QString> entryByProgram_;            // program file name -> desktop file
    QHash<QString, std::optional<QIcon>> iconByEntry_;  // read once per entry
};

}  // namespace tovra::kit
