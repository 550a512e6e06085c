// The disk store's volumes: which mounted file systems are worth exploring, their names and free
// space, and the one the screen shows.

#include <QDir>
#include <algorithm>
#include <cstdint>

#include "app/kit/features/disk/DiskStore.h"
#include "app/kit/features/disk/DiskStoreParts.h"
#include "app/kit/shared/HomeVolume.h"
#include "platform/Mounts.h"

namespace tovra::kit {

using namespace disk_store;

namespace {

// The folders whose direct sub-folders are removable or extra volumes, as the analyzer sees them.
bool isVolumeParent(const QString& folder, const QString& user) {
    if (folder == QLatin1String("/Volumes") || folder == QLatin1String("/media") ||
        folder == QLatin1String("/mnt"))
        return true;
    return !user.isEmpty() && (folder == QLatin1String("/media/") + user ||
                               folder == QLatin1String("/run/media/") + user);
}

bool holds(const QString& point, const QString& path) {
    return point == QLatin1String("/") || path == point || path.startsWith(point + u'/');
}

qint64 bytes(std::uint64_t n) {
    return static_cast<qint64>(std::min<std::uint64_t>(n, INT64_MAX));
}

}  // namespace

platform::DiskSpace DiskStore::Volume::space() const {
    const auto n = [](qint64 v) { return static_cast<std::uint64_t>(std::max<qint64>(v, 0)); };
    return {n(total), n(free) + n(reserved), n(free)};
}

qint64 DiskStore::Volume::used() const {
    return bytes(space().used());
}

std::vector<DiskStore::Volume> DiskStore::systemVolumes() {
    const auto mounts = platform::readMounts();
    if (!mounts)
        return {};
    const VolumeProbe probe = [](const QString& point) -> std::optional<VolumeFacts> {
        const auto space = platform::readDiskSpace(point.toStdString());
        if (!space)
            return std::nullopt;
        return VolumeFacts{HomeVolume::volumeName(point).value_or(QString()), *space};
    };
    return volumesFrom(*mounts, probe, qEnvironmentVariable("USER"), QDir::homePath());
}

std::vector<DiskStore::Volume> DiskStore::volumesFrom(const std::vector<platform::Mount>& mounts,
                                                      const VolumeProbe& probe, const QString& user,
                                                      const QString& home) {
    // The home folder's volume: the deepest mount point above it.
    QString homePoint;
    const QString cleanHome = QDir::cleanPath(home);
    for (const auto& m : mounts) {
        const QString point = QString::fromStdString(m.mountPoint);
        if (!home.isEmpty() && holds(point, cleanHome) && point.size() > homePoint.size())
            homePoint = point;
    }
    std::vector<Volume> out;
    std::set<QString> seen;
    for (const auto& m : mounts) {
        const QString point = QString::fromStdString(m.mountPoint);
        const bool isRoot = point == QLatin1String("/");
        const bool isHome = point == homePoint;
        // The root file system is the startup volume whatever backs it (an overlay, a network
        // root), and the home folder's volume is where the user's files are. Others: the
        // analyzer's rules, a writable file system of a local device mounted directly in a
        // folder of volumes.
        if (!isRoot && !isHome) {
            if (m.readOnly || m.source.rfind("/dev/", 0) != 0)
                continue;
            if (QDir::cleanPath(point) != point || !isVolumeParent(parentOf(point), user))
                continue;
        }
        // A point mounted over again is one volume: the first line of the table.
        if (!seen.insert(point).second)
            continue;
        const auto facts = probe(point);
        if (!facts || facts->space.total < 1)
            continue;
        Volume v;
        v.path = point;
        v.isInternal = isRoot || isHome;
        // Without a label, the last component of the mount path ("/" for the root).
        v.name = facts->label.isEmpty() ? diskLastComponent(point) : facts->label;
        const platform::DiskSpace& s = facts->space;
        v.total = bytes(s.total);
        v.free = bytes(s.available);
        v.reserved = bytes(s.free > s.available ? s.free - s.available : 0);
        out.push_back(std::move(v));
    }
    sortVolumes(out);
    return out;
}

void DiskStore::refreshVolumes() {
    set(volumes_, volumeInfo_ ? volumeInfo_() : std::vector<Volume>{});
    if (volume_) {
        for (const Volume& v : volumes_)
            if (v.path == volume_->path) {
                set(volume_, std::optional<Volume>(v));
                notify();
                return;
            }
    }
    std::optional<Volume> pick;
    for (const Volume& v : volumes_)
        if (v.isInternal) {
            pick = v;
            break;
        }
    if (!pick && !volumes_.empty())
        pick = volumes_.front();
    set(volume_, pick);
    notify();
}

std::vector<DiskStore::Volume> DiskStore::externalVolumes() const {
    std::vector<Volume> out;
    for (const Volume& v : volumes_)
        if (!v.isInternal)
            out.push_back(v);
    return out;
}

void DiskStore::sortVolumes(std::vector<Volume>& volumes) {
    std::stable_sort(volumes.begin(), volumes.end(), [](const Volume& a, const Volume& b) {
        if (a.isInternal != b.isInternal)
            return a.isInternal;
        if ((a.path == QLatin1String("/")) != (b.path == QLatin1String("/")))
            return a.path == QLatin1String("/");
        return plainLess(a.name, b.name);
    });
}

}  // namespace tovra::kit
