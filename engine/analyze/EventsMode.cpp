/*
 * Reports disk usage as a stream of events, either for the overview rows or for the tree of one
 * folder. The overview sends each row unmeasured, measures the rows on worker tasks and sends each
 * again with its size. The folder scan sends the starting entries, turns the events of a live scan
 * into updated rows while a ticker task reports progress, then adds deeper levels and large files.
 * A summary closes both runs unless the folder scan fails, and the exit status tells a finished
 * run from an interrupted one.
 */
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
// The second level and the deeper ones add to the same count, so this limits them together, not
// per folder.
constexpr int kMaxNestedEntries = 8000;
// One budget for all the deeper levels together, not for each folder.
constexpr auto kDeeperLevelsBudget = std::chrono::seconds(15);

// A listed folder that may be opened further, with the depth its own row was sent at; its children
// go out at depth + 1.
struct NestedDir {
    DirEntry entry;
    int depth;
};

// Mount points and folders that were not fully measured are not opened further.
bool expandable(const DirEntry& e) {
    return e.IsDir && !e.IsMount && e.State == ScanState::complete;
}

void emitOverviewEntry(AnalyzeEvents& events, const std::set<std::string>& insights,
                       bool provisional, const DirEntry& row, std::int64_t skipped = 0) {
    const std::string id = overviewID(row), kind = overviewKind(insights, row);
    const engine::Field extra[] = {{"id", std::string_view(id)}, {"kind", std::string_view(kind)}};
    events.emitEntry("overview", "", 1, provisional, row, extra, skipped);
}

// The `skipped` events of a run, each place named once.
class SkipEvents {
  public:
    explicit SkipEvents(AnalyzeEvents& events) : events_(events) {}
    void emit(const Skips& skips) {
        // Overview workers reach this from several threads. Holding the lock while writing covers
        // the set and the events together; a later note for the same path is dropped even if its
        // reason differs.
        std::lock_guard lock(mu_);
        for (const SkipNote& n : skips.notes)
            if (named_.insert(n.path).second)
                emitSkipped(events_, n);
    }

  private:
    AnalyzeEvents& events_;
    std::mutex mu_;
    std::set<std::string> named_;
};

// Tries the cheapest source first: results kept from this run, then the disk cache, then a new
// scan. No value means the folder stays closed, either because it is one to fold or because its
// scan failed or ran out of time.
std::optional<std::vector<DirEntry>> nestedChildren(const Context& ctx, const std::string& path,
                                                    Context::Clock::time_point deadline,
                                                    const KeptChildren* kept) {
    // What this run measured a moment ago, else a cached scan that a walk finds unchanged.
    if (kept) {
        if (auto entries = kept->find(path))
            return entries;
    }
    if (auto cached = loadCacheFromDisk(path))
        return cached->Entries;
    if (shouldFoldDirWithPath(baseName(path), path))
        return std::nullopt;
    // The deadline is the one shared by the whole deeper pass, so a slow folder uses up time the
    // later ones would have had.
    Context child = ctx.withDeadline(deadline);
    ScanProgress progress;
    ScanOutcome out =
        scanPathConcurrentWithOptions(child, path, progress, false, static_cast<int>(kNestedTopN));
    if (out.err)
        return std::nullopt;
    return out.result.Entries;
}

