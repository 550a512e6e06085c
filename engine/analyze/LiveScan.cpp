/*
 * Scans a folder while a reader watches: the first listing is returned at once and the subfolders'
 * sizes follow as events. startLiveScan reads the folder itself, copies the result into a
 * LiveShared and spawns runLiveScan, which runs one job per subfolder. Jobs update the shared rows
 * and totals and publish through a bounded LiveScanEventStream, which the reader empties with next
 * or nextBatch. Sizes sent along the way may count hard-linked or shared data in several children;
 * runLiveScan corrects this after the jobs have ended and before it publishes the final result.
 * Closing the stream comes last.
 */
#include "engine/analyze/LiveScan.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <unordered_map>

#include "engine/analyze/FileCounter.h"
#include "engine/analyze/FileRules.h"
#include "engine/analyze/FolderSizing.h"
#include "engine/analyze/NameTables.h"
#include "engine/analyze/OverviewStore.h"

namespace tovra::analyze {

namespace {
constexpr auto kChildProgressEvery = std::chrono::milliseconds(200);
std::atomic<std::uint64_t> liveScanCounter{0};
}  // namespace

// The counter is raised before it is returned, so the first id is 1, and the atomic keeps
// concurrent callers from getting the same one.
std::uint64_t nextLiveScanID() {
    return ++liveScanCounter;
}

// The required slots are one closing event per target plus the final result. With 3 targets the
// capacity is 12 and 4 slots are kept back, so progress can fill the queue to 8 at most and the 4
// events that matter still fit. Without targets the single slot is for the final result.
LiveScanEventStream::LiveScanEventStream(std::shared_ptr<ScanPublication> publication,
                                         std::size_t targets)
    : publication_(std::move(publication)),
      capacity_(targets == 0 ? 1 : 4 * targets),
      requiredSlots_(targets + 1) {}

// For events that must not be lost: it waits for room where publishProgress gives up. After close
// the event is dropped.
void LiveScanEventStream::publish(LiveScanEvent event) {
    (void)publication_->commit([&]() -> Err {
        std::unique_lock lock(mu_);
        if (closed_)
            return std::nullopt;
        cv_.wait(lock, [&] { return queue_.size() < capacity_; });
        queue_.push_back(std::move(event));
        cv_.notify_all();
        return std::nullopt;
    });
}

// Never waits. When the queue is near the reserved slots the event is dropped, which costs little
// because a later one carries a newer byte count.
void LiveScanEventStream::publishProgress(LiveScanEvent event) {
    (void)publication_->commit([&]() -> Err {
        std::lock_guard lock(mu_);
        if (closed_ || queue_.size() + requiredSlots_ >= capacity_)
            return std::nullopt;
        queue_.push_back(std::move(event));
        cv_.notify_all();
        return std::nullopt;
    });
}

// Events already queued can still be read after closing; the wake-up is for readers waiting on an
// empty queue.
void LiveScanEventStream::close() {
    publication_->finish([&] {
        std::lock_guard lock(mu_);
        closed_ = true;
        cv_.notify_all();
    });
}

// Blocks until there is an event or the stream is closed. False means closed and fully read, so a
// reader can simply loop until it gets false.
bool LiveScanEventStream::next(LiveScanEvent& out) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return !queue_.empty() || closed_; });
    if (queue_.empty())
        return false;
    out = std::move(queue_.front());
    queue_.pop_front();
    // The freed slot may be what a publisher is waiting for.
    cv_.notify_all();
    return true;
}

// Takes whatever is queued in one go, under the same rule for false as next. Events are appended,
// so the caller clears `out` between batches if it reuses the vector.
bool LiveScanEventStream::nextBatch(std::vector<LiveScanEvent>& out) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return !queue_.empty() || closed_; });
    if (queue_.empty())
        return false;
    while (!queue_.empty()) {
        out.push_back(std::move(queue_.front()));
        queue_.pop_front();
    }
    cv_.notify_all();
    return true;
}

