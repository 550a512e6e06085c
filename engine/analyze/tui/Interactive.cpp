/*
 * Runs the interactive session: it opens the terminal, builds an App around a Model and lets the
 * event loop feed it keys, resizes and redraws until a command quits. Keys go through update,
 * which lets a function change the model and hands the Command it returns to run. That either acts
 * at once or starts a worker, whose result is posted back and applied on the loop's thread, often
 * leading to a further Command. Workers capture copies or shared pointers taken on the loop's
 * thread, as they must not read the model. start has to precede the loop, and stop has to follow
 * it before the App is destroyed.
 */
#include "engine/analyze/tui/Interactive.h"

#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <thread>

#include "engine/analyze/DeleteAudit.h"
#include "engine/analyze/LocalSnapshots.h"
#include "engine/analyze/Overview.h"
#include "engine/analyze/OverviewStore.h"
#include "engine/analyze/ScanCache.h"
#include "engine/analyze/Tasks.h"
#include "engine/analyze/TrashMode.h"
#include "engine/analyze/tui/Open.h"
#include "engine/analyze/tui/ScanUpdate.h"
#include "engine/analyze/tui/View.h"
#include "engine/common/term/Loop.h"
#include "engine/common/term/Renderer.h"
#include "engine/common/term/Terminal.h"

namespace tovra::analyze::tui {
namespace {

using Kind = Command::Kind;
constexpr auto kTick = std::chrono::milliseconds(100);
// One deadline for the whole prefetch, not for each row: the context is created once and shared by
// them.
constexpr auto kPrefetchLimit = std::chrono::seconds(30);
constexpr auto kSnapshotProbeLimit = std::chrono::seconds(3);

// Gives a cache hit the same shape as a scan's result, so that both can be shown alike. Fields not
// copied here, such as transientFailure, keep their defaults.
ScanResult resultOf(const CacheEntry& entry) {
    ScanResult r;
    r.State = entry.State;
    r.Entries = entry.Entries;
    r.LargeFiles = entry.LargeFiles;
    r.TotalSize = entry.TotalSize;
    r.TotalFiles = entry.TotalFiles;
    r.holdsHardLinks = entry.HoldsHardLinks;
    return r;
}

// Carries out the commands of update on worker tasks; their answers come back as closures
// posted to the loop, so only the loop's thread ever touches the model.
class App {
  public:
    // Both references must outlive the App; runInteractive declares them before it for that
    // reason.
    App(term::TerminalSession& session, term::Loop& loop) : session_(session), loop_(loop) {}

    // In overview mode the path argument is ignored and the model is rooted at "/". The prefetch
    // comes after newModel because it registers its publications in the new model.
    void start(const std::string& path, bool overview) {
        m_ = newModel(overview ? "/" : path, overview);
        // The new model knows no size yet: the first screen must fit the terminal too.
        resize();
        if (overview)
            startOverviewPrefetch();
        run(initialize(m_));
        // Asked for explicitly, because update notices only changes from an earlier path or scan
        // id and this model has just been created.
        run(refreshSimulatorMetadata(m_));
    }

    void key(const term::Key& k) {
        update([&] { return updateKey(m_, term::keyName(k)); });
    }

    // Reads the size from the session instead of an event, so start can call it before the loop
    // has reported any resize.
    void resize() {
        const term::Size size = session_.size();
        m_.width = size.columns;
        m_.height = size.rows;
        renderer_.invalidate();
    }

    void draw() { session_.write(renderer_.render(term::splitLines(view(m_)))); }

    // Everything is cancelled and every task waited for; answers still posted go to a loop
    // that no longer runs, so nothing touches the model after this.
    void stop() {
        {
            // An opener thread holds this same lock while it checks app and posts. Once the
            // pointer is cleared under it, an opener that finishes late finds null and drops its
            // failure.
            std::lock_guard lock(openerBox_->mu);
            openerBox_->app = nullptr;
        }
        // Cancelling comes before waiting; otherwise the exit could be held up by work still
        // running, such as a prefetch with most of its 30 seconds left.
        stopMeasurementsForExit(m_);
        prefetch_.cancel();
        // Workers capture this and post to loop_, so the App must stay alive until the last of
        // them is done. The detached opener threads are not counted here, which is why they have
        // the box.
        inflight_.wait();
    }

