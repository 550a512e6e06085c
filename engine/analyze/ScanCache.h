#pragma once

// Folder scans kept on disk, one file per folder, so later scans can take a subfolder's size
// without walking it again. Files are written to a private temporary file and renamed, so a
// reader sees a whole entry or none; a cancelled scan writes nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/Expected.h"
#include "engine/analyze/ScanRecords.h"

namespace tovra::analyze {

inline constexpr int kCacheSchemaVersion = 14;
inline constexpr std::size_t kCacheMaxEntries = 30;

struct CacheEntry {
    ScanState State = ScanState::complete;
    std::vector<DirEntry> Entries;
    std::vector<FileEntry> LargeFiles;
    std::int64_t TotalSize = 0;
    std::int64_t TotalFiles = 0;
    TimePoint ModTime{};
    TimePoint ScanTime{};
    bool NeedsRefresh = false;
    bool HoldsHardLinks = false;
    // The shared data counted in TotalSize, so that a cached folder settles it with the folders
    // scanned beside it as a scan of it would. Absent from entries written before it was kept.
    std::optional<SharedRanges> Shared;
    // The tree as it was measured; the entry stands for the folder only while a walk of it gives
    // the same print. Absent from entries written before it was kept, which never stand in.
    std::optional<TreePrint> Print;
    Skips Skipped;
    int SchemaVersion = kCacheSchemaVersion;

    friend bool operator==(const CacheEntry&, const CacheEntry&) = default;
};

base::Expected<std::string, Error> getTovraCacheRoot();
base::Expected<std::string, Error> getCacheDir();
base::Expected<std::string, Error> getCachePath(const std::string& folder);

base::Expected<CacheEntry, Error> loadRawCacheFromDisk(const std::string& path);
// A fresh entry whose folder still gives the print it was stored with: every folder below with
// its identity and times, every file with its change time. Checking it walks the folder.
base::Expected<CacheEntry, Error> loadCacheFromDisk(const std::string& path);
// A fresh entry by age and by the folder's own modification time, not yet checked against what
// lies below (the scan checks it with the prints it walks).
base::Expected<CacheEntry, Error> loadUncheckedCacheFromDisk(const std::string& path);
base::Expected<CacheEntry, Error> loadStaleCacheFromDisk(const std::string& path);

Err saveCacheToDiskWithOptions(ScanPublication& publication, const std::string& path,
                               const ScanResult& result, bool needsRefresh);
void removeCacheEntry(const std::string& path);

void pruneAnalyzerCache();
Err pruneAnalyzerCacheDirWithLimits(const std::string& folder, TimePoint now, std::size_t maxFiles,
                                    std::int64_t maxBytes);
Err sweepLegacyAnalyzerCache(const std::string& root);

// Encoding of one entry (for tests of the file format).
std::string encodeCacheEntry(const CacheEntry& entry);

// Renames a damaged private file aside as "<file>.corrupt" and says so once per process.
void setAsideCorruptFile(const std::string& file, const std::string& why);

}  // namespace tovra::analyze
