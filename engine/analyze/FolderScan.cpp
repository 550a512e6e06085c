#include "engine/analyze/FolderScan.h"

#include <sys/stat.h>

#include <algorithm>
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

std::string homeFolder() {
    const char* h = std::getenv("HOME");
    return h ? std::string(h) : std::string();
}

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

void publishLargeFiles(const Context& ctx, const std::vector<FileEntry>& files,
                       LargeFileCollector& collector) {
    for (const auto& f : files) {
        if (ctx.ended())
            return;
        collector.offer(f);
    }
}

void keepFirstLinkOfLargeFiles(std::vector<FileEntry>& files) {
    std::map<std::pair<dev_t, ino_t>, std::size_t> kept;
    std::vector<bool> drop(files.size(), false);
    for (std::size_t i = 0; i < files.size(); ++i) {
        struct stat st {};
        if (::lstat(files[i].Path.c_str(), &st) != 0 || st.st_nlink < 2)
            continue;
        auto [it, first] = kept.try_emplace({st.st_dev, st.st_ino}, i);
        if (first)
            continue;
        if (walkOrderBefore(files[i].Path, files[it->second].Path)) {
            drop[it->second] = true;
            it->second = i;
        } else {
            drop[i] = true;
        }
    }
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

void settleLargeFiles(std::vector<FileEntry>& files, const std::vector<SettledShare>& children) {
    if (std::none_of(children.begin(), children.end(),
                     [](const SettledShare& c) { return c.gaveBack; }))
        return;
    RangeLedger earlier;
    bool changed = false;
    for (const SettledShare& child : children) {
        if (child.gaveBack) {
            const std::string prefix = child.path + "/";
            for (FileEntry& f : files) {
                if (f.Path.compare(0, prefix.size(), prefix) != 0)
                    continue;
                // The file's data held by an earlier file of its own folder is off already; at
                // worst it comes off twice and the file shows less than it holds.
                const auto off =
                    static_cast<std::int64_t>(earlier.held(sharedDataAt(f.Path).ranges));
                if (off > 0) {
                    f.Size = std::max<std::int64_t>(0, f.Size - off);
                    changed = true;
                }
            }
        }
        earlier.claim(*child.ranges);
    }
    if (!changed)
        return;
    std::erase_if(files, [](const FileEntry& f) { return f.Size < kLargeFileMinimum; });
    sortBySizePath(files);
}

namespace {

DirEntry fileRow(const std::string& name, const std::string& path, std::int64_t size,
                 const struct stat& st) {
    return {ScanState::complete, name, path, size, false, getLastAccessTimeFromInfo(st), false};
}

// The children kept by one scan call: all of them, or the top N.
class EntryCollector {
  public:
    explicit EntryCollector(int topN) : topN_(topN), heap_(topN > 0 ? std::size_t(topN) : 0) {}

    // Whether an entry of this size and path would be kept, so callers can skip building it.
    bool wouldKeep(std::int64_t size, const std::string& path) {
        if (topN_ <= 0)
            return true;
        std::lock_guard lock(mu_);
        return heap_.size() < static_cast<std::size_t>(topN_) ||
               sizePathBefore(size, path, heap_.root().Size, heap_.root().Path);
    }

    void add(DirEntry e) {
        std::lock_guard lock(mu_);
        if (topN_ > 0) {
            heap_.push(std::move(e));
        } else {
            all_.push_back(std::move(e));
        }
    }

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
    // back.
    template <typename Add>
    std::int64_t settle(Add&& add) {
        std::sort(held_.begin(), held_.end(),
                  [](const Held& a, const Held& b) { return a.entry.Name < b.entry.Name; });
        std::size_t credits = 0;
        for (const Held& h : held_)
            credits += h.links.size();
        LinkLedger links;
        links.reserve(credits);
        for (const Held& h : held_)
            links.add(h.links);
        const std::vector<std::int64_t> back = links.settle();
        RangeLedger ranges;
        std::int64_t given = 0;
        for (std::size_t i = 0; i < held_.size(); ++i) {
            Held& h = held_[i];
            const auto shared = static_cast<std::int64_t>(ranges.claim(h.shared));
            const std::int64_t give = std::min(h.entry.Size, back[i] + shared);
            if (!h.shared.empty())
                sharing_.push_back({h.entry.Path, &h.shared, h.entry.IsDir && shared > 0});
            h.entry.Size -= give;
            given += give;
            add(std::move(h.entry), !h.shared.empty());
        }
        links_ = links.take();
        shared_ = ranges.take();
        return given;
    }
    // After `settle`, with the list of large files.
    void settleLargeFiles(std::vector<FileEntry>& files) {
        tovra::analyze::settleLargeFiles(files, sharing_);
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

ScanState stateOf(bool failed, std::int64_t size) {
    if (!failed)
        return ScanState::complete;
    return size > 0 ? ScanState::partial : ScanState::unavailable;
}

std::optional<ScanResult> loadCachedSubdirResult(const Context& ctx, const std::string& path,
                                                 LargeFileCollector& largeFiles) {
    if (ctx.ended())
        return std::nullopt;
    auto cached = loadCacheFromDisk(path);
    // Its hard links were counted without the rest of this scan, or it was written without its
    // shared data: measured again instead.
    if (!cached || cached->HoldsHardLinks || !cached->Shared)
        return std::nullopt;
    publishLargeFiles(ctx, cached->LargeFiles, largeFiles);
    ScanResult r;
    r.State = cached->State;
    r.Entries = std::move(cached->Entries);
    r.LargeFiles = std::move(cached->LargeFiles);
    r.TotalSize = cached->TotalSize;
    r.TotalFiles = cached->TotalFiles;
    r.shared = std::move(*cached->Shared);
    return r;
}

}  // namespace

ScanResult scanSubdirWithCache(const Context& ctx, const std::string& path,
                               LargeFileCollector& largeFiles, ScanLimiter& limiter,
                               ScanProgress& progress, ScanCachePolicy policy,
                               ScanPublication& publication) {
    if (ctx.ended())
        return {};
    if (policy == ScanCachePolicy::use) {
        if (auto cached = loadCachedSubdirResult(ctx, path, largeFiles)) {
            if (ctx.ended())
                return {};
            if (cached->TotalFiles > 0)
                progress.filesScanned += cached->TotalFiles;
            if (cached->TotalSize > 0)
                progress.bytesScanned += cached->TotalSize;
            return std::move(*cached);
        }
    }
    ScanOutcome scan = scanPathConcurrentWithLimiter(ctx, path, progress, false, kNestedTopN,
                                                     &limiter, policy, publication);
    if (scan.err) {
        if (ctx.ended())
            return {};
        ScanResult failed;
        failed.State = ScanState::unavailable;
        failed.transientFailure = !isPermissionFailure(scan.err);
        return failed;
    }
    ScanResult& result = scan.result;
    publishLargeFiles(ctx, result.LargeFiles, largeFiles);
    if (ctx.ended())
        return {};
    if (!result.dedupedHardlink &&
        (result.TotalFiles >= kCacheMinFiles || result.TotalSize >= kCacheMinBytes)) {
        (void)saveCacheToDiskWithOptions(publication, path, result, true);
    } else if (policy == ScanCachePolicy::bypass && result.persistable()) {
        (void)publication.commit([&]() -> Err {
            removeCacheEntry(path);
            return std::nullopt;
        });
    }
    return std::move(result);
}

ScanOutcome scanPathConcurrentWithOptions(const Context& ctx, const std::string& path,
                                          ScanProgress& progress, bool useSpotlight, int topN) {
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

    std::unique_ptr<ScanLimiter> ownLimiter;
    if (!limiter) {
        ownLimiter = std::make_unique<ScanLimiter>(static_cast<int>(listing->size()));
        limiter = ownLimiter.get();
    }

    std::atomic<std::int64_t> total{0}, childFiles{0};
    std::atomic<bool> failed{false}, transient{false}, deduped{false}, linked{false};
    std::int64_t ownFiles = 0, ownBytes = 0;
    EntryCollector entries(topN);
    CreditSettlement settlement;
    LargeFileCollector largeFiles;
    WaitGroup tasks;

    const bool atRoot = path == "/";
    const std::string home = homeFolder();
    const bool atHome = !home.empty() && path == home;
    ScanDevice device;
    if (struct stat self{}; ::fstat(dir->fd(), &self) == 0) {
        device = ScanDevice{static_cast<std::uint64_t>(self.st_dev), true};
    }

    auto noteFailure = [&](const Err& err) {
        failed = true;
        if (!isPermissionFailure(err))
            transient = true;
    };

    auto measureSubfolder = [&](const std::string& name, const std::string& childPath,
                                bool homeLibrary) {
        if (ctx.ended())
            return;
        ScanResult r;
        bool stored = false;
        if (homeLibrary && policy == ScanCachePolicy::use) {
            auto s = loadStoredOverviewMeasurement(childPath);
            if (s && s->size > 0) {
                r.State = s->partial ? ScanState::partial : ScanState::complete;
                r.TotalSize = s->size;
                stored = true;
            }
        }
        if (!stored) {
            r = scanSubdirWithCache(ctx, childPath, largeFiles, *limiter, progress, policy,
                                    publication);
        }
        if (ctx.ended())
            return;
        if (r.State != ScanState::complete)
            failed = true;
        if (r.transientFailure)
            transient = true;
        if (r.dedupedHardlink)
            deduped = true;
        if (r.holdsHardLinks)
            linked = true;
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
                total += s.bytes;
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
        bool homeLibrary = false, whole = false;
    };
    auto offerLargeFile = [&](const std::string& name, const std::string& childPath,
                              std::int64_t size) {
        if (size >= largeFiles.threshold() && !shouldSkipFileForLargeTracking(childPath))
            largeFiles.offer(FileEntry{name, childPath, size});
    };
    FileCounter files(
        dir->fd(), limiter, LinkCount::byCaller,
        [&](const std::string& name, const struct stat& st, Countable c) {
            const std::string childPath = joinPath(path, name);
            if (c.deduped)
                deduped = true;
            total += c.size;
            if (st.st_nlink > 1 || !c.shared.empty()) {
                std::vector<LinkCredit> link;
                if (st.st_nlink > 1) {
                    linked = true;
                    link.push_back(fileLinkCredit(st, c));
                }
                // A file with shared data is a large file by what it keeps once settled.
                if (c.shared.empty())
                    offerLargeFile(name, childPath, c.size);
                DirEntry row = fileRow(name, childPath, c.size, st);
                settlement.hold({std::move(row), std::move(link), std::move(c.shared)});
            } else {
                // Most files of a large folder fall outside its top rows: no record for them.
                if (entries.wouldKeep(c.size, childPath))
                    entries.add(fileRow(name, childPath, c.size, st));
                offerLargeFile(name, childPath, c.size);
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
        if (!st) {
            noteFailure(st.error());
            continue;
        }
        if (!S_ISLNK(st->st_mode) && !S_ISDIR(st->st_mode)) {
            files.add(name, *st);
            continue;
        }
        std::string childPath = joinPath(path, name);
        if (S_ISLNK(st->st_mode)) {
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
            if (device.isOtherDevice(*st)) {
                ++progress.dirsScanned;
                entries.add(
                    DirEntry{ScanState::complete, name, childPath, 0, true, std::nullopt, true});
                continue;
            }
            const bool homeLibrary = atHome && name == "Library";
            subfolders.push_back({name, childPath, homeLibrary,
                                  !homeLibrary && shouldFoldDirWithPath(name, childPath)});
        }
    }
    files.finish();

    if (ownFiles > 0)
        progress.filesScanned += ownFiles;
    if (ownBytes > 0)
        progress.bytesScanned += ownBytes;

    dir->close();
    for (const Subfolder& sub : subfolders) {
        if (ctx.ended())
            break;
        if (sub.whole) {
            if (limiter->duQueueSem.acquire(ctx))
                break;
            tasks.add();
            spawnTask([&, sub] {
                measureWhole(sub.name, sub.path);
                tasks.done();
            });
        } else if (limiter->tryAcquireEntry()) {
            tasks.add();
            spawnTask([&, sub] {
                measureSubfolder(sub.name, sub.path, sub.homeLibrary);
                limiter->releaseEntry();
                tasks.done();
            });
        } else {
            measureSubfolder(sub.name, sub.path, sub.homeLibrary);
        }
    }
    tasks.wait();
    if (ctx.ended())
        return {{}, ctx.err()};

    if (const std::int64_t given = settlement.settle([&](DirEntry e, bool shared) {
            if (shared && !e.IsDir)
                offerLargeFile(e.Name, e.Path, e.Size);
            entries.add(std::move(e));
        });
        given > 0) {
        total -= given;
        deduped = true;
    }

    ScanResult result;
    result.Entries = entries.take();
    result.LargeFiles = largeFiles.takeLargestFirst();
    if (linked)
        keepFirstLinkOfLargeFiles(result.LargeFiles);
    settlement.settleLargeFiles(result.LargeFiles);
    result.links = settlement.links();
    result.shared = settlement.shared();
    if (useSpotlight) {
        auto found = findLargeFilesWithSpotlight(ctx, path, kSpotlightMinimum);
        if (ctx.ended())
            return {{}, ctx.err()};
        if (found && found->size() > result.LargeFiles.size())
            result.LargeFiles = *found;
        sortBySizePath(result.LargeFiles);
    }
    result.State = failed ? ScanState::partial : ScanState::complete;
    result.TotalSize = total;
    result.TotalFiles = childFiles + ownFiles;
    result.dedupedHardlink = deduped;
    result.holdsHardLinks = linked;
    result.transientFailure = transient;
    return {std::move(result), std::nullopt};
}

}  // namespace tovra::analyze
