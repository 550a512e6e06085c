/*
 * Walks a folder tree and sums the marks of what it finds into one print, to be compared with the
 * print stored in a cache entry. Each folder adds its own marks and the prints of its subfolders,
 * which run as tasks while the limiter has slots and on the calling thread otherwise. Finished
 * prints go into the limiter's memo. An ended context gives no print instead of a partial one.
 */
#include "engine/analyze/ScanPrint.h"

#include <sys/stat.h>

#include <atomic>

#include "engine/analyze/FileRules.h"
#include "engine/analyze/FolderSizing.h"
#include "engine/analyze/Tasks.h"
#include "engine/analyze/TreePrint.h"

namespace tovra::analyze {

namespace {

// The print walk of one folder under the scan's rules; none when `ctx` ended first.
class PrintWalk {
  public:
    PrintWalk(const Context& ctx, ScanLimiter& limiter) : ctx_(ctx), limiter_(limiter) {}

    std::optional<TreePrint> folder(const std::string& path, const struct stat& listed) {
        if (ctx_.ended())
            return std::nullopt;
        // A folder a scan cannot list is marked as its parent lists it, as the scan marks it.
        auto dir = Dir::open(path);
        if (!dir)
            return TreePrint{unreadableMark(listed), 1};
        auto listing = dir->children();
        struct stat self {};
        if (!listing || ::fstat(dir->fd(), &self) != 0)
            return TreePrint{unreadableMark(listed), 1};
        TreePrint own;
        own.add(folderMark(self));
        const ScanDevice device{static_cast<std::uint64_t>(self.st_dev), true};
        const bool atRoot = path == "/";
        // Subfolder tasks add to this one at the same time, while own belongs to this thread alone
        // until they have finished.
        SharedPrint below;
        std::atomic<bool> ended{false};
        WaitGroup tasks;
        auto into = [&](std::optional<TreePrint> p) {
            if (p)
                below.add(*p);
            else
                ended = true;
        };
        for (const auto& c : *listing) {
            if (ctx_.ended())
                break;
            auto st = dir->stat(c.name);
            if (!st) {
                own.add(unstattedMark(c.name));
                continue;
            }
            if (!S_ISDIR(st->st_mode)) {
                own.add(entryMark(*st));
                continue;
            }
            // Skipped names leave no mark, so changes below them do not alter the print.
            if (isSkippedDirName(c.name) || (atRoot && isRootSkippedDirName(c.name)))
                continue;
            if (device.isOtherDevice(*st)) {
                own.add(mountMark(*st));
                continue;
            }
            std::string child = joinPath(path, c.name);
            if (shouldFoldDirWithPath(c.name, child)) {
                ScanProgress unused;
                // Does not wait for a slot: tasks hold theirs while waiting for their own
                // subfolders, and a blocking wait could leave them all stuck.
                into(calculateDirSizeFastWithLimiter(ctx_, child, &limiter_, unused, false).print);
            } else if (limiter_.fastSem.tryAcquire()) {
                tasks.add();
                // The child path and its stat are copied because the loop moves on; the rest is
                // captured by reference and lives until tasks.wait() below.
                spawnTask([&, child, cst = *st] {
                    into(folder(child, cst));
                    // Released before done(), since the limiter may be a local of scanPrintOf that
                    // goes away once the wait ends.
                    limiter_.fastSem.release();
                    tasks.done();
                });
            } else {
                into(folder(child, *st));
            }
        }
        tasks.wait();
        if (ended || ctx_.ended())
            return std::nullopt;
        own.add(below.value());
        limiter_.prints.put(path, own);
        return own;
    }

  private:
    const Context& ctx_;
    ScanLimiter& limiter_;
};

}  // namespace

std::optional<TreePrint> scanPrintOf(const Context& ctx, const std::string& path,
                                     ScanLimiter& limiter) {
    struct stat listed {};
    // lstat does not follow links, so a link to a folder gives no print.
    if (::lstat(path.c_str(), &listed) != 0 || !S_ISDIR(listed.st_mode))
        return std::nullopt;
    return PrintWalk(ctx, limiter).folder(path, listed);
}

std::optional<TreePrint> scanPrintOf(const Context& ctx, const std::string& path) {
    ScanLimiter own(0);
    return scanPrintOf(ctx, path, own);
}

}  // namespace tovra::analyze
