/*
 * Measures a folder tree and returns, for the folder asked for, its rows, its largest files, its
 * total and a print of what lies below. A scan lists the folder, counts its own files, closes the
 * listing, then measures the subfolders on tasks or inline; an ordinary subfolder comes back
 * through the cache-aware step, so scans nest and share one limiter. Rows that hold hard links or
 * shared data wait until the tasks are done, because which sibling keeps the bytes depends on name
 * order and not on finishing order. The large-file list is taken after that settlement, and the
 * links and shared ranges go up with the result so that the parent can settle them against its
 * other children.
 */
#include "engine/analyze/FolderScan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <vector>

#include "engine/analyze/FileCounter.h"
#include "engine/analyze/FileRules.h"
#include "engine/analyze/FolderSizing.h"
#include "engine/analyze/NameTables.h"
#include "engine/analyze/OverviewStore.h"
#include "engine/analyze/ScanCache.h"

namespace tovra::analyze {

namespace {
// Read by scan tasks while another thread may set it, hence atomic; relaxed reads suffice because
// the number guards no other data. A scan under way uses a new value from the next subfolder it
// finishes.
std::atomic<std::uint64_t> minEntriesKept{kCacheMinEntries};
}  // namespace

std::uint64_t cacheMinEntries() {
    return minEntriesKept.load(std::memory_order_relaxed);
}

void setCacheMinEntries(std::uint64_t entries) {
    minEntriesKept = entries;
}

// Called from many tasks at once. Until kMaxLargeFiles files are held the threshold keeps its
// starting value, since any file may still enter; from then on it is the smallest size kept.
// Callers read it without the lock: a stale value is merely too low, and the heap then refuses the
// file.
void LargeFileCollector::offer(FileEntry file) {
    std::lock_guard lock(mu_);
    bool entered = heap_.push(std::move(file));
    if (entered && heap_.size() >= kMaxLargeFiles) {
        threshold_.store(heap_.root().Size, std::memory_order_relaxed);
    }
}

std::vector<FileEntry> LargeFileCollector::takeLargestFirst() {
    std::lock_guard lock(mu_);
    return heap_.takeLargestFirst();
}

// Hands a subfolder's large files to the folder above by copy, since the subfolder's own result
// keeps its list. The end of the context is checked before each file.
void publishLargeFiles(const Context& ctx, const std::vector<FileEntry>& files,
                       LargeFileCollector& collector) {
    for (const auto& f : files) {
        if (ctx.ended())
            return;
        collector.offer(f);
    }
}

// Leaves one name per inode in the list, the first in walk order. The list is sorted by size and
// path, which is not walk order: "/d/a.b/x" sorts before "/d/a/x" as a string because '.' precedes
// '/', though folder "a" comes before "a.b".
void keepFirstLinkOfLargeFiles(std::vector<FileEntry>& files) {
    std::map<std::pair<dev_t, ino_t>, std::size_t> kept;
    std::vector<bool> drop(files.size(), false);
    for (std::size_t i = 0; i < files.size(); ++i) {
        struct stat st {};
        // A file that can no longer be examined stays in the list, as does one with a single link;
        // neither can be matched to another name here.
        if (::lstat(files[i].Path.c_str(), &st) != 0 || st.st_nlink < 2)
            continue;
        // The device is part of the key because inode numbers repeat between file systems. The
        // value is the index of the name kept so far.
        auto [it, first] = kept.try_emplace({st.st_dev, st.st_ino}, i);
        if (first)
            continue;
        // The later index wins when its path is earlier in the walk: the former holder is dropped
        // and the map moves to the new one, so a third link is compared with the right name.
        if (walkOrderBefore(files[i].Path, files[it->second].Path)) {
            drop[it->second] = true;
            it->second = i;
        } else {
            drop[i] = true;
        }
    }
    // Closes the gaps in place and keeps the order. With drop = {no, yes, no}, index 2 moves to 1
    // and n ends at 2; the n != i test avoids moving an entry onto itself.
    std::size_t n = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (drop[i])
            continue;
        if (n != i)
            files[n] = std::move(files[i]);
        ++n;
    }
    files.resize(n);
}

