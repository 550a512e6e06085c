#include "engine/analyze/tui/Interactive.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <set>
#include <thread>

#include "base/Process.h"
#include "engine/analyze/DeleteAudit.h"
#include "engine/analyze/DisplayText.h"
#include "engine/analyze/EventsMode.h"
#include "engine/analyze/FolderScan.h"
#include "engine/analyze/Overview.h"
#include "engine/analyze/ProtectedPaths.h"
#include "engine/analyze/ScanCache.h"
#include "engine/analyze/TrashMode.h"
#include "engine/analyze/tui/Update.h"
#include "engine/analyze/tui/View.h"
#include "engine/common/term/Loop.h"
#include "engine/common/term/Renderer.h"
#include "engine/common/term/Terminal.h"

namespace tovra::analyze::tui {
namespace {

using Kind = Command::Kind;
namespace fs = std::filesystem;
constexpr auto kTick = std::chrono::milliseconds(100);
constexpr auto kOverviewRowLimit = std::chrono::seconds(30);

// Hands a path to the desktop's opener; revealing opens the folder that holds it.
Err safeOpen(const std::string& path, bool reveal) {
    if (Err err = validatePath(path))
        return err;
    base::RunOptions o;
    const std::string target = reveal ? fs::path(path).parent_path().string() : path;
    o.spawn.argv = {"xdg-open", target};
    o.spawn.out = base::Stdio::null;
    o.spawn.err = base::Stdio::null;
    o.timeLimit = std::chrono::seconds(10);
    o.killAfter = std::chrono::seconds(1);
    auto run = base::runProcess(o);
    if (!run)
        return systemError(run.error().value(), "xdg-open");
    return std::nullopt;
}

class App {
  public:
    App(term::TerminalSession& session, term::Loop& loop) : session_(session), loop_(loop) {}

    void start(const std::string& path, bool overview) {
        m_.path = overview ? "/" : path;
        m_.isOverview = overview;
        struct statvfs fsStats {};
        if (::statvfs(m_.path.c_str(), &fsStats) == 0)
            m_.diskFree = static_cast<std::int64_t>(fsStats.f_bavail) *
                          static_cast<std::int64_t>(fsStats.f_frsize);
        if (overview) {
            run(switchToOverviewMode(m_));
        } else {
            m_.scanning = true;
            m_.status = "Scanning " + displayPath(path) + "...";
            run(Command{Kind::scan, {path}, {}, true});
        }
    }

    void key(const term::Key& k) { run(updateKey(m_, term::keyName(k))); }

    void resize() {
        const term::Size size = session_.size();
        m_.width = size.columns;
        m_.height = size.rows;
        renderer_.invalidate();
    }

    void draw() { session_.write(renderer_.render(term::splitLines(view(m_)))); }

    // Scans are cancelled; a Trash move finishes the item it is on. Their results are then
    // posted to a loop that no longer runs, so nothing touches the model after this.
    void stop() {
        for (auto& ctx : running_)
            ctx.cancel();
        for (auto& w : workers_)
            w.join();
    }

  private:
    void run(const Command& cmd) {
        if (cmd.tick)
            startTick();
        switch (cmd.kind) {
            case Kind::none:
                return;
            case Kind::quit:
                loop_.quit();
                return;
            case Kind::scan:
            case Kind::scanFresh:
            case Kind::scanBypassingCache:
                scan(cmd.kind, cmd.paths.at(0));
                return;
            case Kind::showOverview:
            case Kind::refreshOverview:
                measureOverview(cmd.kind == Kind::refreshOverview);
                return;
            case Kind::trash:
                trash(cmd.paths, cmd.sizes);
                return;
            case Kind::open:
            case Kind::reveal:
            case Kind::preview:
                for (const auto& p : cmd.paths)
                    // Not awaited and not reported, as a desktop opener may linger.
                    std::thread([p, reveal = cmd.kind == Kind::reveal] {
                        (void)safeOpen(p, reveal);
                    }).detach();
                return;
        }
    }