// Both ways return the largest first. A list within the limit needs just a sort; a longer one goes
// through a heap that holds no more than the limit.
std::vector<FileEntry> topLargeFiles(std::vector<FileEntry> files) {
    if (files.size() <= kMaxLargeFiles) {
        sortBySizePath(files);
        return files;
    }
    TopN<FileEntry> heap(kMaxLargeFiles);
    for (auto& f : files)
        heap.push(std::move(f));
    return heap.takeLargestFirst();
}

// Reads one folder without descending. Files and links get their sizes here, while subfolders
// become rows of size -1 together with a target for the jobs. An error is returned only when the
// folder cannot be opened or listed; trouble with a single child makes the result partial. Without
// a limiter from the caller, one is made for this call, sized by the listing.
InitialEntries readLiveScanInitialEntries(const std::string& path, ScanLimiter* limiter) {
    InitialEntries out;
    auto dir = Dir::open(path);
    if (!dir) {
        out.err = dir.error();
        return out;
    }
    auto listing = dir->children();
    if (!listing) {
        out.err = listing.error();
        return out;
    }
    std::unique_ptr<ScanLimiter> own;
    if (!limiter) {
        own = std::make_unique<ScanLimiter>(static_cast<int>(listing->size()));
        limiter = own.get();
    }
    const bool atRoot = path == "/";
    ScanDevice device;
    ScanResult& r = out.result;
    TreePrint print;
    if (struct stat self{}; ::fstat(dir->fd(), &self) == 0) {
        device = ScanDevice{static_cast<std::uint64_t>(self.st_dev), true};
        print.add(folderMark(self));
    }
    bool partial = false;
    std::vector<FileEntry> candidates;
    auto offerLargeFile = [&](const std::string& name, const std::string& childPath,
                              std::int64_t size) {
        if (!shouldSkipFileForLargeTracking(childPath) && size >= kLargeFileMinimum)
            candidates.push_back(FileEntry{name, childPath, size});
    };
    std::vector<std::size_t> sharing;  // entries holding shared data
    // Hard links are left to the caller: a linked file is counted here in full and its credit
    // recorded under its own path, so that runLiveScan can settle it against the subfolders as if
    // it were a child too.
    FileCounter files(
        dir->fd(), limiter, LinkCount::byCaller,
        [&](const std::string& name, const struct stat& st, Countable c) {
            std::string childPath = joinPath(path, name);
            if (c.deduped)
                r.dedupedHardlink = true;
            if (st.st_nlink > 1) {
                r.holdsHardLinks = true;
                out.links[childPath] = {fileLinkCredit(st, c)};
            }
            if (c.shared.empty()) {
                offerLargeFile(name, childPath, c.size);
            } else {
                // The index of the row pushed just below. A file with shared data is not offered
                // as a large file yet, since its size may still shrink.
                sharing.push_back(r.Entries.size());
                out.shared[childPath] = {std::move(c.shared), c.size, 0};
            }
            r.Entries.push_back(DirEntry{ScanState::complete, name, std::move(childPath), c.size,
                                         false, getLastAccessTimeFromInfo(st), false});
            ++r.TotalFiles;
            r.TotalSize += c.size;
        });
    for (const auto& child : *listing) {
        const std::string& name = child.name;
        auto st = dir->stat(name);
        if (!st) {
            // A child that cannot be read still leaves a mark in the print and a skip note. Only
            // failures other than missing permission count as transient.
            partial = true;
            if (!isPermissionFailure(st.error()))
                r.transientFailure = true;
            print.add(unstattedMark(name));
            r.skipped.add(skipNoteOf(joinPath(path, name), st.error()));
            continue;
        }
        // Folders get no mark here: a mount is marked below, and a scanned subfolder adds its own
        // print or an unreadable mark when its job ends.
        if (!S_ISDIR(st->st_mode))
            print.add(entryMark(*st));
        if (!S_ISLNK(st->st_mode) && !S_ISDIR(st->st_mode)) {
            files.add(name, *st);
            continue;
        }
        std::string childPath = joinPath(path, name);
        // A link counts with its own size, never its target's. The target is looked up just to
        // tell whether the row leads to a folder, and no scan target is made for it.
        if (S_ISLNK(st->st_mode)) {
            auto target = dir->stat(name, true);
            std::int64_t size = getActualFileSize(*st);
            r.Entries.push_back(DirEntry{ScanState::complete, name + " \u2192", childPath, size,
                                         target && S_ISDIR(target->st_mode),
                                         getLastAccessTimeFromInfo(*st), false});
            r.TotalSize += size;
            continue;
        }
        if (S_ISDIR(st->st_mode)) {
            // Folders skipped by name get neither a row nor a target, so nothing in the result
            // shows them.
            if (isSkippedDirName(name) || (atRoot && isRootSkippedDirName(name)))
                continue;
            // Another file system mounted here is listed with 0 bytes and the mount flag, but not
            // entered.
            if (device.isOtherDevice(*st)) {
                print.add(mountMark(*st));
                r.Entries.push_back(
                    DirEntry{ScanState::complete, name, childPath, 0, true, std::nullopt, true});
                continue;
            }
            // The size stays -1 until the job for this folder puts in a real row.
            r.Entries.push_back(
                DirEntry{ScanState::complete, name, childPath, -1, true, std::nullopt, false});
            const LiveTargetKind kind = shouldFoldDirWithPath(name, childPath)
                                            ? LiveTargetKind::fold
                                            : LiveTargetKind::scan;
            out.targets.push_back(LiveScanTarget{name, childPath, kind, *st});
        }
    }
    // The counter's callback fills the rows, the totals and `sharing`, so it has to finish before
    // they are used below.
    files.finish();
    // The files sharing data among themselves, in walk order; the subfolders come in at the end.
    std::sort(sharing.begin(), sharing.end(),
              [&](std::size_t a, std::size_t b) { return r.Entries[a].Name < r.Entries[b].Name; });
    RangeLedger ranges;
    for (std::size_t i : sharing) {
        DirEntry& e = r.Entries[i];
        LiveSharedCredit& credit = out.shared[e.Path];
        // If a and b both count 100 bytes and the claim reports 60 of b's as already taken by a,
        // b's row drops to 40. The cap keeps a row from going below 0. `given` is remembered so
        // that the final settling takes off only what is still missing.
        credit.given = std::min<std::int64_t>(e.Size, ranges.claim(credit.ranges));
        if (credit.given > 0)
            r.dedupedHardlink = true;
        e.Size -= credit.given;
        r.TotalSize -= credit.given;
        // Offered at the reduced size, so a file that falls below the minimum this way is not
        // listed as large.
        offerLargeFile(e.Name, e.Path, e.Size);
    }
    // Must come after the loop above: `sharing` holds row indexes, which sorting would make point
    // at other rows.
    sortBySizePath(r.Entries);
    r.LargeFiles = topLargeFiles(std::move(candidates));
    r.State = partial ? ScanState::partial : ScanState::complete;
    r.print = print;
    return out;
}