// Lowers large files inside subfolders that gave shared bytes back to an earlier sibling.
// `children` must be in walk order, because the ledger holds what came before the child at hand.
void settleLargeFiles(std::vector<FileEntry>& files, const std::vector<SettledShare>& children) {
    // Asking for shared data reads each file's extents, so nothing is read when no folder gave
    // bytes back.
    if (std::none_of(children.begin(), children.end(),
                     [](const SettledShare& c) { return c.gaveBack; }))
        return;
    RangeLedger earlier;
    bool changed = false;
    for (const SettledShare& child : children) {
        if (child.gaveBack) {
            // The closing slash keeps "/d/ab/x" from matching the child "/d/a".
            const std::string prefix = child.path + "/";
            for (FileEntry& f : files) {
                if (f.Path.compare(0, prefix.size(), prefix) != 0)
                    continue;
                // The file's data held by an earlier file of its own folder is off already; at
                // worst it comes off twice and the file shows less than it holds.
                const auto off =
                    static_cast<std::int64_t>(earlier.held(sharedDataAt(f.Path).ranges));
                if (off > 0) {
                    // A 300 MB file with 100 MB held by an earlier child becomes 200 MB. The floor
                    // at 0 covers bytes that came off twice.
                    f.Size = std::max<std::int64_t>(0, f.Size - off);
                    changed = true;
                }
            }
        }
        // Claimed after the child's own files were looked at; claimed sooner, those files would
        // find their own data held and lose it. A child that gave nothing back still claims, for
        // the ones after it.
        earlier.claim(*child.ranges);
    }
    if (!changed)
        return;
    // Lowered sizes can fall under the minimum or change the order, so the list is filtered and
    // sorted again.
    std::erase_if(files, [](const FileEntry& f) { return f.Size < kLargeFileMinimum; });
    sortBySizePath(files);
}

namespace {

// The row of a regular file: complete, not a folder, and with the last flag unset, which further
// down marks a folder on another device.
DirEntry fileRow(const std::string& name, const std::string& path, std::int64_t size,
                 const struct stat& st) {
    return {ScanState::complete, name, path, size, false, getLastAccessTimeFromInfo(st), false};
}

// The children kept by one scan call: all of them, or the top N.
class EntryCollector {
  public:
    explicit EntryCollector(int topN) : topN_(topN), heap_(topN > 0 ? std::size_t(topN) : 0) {}

    // Whether an entry of this size named `name` in `folder` would be kept, so that callers
    // can skip building it. Every entry kept lies in `folder`: paths compare by their names.
    bool wouldKeep(std::int64_t size, const std::string& folder, const std::string& name) {
        // With no limit every entry is kept, and the heap, made with size 0, is never used.
        if (topN_ <= 0)
            return true;
        std::lock_guard lock(mu_);
        if (heap_.size() < static_cast<std::size_t>(topN_))
            return true;
        // The root is the weakest entry kept, so beating it is enough. The answer may be out of
        // date once the lock is released, but `add` lets the heap decide again.
        const DirEntry& last = heap_.root();
        if (size != last.Size)
            return size > last.Size;
        // On equal sizes the smaller path wins. For folder "/a" the prefix is 3, so a last path of
        // "/a/m" is compared as "m" and a file named "b" would be kept. "/" already ends in a
        // separator, so its prefix is 1. No path needs to be built for this.
        const std::size_t prefix =
            folder.empty() || folder.back() == '/' ? folder.size() : folder.size() + 1;
        return last.Path.compare(std::min(prefix, last.Path.size()), std::string::npos, name) > 0;
    }

    void add(DirEntry e) {
        std::lock_guard lock(mu_);
        if (topN_ > 0) {
            heap_.push(std::move(e));
        } else {
            all_.push_back(std::move(e));
        }
    }

    // Moves the entries out, so it is called once, after the last `add`.
    std::vector<DirEntry> take() {
        std::lock_guard lock(mu_);
        if (topN_ > 0)
            return heap_.takeLargestFirst();
        sortBySizePath(all_);
        return std::move(all_);
    }

