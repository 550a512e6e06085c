#pragma once

// Folders measured as a whole rather than listed. The disk-usage measurement gives exactly what
// `du -skPx [-c] [-I name]…` prints (allocated blocks, hard links once, no crossing into other
// file systems), computed in-process so that no child process can outlive a cancelled run;
// the logical walk and the fast concurrent walk are the fallbacks when it gives nothing.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/analyze/Context.h"
#include "engine/analyze/ScanLimiter.h"
#include "engine/analyze/ScanRecords.h"

namespace tovra::analyze {

struct Sized {
    Sized() = default;
    Sized(std::int64_t b, Err e, bool linked = false, std::vector<LinkCredit> credits = {})
        : bytes(b), err(std::move(e)), holdsHardLinks(linked), links(std::move(credits)) {}

    std::int64_t bytes = 0;
    Err err;
    bool holdsHardLinks = false;     // a file with several links was met
    std::vector<LinkCredit> links;   // when asked for: those files, each counted once
    std::int64_t files = 0;          // of the walks that count them: each file once
    std::optional<TreePrint> print;  // of the fast walk: the folder and all below as met
    Skips skipped;                   // the places that could not be read
};

// Folders measured whole inside a scan report their multiply-linked files in `links`.

// Disk-usage measurements running now; the terminal interface waits for them when it quits.
extern std::atomic<int> activeDuRuns;

inline constexpr auto kDuTimeLimit = std::chrono::seconds(30);
inline constexpr auto kOverviewTimeLimit = std::chrono::seconds(300);

Sized getDirectorySizeFromDu(const Context& ctx, const std::string& path);
Sized getDirectorySizeFromDuWithLimiter(const Context& ctx, const std::string& path,
                                        ScanLimiter& limiter);
Sized getDirectorySizeFromDuWithExcludeAndIgnores(const Context& ctx, const std::string& path,
                                                  const std::string& exclude,
                                                  const std::vector<std::string>& ignores,
                                                  Context::Clock::duration limit);

std::vector<std::string> overviewIgnoreNamesForPath(const std::string& path);
Err validateDuIgnoreName(const std::string& name);
bool duReportedOnlyPermissionDenials(const std::string& errorOutput);
std::string duDiagnosticReason(const std::string& errorOutput);

Sized getDirectoryLogicalSizeWithExclude(const Context& ctx, const std::string& path,
                                         const std::string& exclude,
                                         const std::vector<std::string>& ignores);

Sized calculateDirSizeFastWithLimiter(const Context& ctx, const std::string& path,
                                      ScanLimiter* limiter, ScanProgress& progress,
                                      bool trackCurrentPath);

// Linux has no metadata index of file sizes: always an error, and callers keep their own list.
base::Expected<std::vector<FileEntry>, Error> findLargeFilesWithSpotlight(const Context& ctx,
                                                                          const std::string& folder,
                                                                          std::int64_t minimum);

// What one `du -skPx [-c] [-I name]…` run over `paths` reports: the grand total in KiB, the
// diagnostics it would print on standard error and whether it would exit with failure.
struct DuRun {
    std::int64_t kib = 0;
    std::string errorOutput;
    bool failed = false;
    bool any = false;  // a total line was printed
    bool holdsHardLinks = false;
    std::vector<LinkCredit> links;  // with `reportLinks`: the multiply-linked files counted
    Skips skipped;                  // the folders and entries it could not read
};
// Hard links count once within the run, as in one `du`; `reportLinks` lists them so that a scan
// measuring the folder as part of a larger tree can settle links reaching outside it.
DuRun runDiskUsage(const Context& ctx, const std::vector<std::string>& paths,
                   const std::vector<std::string>& ignores, bool reportLinks = false);

}  // namespace tovra::analyze