namespace {

// State shared by the jobs of one scan. `mu` guards the rows, their index, `links` and `shared`,
// while the totals and flags are atomics changed without it. startLiveScan fills it before any job
// runs and so needs no lock.
struct LiveShared {
    Context ctx = Context::background();
    std::uint64_t id;
    std::string path;
    std::shared_ptr<ScanLimiter> limiter;
    std::shared_ptr<ScanProgress> progress;
    std::shared_ptr<LiveScanEventStream> stream;
    std::shared_ptr<ScanPublication> publication;
    ScanCachePolicy policy;

    std::mutex mu;
    // The rows, sorted when sent, and where each path's row is: the keys are views of the rows'
    // own paths, so a folder of many files costs no second copy of its paths. The index is made
    // on the first look-up: a folder of files alone never needs one.
    std::vector<DirEntry> children;
    std::unordered_map<std::string_view, std::size_t> childAt;
    bool indexed = false;
    std::map<std::string, std::vector<LinkCredit>> links;  // by child path, hence in walk order
    std::map<std::string, LiveSharedCredit> shared;        // likewise
    std::atomic<std::int64_t> totalSize{0}, totalFiles{0};
    std::atomic<bool> partial{false}, transient{false}, deduped{false}, linked{false};
    LargeFileCollector largeFiles;
    SharedPrint print;
    SharedSkips skipped;