  private:
    std::mutex mu_;
    int topN_;
    TopN<DirEntry> heap_;
    std::vector<DirEntry> all_;
};

// Entries holding multiply-linked files or shared data wait until every sibling is measured:
// each file, and each byte of shared data, then stays with the first of them in walk order and
// the others give those bytes back.
class CreditSettlement {
  public:
    // One row with what it claims: the credits of its multiply-linked files and its shared ranges.
    // Its size still includes both in full until `settle`.
    struct Held {
        DirEntry entry;
        std::vector<LinkCredit> links;
        SharedRanges shared;
    };
    void hold(Held held) {
        std::lock_guard lock(mu_);
        held_.push_back(std::move(held));
    }
    // Hands each settled entry to `add` with the shared data it held; returns the bytes given
    // back and the files they belong to (a further name of a file counted already).
    template <typename Add>
    LinkLedger::Given settle(Add&& add) {
        // Tasks finish in any order; sorting by name makes the outcome the same from run to run.
        std::sort(held_.begin(), held_.end(),
                  [](const Held& a, const Held& b) { return a.entry.Name < b.entry.Name; });
        std::size_t credits = 0;
        for (const Held& h : held_)
            credits += h.links.size();
        LinkLedger links;
        links.reserve(credits);
        for (const Held& h : held_)
            links.add(h.links);
        // Links are settled over all rows together, and the answers line up by index with held_,
        // which must therefore not be reordered or grown from here on.
        const std::vector<LinkLedger::Given> back = links.settle();
        RangeLedger ranges;
        LinkLedger::Given given;
        for (std::size_t i = 0; i < held_.size(); ++i) {
            Held& h = held_[i];
            // The bytes of this row's ranges that earlier rows have claimed already. Rows "a" and
            // "b" of 100 bytes sharing a 60-byte range get 0 and 60, so "b" shows 40.
            const auto shared = static_cast<std::int64_t>(ranges.claim(h.shared));
            // Capped by the row's size, so that a row never turns negative and the total loses no
            // more than the row had added.
            const std::int64_t give = std::min(h.entry.Size, back[i].bytes + shared);
            // Recorded before the entry is moved away below. A plain file never counts as having
            // given back here: its large-file record is made from the settled size, so taking
            // bytes off again would lower it twice.
            if (!h.shared.empty())
                sharing_.push_back({h.entry.Path, &h.shared, h.entry.IsDir && shared > 0});
            h.entry.Size -= give;
            given.bytes += give;
            given.files += back[i].files;
            add(std::move(h.entry), !h.shared.empty());
        }
        // What the ledgers hold now goes up to the parent folder, which settles it against its own
        // children.
        links_ = links.take();
        shared_ = ranges.take();
        return given;
    }
    // After `settle`, with the list of large files.
    void settleLargeFiles(std::vector<FileEntry>& files) {
        tovra::analyze::settleLargeFiles(files, sharing_);
        // Cleared before held_, into which its entries point.
        sharing_.clear();
        held_.clear();
    }
    std::vector<LinkCredit> links() { return std::move(links_); }
    SharedRanges shared() { return std::move(shared_); }

  private:
    std::mutex mu_;
    std::vector<Held> held_;
    std::vector<LinkCredit> links_;
    SharedRanges shared_;
    std::vector<SettledShare> sharing_;  // points into `held_`
};

// A failed measurement that still found bytes is partial; one that found none tells nothing about
// the folder and is unavailable.
ScanState stateOf(bool failed, std::int64_t size) {
    if (!failed)
        return ScanState::complete;
    return size > 0 ? ScanState::partial : ScanState::unavailable;
}

// Returns the stored result if it still describes the folder, otherwise nullopt, and the caller
// measures. The result carries no link credits, since entries with hard links are refused.
std::optional<ScanResult> loadCachedSubdirResult(const Context& ctx, const std::string& path,
                                                 LargeFileCollector& largeFiles,
                                                 ScanLimiter& limiter) {
    if (ctx.ended())
        return std::nullopt;
    auto cached = loadUncheckedCacheFromDisk(path);
    // Its hard links were counted without the rest of this scan, or it was written before its
    // shared data or its print were kept: measured again instead.
    if (!cached || cached->HoldsHardLinks || !cached->Shared || !cached->Print)
        return std::nullopt;
    // What lies below now, from a walk made for a cached folder above when there was one.
    std::optional<TreePrint> now = limiter.prints.find(path);
    if (!now)
        now = scanPrintOf(ctx, path, limiter);
    // A print that differs in any way from the stored one means something below has changed. The
    // large files are published after this test, so a refused entry leaves nothing in the
    // collector.
    if (!now || *now != *cached->Print || ctx.ended())
        return std::nullopt;
    publishLargeFiles(ctx, cached->LargeFiles, largeFiles);
    ScanResult r;
    r.State = cached->State;
    r.Entries = std::move(cached->Entries);
    r.LargeFiles = std::move(cached->LargeFiles);
    r.TotalSize = cached->TotalSize;
    r.TotalFiles = cached->TotalFiles;
    r.shared = std::move(*cached->Shared);
    r.print = cached->Print;
    r.skipped = std::move(cached->Skipped);
    return r;
}

}  // namespace

