#include "engine/analyze/FolderSizing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <unordered_set>

#include "engine/analyze/FileCounter.h"
#include "engine/analyze/FileRules.h"
#include "engine/analyze/ProtectedPaths.h"

namespace tovra::analyze {

std::atomic<int> activeDuRuns{0};

namespace {

// Threads the disk-usage walks may add, all runs together: one per processor.
Semaphore& duWalkers() {
    static auto* sem = new Semaphore(static_cast<std::size_t>(logicalProcessors()));
    return *sem;
}

// One disk-usage run: the walk of `du -skPx` over each argument. Subfolders are walked on
// extra threads while a walker slot is free, else by the thread that met them.
class DiskUsageWalk {
  public:
    DiskUsageWalk(const Context& ctx, const std::vector<std::string>& ignores, bool reportLinks)
        : ctx_(ctx), ignores_(ignores.begin(), ignores.end()), reportLinks_(reportLinks) {}

    void argument(const std::string& path) {
        if (!ignores_.empty() && ignores_.count(baseName(cleanPath(path))))
            return;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            complain("cannot access", path, errno);
            return;
        }
        if (!S_ISDIR(st.st_mode)) {
            addFile(st);
            return;
        }
        bytes_ += static_cast<std::int64_t>(st.st_blocks) * 512;
        int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            complain("cannot read directory", path, errno);
            return;
        }
        folder(fd, path, st.st_dev);
    }

    // Waits for the extra threads.
    void finish() { tasks_.wait(); }

    bool stopped() const { return ctx_.ended(); }
    std::int64_t bytes() const { return bytes_.load(); }
    std::string errors() const {
        std::lock_guard lock(mu_);
        return errors_;
    }
    bool failed() const { return failed_.load(); }
    bool holdsHardLinks() const { return linked_.load(); }
    std::vector<LinkCredit> takeLinks() {
        std::lock_guard lock(mu_);
        return std::move(credits_);
    }
    Skips takeSkipped() { return skipped_.take(); }

  private:
    void complain(const char* what, const std::string& path, int err) {
        failed_ = true;
        skipped_.add(skipNoteOf(path, systemError(err, std::string(what) + " " + path)));
        std::lock_guard lock(mu_);
        errors_ += "du: ";
        errors_ += what;
        errors_ += " '" + path + "': ";
        errors_ += std::strerror(err);
        errors_ += '\n';
    }

    // False for a further link of a file counted already.
    bool firstLink(const struct stat& st) {
        if (st.st_nlink <= 1)
            return true;
        linked_ = true;
        if (!links_.insertLink(st.st_dev, st.st_ino))
            return false;
        if (reportLinks_) {
            std::lock_guard lock(mu_);
            credits_.push_back(LinkCredit{static_cast<std::uint64_t>(st.st_dev),
                                          static_cast<std::uint64_t>(st.st_ino),
                                          static_cast<std::int64_t>(st.st_blocks) * 512});
        }
        return true;
    }

    void addFile(const struct stat& st) {
        if (firstLink(st))
            bytes_ += static_cast<std::int64_t>(st.st_blocks) * 512;
    }

    // Takes ownership of `fd`.
    void folder(int fd, const std::string& path, dev_t device) {
        if (ctx_.ended()) {
            ::close(fd);
            return;
        }
        DIR* d = ::fdopendir(fd);
        if (!d) {
            complain("cannot read directory", path, errno);
            ::close(fd);
            return;
        }
        std::int64_t local = 0;
        for (;;) {
            errno = 0;
            dirent* e = ::readdir(d);
            if (!e) {
                if (errno != 0)
                    complain("cannot read directory", path, errno);
                break;
            }
            const char* n = e->d_name;
            if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
                continue;
            if (!ignores_.empty() && ignores_.count(n))
                continue;
            struct stat st {};
            if (::fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                complain("cannot access", joinPath(path, n), errno);
                continue;
            }
            if (!S_ISDIR(st.st_mode)) {
                if (firstLink(st))
                    local += static_cast<std::int64_t>(st.st_blocks) * 512;
                continue;
            }
            if (st.st_dev != device)
                continue;  // another file system: neither counted nor entered
            local += static_cast<std::int64_t>(st.st_blocks) * 512;
            int child = ::openat(fd, n, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) {
                complain("cannot read directory", joinPath(path, n), errno);
                continue;
            }
            std::string childPath = joinPath(path, n);
            if (duWalkers().tryAcquire()) {
                tasks_.add();
                spawnTask([this, child, childPath, device] {
                    folder(child, childPath, device);
                    duWalkers().release();
                    tasks_.done();
                });
            } else {
                folder(child, childPath, device);
            }
            if (ctx_.ended())
                break;
        }
        bytes_ += local;
        ::closedir(d);
    }