    void startTick() {
        if (tickRunning_)
            return;
        tickRunning_ = true;
        loop_.after(kTick, [this] { tick(); });
    }

    void tick() {
        const bool busy =
            m_.scanning || m_.deleting || (m_.atOverviewRoot() && m_.overviewScanning);
        if (!busy) {
            tickRunning_ = false;
            return;
        }
        m_.spinner = (m_.spinner + 1) % 4;
        if (m_.deleting && m_.deleteCount->load() > 0)
            m_.status = "Moving to Trash... " + formatNumber(m_.deleteCount->load()) + " items";
        loop_.after(kTick, [this] { tick(); });
    }

    Context newWork() {
        for (auto& ctx : running_)
            ctx.cancel();
        running_.clear();
        Context ctx = Context::background().withCancel();
        running_.push_back(ctx);
        return ctx;
    }

    void scan(Kind kind, const std::string& path) {
        const std::uint64_t id = ++lastId_;
        m_.liveScanID = id;
        m_.progress = std::make_shared<ScanProgress>();
        auto progress = m_.progress;
        Context ctx = newWork();
        workers_.emplace_back([this, ctx, kind, path, id, progress] {
            if (kind == Kind::scan)
                if (auto cached = loadCacheFromDisk(path)) {
                    ScanResult r{cached->State, cached->Entries, cached->LargeFiles,
                                 cached->TotalSize, cached->TotalFiles};
                    loop_.post([=, this] { finishScan(id, path, r, std::nullopt); });
                    return;
                }
            if (kind == Kind::scanBypassingCache)
                invalidateCacheTree(path);
            ScanOutcome out = scanPathConcurrentWithOptions(ctx, path, *progress, false, 0);
            loop_.post([=, this] { finishScan(id, path, out.result, out.err); });
        });
    }

    void finishScan(std::uint64_t id, const std::string& path, const ScanResult& r,
                    const Err& err) {
        if (id != m_.liveScanID || path != m_.path)
            return;
        m_.liveScanID = 0;
        m_.scanning = false;
        if (err && r.Entries.empty()) {
            m_.status = "Scan failed: " + err->message;
            return;
        }
        std::string selectedPath;
        if (m_.viewNeedsRefresh && m_.selected < static_cast<int>(m_.entries.size()))
            selectedPath = m_.entries[static_cast<std::size_t>(m_.selected)].Path;
        m_.entriesAll = r.Entries;
        m_.largeFilesAll = r.LargeFiles;
        m_.totalSize = r.TotalSize;
        m_.totalFiles = r.TotalFiles;
        m_.scanState = r.State;
        m_.scanTransient = r.transientFailure;
        m_.viewNeedsRefresh = false;
        m_.applyEntryFilter();
        m_.applyLargeFilter();
        for (std::size_t i = 0; i < m_.entries.size(); ++i)
            if (m_.entries[i].Path == selectedPath)
                m_.selected = static_cast<int>(i);
        m_.clampEntrySelection();
        HistoryEntry record;
        record.State = r.State;
        record.Path = path;
        record.Entries = r.Entries;
        record.LargeFiles = r.LargeFiles;
        record.TotalSize = r.TotalSize;
        record.TotalFiles = r.TotalFiles;
        m_.cache[path] = record;
        m_.status = err ? "Scan failed: " + err->message : m_.summary();
    }

