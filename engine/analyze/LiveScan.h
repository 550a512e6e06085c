#pragma once

// A folder measured while it reports: its children are listed at once (files with sizes,
// folders pending), then every subfolder is measured on concurrent jobs that publish progress,
// done and failed events, and one final event carries the whole result.

#include <sys/stat.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/analyze/FolderScan.h"
#include "engine/analyze/ScanRecords.h"

namespace tovra::analyze {

enum class LiveTargetKind { scan = 1, fold = 2 };

struct LiveScanTarget {
    std::string name;
    std::string path;
    LiveTargetKind kind = LiveTargetKind::scan;
    struct stat listed {};  // as the folder lists it
};

enum class LiveEventKind { childProgress = 1, childDone = 2, scanDone = 3, childFailed = 4 };

struct LiveScanEvent {
    std::uint64_t id = 0;
    std::string path;
    LiveEventKind kind = LiveEventKind::childProgress;
    DirEntry entry;
    ScanResult result;
    Err err;
};

// The queue between the scan and its reader. Room for every required event (one per target
// and the final one) is always kept, so only progress events are ever dropped.
class LiveScanEventStream {
  public:
    LiveScanEventStream(std::shared_ptr<ScanPublication> publication, std::size_t targets);

    void publish(LiveScanEvent event);
    void publishProgress(LiveScanEvent event);
    void close();
    void cancel() { publication_->cancel(); }
    // The next event; false once the stream is closed and drained.
    bool next(LiveScanEvent& out);
    // Like next, then every other event already queued, in order: a reader that hands events
    // over to another thread pays for one hand-over per burst, not per event.
    bool nextBatch(std::vector<LiveScanEvent>& out);
    std::size_t capacity() const { return capacity_; }

  private:
    std::shared_ptr<ScanPublication> publication_;
    std::size_t capacity_;
    std::size_t requiredSlots_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<LiveScanEvent> queue_;
    bool closed_ = false;
};

struct LiveScanStart {
    ScanState state = ScanState::complete;
    std::uint64_t id = 0;
    std::string path;
    std::vector<DirEntry> entries;
    std::int64_t totalSize = 0;
    std::int64_t totalFiles = 0;
    std::vector<FileEntry> largeFiles;
    std::vector<std::string> scanningPaths;
    std::shared_ptr<LiveScanEventStream> events;
    std::function<void()> cancel;  // stops the scan; unset when it never started
    Err err;
};

// Scan ids come from one process-wide counter, the first being 1, so a late message of an
// earlier scan never matches a newer one.
std::uint64_t nextLiveScanID();

// A child's shared data, settled with its siblings' once all are measured.
struct LiveSharedCredit {
    SharedRanges ranges;
    std::int64_t counted = 0;  // the child's bytes before it was settled with any sibling
    std::int64_t given = 0;    // what it gave back to the files listed with it
};

struct InitialEntries {
    std::vector<LiveScanTarget> targets;
    ScanResult result;
    Err err;
    // The folder's own multiply-linked files by path, settled with the subfolders at the end.
    std::map<std::string, std::vector<LinkCredit>> links;
    // The folder's own files holding shared data by path: listed settled among themselves, and
    // settled again with the subfolders at the end.
    std::map<std::string, LiveSharedCredit> shared;
};
InitialEntries readLiveScanInitialEntries(const std::string& path, ScanLimiter* limiter);

// Lists the folder and starts measuring its subfolders in the background. With `kept`, the
// children of the folders measured at its levels are kept there for listing deeper levels.
LiveScanStart startLiveScan(std::shared_ptr<ScanPublication> publication, std::uint64_t id,
                            const std::string& path, std::shared_ptr<ScanProgress> progress,
                            ScanCachePolicy policy, std::shared_ptr<KeptChildren> kept = nullptr);

std::vector<FileEntry> topLargeFiles(std::vector<FileEntry> files);

}  // namespace tovra::analyze