// Measures one subfolder for its parent, from the cache when policy and print allow. An ended
// context gives an empty result, which looks like an empty folder, so callers must test the
// context before using it.
ScanResult scanSubdirWithCache(const Context& ctx, const std::string& path,
                               LargeFileCollector& largeFiles, ScanLimiter& limiter,
                               ScanProgress& progress, ScanCachePolicy policy,
                               ScanPublication& publication) {
    if (ctx.ended())
        return {};
    // Both the cached and the measured path offer their rows to the limiter's store, which takes
    // those of the folders it wants.
    auto keep = [&](const ScanResult& r) {
        if (limiter.kept && limiter.kept->wanted(path))
            limiter.kept->put(path, r.Entries);
    };
    if (policy == ScanCachePolicy::use) {
        if (auto cached = loadCachedSubdirResult(ctx, path, largeFiles, limiter)) {
            if (ctx.ended())
                return {};
            // A measured folder reports progress as it goes; a cached one adds its whole count
            // here.
            if (cached->TotalFiles > 0)
                progress.filesScanned += cached->TotalFiles;
            if (cached->TotalSize > 0)
                progress.bytesScanned += cached->TotalSize;
            keep(*cached);
            return std::move(*cached);
        }
    }
    ScanOutcome scan = scanPathConcurrentWithLimiter(ctx, path, progress, false, kNestedTopN,
                                                     &limiter, policy, publication);
    // An error caused by the end of the context is no fault of the folder. Any other error becomes
    // an unavailable result with a note, so that the parent goes on with its other children.
    if (scan.err) {
        if (ctx.ended())
            return {};
        ScanResult failed;
        failed.State = ScanState::unavailable;
        // Refused permission would be refused again; other failures may pass.
        failed.transientFailure = !isPermissionFailure(scan.err);
        failed.skipped.add(skipNoteOf(path, *scan.err));
        return failed;
    }
    ScanResult& result = scan.result;
    publishLargeFiles(ctx, result.LargeFiles, largeFiles);
    if (ctx.ended())
        return {};
    keep(result);
    // Saved when nothing was deduplicated and the print counts enough entries. Otherwise a scan
    // that bypassed the cache removes the entry on disk, which would tell an older state than the
    // one just measured.
    if (!result.dedupedHardlink && result.print && result.print->count >= cacheMinEntries()) {
        (void)saveCacheToDiskWithOptions(publication, path, result, true);
    } else if (policy == ScanCachePolicy::bypass && result.persistable()) {
        (void)publication.commit([&]() -> Err {
            removeCacheEntry(path);
            return std::nullopt;
        });
    }
    return std::move(result);
}

Err checkScanFolder(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return systemError(errno, "cannot analyze " + path);
    if (!S_ISDIR(st.st_mode))
        return systemError(ENOTDIR, "cannot analyze " + path);
    // A folder that cannot be listed would show as an empty one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Opened just to learn whether listing is allowed; a successful result is an empty Err.
    if (fd < 0)
        return systemError(errno, "cannot analyze " + path);
    ::close(fd);
    return std::nullopt;
}

ScanOutcome scanPathConcurrentWithOptions(const Context& ctx, const std::string& path,
                                          ScanProgress& progress, bool useSpotlight, int topN) {
    // The entry point for a scan of its own: no limiter is passed, so one is made for this scan
    // and everything nested in it.
    ScanPublication publication(ctx, false);
    return scanPathConcurrentWithLimiter(ctx, path, progress, useSpotlight, topN, nullptr,
                                         ScanCachePolicy::use, publication);
}

