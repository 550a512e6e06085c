/*
 * Keeps measured folder sizes in one process-wide map and mirrors it to a JSON file. A single
 * mutex guards the map; the functions ending in Locked expect the caller to hold it, and
 * loadLocked must succeed before the map is used. A read tries the stored size first, then the
 * full scan's cache, whose size it copies into the store. A measurement runs du, may fall back to
 * a logical size count, and stores the result, through a publication when one is given.
 */
#include "engine/analyze/OverviewStore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/AtomicFile.h"
#include "engine/analyze/AnalyzeClock.h"
#include "engine/analyze/FileRules.h"
#include "engine/analyze/HomeFolder.h"
#include "engine/analyze/Overview.h"
#include "engine/analyze/Rfc3339.h"
#include "engine/analyze/ScanCache.h"

namespace tovra::analyze {

using json = nlohmann::json;

namespace {

constexpr auto kValid = std::chrono::seconds(604800);
// An unchanged size is not written again until its record is 21 hours old. This must stay below
// kValid, or an unchanged size could expire while the store still refuses to refresh it.
constexpr auto kRewriteAfter = std::chrono::seconds(75600);
constexpr std::size_t kMaxPaths = 1000;
// Eviction goes below the limit: 1001 paths shrink to 900, which leaves room for 100 more before
// the next sort.
constexpr std::size_t kKeepPaths = 900;
// Records with another number are dropped on load, so changing it discards all sizes stored so
// far.
constexpr int kSchema = 14;

struct Snapshot {
    std::int64_t size = 0;
    bool partial = false;
    TimePoint updated{};
    int schema = kSchema;
};

struct Store {
    std::mutex mu;
    // Unset means not loaded, or the last load failed; an empty map means loaded with no usable
    // record.
    std::optional<std::map<std::string, Snapshot>> map;
    std::string loadedFrom;  // the file the map was read from
};

Store& store() {
    static auto* s = new Store;  // never destroyed: measuring threads may outlive main
    return *s;
}

// Loads the map once (under the store's mutex); a failure is retried on the next use.
Err loadLocked(Store& s) {
    auto file = getOverviewSizeStorePath();
    if (!file)
        return file.error();
    if (s.map && s.loadedFrom == *file)
        return std::nullopt;
    // Cleared before reading, so a failed read cannot leave sizes from a previous path in use.
    s.map.reset();
    std::map<std::string, Snapshot> map;
    auto bytes = base::readRegularFile(*file, 16 * 1024 * 1024);
    if (!bytes) {
        // A missing file is an empty store. Other read errors leave the map unset, and the callers
        // then return before writing, so a file that merely failed to read is not replaced.
        if (bytes.error().code.value() != ENOENT) {
            return systemError(bytes.error().code.value(), "read " + *file);
        }
    } else if (!bytes->empty()) {
        // With exceptions turned off, bad JSON comes back as a discarded value, and loading goes
        // on with an empty map.
        json j = json::parse(*bytes, nullptr, false);
        if (j.is_discarded() || !j.is_object()) {
            setAsideCorruptFile(*file, "not a JSON object");
        } else {
            TimePoint now = analyzeNow();
            for (const auto& [path, v] : j.items()) {
                if (!v.is_object())
                    continue;
                Snapshot snap;
                auto size = v.find("size");
                auto updated = v.find("updated");
                auto schema = v.find("schema_version");
                auto partial = v.find("partial");
                // The partial flag may be absent because writeLocked omits it when false. A
                // malformed record skips itself, not the whole file.
                if (size == v.end() || !size->is_number_integer() || updated == v.end() ||
                    !updated->is_string() || schema == v.end() || !schema->is_number_integer() ||
                    (partial != v.end() && !partial->is_boolean())) {
                    continue;
                }
                auto when = parseRfc3339(updated->get<std::string>());
                if (!when)
                    continue;
                snap.size = size->get<std::int64_t>();
                snap.partial = partial != v.end() && partial->get<bool>();
                snap.updated = *when;
                snap.schema = schema->get<int>();
                auto age = now - snap.updated;
                // Drops foreign schemas, empty sizes, times in the future and records a full week
                // old. They also vanish from the file at the next write, which is made from this
                // map.
                if (snap.schema != kSchema || snap.size <= 0 || age < std::chrono::seconds(0) ||
                    age >= kValid) {
                    continue;
                }
                map[path] = snap;
            }
        }
    }
    s.map = std::move(map);
    s.loadedFrom = *file;
    return std::nullopt;
}

// Rewrites the whole file from the map, which must be set because it is dereferenced unchecked. A
// failed write does not undo the change in memory.
Err writeLocked(Store& s) {
    auto file = getOverviewSizeStorePath();
    if (!file)
        return file.error();
    json j = json::object();
    for (const auto& [path, snap] : *s.map) {
        json v = json::object();
        v["size"] = snap.size;
        if (snap.partial)
            v["partial"] = true;
        v["updated"] = formatRfc3339Local(snap.updated);
        v["schema_version"] = snap.schema;
        j[path] = v;
    }
    // nlohmann::json keeps object keys sorted; the value keys are written in table order.
    std::string text = "{";
    bool first = true;
    for (const auto& [path, v] : j.items()) {
        if (!first)
            text += ',';
        first = false;
        // Dumping the path as a JSON value adds the quotes and escapes that plain concatenation
        // would lack.
        text += json(path).dump() + ":{\"size\":" + v["size"].dump();
        if (v.contains("partial"))
            text += ",\"partial\":true";
        text += ",\"updated\":" + v["updated"].dump() +
                ",\"schema_version\":" + v["schema_version"].dump() + "}";
    }
    text += "}";
    if (auto ok = base::writeFileAtomically(*file, text, 0600); !ok) {
        return systemError(ok.error().code.value(), "write " + *file);
    }
    return std::nullopt;
}

void evictLocked(Store& s) {
    if (s.map->size() <= kMaxPaths)
        return;
    std::vector<std::pair<TimePoint, std::string>> aged;
    for (const auto& [path, snap] : *s.map)
        aged.emplace_back(snap.updated, path);
    // Pairs sort by time, then by path, so the oldest records come first and equal times have a
    // fixed order.
    std::sort(aged.begin(), aged.end());
    std::size_t drop = s.map->size() - kKeepPaths;
    for (std::size_t i = 0; i < drop; ++i)
        s.map->erase(aged[i].second);
}

}  // namespace

void resetOverviewStoreForTesting() {
    std::lock_guard lock(store().mu);
    store().map.reset();
}

base::Expected<std::string, Error> getOverviewSizeStorePath() {
    auto dir = getCacheDir();
    if (!dir)
        return dir;
    return *dir + "/overview_sizes.json";
}

base::Expected<OverviewSize, Error> loadStoredOverviewMeasurement(const std::string& path) {
    if (path.empty())
        return base::unexpected(plainError("empty path"));
    Store& s = store();
    std::lock_guard lock(s.mu);
    if (Err e = loadLocked(s))
        return base::unexpected(*e);
    if (!s.map)
        return base::unexpected(plainError("snapshot cache unavailable"));
    auto it = s.map->find(path);
    if (it == s.map->end() || it->second.size <= 0) {
        return base::unexpected(plainError("snapshot not found"));
    }
    auto age = analyzeNow() - it->second.updated;
    // The age is tested again because a record that was fresh at load time can expire while it
    // sits in memory.
    if (age >= std::chrono::seconds(0) && age < kValid) {
        return OverviewSize{it->second.size, it->second.partial};
    }
    return base::unexpected(plainError("snapshot expired"));
}

// Sizes of zero or less are refused, so an empty folder has no record.
Err storeOverviewMeasurement(const std::string& path, std::int64_t size, bool partial) {
    if (path.empty() || size <= 0)
        return plainError("invalid overview size");
    Store& s = store();
    std::lock_guard lock(s.mu);
    if (Err e = loadLocked(s))
        return e;
    if (!s.map)
        s.map.emplace();
    TimePoint now = analyzeNow();
    if (auto it = s.map->find(path); it != s.map->end()) {
        const Snapshot& old = it->second;
        // Reports success without touching the file: the same size measured 5 hours later is
        // skipped, while at 22 hours it gets a new time.
        if (old.size == size && old.partial == partial && now - old.updated < kRewriteAfter) {
            return std::nullopt;
        }
    }
    (*s.map)[path] = Snapshot{size, partial, now, kSchema};
    evictLocked(s);
    return writeLocked(s);
}

namespace {

// Drops the stored sizes `gone` picks, and writes the store only when one went.
template <typename Pick>
void dropSnapshots(const std::vector<std::string>& paths, Pick gone) {
    if (paths.empty())
        return;
    Store& s = store();
    std::lock_guard lock(s.mu);
    // A load failure ends the removal silently, since callers get no result.
    if (loadLocked(s) || !s.map)
        return;
    if (std::erase_if(*s.map, [&](const auto& kv) { return gone(kv.first); }) > 0)
        (void)writeLocked(s);
}

}  // namespace

// Matches whole paths exactly as spelled, without cleaning them, and leaves records of subfolders
// in place.
void removeOverviewSnapshots(const std::vector<std::string>& paths) {
    dropSnapshots(paths, [&](const std::string& stored) {
        return !stored.empty() && std::find(paths.begin(), paths.end(), stored) != paths.end();
    });
}

void removeOverviewSnapshotsWithin(const std::vector<std::string>& paths) {
    dropSnapshots(paths, [&](const std::string& stored) {
        return std::any_of(paths.begin(), paths.end(), [&](const std::string& p) {
            const std::string folder = cleanPath(p);
            // The character after the prefix must be a slash, so "/a/b" covers "/a/b/c" but not
            // "/a/bc". The root already ends in its slash and needs its own case.
            return stored == folder || (stored.size() > folder.size() &&
                                        stored.compare(0, folder.size(), folder) == 0 &&
                                        (folder == "/" || stored[folder.size()] == '/'));
        });
    });
}

base::Expected<OverviewSize, Error> loadOverviewCachedMeasurement(const std::string& path) {
    if (path.empty())
        return base::unexpected(plainError("empty path"));
    if (isOldDownloadsOverviewPath(path)) {
        return base::unexpected(systemError(ENOENT, "old downloads are never stored"));
    }
    if (auto stored = loadStoredOverviewMeasurement(path))
        return stored;
    auto cached = loadCacheFromDisk(path);
    if (!cached)
        return base::unexpected(cached.error());
    bool partial = cached->State != ScanState::complete;
    (void)storeOverviewMeasurement(path, cached->TotalSize, partial);
    // The store's result was ignored above, so a size it refuses, such as 0, still reaches the
    // caller.
    return OverviewSize{cached->TotalSize, partial};
}

Sized measureOverviewSizeWithPublication(const Context& ctx, const std::string& rawPath,
                                         ScanPublication* publication) {
    if (rawPath.empty())
        return {0, plainError("empty path")};
    std::string path = cleanPath(rawPath);
    if (path.empty() || path[0] != '/')
        return {0, plainError("path must be absolute: " + path)};
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return {0, wrapError("cannot access path", systemError(errno, "stat " + path))};
    }
    std::string home = homeFolder();
    std::string exclude;
    // When the home folder itself is measured, the user's library path is left out of its total.
    if (!home.empty() && path == cleanPath(home))
        exclude = userLibraryPath(home);
    // Both attempts below run under this one time limit, so the fallback does not start afresh.
    Context derived = ctx.withTimeout(kOverviewTimeLimit);
    std::vector<std::string> ignores = overviewIgnoreNamesForPath(path);
    Sized s = getDirectorySizeFromDuWithExcludeAndIgnores(derived, path, exclude, ignores,
                                                          kOverviewTimeLimit);
    // Falls back when du failed with no bytes, or with E2BIG even if it gave some. Other errors
    // with bytes keep du's figure, and nothing is retried once the context has ended.
    if (s.err && (s.bytes == 0 || s.err->code == E2BIG) && !derived.ended()) {
        s = getDirectoryLogicalSizeWithExclude(derived, path, exclude, ignores);
    }
    // A permission failure still gives a usable size, stored as partial. Results with other errors
    // are returned but not stored.
    if (s.bytes > 0 && (!s.err || isPermissionFailure(s.err))) {
        bool partial = s.err.has_value();
        if (publication) {
            Err c = publication->commit(
                [&]() -> Err { return storeOverviewMeasurement(path, s.bytes, partial); });
            // A cancelled or non-plain commit error voids the measurement. A plain one is
            // tolerated unless the publication is being cancelled.
            if (isCancellation(c) || (c && c->kind != Error::Kind::plain))
                return {0, c};
            if (c && publication->cancelling())
                return {0, cancelledError()};
        } else {
            (void)storeOverviewMeasurement(path, s.bytes, partial);
        }
    }
    return s;
}

Sized measureInsightSizeWithPublication(const Context& ctx, const std::string& path,
                                        ScanPublication* publication) {
    // Bypasses the store, in step with loadOverviewCachedMeasurement, which refuses these paths.
    if (isOldDownloadsOverviewPath(path))
        return measureOldDownloads(ctx, path, 90);
    return measureOverviewSizeWithPublication(ctx, path, publication);
}

void prefetchOverviewCache(const Context& ctx,
                           const std::map<std::string, std::shared_ptr<ScanPublication>>& rows) {
    Semaphore slots(8);
    WaitGroup tasks;
    for (const auto& [path, publication] : rows) {
        if (ctx.ended())
            break;
        // Counted before the task starts, so the wait below cannot return ahead of it.
        tasks.add();
        // The path and publication are copied because they change with each turn of the loop. The
        // rest is captured by reference, which holds because this function waits for the started
        // tasks.
        spawnTask([&, path = path, publication = publication] {
            if (!slots.acquire(ctx)) {
                (void)measureOverviewSizeWithPublication(publication->context(), path,
                                                         publication.get());
                slots.release();
            }
            tasks.done();
        });
    }
    tasks.wait();
}

}  // namespace tovra::analyze
