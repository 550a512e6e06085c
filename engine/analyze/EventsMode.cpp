#include "engine/analyze/EventsMode.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <iostream>
#include <map>
#include <thread>
#include <unordered_map>

#include "engine/analyze/FileRules.h"
#include "engine/analyze/FolderScan.h"
#include "engine/analyze/LiveScan.h"
#include "engine/analyze/NameTables.h"
#include "engine/analyze/Overview.h"
#include "engine/analyze/OverviewStore.h"
#include "engine/analyze/ScanCache.h"
#include "engine/common/ExitStatus.h"

namespace tovra::analyze {

using engine::Fields;

namespace {

constexpr int kOverviewParallel = 8;
constexpr auto kProgressEvery = std::chrono::milliseconds(250);
constexpr int kMaxNestedEntries = 8000;
constexpr auto kDeeperLevelsBudget = std::chrono::seconds(15);

struct NestedDir {
    DirEntry entry;
    int depth;
};

bool expandable(const DirEntry& e) {
    return e.IsDir && !e.IsMount && e.State == ScanState::complete;
}

void emitOverviewEntry(AnalyzeEvents& events, const std::set<std::string>& insights,
                       bool provisional, const DirEntry& row) {
    const std::string id = overviewID(row), kind = overviewKind(insights, row);
    const engine::Field extra[] = {{"id", std::string_view(id)}, {"kind", std::string_view(kind)}};
    events.emitEntry("overview", "", 1, provisional, row, extra);
}

std::optional<std::vector<DirEntry>> nestedChildren(const Context& ctx, const std::string& path,
                                                    Context::Clock::time_point deadline) {
    if (auto cached = loadCacheFromDisk(path))
        return cached->Entries;
    if (shouldFoldDirWithPath(baseName(path), path))
        return std::nullopt;
    Context child = ctx.withDeadline(deadline);
    ScanProgress progress;
    ScanOutcome out =
        scanPathConcurrentWithOptions(child, path, progress, false, static_cast<int>(kNestedTopN));
    if (out.err)
        return std::nullopt;
    return out.result.Entries;
}

void emitDeeperLevels(const Context& ctx, AnalyzeEvents& events, std::vector<NestedDir> folders,
                      int depth, std::int64_t total, int& count) {
    auto deadline = Context::Clock::now() + kDeeperLevelsBudget;
    std::int64_t threshold = total / 2000;
    auto stop = [&] {
        return count >= kMaxNestedEntries || Context::Clock::now() >= deadline || ctx.ended();
    };
    while (!folders.empty() && !stop()) {
        std::stable_sort(
            folders.begin(), folders.end(),
            [](const NestedDir& a, const NestedDir& b) { return a.entry.Size > b.entry.Size; });
        std::vector<NestedDir> next;
        for (const auto& f : folders) {
            if (stop())
                break;
            if (depth < f.depth + 1 || f.entry.Size < threshold)
                continue;
            auto children = nestedChildren(ctx, f.entry.Path, deadline);
            if (!children)
                continue;
            for (const auto& c : *children) {
                if (c.hiddenWhenEmpty())
                    continue;
                if (count >= kMaxNestedEntries)
                    break;
                events.emitEntry("tree", f.entry.Path, f.depth + 1, false, c);
                ++count;
                if (expandable(c))
                    next.push_back(NestedDir{c, f.depth + 1});
            }
        }
        folders = std::move(next);
    }
}

}  // namespace

std::string overviewID(const DirEntry& row) {
    static const auto& ids = *new std::map<std::string, std::string>{
        {"Home", "home"},
        {"User Library", "user_library"},
        {"Applications", "applications"},
        {"System Library", "system_library"},
        {"iOS Backups", "ios_backups"},
        {"Old Downloads (90d+)", "old_downloads"},
        {"System Logs", "system_logs"},
        {"Homebrew Cache", "homebrew_cache"},
        {"Xcode DerivedData", "xcode_derived_data"},
        {"Xcode Simulators", "xcode_simulators"},
        {"Xcode Archives", "xcode_archives"},
        {"Spotify Cache", "spotify_cache"},
        {"JetBrains Cache", "jetbrains_cache"},
        {"Docker Data", "docker_data"},
        {"OrbStack Data", "orbstack_data"},
        {"pip Cache", "pip_cache"},
        {"uv Cache", "uv_cache"},
        {"Gradle Cache", "gradle_cache"},
        {"CocoaPods Cache", "cocoapods_cache"},
    };
    if (auto it = ids.find(row.Name); it != ids.end())
        return it->second;
    if (isVolumeParent(parentPath(cleanPath(row.Path))))
        return "volume";
    std::string out;
    bool gap = false;
    for (char ch : row.Name) {
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (keep) {
            if (gap && !out.empty())
                out += '_';
            out += c;
            gap = false;
        } else {
            gap = true;
        }
    }
    return out;
}

std::string overviewKind(const std::set<std::string>& insightPaths, const DirEntry& row) {
    if (insightPaths.count(row.Path))
        return "insight";
    if (isVolumeParent(parentPath(cleanPath(row.Path))))
        return "volume";
    return "root";
}

std::vector<DirEntry> measureOverviewEntriesWithLimit(
    const std::vector<DirEntry>& rows, const std::set<std::string>& insightPaths,
    Context::Clock::duration limit, const std::function<void(const DirEntry&)>& onMeasured,
    const Context& run) {
    std::vector<DirEntry> out(rows.size());
    if (rows.empty())
        return out;
    Semaphore slots(kOverviewParallel);
    WaitGroup workers;
    std::mutex mu;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        workers.add();
        spawnTask([&, i] {
            DirEntry row = rows[i];
            (void)slots.acquire(Context::background());
            auto cached = loadOverviewCachedMeasurement(row.Path);
            if (cached && cached->size >= 1) {
                row.Size = cached->size;
                row.State = cached->partial ? ScanState::partial : ScanState::complete;
            } else {
                // Derived from the run, so a stop does not wait for the slowest row.
                Context limited = run.withTimeout(limit);
                Sized s = insightPaths.count(row.Path)
                              ? measureInsightSizeWithPublication(limited, row.Path, nullptr)
                              : measureOverviewSizeWithPublication(limited, row.Path, nullptr);
                row.Size = s.bytes;
                row.State = !s.err         ? ScanState::complete
                            : s.bytes >= 1 ? ScanState::partial
                                           : ScanState::unavailable;
            }
            if (onMeasured)
                onMeasured(row);
            {
                std::lock_guard lock(mu);
                out[i] = row;
            }
            slots.release();
            workers.done();
        });
    }
    workers.wait();
    return out;
}