    // Has to run again whenever `children` grows: the rows may move, and a short path can be
    // stored inside the row itself, which leaves the old views dangling.
    void indexChildren() {
        childAt.clear();
        childAt.reserve(children.size());
        for (std::size_t i = 0; i < children.size(); ++i)
            childAt.emplace(children[i].Path, i);
        indexed = true;
    }
    // Call it with `mu` held once jobs are running. The pointer is good only until a row is added.
    DirEntry* child(std::string_view childPath) {
        if (!indexed)
            indexChildren();
        auto it = childAt.find(childPath);
        return it == childAt.end() ? nullptr : &children[it->second];
    }
    void setChild(const DirEntry& e) {
        if (DirEntry* row = child(e.Path)) {
            // Its path stays as it is: the index holds a view of it.
            row->State = e.State;
            row->Name = e.Name;
            row->Size = e.Size;
            row->IsDir = e.IsDir;
            row->LastAccess = e.LastAccess;
            row->IsMount = e.IsMount;
            return;
        }
        children.push_back(e);
        indexChildren();  // the rows may have moved
    }
};

// Measures one subfolder in one of two ways: a folded folder gets only a total, others go through
// the cached scan. Once the context has ended, its error is returned so that the caller does not
// take a broken-off size for a real one.
ScanOutcome scanLiveTarget(LiveShared& s, const LiveScanTarget& t, ScanProgress& own) {
    const Context& ctx = s.ctx;
    if (ctx.ended())
        return {{}, ctx.err()};
    if (t.kind == LiveTargetKind::fold) {
        // The scan's own rule, as a folded folder's row in a full scan: what its listing totals.
        Sized size = calculateDirSizeFastWithLimiter(ctx, t.path, s.limiter.get(), own, true);
        if (ctx.ended())
            return {{}, ctx.err()};
        ScanResult r;
        r.TotalSize = size.bytes;
        r.TotalFiles = size.files;
        // An error after some bytes were counted still gives a usable, partial size; an error with
        // nothing counted makes the folder unavailable.
        r.State = !size.err        ? ScanState::complete
                  : size.bytes > 0 ? ScanState::partial
                                   : ScanState::unavailable;
        r.transientFailure = size.err && !isPermissionFailure(size.err);
        r.holdsHardLinks = size.holdsHardLinks;
        r.links = std::move(size.links);
        r.print = size.print;
        r.skipped = std::move(size.skipped);
        return {r, std::nullopt};
    }
    if (ctx.ended())
        return {{}, ctx.err()};
    ScanResult r =
        scanSubdirWithCache(ctx, t.path, s.largeFiles, *s.limiter, own, s.policy, *s.publication);
    return {r, ctx.err()};
}

// Runs the scan on the calling thread while a second task reports its growing size. The progress
// object belongs to this target alone, so its byte count is the child's and not the whole scan's.
ScanOutcome scanLiveTargetWithProgress(LiveShared& s, const LiveScanTarget& t) {
    ScanProgress own;
    std::mutex mu;
    std::condition_variable cv;
    bool finished = false;
    WaitGroup ticker;
    ticker.add();
    spawnTask([&] {
        std::int64_t last = 0;
        std::unique_lock lock(mu);
        // Wakes every 200 milliseconds, or at once when `finished` is set. The predicate is also
        // checked before the first wait, so a scan that is already over is not missed.
        while (!cv.wait_for(lock, kChildProgressEvery, [&] { return finished; })) {
            if (s.ctx.ended())
                break;
            std::int64_t bytes = own.bytesScanned.load();
            // Sends nothing before the first byte or while the count stands still.
            if (bytes > 0 && bytes != last) {
                std::string current = own.currentPath();
                if (!current.empty())
                    s.progress->setCurrentPath(current);
                LiveScanEvent e;
                e.id = s.id;
                e.path = s.path;
                e.kind = LiveEventKind::childProgress;
                e.entry =
                    DirEntry{ScanState::complete, t.name, t.path, bytes, true, std::nullopt, false};
                s.stream->publishProgress(std::move(e));
            }
            if (bytes > 0)
                last = bytes;
        }
        // Unlock before reporting done: after that the outer function may return and destroy the
        // mutex.
        lock.unlock();
        ticker.done();
    });
    ScanOutcome out = scanLiveTarget(s, t, own);
    {
        std::lock_guard lock(mu);
        finished = true;
        cv.notify_all();
    }
    // The ticker uses `own`, `mu` and `cv` from this stack frame, so the function must not return
    // before it has ended.
    ticker.wait();
    // When the result carries no count or size, the numbers gathered while scanning stand in for
    // it.
    if (out.result.TotalFiles == 0)
        out.result.TotalFiles = own.filesScanned.load();
    if (out.result.TotalSize == 0)
        out.result.TotalSize = own.bytesScanned.load();
    return out;
}

// Finishes one target with exactly one childDone or childFailed event, or with none when the scan
// was cancelled. The stream's reserved slots count on there being no more than one.
void runJob(LiveShared& s, const LiveScanTarget& t) {
    ScanOutcome out = scanLiveTargetWithProgress(s, t);
    // A plain cancellation is not a failure of this folder and falls through to the check below.
    // Any other error marks the scan partial and replaces the -1 row by an unavailable one of 0
    // bytes.
    if (out.err && !(isCancellation(out.err) && out.err->kind == Error::Kind::cancelled)) {
        s.partial = true;
        if (!isPermissionFailure(out.err))
            s.transient = true;
        DirEntry failed{ScanState::unavailable, t.name, t.path, 0, true, std::nullopt, false};
        // The folder still takes part in the print, by what was known when it was listed.
        s.print.add(unreadableMark(t.listed));
        s.skipped.add(skipNoteOf(t.path, *out.err));
        {
            std::lock_guard lock(s.mu);
            s.setChild(failed);
        }
        LiveScanEvent e;
        e.id = s.id;
        e.path = s.path;
        e.kind = LiveEventKind::childFailed;
        e.entry = failed;
        e.err = out.err;
        s.stream->publish(std::move(e));
        return;
    }
    if (s.ctx.ended())
        return;
    const ScanResult& r = out.result;
    DirEntry entry{r.State, t.name, t.path, r.TotalSize, true, std::nullopt, false};
    {
        // The row and the records to be settled later go in under one lock. Links and shared
        // ranges are keyed by path, which gives the settling its fixed order whatever order the
        // jobs end in.
        std::lock_guard lock(s.mu);
        s.setChild(entry);
        if (!r.links.empty())
            s.links[t.path] = r.links;
        if (!r.shared.empty())
            s.shared[t.path] = {r.shared, r.TotalSize, 0};
    }
    if (r.State != ScanState::complete)
        s.partial = true;
    if (r.transientFailure)
        s.transient = true;
    if (r.dedupedHardlink)
        s.deduped = true;
    if (r.holdsHardLinks)
        s.linked = true;
    // A result without a print gets the same mark as an unreadable folder, so the child is not
    // simply left out.
    if (r.print)
        s.print.add(*r.print);
    else
        s.print.add(unreadableMark(t.listed));
    s.skipped.add(r.skipped);
    // Added in full, even where another child counted the same data; runLiveScan takes the surplus
    // off again.
    s.totalSize += r.TotalSize;
    if (r.TotalFiles > 0)
        s.totalFiles += r.TotalFiles;
    ++s.progress->dirsScanned;
    if (r.TotalFiles > 0)
        s.progress->filesScanned += r.TotalFiles;
    if (r.TotalSize > 0)
        s.progress->bytesScanned += r.TotalSize;
    LiveScanEvent e;
    e.id = s.id;
    e.path = s.path;
    e.kind = LiveEventKind::childDone;
    e.entry = entry;
    e.result = r;
    s.stream->publish(std::move(e));
}

// Starts the jobs, waits for them, settles what several children counted and sends the final
// result. The task holds its own reference to the shared state, which therefore outlives the call
// that started the scan.
void runLiveScan(std::shared_ptr<LiveShared> s, std::vector<LiveScanTarget> targets) {
    WaitGroup jobs;
    for (const auto& t : targets) {
        if (s->ctx.ended())
            break;
        jobs.add();
        // With no free entry the job runs right here, so the loop slows down instead of piling up
        // tasks. `jobs` is captured by reference, which holds because wait() below comes before
        // this function returns.
        if (s->limiter->tryAcquireEntry()) {
            spawnTask([s, t, &jobs] {
                runJob(*s, t);
                s->limiter->releaseEntry();
                jobs.done();
            });
        } else {
            runJob(*s, t);
            jobs.done();
        }
    }
    jobs.wait();
    std::vector<FileEntry> large = s->largeFiles.takeLargestFirst();
    if (s->linked)
        keepFirstLinkOfLargeFiles(large);
    // An ended scan sends no final result; its reader just sees the stream close.
    if (!s->ctx.ended()) {
        std::vector<DirEntry> entries;
        RangeLedger ranges;
        std::vector<SettledShare> sharing;               // points into s->shared
        std::map<std::string, std::int64_t> ownSettled;  // files listed at first with more
        {
            std::lock_guard lock(s->mu);
            // Each multiply-linked file stays with the first child in walk order that holds it;
            // the sizes published while measuring counted it in every child.
            LinkLedger ledger;
            for (const auto& [p, credits] : s->links)
                ledger.add(credits);
            const std::vector<LinkLedger::Given> back = ledger.settle();
            std::size_t i = 0;
            // Walks the same map in the same order as the loop that filled the ledger, so back[i]
            // belongs to this path. If a and c both counted one 10-byte file, c's row and the
            // total lose 10 bytes and the file count loses 1.
            for (const auto& [p, credits] : s->links) {
                const LinkLedger::Given already = back[i++];
                if (already.bytes == 0 && already.files == 0)
                    continue;
                if (DirEntry* row = s->child(p))
                    row->Size -= already.bytes;
                s->totalSize -= already.bytes;
                s->totalFiles -= already.files;
                s->deduped = true;
            }
            // Shared data likewise, byte by byte; the folder's own files gave back to each
            // other already when they were listed.
            for (const auto& [p, credit] : s->shared) {
                // The claims are made anew over files and subfolders together. A file that gave
                // back 60 bytes at listing and now owes 80 loses 20 more; a subfolder starts from
                // 0 and loses the full amount.
                const std::int64_t give =
                    std::min<std::int64_t>(credit.counted, ranges.claim(credit.ranges));
                if (give > 0)
                    s->deduped = true;
                DirEntry* row = s->child(p);
                // Keeps a pointer into s->shared, so that map must stay unchanged until
                // settleLargeFiles has run.
                sharing.push_back({p, &credit.ranges, give > 0 && row && row->IsDir});
                const std::int64_t more = give - credit.given;
                if (more == 0)
                    continue;
                if (row) {
                    row->Size -= more;
                    if (!row->IsDir)
                        ownSettled[p] = row->Size;
                }
                s->totalSize -= more;
            }
            // Every job has ended: the rows are not needed here any more.
            s->childAt.clear();
            s->indexed = false;
            entries = std::move(s->children);
        }
        sortBySizePath(entries);
        // The folder's own files were offered as large at their first size. Those that shrank get
        // the settled one, drop out if they are now below the minimum, and the list is sorted
        // again.
        if (!ownSettled.empty()) {
            for (FileEntry& f : large) {
                if (auto it = ownSettled.find(f.Path); it != ownSettled.end())
                    f.Size = it->second;
            }
            std::erase_if(large, [](const FileEntry& f) { return f.Size < kLargeFileMinimum; });
            sortBySizePath(large);
        }
        settleLargeFiles(large, sharing);
        LiveScanEvent done;
        done.id = s->id;
        done.path = s->path;
        done.kind = LiveEventKind::scanDone;
        done.result.State = s->partial ? ScanState::partial : ScanState::complete;
        done.result.Entries = std::move(entries);
        done.result.LargeFiles = std::move(large);
        done.result.TotalSize = s->totalSize;
        done.result.TotalFiles = s->totalFiles;
        done.result.dedupedHardlink = s->deduped;
        done.result.holdsHardLinks = s->linked;
        done.result.transientFailure = s->transient;
        // Taken after the last claim, so the folder above receives the ranges of the files and the
        // subfolders together.
        done.result.shared = ranges.take();
        done.result.print = s->print.value();
        done.result.skipped = s->skipped.take();
        s->stream->publish(std::move(done));
    }
    // Runs for a cancelled scan too; without it a reader waiting in next would never wake.
    s->stream->close();
}

}  // namespace

