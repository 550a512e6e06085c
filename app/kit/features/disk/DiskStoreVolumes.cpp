// The disk store's volumes: which mounted file systems are worth exploring, their names and free
// space, and the one the screen shows.

#include <QDir>
#include <QStorageInfo>
#include <algorithm>

#include "app/kit/features/disk/DiskStore.h"
#include "app/kit/features/disk/DiskStoreParts.h"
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

}  // namespace

std::vector<DiskStore::Volume> DiskStore::systemVolumes() {
    const auto mounts = platform::readMounts();
    if (!mounts)
        return {};
    const VolumeProbe probe = [](const QString& point) -> std::optional<VolumeFacts> {
        QStorageInfo info(point);
        if (!info.isValid() || !info.isReady())
            return std::nullopt;
        VolumeFacts facts;
        facts.label = info.name();
        facts.total = info.bytesTotal();
        if (info.bytesAvailable() >= 0)
            facts.available = info.bytesAvailable();
        if (info.bytesFree() >= 0)
            facts.free = info.bytesFree();
        return facts;
    };
    return volumesFrom(*mounts, probe, qEnvironmentVariable("USER"));
}

std::vector<DiskStore::Volume> DiskStore::volumesFrom(const std::vector<platform::Mount>& mounts,
                                                      const VolumeProbe& probe,
                                                      const QString& user) {
    std::vector<Volume> out;
    std::set<QString> seen;
    for (const auto& m : mounts) {
        const QString point = QString::fromStdString(m.mountPoint);
        const bool isRoot = point == QLatin1String("/");
        // The root file system is the startup volume whatever backs it (an overlay, a network
        // root). Others: the analyzer's rules, a writable file system of a local device mounted
        // directly in a folder of volumes.
        if (!isRoot) {
            if (m.readOnly || m.source.rfind("/dev/", 0) != 0)
                continue;
            if (QDir::cleanPath(point) != point || !isVolumeParent(parentOf(point), user))
                continue;
        }
        // A point mounted over again is one volume: the first line of the table.
        if (!seen.insert(point).second)
            continue;
        const auto facts = probe(point);
        if (!facts || facts->total < 1)
            continue;
        Volume v;
        v.path = point;
        v.isInternal = isRoot;
        // Without a label, the last component of the mount path ("/" for the root).
        v.name = facts->label.isEmpty() ? diskLastComponent(point) : facts->label;
        v.total = facts->total;
        v.free = std::max<qint64>(0, facts->available.value_or(facts->free.value_or(0)));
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
        return plainLess(a.name, b.name);
    });
}

}  // namespace tovra::kit