    const Context& ctx_;
    std::unordered_set<std::string> ignores_;
    ScanLimiter links_{1};  // only its set of counted hard links is used
    bool reportLinks_;
    std::vector<LinkCredit> credits_;  // guarded by `mu_`
    std::atomic<std::int64_t> bytes_{0};
    std::atomic<bool> linked_{false};
    mutable std::mutex mu_;
    std::string errors_;
    std::atomic<bool> failed_{false};
    SharedSkips skipped_;
    WaitGroup tasks_;
};

bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string trimmed(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return std::string(s.substr(b, e - b));
}

template <typename F>
void forEachLine(const std::string& text, F&& f) {
    std::size_t i = 0;
    while (i <= text.size()) {
        std::size_t j = text.find('\n', i);
        if (j == std::string::npos)
            j = text.size();
        f(std::string_view(text).substr(i, j - i));
        i = j + 1;
    }
}

using RunFn = std::function<Sized(const std::vector<std::string>&)>;

// The size and error of a finished run, worded as every caller reports them.
Sized sizedOf(const Context& derived, const DuRun& run, const std::string& mainPath) {
    Err runErr;
    if (derived.ended()) {
        runErr = derived.err();
    } else if (run.failed) {
        if (duReportedOnlyPermissionDenials(run.errorOutput)) {
            runErr = Error{"exit status 1: permission denied", EACCES, Error::Kind::plain, ""};
        } else {
            runErr = plainError("exit status 1");
        }
        std::string reason = duDiagnosticReason(run.errorOutput);
        if (!reason.empty()) {
            runErr->message += ": " + reason;
            runErr->reason = reason;
        }
    }
    if (run.any) {
        if (run.kib < 0)
            return {0, plainError("du size invalid: " + std::to_string(run.kib))};
        if (runErr)
            return {run.kib * 1024, wrapError("du incomplete for " + mainPath, *runErr)};
        return {run.kib * 1024, std::nullopt};
    }
    if (runErr)
        return {0, wrapError("du failed for " + mainPath, *runErr)};
    return {0, plainError("du output empty for " + mainPath)};
}

// One run over `paths` with the messages and error wrapping every caller shares.
Sized duRunOver(const Context& ctx, const std::vector<std::string>& paths,
                const std::vector<std::string>& ignores, const std::string& mainPath,
                Context::Clock::duration limit, bool reportLinks = false) {
    if (paths.empty())
        return {};
    if (paths.size() == 1) {
        struct stat st {};
        if (::lstat(paths[0].c_str(), &st) != 0) {
            return {0, systemError(errno, "lstat " + paths[0])};
        }
    }
    Context derived = ctx.withTimeout(limit);
    ++activeDuRuns;
    DuRun run = runDiskUsage(derived, paths, ignores, reportLinks);
    --activeDuRuns;
    Sized out = sizedOf(derived, run, mainPath);
    out.holdsHardLinks = run.holdsHardLinks;
    out.links = std::move(run.links);
    out.skipped = std::move(run.skipped);
    if (derived.ended() && !ctx.ended())
        out.skipped.add(SkipNote{mainPath, "timeout", "measuring stopped at its time limit"});
    return out;
}