  private:
    // Shared between the App and each detached opener thread, so it survives whichever ends first.
    // A null app means the mailbox is closed; mu guards the pointer.
    struct OpenerBox {
        std::mutex mu;
        App* app = nullptr;
    };

    // The "Opening..." line stays until something else replaces it; a failure replaces it.
    void openerFailed(const std::string& path, const std::string& pending, const Error& err) {
        // pending is the status copied when the opener was started. If the line differs by now,
        // something newer is shown and the late failure is dropped.
        if (m_.status != pending)
            return;
        m_.status = "Cannot open " + baseName(path) + ": " + err.message;
    }

    // The task is counted before it is spawned, so a wait in stop cannot miss one that has not
    // begun to run. The job runs off the loop's thread and must deliver its result through
    // loop_.post.
    void background(std::function<void()> job) {
        inflight_.add();
        spawnTask([this, job = std::move(job)] {
            job();
            inflight_.done();
        });
    }

    // A message that shows another folder or starts another scan also asks for the names of
    // simulator devices, which only the simulator folder has.
    template <typename Update>
    void update(Update apply) {
        const std::string path = m_.path;
        const std::uint64_t scanID = m_.liveScanID;
        run(apply());
        // Compared after run, which may itself start a scan. A scan that merely ends does not
        // count: an id going from 7 to 0 asks for nothing, while 0 to 8 or 7 to 8 asks for the
        // names again.
        if (m_.path != path || (m_.liveScanID != 0 && m_.liveScanID != scanID))
            run(refreshSimulatorMetadata(m_));
    }

    // Called on a worker. Only the closure touches m_, on the loop's thread, and because it goes
    // through update the command returned by apply is carried out too.
    template <typename Msg, typename Apply>
    void answer(Msg msg, Apply apply) {
        loop_.post([this, msg = std::move(msg), apply] { update([&] { return apply(m_, msg); }); });
    }

    // Must run on the loop's thread, as it reads and changes m_. The tick and the snapshot probe
    // are flags beside the kind, so they are handled before the switch and work even with
    // Kind::none.
    void run(const Command& cmd) {
        if (cmd.tick)
            startTick();
        if (cmd.probeSnapshots)
            probeSnapshots(cmd.id);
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
            case Kind::waitLiveEvent:
                waitLiveEvent();
                return;
            case Kind::measureOverview:
                // paths and publications are parallel lists: the publication at i belongs to the
                // path at i. Each row gets a worker of its own.
                for (std::size_t i = 0; i < cmd.paths.size(); ++i)
                    measure(cmd.paths[i], cmd.publications.at(i));
                return;
            case Kind::backgroundWrite:
                write(cmd);
                return;
            case Kind::probeSimulators:
                probeSimulators(cmd.paths.at(0), cmd.id, cmd.publications.at(0));
                return;
            case Kind::trash:
                trash(cmd.paths, cmd.sizes);
                return;
            case Kind::open:
            case Kind::reveal:
            case Kind::preview:
                for (const auto& p : cmd.paths)
                    // Not awaited, as a desktop opener may linger; only a failure is reported,
                    // through a mailbox that stop() closes.
                    std::thread([p, kind = cmd.kind, box = openerBox_, status = m_.status] {
                        const Err err = kind == Kind::preview ? safePreview(p)
                                                              : safeOpen(p, kind == Kind::reveal);
                        if (!err || isCancellation(err))
                            return;  // still running after its time: a slow opener, not a failure
                        // Held across both the check and the post, so stop cannot close the box
                        // between them.
                        std::lock_guard lock(box->mu);
                        if (box->app)
                            box->app->loop_.post([app = box->app, p, status, err] {
                                app->openerFailed(p, status, *err);
                            });
                    }).detach();
                return;
        }
    }

    // The flag keeps a single chain of ticks: several commands may ask for one while it runs, and
    // without the check each would add another chain and speed up the ticking.
    void startTick() {
        if (m_.tickRunning)
            return;
        m_.tickRunning = true;
        loop_.after(kTick, [this] { onTick(); });
    }

    void onTick() {
        if (tick(m_))
            loop_.after(kTick, [this] { onTick(); });
    }