// Reads the folder on the calling thread, then returns while the jobs go on in the background. On
// an error or an ended context only the id, path and error are filled in, and no task is started.
LiveScanStart startLiveScan(std::shared_ptr<ScanPublication> publication, std::uint64_t id,
                            const std::string& path, std::shared_ptr<ScanProgress> progress,
                            ScanCachePolicy policy, std::shared_ptr<KeptChildren> kept) {
    LiveScanStart start;
    start.id = id;
    start.path = path;
    const Context& ctx = publication->context();
    if (ctx.ended()) {
        start.err = ctx.err();
        return start;
    }
    auto limiter = std::make_shared<ScanLimiter>(0);
    limiter->kept = std::move(kept);
    InitialEntries initial = readLiveScanInitialEntries(path, limiter.get());
    if (initial.err) {
        // Nothing will be published for this scan any more, so its publication is cancelled as
        // well.
        publication->cancel();
        start.err = initial.err;
        return start;
    }
    if (ctx.ended()) {
        start.err = ctx.err();
        return start;
    }
    const ScanResult& first = initial.result;
    if (first.TotalFiles > 0)
        progress->filesScanned += first.TotalFiles;
    if (first.TotalSize > 0)
        progress->bytesScanned += first.TotalSize;

    // The stream is sized by the number of targets, so it can only be made after the folder has
    // been read.
    auto stream = std::make_shared<LiveScanEventStream>(publication, initial.targets.size());
    auto shared = std::make_shared<LiveShared>();
    shared->ctx = ctx;
    shared->id = id;
    shared->path = path;
    shared->limiter = limiter;
    shared->progress = progress;
    shared->stream = stream;
    shared->publication = publication;
    shared->policy = policy;
    // A copy, because the caller gets the original rows further down and the jobs change theirs at
    // the same time.
    shared->children = first.Entries;
    shared->totalSize = first.TotalSize;
    shared->totalFiles = first.TotalFiles;
    shared->partial = first.State != ScanState::complete;
    shared->transient = first.transientFailure;
    shared->deduped = first.dedupedHardlink;
    shared->linked = first.holdsHardLinks;
    shared->links = std::move(initial.links);
    shared->shared = std::move(initial.shared);
    if (first.print)
        shared->print.add(*first.print);
    shared->skipped.add(first.skipped);
    for (const auto& f : first.LargeFiles)
        shared->largeFiles.offer(f);

    // These are the rows still at -1, for which the caller can expect events.
    for (const auto& t : initial.targets)
        start.scanningPaths.push_back(t.path);
    // From here on the jobs may change the shared state, so the setup above has to be complete.
    // The task takes its own copy of the targets.
    spawnTask([shared, targets = initial.targets] { runLiveScan(shared, targets); });

    start.state = first.State;
    start.totalSize = first.TotalSize;
    start.totalFiles = first.TotalFiles;
    start.entries = std::move(initial.result.Entries);
    start.largeFiles = std::move(initial.result.LargeFiles);
    start.events = stream;
    // The callback holds the stream itself, so it can still be called after the scan has ended.
    start.cancel = [stream] { stream->cancel(); };
    return start;
}

}  // namespace tovra::analyze