Sized skippingImmediateChild(const Context& ctx, const std::string& path,
                             const std::string& exclude, const RunFn& run) {
    std::string base = cleanPath(path);
    std::string ex = cleanPath(exclude);
    std::string rel;
    if (ex == base) {
        rel = ".";
    } else if (base == "/" ? ex.size() > 1 && ex[0] == '/'
                           : ex.compare(0, base.size() + 1, base + "/") == 0) {
        rel = ex.substr(base == "/" ? 1 : base.size() + 1);
    } else {
        rel = "../";
    }
    if (rel == "." || rel == ".." || rel.rfind("/", 0) == 0 || rel.rfind("../", 0) == 0) {
        return {0, plainError("exclude path is outside base: " + exclude)};
    }
    if (rel.find('/') != std::string::npos) {
        return {0, plainError("exclude path is not an immediate child: " + exclude)};
    }
    auto dir = Dir::open(base);
    if (!dir)
        return {0, dir.error()};
    auto children = dir->children();
    if (!children)
        return {0, children.error()};
    ScanFailures failures;
    std::int64_t own = 0;
    struct stat self {};
    if (::fstat(dir->fd(), &self) == 0) {
        own = getActualFileSize(self);
    } else {
        failures.record(systemError(errno, "stat " + base));
    }
    ScanDevice device = scanDeviceOf(base);
    std::vector<std::string> collected;
    for (const auto& child : *children) {
        if (ctx.ended())
            return {own, ctx.err()};
        std::string childPath = joinPath(base, child.name);
        if (childPath == ex)
            continue;
        auto st = dir->stat(child.name);
        if (st && S_ISDIR(st->st_mode) && device.isOtherDevice(*st))
            continue;
        collected.push_back(std::move(childPath));
    }
    std::int64_t size = own;
    Skips skipped;
    if (!collected.empty()) {
        Sized r = run(collected);
        failures.record(r.err);
        size += r.bytes;
        skipped = std::move(r.skipped);
    }
    Sized out{size, failures.err()};
    out.skipped = std::move(skipped);
    return out;
}

}  // namespace

DuRun runDiskUsage(const Context& ctx, const std::vector<std::string>& paths,
                   const std::vector<std::string>& ignores, bool reportLinks) {
    DiskUsageWalk walk(ctx, ignores, reportLinks);
    for (const auto& p : paths) {
        walk.argument(p);
        if (walk.stopped())
            break;
    }
    walk.finish();
    if (walk.stopped())
        return DuRun{0, walk.errors(), true, false, walk.holdsHardLinks(), {}, walk.takeSkipped()};
    // du prints sizes in whole KiB, rounded up.
    return DuRun{(walk.bytes() + 1023) / 1024, walk.errors(),    walk.failed(),     true,
                 walk.holdsHardLinks(),        walk.takeLinks(), walk.takeSkipped()};
}

bool duReportedOnlyPermissionDenials(const std::string& errorOutput) {
    bool denial = false, other = false;
    forEachLine(errorOutput, [&](std::string_view raw) {
        std::string line = trimmed(raw);
        if (line.empty())
            return;
        if (endsWith(line, ": Permission denied") || endsWith(line, ": Operation not permitted")) {
            denial = true;
        } else {
            other = true;
        }
    });
    return denial && !other;
}

std::string duDiagnosticReason(const std::string& errorOutput) {
    std::string found;
    forEachLine(errorOutput, [&](std::string_view line) {
        if (!found.empty() || line.substr(0, 4) != "du: ")
            return;
        auto last = line.rfind(": ");
        if (last == std::string_view::npos || last < 4)
            return;
        std::string reason(line.substr(last + 2));
        for (char& c : reason) {
            unsigned char u = static_cast<unsigned char>(c);
            if (u < 0x20 || u == 0x7f || std::isspace(u))
                c = ' ';
        }
        found = trimmed(reason);
    });
    return found;
}

Err validateDuIgnoreName(const std::string& name) {
    if (name.empty())
        return plainError("empty du ignore name");
    if (name.find('\0') != std::string::npos)
        return plainError("du ignore name contains null bytes");
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) {
        return plainError("du ignore name must be a basename: " + name);
    }
    return std::nullopt;
}

std::vector<std::string> overviewIgnoreNamesForPath(const std::string& path) {
    std::vector<std::string> out;
    auto dir = Dir::open(path);
    if (!dir)
        return out;
    auto children = dir->children();
    if (!children)
        return out;
    for (const auto& c : *children) {
        if (c.name != "Mobile Documents" && c.name != "CloudStorage")
            continue;
        auto st = dir->stat(c.name);
        if (st && S_ISDIR(st->st_mode))
            out.push_back(c.name);
    }
    return out;
}