    // Kind::scan tries the disk cache first, scanFresh goes straight to a live scan, and
    // scanBypassingCache also tells that scan to bypass the cache. The worker holds its own
    // pointer to the progress counters, so a later resetCounters, which installs a new object,
    // leaves this scan writing to the old one.
    void scan(Kind kind, const std::string& path) {
        auto [id, publication] = newLiveScanRequest(m_);
        auto progress = m_.progress;
        background([this, kind, path, id, publication, progress] {
            if (kind == Kind::scan) {
                // A request replaced while its task was still waiting is answered with the
                // context's error, without reading the disk.
                if (publication->context().ended()) {
                    LiveScanStartMsg cancelled;
                    cancelled.id = id;
                    cancelled.path = path;
                    cancelled.err = publication->context().err();
                    answer(cancelled, applyLiveScanStart);
                    return;
                }
                auto cached = loadCacheFromDisk(path);
                bool stale = cached && cached->NeedsRefresh;
                // A usable entry is stale only if it is marked NeedsRefresh; one found by this
                // fallback is always stale. Either is sent at once and ends this worker without a
                // live scan.
                if (!cached) {
                    cached = loadStaleCacheFromDisk(path);
                    stale = true;
                }
                if (cached) {
                    answer(ScanResultMsg{id, path, resultOf(*cached), std::nullopt, stale},
                           applyScanResult);
                    return;
                }
            }
            const auto policy =
                kind == Kind::scanBypassingCache ? ScanCachePolicy::bypass : ScanCachePolicy::use;
            answer(startLiveScan(publication, id, path, progress, policy), applyLiveScanStart);
        });
    }

    void waitLiveEvent() {
        // The copied pointer keeps the stream alive for the worker even if cancelLiveScan resets
        // the model's own pointer meanwhile.
        auto stream = m_.liveScanEvents;
        if (!stream)
            return;
        background([this, stream] {
            std::vector<LiveScanEventMsg> events;
            // False posts nothing, so this chain of reads ends here.
            if (!stream->nextBatch(events))
                return;
            // Applied one at a time, as if each had been read on its own; the stream is read
            // again only when the last of them asks for it.
            loop_.post([this, events = std::move(events)] {
                update([&] {
                    Command cmd;
                    // Each event overwrites cmd, so a batch of three events that all ask to wait
                    // leads to one new read, not three. The first event that asks for anything
                    // else ends the batch, and its command is the one carried out.
                    for (const auto& event : events) {
                        cmd = applyLiveScanEvent(m_, event);
                        if (cmd.kind != Kind::waitLiveEvent)
                            break;
                    }
                    return cmd;
                });
            });
        });
    }

    void measure(const std::string& path, std::shared_ptr<ScanPublication> publication) {
        background([this, path, publication] {
            // The publication serves both to cancel the measurement and to identify it: the
            // message carries it back to applyOverviewSize.
            const Sized size =
                measureInsightSizeWithPublication(publication->context(), path, publication.get());
            answer(OverviewSizeMsg{publication, path, size.bytes, size.err}, applyOverviewSize);
        });
    }

    // Everything is copied out of cmd, since the worker may outlive the reference. The two writes
    // are independent; a size of 0 means there is none to store.
    void write(const Command& cmd) {
        background([path = cmd.paths.at(0), publication = cmd.publications.at(0),
                    size = cmd.storeOverviewSize, save = cmd.save] {
            // Through the publication, so a write cancelled by a newer scan stores nothing.
            if (size > 0)
                (void)publication->commit(
                    [&]() -> Err { return storeOverviewMeasurement(path, size, false); });
            if (save)
                (void)saveCacheToDiskWithOptions(*publication, path, *save, false);
        });
    }

    void probeSnapshots(std::uint64_t probeID) {
        // The runner is copied here because the worker may not read the model. Without one, no
        // message is posted at all.
        background([this, probeID, runner = m_.snapshotRunner] {
            LocalSnapshotMsg msg{probeID, 0, std::nullopt};
            if (!runner)
                return;
            // The limit starts when the worker runs, so time spent waiting for a thread is not
            // taken from it.
            const Context ctx = Context::background().withTimeout(kSnapshotProbeLimit);
            auto count = runner(ctx, "/");
            if (count)
                msg.count = count.value();
            else
                msg.err = count.error();
            loop_.post([this, msg] { applyLocalSnapshot(m_, msg); });
        });
    }

