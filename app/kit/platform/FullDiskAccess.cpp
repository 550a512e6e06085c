/*
 * Answers whether protected folders can be read, either by trying a home folder or through a
 * simulated permission. The text of TOVRA_SIM_FDA is parsed into a simulation, which becomes a
 * probe with its own counter. The default probe is chosen once per process and shared, whereas
 * isSimulated() reads the variable again at each call.
 */
#include "app/kit/platform/FullDiskAccess.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtDebug>
#include <atomic>
#include <memory>

namespace tovra::kit::FullDiskAccess {
namespace {

enum class Listing { absent, listed, refused };

// Only a folder that exists but cannot be opened is refused. A path that stat cannot reach, or
// that is no folder, counts as absent and so says nothing about the permission.
Listing listFolder(const QByteArray& path) {
    struct stat info {};
    if (stat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return Listing::absent;
    }
    DIR* dir = opendir(path.constData());
    if (dir == nullptr) {
        return Listing::refused;
    }
    closedir(dir);
    return Listing::listed;
}

std::atomic<int> openCount{0};

}  // namespace

bool probe(const QString& home) {
    const QByteArray base = home.toLocal8Bit();
    bool refused = false;
    for (const char* folder : {"/Library/Safari", "/Library/Containers/com.apple.mail"}) {
        switch (listFolder(base + folder)) {
            case Listing::listed:
                return true;
            case Listing::refused:
                // A refusal is remembered rather than returned, because the next folder may still
                // be listed, and that grants access.
                refused = true;
                break;
            case Listing::absent:
                break;
        }
    }
    if (refused) {
        return false;
    }
    // Reached only when both folders are absent, so the database cannot overrule a refusal.
    const QByteArray database = base + "/Library/Application Support/com.apple.TCC/TCC.db";
    const int fd = ::open(database.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

std::optional<Simulation> parseSimulation(const QString& text) {
    if (text == QLatin1String("granted")) {
        return Simulation{Simulation::Kind::granted, 0};
    }
    if (text == QLatin1String("denied")) {
        return Simulation{Simulation::Kind::denied, 0};
    }
    const QLatin1String prefix("granted-after:");
    if (text.startsWith(prefix)) {
        bool ok = false;
        const int after = text.mid(prefix.size()).toInt(&ok);
        // "granted-after:2" gives 2; "granted-after:-1" and "granted-after:x" give no simulation.
        if (ok && after >= 0) {
            return Simulation{Simulation::Kind::grantedAfter, after};
        }
    }
    return std::nullopt;
}

Probe simulatedProbe(Simulation simulation) {
    // A std::function copies what it captures, so the counter sits behind a shared pointer: copies
    // of one probe count together.
    auto probes = std::make_shared<std::atomic<int>>(0);
    return [simulation, probes] {
        switch (simulation.kind) {
            case Simulation::Kind::granted:
                return true;
            case Simulation::Kind::denied:
                return false;
            case Simulation::Kind::grantedAfter:
                // fetch_add returns the count before this probe. With `after` at 2, successive
                // probes see 0, 1 and 2 and answer false, false, true.
                return probes->fetch_add(1) >= simulation.after;
        }
        return false;
    };
}

bool isSimulated() {
    return parseSimulation(qEnvironmentVariable("TOVRA_SIM_FDA")).has_value();
}

Probe defaultProbe() {
    // The static's initializer runs once, even with several threads calling, so the warning
    // appears at most once and later changes to the variable do not alter the probe.
    static const Probe shared = [] {
        const QString text = qEnvironmentVariable("TOVRA_SIM_FDA");
        if (const auto simulation = parseSimulation(text)) {
            return simulatedProbe(*simulation);
        }
        if (!text.isEmpty()) {
            qWarning("TOVRA_SIM_FDA=%s is not granted, denied or granted-after:N; ignored",
                     qPrintable(text));
        }
        // Linux guards no folders of the user's own behind a permission.
        return Probe([] { return true; });
    }();
    return shared;
}

bool openSettings() {
    // The request is counted even when the result is false.
    ++openCount;
    return isSimulated();
}

int settingsOpenCount() {
    return openCount.load();
}

}  // namespace tovra::kit::FullDiskAccess