ScanOutcome scanPathConcurrentWithLimiter(const Context& ctx, const std::string& path,
                                          ScanProgress& progress, bool useSpotlight, int topN,
                                          ScanLimiter* limiter, ScanCachePolicy policy,
                                          ScanPublication& publication) {
    if (ctx.ended())
        return {{}, ctx.err()};
    auto dir = Dir::open(path);
    if (!dir)
        return {{}, dir.error()};
    auto listing = dir->children();
    if (!listing)
        return {{}, listing.error()};
    if (ctx.ended())
        return {{}, ctx.err()};

    // The limiter serves every scan nested in this one too: a folder of two children may hold
    // thousands of folders, so its bound is the processors', not its own children's count.
    std::unique_ptr<ScanLimiter> ownLimiter;
    // Declared ahead of the tasks that use it and destroyed on return, which happens after they
    // have been waited for.
    if (!limiter) {
        ownLimiter = std::make_unique<ScanLimiter>(0);
        limiter = ownLimiter.get();
    }

    // Tasks add to the atomics; ownFiles and ownBytes belong to the listing thread alone and are
    // plain.
    std::atomic<std::int64_t> total{0}, childFiles{0};
    std::atomic<bool> failed{false}, transient{false}, deduped{false}, linked{false};
    std::int64_t ownFiles = 0, ownBytes = 0;
    EntryCollector entries(topN);
    CreditSettlement settlement;
    LargeFileCollector largeFiles;
    SharedPrint print;
    SharedSkips skipped;
    WaitGroup tasks;

    const bool atRoot = path == "/";
    ScanDevice device;
    // If this fails the device stays unknown, isOtherDevice answers false, and no subfolder is
    // treated as a mount.
    if (struct stat self{}; ::fstat(dir->fd(), &self) == 0) {
        device = ScanDevice{static_cast<std::uint64_t>(self.st_dev), true};
        print.add(folderMark(self));
    }

    auto noteFailure = [&](const Err& err) {
        failed = true;
        if (!isPermissionFailure(err))
            transient = true;
    };

    // `st`: the subfolder as this folder lists it.
    auto measureSubfolder = [&](const std::string& name, const std::string& childPath,
                                const struct stat& st) {
        if (ctx.ended())
            return;
        ScanResult r = scanSubdirWithCache(ctx, childPath, largeFiles, *limiter, progress, policy,
                                           publication);
        if (ctx.ended())
            return;
        // A child that is partial or unavailable makes this folder partial, and so on up to the
        // top.
        if (r.State != ScanState::complete)
            failed = true;
        if (r.transientFailure)
            transient = true;
        if (r.dedupedHardlink)
            deduped = true;
        if (r.holdsHardLinks)
            linked = true;
        // A folder that could not be opened has no print of its own: its mode tells.
        if (r.print)
            print.add(*r.print);
        else
            print.add(unreadableMark(st));
        skipped.add(r.skipped);
        // Added in full even when the row is held; what settlement gives back comes off the total
        // once, at the end.
        total += r.TotalSize;
        if (r.TotalFiles > 0)
            childFiles += r.TotalFiles;
        ++progress.dirsScanned;
        DirEntry entry{r.State, name, childPath, r.TotalSize, true, std::nullopt, false};
        if (r.links.empty() && r.shared.empty()) {
            entries.add(std::move(entry));
        } else {
            settlement.hold({std::move(entry), std::move(r.links), std::move(r.shared)});
        }
    };

    // Measures a folder shown as one row without results of its own below it. The caller has taken
    // a duQueueSem slot, which is given back on every path, even when the context has ended.
    auto measureWhole = [&](const std::string& name, const std::string& childPath) {
        if (!ctx.ended()) {
            // Counted by the scan's own rule (files at what they hold, each inode once,
            // folders nothing), so the row tells what the folder's own listing totals once
            // opened; du's blocks made `.cache` larger outside than inside.
            Sized s = calculateDirSizeFastWithLimiter(ctx, childPath, limiter, progress, true);
            if (!ctx.ended()) {
                if (s.err)
                    noteFailure(s.err);
                if (s.holdsHardLinks)
                    linked = true;
                if (s.print)
                    print.add(*s.print);
                skipped.add(s.skipped);
                total += s.bytes;
                childFiles += s.files;
                ++progress.dirsScanned;
                DirEntry entry{stateOf(s.err.has_value(), s.bytes),
                               name,
                               childPath,
                               s.bytes,
                               true,
                               std::nullopt,
                               false};
                if (s.links.empty()) {
                    entries.add(std::move(entry));
                } else {
                    settlement.hold({std::move(entry), std::move(s.links), {}});
                }
            }
        }
        limiter->duQueueSem.release();
    };

    struct Subfolder {
        std::string name, path;
        struct stat st;
        bool whole = false;
    };
    // The size is compared first because it is cheap and turns most files away before the path
    // rules run.
    auto offerLargeFile = [&](const std::string& name, const std::string& childPath,
                              std::int64_t size) {
        if (size >= largeFiles.threshold() && !shouldSkipFileForLargeTracking(childPath))
            largeFiles.offer(FileEntry{name, childPath, size});
    };
    TreePrint marks;  // of this folder's own entries, met by this thread alone
    // With byCaller each link arrives at its full size, and settlement here decides which one
    // keeps it. The callback runs on this thread, which is why it may touch the plain counters.
    FileCounter files(
        dir->fd(), limiter, LinkCount::byCaller,
        [&](const std::string& name, const struct stat& st, Countable c) {
            if (c.deduped)
                deduped = true;
            total += c.size;
            if (st.st_nlink > 1 || !c.shared.empty()) {
                const std::string childPath = joinPath(path, name);
                std::vector<LinkCredit> link;
                if (st.st_nlink > 1) {
                    // Noted for each file with more than one link, even if its other names lie
                    // elsewhere: the result must then not be served from the cache.
                    linked = true;
                    link.push_back(fileLinkCredit(st, c));
                }
                // A file with shared data is a large file by what it keeps once settled.
                if (c.shared.empty())
                    offerLargeFile(name, childPath, c.size);
                DirEntry row = fileRow(name, childPath, c.size, st);
                settlement.hold({std::move(row), std::move(link), std::move(c.shared)});
            } else {
                // Most files of a large folder fall outside its top rows and below the large
                // files: no path and no record for them.
                const bool row = entries.wouldKeep(c.size, path, name);
                const bool large = c.size >= largeFiles.threshold();
                if (row || large) {
                    const std::string childPath = joinPath(path, name);
                    if (row)
                        entries.add(fileRow(name, childPath, c.size, st));
                    if (large)
                        offerLargeFile(name, childPath, c.size);
                }
            }
            ++ownFiles;
            ownBytes += c.size;
        });
    std::vector<Subfolder> subfolders;
    for (const auto& child : *listing) {
        if (ctx.ended())
            break;
        const std::string& name = child.name;
        auto st = dir->stat(name);
        // One child that cannot be examined does not stop the folder. Its name is marked in the
        // print, so the print changes once it can be read.
        if (!st) {
            noteFailure(st.error());
            marks.add(unstattedMark(name));
            skipped.add(skipNoteOf(joinPath(path, name), st.error()));
            continue;
        }
        // Folders are left out here: their marks come from their own scan, from unreadableMark or
        // from mountMark.
        if (!S_ISDIR(st->st_mode))
            marks.add(entryMark(*st));
        if (!S_ISLNK(st->st_mode) && !S_ISDIR(st->st_mode)) {
            files.add(name, *st);
            continue;
        }
        std::string childPath = joinPath(path, name);
        if (S_ISLNK(st->st_mode)) {
            // The target is followed just to tell whether the row opens as a folder. The bytes
            // counted are those of the link itself, and a dangling link is still listed.
            auto target = dir->stat(name, true);
            bool targetIsDir = target && S_ISDIR(target->st_mode);
            std::int64_t size = getActualFileSize(*st);
            total += size;
            entries.add(DirEntry{ScanState::complete, name + " \u2192", childPath, size,
                                 targetIsDir, getLastAccessTimeFromInfo(*st), false});
            continue;
        }
        if (S_ISDIR(st->st_mode)) {
            if (isSkippedDirName(name))
                continue;
            if (atRoot && isRootSkippedDirName(name))
                continue;
            // Listed with 0 bytes and its flag set, never entered. The mark makes the print change
            // when something is mounted or unmounted there.
            if (device.isOtherDevice(*st)) {
                ++progress.dirsScanned;
                marks.add(mountMark(*st));
                entries.add(
                    DirEntry{ScanState::complete, name, childPath, 0, true, std::nullopt, true});
                continue;
            }
            // Decided before childPath is moved into the list on the next line.
            const bool whole = shouldFoldDirWithPath(name, childPath);
            subfolders.push_back({name, std::move(childPath), *st, whole});
        }
    }
    // Files still waiting in the counter are reported here. It uses the folder's descriptor, so
    // this comes before the close, and before ownFiles and ownBytes are read.
    files.finish();
    print.add(marks);

    if (ownFiles > 0)
        progress.filesScanned += ownFiles;
    if (ownBytes > 0)
        progress.bytesScanned += ownBytes;

    dir->close();
    for (const Subfolder& sub : subfolders) {
        if (ctx.ended())
            break;
        if (sub.whole) {
            // Taken on this thread, so the number of queued tasks stays bounded. A returned error
            // means the wait was given up and no slot is held.
            if (limiter->duQueueSem.acquire(ctx))
                break;
            tasks.add();
            // The task has its own copy of `sub` and refers to everything else in this frame, so
            // each way out of the loop leads to tasks.wait() before the function returns.
            spawnTask([&, sub] {
                measureWhole(sub.name, sub.path);
                tasks.done();
            });
        } else if (limiter->tryAcquireEntry()) {
            tasks.add();
            spawnTask([&, sub] {
                measureSubfolder(sub.name, sub.path, sub.st);
                limiter->releaseEntry();
                tasks.done();
            });
        } else {
            // With no slot free the subfolder is measured on this thread. Waiting instead could
            // lock up: the scans holding the slots may themselves be waiting for one for their
            // children.
            measureSubfolder(sub.name, sub.path, sub.st);
        }
    }
    tasks.wait();
    if (ctx.ended())
        return {{}, ctx.err()};

    // Runs on this thread after the tasks are done. Files with shared data are offered as large
    // files now, at the size they keep.
    const LinkLedger::Given given = settlement.settle([&](DirEntry e, bool shared) {
        if (shared && !e.IsDir)
            offerLargeFile(e.Name, e.Path, e.Size);
        entries.add(std::move(e));
    });
    if (given.bytes > 0 || given.files > 0) {
        total -= given.bytes;
        deduped = true;
    }

    ScanResult result;
    result.Entries = entries.take();
    result.LargeFiles = largeFiles.takeLargestFirst();
    // The names of one file are reduced to the first before shared bytes are taken off, so files
    // about to be dropped are not read for their extents.
    if (linked)
        keepFirstLinkOfLargeFiles(result.LargeFiles);
    settlement.settleLargeFiles(result.LargeFiles);
    // Filled by `settle` and moved out, so these are read once and after it.
    result.links = settlement.links();
    result.shared = settlement.shared();
    if (useSpotlight) {
        auto found = findLargeFilesWithSpotlight(ctx, path, kSpotlightMinimum);
        if (ctx.ended())
            return {{}, ctx.err()};
        // The search result replaces the list only when it is longer; an absent or shorter one
        // leaves the measured list as it is.
        if (found && found->size() > result.LargeFiles.size())
            result.LargeFiles = *found;
        sortBySizePath(result.LargeFiles);
    }
    result.State = failed ? ScanState::partial : ScanState::complete;
    result.TotalSize = total;
    // A file with two names below this folder was counted twice and has one in given.files: 2 - 1
    // = 1.
    result.TotalFiles = childFiles + ownFiles - given.files;
    result.dedupedHardlink = deduped;
    result.holdsHardLinks = linked;
    result.transientFailure = transient;
    result.print = print.value();
    result.skipped = skipped.take();
    return {std::move(result), std::nullopt};
}

}  // namespace tovra::analyze