// Walks level by level from the given folders, adding to the count of rows already sent. It ends
// when no folder is left, or the row limit, the time budget or the caller's scope is reached; the
// rows sent until then stand.
void emitDeeperLevels(const Context& ctx, AnalyzeEvents& events, std::vector<NestedDir> folders,
                      int depth, std::int64_t total, int& count, const KeptChildren* kept) {
    auto deadline = Context::Clock::now() + kDeeperLevelsBudget;
    // Folders under one two-thousandth of the total are not opened: for 10 GB that is 5 MB. Totals
    // below 2000 bytes give a threshold of 0.
    std::int64_t threshold = total / 2000;
    auto stop = [&] {
        return count >= kMaxNestedEntries || Context::Clock::now() >= deadline || ctx.ended();
    };
    while (!folders.empty() && !stop()) {
        // Largest first, so that if a limit ends the pass early, the rows left out at this level
        // belong to the smaller folders.
        std::stable_sort(
            folders.begin(), folders.end(),
            [](const NestedDir& a, const NestedDir& b) { return a.entry.Size > b.entry.Size; });
        std::vector<NestedDir> next;
        for (const auto& f : folders) {
            if (stop())
                break;
            // With depth 3, a folder listed at 2 is opened and its children go out at 3; those
            // children fail this test in the next round, which ends the walk.
            if (depth < f.depth + 1 || f.entry.Size < threshold)
                continue;
            auto children = nestedChildren(ctx, f.entry.Path, deadline, kept);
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
    // Allocated once and never freed, so no destructor runs at exit and the table stays usable for
    // as long as the process lives. Known names map to fixed ids that do not depend on the slug
    // built below.
    static const auto& ids = *new std::map<std::string, std::string>{
        {"Home", "home"},
        {"User data", "user_library"},
        {"System programs", "applications"},
        {"System data", "system_library"},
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
    // Reached only by names outside the table. All such volumes share this one id, so the path is
    // what tells them apart.
    if (isVolumeParent(parentPath(cleanPath(row.Path))))
        return "volume";
    // Builds a slug from ASCII letters and digits. Each run of other characters becomes one
    // underscore, but not at either end: "My Disk (2)" gives my_disk_2. A name without any ASCII
    // letter or digit gives an empty id.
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
    // The insight test comes first, so an insight that lies directly under a volume folder is
    // still reported as an insight.
    if (insightPaths.count(row.Path))
        return "insight";
    if (isVolumeParent(parentPath(cleanPath(row.Path))))
        return "volume";
    return "root";
}

void emitSkipped(AnalyzeEvents& events, const SkipNote& note) {
    const engine::Field f[] = {{"section", std::string_view("analyze")},
                               {"path", std::string_view(note.path)},
                               {"reason", std::string_view(note.reason)},
                               {"detail", std::string_view(note.detail)}};
    events.writer().emitFlat("skipped", f);
}

// Measures all rows at once, at most eight at a time, and returns them in input order. With
// `fresh` the stored sizes are ignored. `onMeasured` runs on the worker tasks and may be called
// from several at once, so it must do its own locking.
std::vector<MeasuredRow> measureOverviewEntriesWithLimit(
    const std::vector<DirEntry>& rows, const std::set<std::string>& insightPaths,
    Context::Clock::duration limit, const std::function<void(const MeasuredRow&)>& onMeasured,
    const Context& run, bool fresh) {
    // Sized up front so that each task writes its own index, whatever order the tasks finish in.
    std::vector<MeasuredRow> out(rows.size());
    if (rows.empty())
        return out;
    Semaphore slots(kOverviewParallel);
    WaitGroup workers;
    std::mutex mu;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        workers.add();
        // The task captures locals by reference, so this function must not return before
        // workers.wait().
        spawnTask([&, i] {
            MeasuredRow m{rows[i], {}};
            DirEntry& row = m.row;
            (void)slots.acquire(Context::background());
            auto cached = fresh ? base::Expected<OverviewSize, Error>(
                                      base::unexpected(plainError("measured afresh")))
                                : loadOverviewCachedMeasurement(row.Path);
            // A stored size of 0 is not relied on; such a row is measured again like one without a
            // stored value.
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
                // An error does not discard what was counted: with at least one byte the row is
                // partial, with none it is unavailable.
                row.State = !s.err         ? ScanState::complete
                            : s.bytes >= 1 ? ScanState::partial
                                           : ScanState::unavailable;
                m.skipped = std::move(s.skipped);
                // A row cut short by its time limit says so.
                if (s.err && s.err->kind == Error::Kind::deadline && !run.ended() &&
                    m.skipped.notes.empty())
                    m.skipped.add(
                        SkipNote{row.Path, "timeout", "measuring stopped at its time limit"});
            }
            if (onMeasured)
                onMeasured(m);
            {
                std::lock_guard lock(mu);
                out[i] = std::move(m);
            }
            // The slot is released before done(), because the last done() lets the caller return
            // and destroy `slots`.
            slots.release();
            workers.done();
        });
    }
    workers.wait();
    return out;
}

Skips overviewSkips(const std::vector<MeasuredRow>& rows) {
    // Named places count once; those a row could not name count with that row unless another
    // row holds it.
    auto inside = [](const std::string& path, const std::string& folder) {
        // The match must end at a path separator: /data/a lies inside /data, but /database does
        // not. The strict length test keeps a row from lying inside itself.
        return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
               (folder.back() == '/' || path[folder.size()] == '/');
    };
    Skips all;
    for (const MeasuredRow& m : rows) {
        for (const SkipNote& n : m.skipped.notes)
            all.add(n);
        // A row may count more skipped places than it names: 5 counted with 3 notes leaves 2
        // unnamed.
        const std::int64_t unnamed = m.skipped.count - std::int64_t(m.skipped.notes.size());
        if (unnamed <= 0)
            continue;
        // When another row with a size contains this one, the unnamed places are left out here, so
        // that nested rows do not count them twice.
        const bool held = std::any_of(rows.begin(), rows.end(), [&](const MeasuredRow& o) {
            return o.row.Size > 0 && inside(m.row.Path, o.row.Path);
        });
        if (!held)
            all.count += unnamed;
    }
    return all;
}

int runEventsOverview(const Context& ctx, AnalyzeEvents& events, bool fresh) {
    std::vector<DirEntry> insights = createInsightEntries();
    return runEventsOverviewWithRows(ctx, events, createOverviewEntriesWithInsights(insights),
                                     insights, fresh);
}

int runEventsOverviewWithRows(const Context& ctx, AnalyzeEvents& events,
                              const std::vector<DirEntry>& rows,
                              const std::vector<DirEntry>& insights, bool fresh) {
    events.start(true, "/");
    std::set<std::string> insightPaths;
    for (const auto& r : insights)
        insightPaths.insert(r.Path);
    // Every row goes out as provisional before measuring begins, so a reader has the whole list
    // before the first size arrives.
    for (const auto& r : rows) {
        emitOverviewEntry(events, insightPaths, true, r);
    }
    std::atomic<int> measured{0};
    const int total = static_cast<int>(rows.size());
    SkipEvents skipEvents(events);
    auto measuredRows = measureOverviewEntriesWithLimit(
        rows, insightPaths, kOverviewTimeLimit,
        [&](const MeasuredRow& m) {
            // Atomic because the callback runs on several workers. Each row gets its own number,
            // but the progress events may be written out of numerical order.
            int done = ++measured;
            skipEvents.emit(m.skipped);
            emitOverviewEntry(events, insightPaths, false, m.row, m.skipped.count);
            Fields p = Fields::object();
            p["section"] = "analyze";
            p["done"] = done;
            p["total"] = total;
            p["current"] = m.row.Path;
            events.emit("progress", p);
        },
        ctx, fresh);
    const std::int64_t skipped = overviewSkips(measuredRows).count;
    if (ctx.ended()) {
        // An interrupted overview reports zero bytes instead of a sum over rows that may not have
        // been measured; the skipped places are still counted.
        events.summary(0, 0, skipped, 0, freeBytes("/"), std::nullopt, true, true);
        return engine::exit_status::interrupted;
    }
    std::int64_t bytes = 0;
    bool partial = false;
    for (const auto& m : measuredRows) {
        const DirEntry& r = m.row;
        if (r.Size == 0 && r.State == ScanState::complete)
            continue;
        // A negative size stands for a row without a measurement: it stays out of the sum and
        // marks the summary as partial.
        if (r.Size >= 0)
            bytes += r.Size;
        if (r.Size < 0 || r.State != ScanState::complete)
            partial = true;
    }
    events.summary(bytes, 0, skipped, 0, freeBytes("/"), std::nullopt, partial, false);
    return engine::exit_status::ok;
}

// Scans one folder and reports it down to `depth`: level 1 from the live scan, level 2 from each
// finished child, and the rest afterwards through emitDeeperLevels().
int runEventsScan(const Context& ctx, AnalyzeEvents& events, const std::string& path, int depth,
                  ScanCachePolicy policy) {
    // The message goes to both the event stream and standard error. No summary follows a fatal
    // error.
    auto fatal = [&](const std::string& message) {
        Fields f = Fields::object();
        f["section"] = "analyze";
        f["message"] = message;
        f["fatal"] = true;
        events.emit("error", f);
        std::cerr << message << "\n";
        return engine::exit_status::failure;
    };
    if (Err unusable = checkScanFolder(path))
        return fatal(unusable->message);

    events.start(true, path);
    auto progress = std::make_shared<ScanProgress>();
    std::int64_t previousFiles = 0;
    // The file count of an earlier scan serves only as the total for progress; without one the
    // total is sent as null.
    if (auto raw = loadRawCacheFromDisk(path))
        previousFiles = raw->TotalFiles;

    // The scan gets its own child scope, so it can be cancelled here on the way out without ending
    // the caller's.
    Context scanCtx = ctx.withCancel();
    auto publication = std::make_shared<ScanPublication>(scanCtx, true);
    std::uint64_t id = nextLiveScanID();
    // The deeper levels are listed from what this scan measures.
    auto kept = depth > 2 ? std::make_shared<KeptChildren>(path, depth - 1) : nullptr;
    LiveScanStart start = startLiveScan(publication, id, path, progress, policy, kept);
    SkipEvents skipEvents(events);
    std::int64_t skippedSoFar = 0;
    auto cancelled = [&](std::int64_t bytes, std::int64_t items) {
        events.summary(bytes, items, skippedSoFar, 0, freeBytes(path), std::nullopt, true, true);
        scanCtx.cancel();
        return engine::exit_status::interrupted;
    };
    if (start.err) {
        // A start that failed because the run was stopped is an interruption, not an error.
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
            // Hidden rows are recorded too, since `sent` must keep the same indexes as
            // `start.entries`.
            sent.push_back(c.Size);
        }
    }
    // The keys are views into the paths of `start.entries`, so that list must not change while the
    // index is in use.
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

    // The event loop below writes this while the ticker task reads it.
    std::atomic<std::int64_t> running{start.totalSize};
    std::mutex tickMu;
    std::condition_variable tickCv;
    bool tickStop = false;
    WaitGroup ticker;
    ticker.add();
    // The ticker uses locals by reference, so every return from here on must call stopTicker()
    // first.
    spawnTask([&] {
        std::unique_lock lock(tickMu);
        // The wait gives false when the interval passes without a stop, which sends one progress
        // event, and true once `tickStop` is set, which ends the loop.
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
            // Setting the flag under the mutex keeps the ticker from missing it between its check
            // and its wait.
            std::lock_guard lock(tickMu);
            tickStop = true;
        }
        tickCv.notify_all();
        ticker.wait();
    };

    // The subfolders' sizes so far, and their sum with the folder's own files.
    std::unordered_map<std::string, std::int64_t> sizes;
    std::int64_t sum = start.totalSize;
    // Replaces a child's share of the running sum. With 100 bytes of own files, a child at 40
    // gives 140, the same child at 55 gives 155, and an empty size removes it, back to 100.
    // Negative sizes are stored but not added.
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
    // What each row could not read, said again whenever the row is.
    std::unordered_map<std::string, std::int64_t> unread;
    auto unreadAt = [&](const std::string& child) {
        auto it = unread.find(child);
        return it == unread.end() ? std::int64_t{0} : it->second;
    };
    LiveScanEvent ev;
    while (start.events->next(ev)) {
        switch (ev.kind) {
            case LiveEventKind::childProgress:
                setSize(ev.entry.Path, ev.entry.Size);
                events.emitEntry("tree", path, 1, true, ev.entry);
                break;
            case LiveEventKind::childDone:
                setSize(ev.entry.Path, ev.entry.Size);
                // Only the finished size is noted, not the progress rows, because scanDone
                // compares against it to find rows that changed afterwards.
                if (std::int64_t* was = sentSize(ev.entry.Path))
                    *was = ev.entry.Size;
                skipEvents.emit(ev.result.skipped);
                // This tally serves the summary of an interrupted run; a finished one takes its
                // count from the final result.
                skippedSoFar += ev.result.skipped.count;
                if (ev.result.skipped.count > 0)
                    unread[ev.entry.Path] = ev.result.skipped.count;
                events.emitEntry("tree", path, 1, false, ev.entry, {}, ev.result.skipped.count);
                if (depth >= 2) {
                    for (const auto& c : ev.result.Entries) {
                        // Second-level rows past the limit are dropped, and since they are not
                        // added to `nested` either, they are not opened later.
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
                    // Only rows whose size differs from the last one sent go out again, with their
                    // skipped count so that it is not lost.
                    if (was && *was != c.Size)
                        events.emitEntry("tree", path, 1, false, c, {}, unreadAt(c.Path));
                }
                break;
            case LiveEventKind::childFailed: {
                // The size seen so far is taken back out of the sum, because the row is now sent
                // as unavailable with size 0.
                setSize(ev.entry.Path, std::nullopt);
                DirEntry failed = ev.entry;
                failed.State = ScanState::unavailable;
                failed.Size = 0;
                if (ev.err) {
                    Skips one;
                    one.add(skipNoteOf(failed.Path, *ev.err));
                    skipEvents.emit(one);
                }
                ++skippedSoFar;
                unread[failed.Path] = 1;
                events.emitEntry("tree", path, 1, false, failed, {}, 1);
                break;
            }
        }
        running = sum;
    }

    // The events can end without a scanDone; that is treated like a stop and reports the sums
    // reached so far.
    if (!final || ctx.ended()) {
        // Stopped before the summary, so that no progress event can follow it.
        stopTicker();
        return cancelled(running.load(), progress->filesScanned.load());
    }
    // The ticker still runs here, so progress goes on during a pass that may take up to its full
    // time budget.
    if (depth > 2)
        emitDeeperLevels(ctx, events, nested, depth, final->TotalSize, count, kept.get());
    stopTicker();
    // The places of the folder's own level: entries whose information could not be read.
    skipEvents.emit(final->skipped);
    for (const auto& f : final->LargeFiles) {
        events.emitEntry(
            "large", "", 0, false,
            DirEntry{ScanState::complete, f.Name, f.Path, f.Size, false, std::nullopt, false});
    }
    // Read once, so that the summary and the exit status agree even if a stop arrives between
    // them.
    bool wasCancelled = ctx.ended();
    events.summary(final->TotalSize, final->TotalFiles, final->skipped.count, 0, freeBytes(path),
                   std::nullopt, wasCancelled || final->State != ScanState::complete, wasCancelled);
    scanCtx.cancel();
    return wasCancelled ? engine::exit_status::interrupted : engine::exit_status::ok;
}

}  // namespace tovra::analyze