    void measureOverview(bool refresh) {
        const auto insights = createInsightEntries();
        auto rows = createOverviewEntriesWithInsights(insights);
        std::set<std::string> insightPaths;
        for (const auto& r : insights)
            insightPaths.insert(r.Path);
        if (refresh)
            for (const auto& r : rows)
                invalidateCache(r.Path);
        for (auto& r : rows)
            r.Size = -1;
        m_.entriesAll = rows;
        m_.applyEntryFilter();
        m_.totalSize = 0;
        m_.scanState = ScanState::partial;
        m_.overviewScanning = true;
        m_.status = "Checking system folders...";
        startTick();
        const std::uint64_t id = ++lastId_;
        overviewId_ = id;
        Context ctx = newWork();
        workers_.emplace_back([this, ctx, rows, insightPaths, id] {
            auto measured =
                measureOverviewEntriesWithLimit(rows, insightPaths, kOverviewRowLimit, {}, ctx);
            loop_.post([=, this] { finishOverview(id, measured); });
        });
    }

    void finishOverview(std::uint64_t id, std::vector<DirEntry> rows) {
        if (id != overviewId_ || !m_.atOverviewRoot())
            return;
        m_.overviewScanning = false;
        sortBySizePath(rows);
        m_.entriesAll = rows;
        m_.applyEntryFilter();
        m_.totalSize = 0;
        bool partial = false;
        for (const auto& r : rows) {
            m_.totalSize += std::max<std::int64_t>(r.Size, 0);
            partial = partial || r.Size < 0 || r.State != ScanState::complete;
        }
        m_.scanState = partial ? ScanState::partial : ScanState::complete;
        m_.selected = 0;
        m_.ensureVisibleOverviewSelection();
        m_.status = "Ready";
    }

    void trash(const std::vector<std::string>& paths, std::map<std::string, std::int64_t> sizes) {
        m_.deleteCount = std::make_shared<std::atomic<std::int64_t>>(0);
        auto counter = m_.deleteCount;
        workers_.emplace_back([this, paths, sizes = std::move(sizes), counter] {
            DeleteAudit audit(sizes);
            audit.begin();
            std::vector<std::string> sorted = paths;
            // Deepest first, so a folder never goes before what was chosen inside it.
            std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
                return std::count(a.begin(), a.end(), '/') > std::count(b.begin(), b.end(), '/');
            });
            std::vector<std::string> removed, errors;
            int count = 0;
            Err single;
            for (const auto& p : sorted) {
                Moved moved = trashPathWithProgress(p, counter.get());
                audit.record(p, moved.err);
                count += moved.count;
                if (!moved.err || (sorted.size() > 1 && isNotExist(moved.err)))
                    removed.push_back(p);
                else {
                    errors.push_back(moved.err->message);
                    single = moved.err;
                }
            }
            audit.end();
            Err err;
            if (sorted.size() == 1)
                err = single;
            else if (!errors.empty()) {
                err = Error{};
                err->message = multiDeleteErrorText(errors);
            }
            const std::string warning = audit.warning();
            loop_.post([=, this] { run(applyTrashResult(m_, count, err, removed, warning)); });
        });
    }

    term::TerminalSession& session_;
    term::Loop& loop_;
    term::Renderer renderer_;
    Model m_;
    bool tickRunning_ = false;
    std::uint64_t lastId_ = 0;
    std::uint64_t overviewId_ = 0;
    std::vector<Context> running_;
    std::vector<std::thread> workers_;
};

}  // namespace

int runInteractive(const std::string& path, bool overview) {
    auto session = term::TerminalSession::open(STDIN_FILENO, STDOUT_FILENO);
    if (!session) {
        std::cerr << "tovra analyze: the interactive view needs a terminal; use --json for a "
                     "report\n";
        return 1;
    }
    term::Loop loop(session->inFd(), term::TerminalSession::wakeFd(), [] {
        const bool resized = term::TerminalSession::takeResized();
        const bool resumed = term::TerminalSession::takeResumed();
        return resized || resumed;
    });
    App app(*session, loop);
    app.resize();
    app.start(path, overview);
    loop.run({[&](const term::Key& k) { app.key(k); }, [&] { app.resize(); }, [&] { app.draw(); }});
    app.stop();
    session->restore();
    return 0;
}

}  // namespace tovra::analyze::tui