Sized getDirectorySizeFromDuWithExcludeAndIgnores(const Context& ctx, const std::string& path,
                                                  const std::string& exclude,
                                                  const std::vector<std::string>& ignores,
                                                  Context::Clock::duration limit) {
    if (Err e = validatePath(path))
        return {0, e};
    if (!exclude.empty()) {
        if (Err e = validatePath(exclude))
            return {0, e};
    }
    for (const auto& name : ignores) {
        if (Err e = validateDuIgnoreName(name))
            return {0, e};
    }
    RunFn run = [&](const std::vector<std::string>& paths) {
        return duRunOver(ctx, paths, ignores, path, limit);
    };
    if (exclude.empty())
        return run({path});
    if (parentPath(cleanPath(exclude)) == cleanPath(path)) {
        return skippingImmediateChild(ctx, path, exclude, run);
    }
    Sized whole = run({path});
    if (whole.err)
        return {0, whole.err};
    Sized excluded = run({exclude});
    if (!excluded.err) {
        whole.bytes = whole.bytes >= excluded.bytes ? whole.bytes - excluded.bytes : whole.bytes;
        return whole;
    }
    if (isNotExist(excluded.err))
        return whole;
    return {0, excluded.err};
}

Sized getDirectorySizeFromDu(const Context& ctx, const std::string& path) {
    return getDirectorySizeFromDuWithExcludeAndIgnores(ctx, path, "", {}, kDuTimeLimit);
}

Sized getDirectorySizeFromDuWithLimiter(const Context& ctx, const std::string& path,
                                        ScanLimiter& limiter) {
    if (Err e = limiter.duSem.acquire(ctx))
        return {0, e};
    // Its links are reported: a folder measured whole is still part of the scan.
    Sized out = validatePath(path) ? getDirectorySizeFromDu(ctx, path)
                                   : duRunOver(ctx, {path}, {}, path, kDuTimeLimit, true);
    limiter.duSem.release();
    return out;
}

Sized getDirectoryLogicalSizeWithExclude(const Context& ctx, const std::string& path,
                                         const std::string& exclude,
                                         const std::vector<std::string>& ignores) {
    ScanLimiter own(1);  // only its set of counted files is used
    ScanDevice device = scanDeviceOf(path);
    ScanFailures failures;
    Skips skipped;
    std::int64_t total = 0;
    std::string ex = exclude.empty() ? std::string() : cleanPath(exclude);
    std::function<bool(const std::string&)> walk = [&](const std::string& folder) -> bool {
        auto dir = Dir::open(folder);
        if (!dir) {
            failures.record(dir.error());
            skipped.add(skipNoteOf(folder, dir.error()));
            return true;
        }
        auto children = dir->children();
        if (!children) {
            failures.record(children.error());
            skipped.add(skipNoteOf(folder, children.error()));
            return true;
        }
        // Only the sum is kept, so the folder's files may be counted after its subfolders.
        FileCounter files(
            dir->fd(), &own, LinkCount::oncePerLimiter,
            [&](const std::string&, const struct stat&, Countable count) { total += count.size; });
        for (const auto& c : *children) {
            if (ctx.ended())
                return false;
            std::string p = joinPath(folder, c.name);
            if (!ex.empty() && p == ex)
                continue;
            auto st = dir->stat(c.name);
            if (!st) {
                failures.record(st.error());
                skipped.add(skipNoteOf(p, st.error()));
                continue;
            }
            if (!S_ISDIR(st->st_mode)) {
                files.add(c.name, *st);
                continue;
            }
            if (std::find(ignores.begin(), ignores.end(), c.name) != ignores.end())
                continue;
            if (device.isOtherDevice(*st))
                continue;
            if (!walk(p))
                return false;
        }
        files.finish();
        return true;
    };
    if (!walk(cleanPath(path))) {
        failures.record(ctx.err());
        if (ctx.err() && ctx.err()->kind == Error::Kind::deadline)
            skipped.add(SkipNote{path, "timeout", "measuring stopped at its time limit"});
    }
    Sized out{total, failures.err()};
    out.skipped = std::move(skipped);
    return out;
}