    void probeSimulators(const std::string& folder, std::uint64_t probeID,
                         std::shared_ptr<ScanPublication> probe) {
        background([this, folder, probeID, probe] {
            SimulatorMetadataMsg msg{probeID, folder,
                                     readSimulatorDevices(probe->context(), folder)};
            probe->cancel();
            loop_.post([this, msg] { applySimulatorMetadata(m_, msg); });
        });
    }

    // Started with the overview, its rows without a stored size are measured in the background
    // as well, eight at a time under a time limit, and stored for the next run.
    void startOverviewPrefetch() {
        // Replaces the plain context made with the App, which is there so that stop can cancel
        // prefetch_ in folder mode as well.
        prefetch_ = Context::background().withTimeout(kPrefetchLimit);
        std::map<std::string, std::shared_ptr<ScanPublication>> rows;
        for (const DirEntry& row : createOverviewEntries()) {
            // hydrateOverviewEntries takes no stored size for this row, so measuring it ahead
            // would not help the next start.
            if (isOldDownloadsOverviewPath(row.Path))
                continue;
            const auto stored = loadStoredOverviewMeasurement(row.Path);
            // A stored size of 0 counts as missing and is measured again. The publication is
            // registered in the model, so a later change to the path can cancel the write.
            if (!stored || stored->size < 1)
                rows[row.Path] = m_.newBackgroundCacheWrite(prefetch_, row.Path);
        }
        background([ctx = prefetch_, rows] { prefetchOverviewCache(ctx, rows); });
    }

    void trash(const std::vector<std::string>& paths, std::map<std::string, std::int64_t> sizes) {
        // A new counter for each run, so that a count left from an earlier one is not shown as
        // progress of this one.
        m_.deleteCount = std::make_shared<std::atomic<std::int64_t>>(0);
        auto counter = m_.deleteCount;
        background([this, paths, sizes = std::move(sizes), counter] {
            DeleteAudit audit(sizes);
            audit.begin();
            std::vector<std::string> sorted = paths;
            // Deepest first, so a folder never goes before what was chosen inside it.
            std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
                // Depth is the number of slashes: "/a/b/c" with 3 goes before "/a/b" with 2. Paths
                // of equal depth keep their given order.
                return std::count(a.begin(), a.end(), '/') > std::count(b.begin(), b.end(), '/');
            });
            std::vector<std::string> removed, errors;
            int count = 0;
            Err single;
            for (const auto& p : sorted) {
                Moved moved = trashPathWithProgress(p, counter.get());
                // Recorded with the original error, before a missing path is accepted as removed
                // below.
                audit.record(p, moved.err);
                count += moved.count;
                // Among several paths, one that no longer exists counts as removed, so its row can
                // leave the view. A single missing path is reported as an error.
                if (!moved.err || (sorted.size() > 1 && isNotExist(moved.err)))
                    removed.push_back(p);
                else {
                    errors.push_back(moved.err->message);
                    single = moved.err;
                }
            }
            audit.end();
            Err err;
            // A single path keeps its own Error. For several, the messages are merged into one
            // text: with 5 paths and 2 failures, it is built from 2 messages, and the other 3 are
            // still passed on as removed.
            if (sorted.size() == 1)
                err = single;
            else if (!errors.empty()) {
                err = Error{};
                err->message = multiDeleteErrorText(errors);
            }
            const std::string warning = audit.warning();
            loop_.post([=, this] {
                update([&] { return applyTrashResult(m_, count, err, removed, warning); });
            });
        });
    }

    term::TerminalSession& session_;
    term::Loop& loop_;
    term::Renderer renderer_;
    Model m_;
    Context prefetch_ = Context::background().withCancel();
    WaitGroup inflight_;
    std::shared_ptr<OpenerBox> openerBox_ = [this] {
        auto box = std::make_shared<OpenerBox>();
        box->app = this;
        return box;
    }();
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
        // Both flags are taken before they are combined. Joined directly with ||, a resize would
        // skip the second call and leave the resume flag set for a later wake.
        const bool resized = term::TerminalSession::takeResized();
        const bool resumed = term::TerminalSession::takeResumed();
        return resized || resumed;
    });
    // Declared after the session and the loop, so it is destroyed before them.
    App app(*session, loop);
    app.start(path, overview);
    loop.run({[&](const term::Key& k) { app.key(k); }, [&] { app.resize(); }, [&] { app.draw(); }});
    app.stop();
    session->restore();
    return 0;
}

}  // namespace tovra::analyze::tui
