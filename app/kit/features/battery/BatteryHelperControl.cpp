/*
 * Works out whether the battery helper can be used, from three things: whether its socket accepts
 * a connection, whether this process has the right group, and whether a unit file is installed.
 * status() asks in that order and stores nothing, so its answer can change between two calls.
 */
#include "app/kit/features/battery/BatteryHelperControl.h"

#include "app/kit/engine/EngineRunning.h"

#include <grp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <vector>

namespace tovra::kit {
namespace {

// A listening socket accepts a connection at once; a stale file left by a stopped helper
// refuses it.
bool helperListens(const QString& path) {
    const QByteArray p = path.toLocal8Bit();
    sockaddr_un addr{};
    // The path must leave room for a closing zero byte, hence ">=": with Linux's 108-byte sun_path
    // the longest accepted path has 107 bytes. The zeroed addr supplies that last byte after the
    // copy.
    if (p.isEmpty() || std::size_t(p.size()) >= sizeof(addr.sun_path))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, p.constData(), std::size_t(p.size()));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

SystemBatteryHelper::Paths SystemBatteryHelper::systemPaths() {
    const QString socket = qEnvironmentVariable("TOVRA_BATTERY_SOCKET");
    return {socket.isEmpty() ? QStringLiteral("/run/tovra/battery.sock") : socket,
            {QStringLiteral("/etc/systemd/system"), QStringLiteral("/run/systemd/system"),
             QStringLiteral("/usr/local/lib/systemd/system"),
             QStringLiteral("/usr/lib/systemd/system"), QStringLiteral("/lib/systemd/system")}};
}

bool SystemBatteryHelper::inHelperGroup() {
    if (::geteuid() == 0)
        return true;
    const group* g = ::getgrnam(groupName);
    if (!g)
        return false;
    // A size of 0 only asks for the number of groups. The second call fills the list, and a
    // different count there is answered with false.
    const int n = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(std::size_t(std::max(n, 0)));
    if (n > 0 && ::getgroups(n, groups.data()) != n)
        return false;
    // getgroups() need not include the effective group, so that one is compared separately.
    return ::getegid() == g->gr_gid ||
           std::find(groups.begin(), groups.end(), g->gr_gid) != groups.end();
}

QString SystemBatteryHelper::status() const {
    // The socket comes first: a helper that answers is never reported as missing, even when its
    // unit file is in none of the folders.
    if (helperListens(paths_.socket))
        return inHelperGroup() ? QStringLiteral("enabled") : QStringLiteral("needs_approval");
    for (const QString& folder : paths_.unitFolders)
        if (QFileInfo::exists(folder + u'/' + QLatin1String(unitName)))
            return QStringLiteral("not_registered");
    return QStringLiteral("not_found");
}

std::unique_ptr<EngineRun> unregisterBatteryHelper(EngineRunning& engine) {
    return engine.run(QStringLiteral("battery"), {QStringLiteral("unregister")},
                      {{QStringLiteral("TOVRA_REQUEST_ADMIN"), QStringLiteral("1")}});
}

}  // namespace tovra::kit