int runEventsOverview(const Context& ctx, AnalyzeEvents& events) {
    std::vector<DirEntry> insights = createInsightEntries();
    return runEventsOverviewWithRows(ctx, events, createOverviewEntriesWithInsights(insights),
                                     insights);
}

int runEventsOverviewWithRows(const Context& ctx, AnalyzeEvents& events,
                              const std::vector<DirEntry>& rows,
                              const std::vector<DirEntry>& insights) {
    events.start(true, "/");
    std::set<std::string> insightPaths;
    for (const auto& r : insights)
        insightPaths.insert(r.Path);
    for (const auto& r : rows) {
        emitOverviewEntry(events, insightPaths, true, r);
    }
    std::atomic<int> measured{0};
    const int total = static_cast<int>(rows.size());
    auto measuredRows = measureOverviewEntriesWithLimit(
        rows, insightPaths, kOverviewTimeLimit,
        [&](const DirEntry& row) {
            int done = ++measured;
            emitOverviewEntry(events, insightPaths, false, row);
            Fields p = Fields::object();
            p["section"] = "analyze";
            p["done"] = done;
            p["total"] = total;
            p["current"] = row.Path;
            events.emit("progress", p);
        },
        ctx);
    if (ctx.ended()) {
        events.summary(0, 0, 0, 0, freeBytes("/"), std::nullopt, true, true);
        return engine::exit_status::interrupted;
    }
    std::int64_t bytes = 0;
    bool partial = false;
    for (const auto& r : measuredRows) {
        if (r.Size == 0 && r.State == ScanState::complete)
            continue;
        if (r.Size >= 0)
            bytes += r.Size;
        if (r.Size < 0 || r.State != ScanState::complete)
            partial = true;
    }
    events.summary(bytes, 0, 0, 0, freeBytes("/"), std::nullopt, partial, false);
    return engine::exit_status::ok;
}