Sized calculateDirSizeFastWithLimiter(const Context& ctx, const std::string& path,
                                      ScanLimiter* limiter, ScanProgress& progress,
                                      bool trackCurrentPath) {
    Context derived = ctx.withTimeout(kOverviewTimeLimit);
    struct stat top {};
    if (::lstat(path.c_str(), &top) != 0) {
        Sized gone{0, systemError(errno, "lstat " + path)};
        gone.skipped.add(skipNoteOf(path, *gone.err));
        return gone;
    }
    const ScanDevice device{static_cast<std::uint64_t>(top.st_dev), true};
    Semaphore localSem(static_cast<std::size_t>(std::min(logicalProcessors(), 12)));
    Semaphore& sem = limiter ? limiter->fastSem : localSem;
    std::atomic<std::int64_t> total{0}, fileCount{0};
    std::atomic<bool> linked{false};
    ScanLimiter links(1);  // only its set of counted hard links is used
    std::mutex creditsMu;
    std::vector<LinkCredit> credits;
    ScanFailures failures;
    SharedPrint print;
    SharedSkips skipped;
    WaitGroup tasks;
    auto failed = [&](const std::string& where, const Error& err) {
        failures.record(err);
        skipped.add(skipNoteOf(where, err));
    };
    // `self` is the folder as its parent listed it.
    std::function<void(std::string, const struct stat&)> walk = [&](std::string folder,
                                                                    const struct stat& self) {
        if (derived.ended())
            return;
        if (trackCurrentPath && progress.filesScanned.load() % 100 == 0) {
            progress.setCurrentPath(folder);
        }
        auto dir = Dir::open(folder);
        if (!dir) {
            failed(folder, dir.error());
            print.add(unreadableMark(self));
            return;
        }
        if (struct stat opened{}; ::fstat(dir->fd(), &opened) == 0)
            print.add(folderMark(opened));
        auto children = dir->children();
        if (!children) {
            failed(folder, children.error());
            return;
        }
        std::int64_t sum = 0, files = 0;
        TreePrint marks;
        for (const auto& c : *children) {
            if (derived.ended())
                return;
            auto st = dir->stat(c.name);
            if (!st) {
                failed(joinPath(folder, c.name), st.error());
                marks.add(unstattedMark(c.name));
                continue;
            }
            if (S_ISDIR(st->st_mode)) {
                ++progress.dirsScanned;
                if (device.isOtherDevice(*st)) {
                    marks.add(mountMark(*st));
                    continue;
                }
                std::string child = joinPath(folder, c.name);
                if (sem.tryAcquire()) {
                    tasks.add();
                    spawnTask([&, child, cst = *st] {
                        walk(child, cst);
                        sem.release();
                        tasks.done();
                    });
                } else {
                    walk(child, *st);
                }
                continue;
            }
            marks.add(entryMark(*st));
            if (st->st_nlink > 1) {
                linked = true;
                if (!links.insertLink(st->st_dev, st->st_ino))
                    continue;
                std::lock_guard lock(creditsMu);
                credits.push_back(LinkCredit{static_cast<std::uint64_t>(st->st_dev),
                                             static_cast<std::uint64_t>(st->st_ino),
                                             getActualFileSize(*st)});
            }
            sum += getActualFileSize(*st);
            if (!S_ISLNK(st->st_mode))
                ++files;
        }
        print.add(marks);
        total += sum;
        fileCount += files;
        if (sum > 0)
            progress.bytesScanned += sum;
        if (files > 0)
            progress.filesScanned += files;
    };
    walk(path, top);
    tasks.wait();
    if (Err end = derived.err()) {
        failures.record(end);
        if (end->kind == Error::Kind::deadline && !ctx.ended())
            skipped.add(SkipNote{path, "timeout", "measuring stopped at its time limit"});
    }
    Sized out{total.load(), failures.err(), linked.load(), std::move(credits)};
    out.files = fileCount.load();
    if (!derived.ended())
        out.print = print.value();
    out.skipped = skipped.take();
    return out;
}

base::Expected<std::vector<FileEntry>, Error> findLargeFilesWithSpotlight(const Context&,
                                                                          const std::string& folder,
                                                                          std::int64_t minimum) {
    if (validatePath(folder) || minimum > (std::int64_t{1} << 50)) {
        return std::vector<FileEntry>{};
    }
    return base::unexpected(plainError("no file metadata index on this system"));
}

}  // namespace tovra::analyze