int runEventsScan(const Context& ctx, AnalyzeEvents& events, const std::string& path, int depth) {
    auto fatal = [&](const std::string& message) {
        Fields f = Fields::object();
        f["section"] = "analyze";
        f["message"] = message;
        f["fatal"] = true;
        events.emit("error", f);
        std::cerr << message << "\n";
        return engine::exit_status::failure;
    };
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return fatal(systemError(errno, "stat " + path).message);
    if (!S_ISDIR(st.st_mode))
        return fatal("not a directory: " + path);

    events.start(true, path);
    auto progress = std::make_shared<ScanProgress>();
    std::int64_t previousFiles = 0;
    if (auto raw = loadRawCacheFromDisk(path))
        previousFiles = raw->TotalFiles;

    Context scanCtx = ctx.withCancel();
    auto publication = std::make_shared<ScanPublication>(scanCtx, true);
    std::uint64_t id = nextLiveScanID();
    LiveScanStart start = startLiveScan(publication, id, path, progress, ScanCachePolicy::use);
    auto cancelled = [&](std::int64_t bytes, std::int64_t items) {
        events.summary(bytes, items, 0, 0, freeBytes(path), std::nullopt, true, true);
        scanCtx.cancel();
        return engine::exit_status::interrupted;
    };
    if (start.err) {
        if (ctx.ended())
            return cancelled(0, 0);
        std::string message = start.err->message.empty() ? "scan failed" : start.err->message;
        scanCtx.cancel();
        return fatal(message);
    }
    // The size each row was last sent with, by its place in `start.entries`. Rows are found by
    // path through an index of views of those paths, made only when first needed.
    std::vector<std::int64_t> sent;
    sent.reserve(start.entries.size());
    {
        engine::EventWriter::Burst burst(events.writer());
        for (const auto& c : start.entries) {
            if (!c.hiddenWhenEmpty())
                events.emitEntry("tree", path, 1, c.Size < 0, c);
            sent.push_back(c.Size);
        }
    }
    std::unordered_map<std::string_view, std::size_t> rowAt;
    auto sentSize = [&](const std::string& child) -> std::int64_t* {
        if (rowAt.empty()) {
            rowAt.reserve(start.entries.size());
            for (std::size_t i = 0; i < start.entries.size(); ++i)
                rowAt.emplace(start.entries[i].Path, i);
        }
        auto it = rowAt.find(child);
        return it == rowAt.end() ? nullptr : &sent[it->second];
    };

    std::atomic<std::int64_t> running{start.totalSize};
    std::mutex tickMu;
    std::condition_variable tickCv;
    bool tickStop = false;
    WaitGroup ticker;
    ticker.add();
    spawnTask([&] {
        std::unique_lock lock(tickMu);
        while (!tickCv.wait_for(lock, kProgressEvery, [&] { return tickStop; })) {
            Fields p = Fields::object();
            p["section"] = "analyze";
            p["done"] = progress->filesScanned.load();
            p["total"] = previousFiles > 0 ? Fields(previousFiles) : Fields(nullptr);
            p["current"] = progress->currentPath();
            p["bytes"] = running.load();
            events.emit("progress", p);
        }
        // Unlock before signalling: the run may return and end this mutex right after.
        lock.unlock();
        ticker.done();
    });
    auto stopTicker = [&] {
        {
            std::lock_guard lock(tickMu);
            tickStop = true;
        }
        tickCv.notify_all();
        ticker.wait();
    };

    // The subfolders' sizes so far, and their sum with the folder's own files.
    std::unordered_map<std::string, std::int64_t> sizes;
    std::int64_t sum = start.totalSize;
    auto setSize = [&](const std::string& child, std::optional<std::int64_t> size) {
        auto it = sizes.find(child);
        if (it != sizes.end()) {
            if (it->second >= 0)
                sum -= it->second;
            if (!size) {
                sizes.erase(it);
                return;
            }
            it->second = *size;
        } else if (size) {
            sizes.emplace(child, *size);
        }
        if (size && *size >= 0)
            sum += *size;
    };
    std::vector<NestedDir> nested;
    int count = 0;
    std::optional<ScanResult> final;
    LiveScanEvent ev;
    while (start.events->next(ev)) {
        switch (ev.kind) {
            case LiveEventKind::childProgress:
                setSize(ev.entry.Path, ev.entry.Size);
                events.emitEntry("tree", path, 1, true, ev.entry);
                break;
            case LiveEventKind::childDone:
                setSize(ev.entry.Path, ev.entry.Size);
                if (std::int64_t* was = sentSize(ev.entry.Path))
                    *was = ev.entry.Size;
                events.emitEntry("tree", path, 1, false, ev.entry);
                if (depth >= 2) {
                    for (const auto& c : ev.result.Entries) {
                        if (c.hiddenWhenEmpty() || count >= kMaxNestedEntries)
                            continue;
                        events.emitEntry("tree", ev.entry.Path, 2, false, c);
                        if (expandable(c))
                            nested.push_back(NestedDir{c, 2});
                        ++count;
                    }
                }
                break;
            case LiveEventKind::scanDone:
                final = std::move(ev.result);
                // Rows that gave a hard-linked file or shared data back to an earlier sibling.
                // Most rows keep their place in the list: they are found without the index.
                for (std::size_t i = 0; i < final->Entries.size(); ++i) {
                    const DirEntry& c = final->Entries[i];
                    std::int64_t* was = i < start.entries.size() && start.entries[i].Path == c.Path
                                            ? &sent[i]
                                            : sentSize(c.Path);
                    if (was && *was != c.Size)
                        events.emitEntry("tree", path, 1, false, c);
                }
                break;
            case LiveEventKind::childFailed: {
                setSize(ev.entry.Path, std::nullopt);
                DirEntry failed = ev.entry;
                failed.State = ScanState::unavailable;
                failed.Size = 0;
                events.emitEntry("tree", path, 1, false, failed);
                break;
            }
        }
        running = sum;
    }

    if (!final || ctx.ended()) {
        stopTicker();
        return cancelled(running.load(), progress->filesScanned.load());
    }
    if (depth > 2)
        emitDeeperLevels(ctx, events, nested, depth, final->TotalSize, count);
    stopTicker();
    for (const auto& f : final->LargeFiles) {
        events.emitEntry(
            "large", "", 0, false,
            DirEntry{ScanState::complete, f.Name, f.Path, f.Size, false, std::nullopt, false});
    }
    bool wasCancelled = ctx.ended();
    events.summary(final->TotalSize, final->TotalFiles, 0, 0, freeBytes(path), std::nullopt,
                   wasCancelled || final->State != ScanState::complete, wasCancelled);
    scanCtx.cancel();
    return wasCancelled ? engine::exit_status::interrupted : engine::exit_status::ok;
}

}  // namespace tovra::analyze
