/*
 * Turns a folder's scan result into a CBOR cache file and reads it back, with checks that depend
 * on which reader is called. A save encodes the result, writes a temporary file beside the target
 * and renames it inside the publication's commit. The readers build on each other: the raw load
 * decodes, the unchecked load adds age and the folder's own modification time, the full load adds
 * a walk that compares prints, and the stale load looks at age but not at changes. Encoder and
 * decoder have to agree on field names and types. The cache folder is remembered in process-wide
 * state behind mutexes, and pruning bounds what collects there.
 */
#include "engine/analyze/ScanCache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <queue>
#include <set>
#include <thread>

#include "base/AtomicFile.h"
#include "base/WholeNumber.h"
#include "engine/analyze/AnalyzeClock.h"
#include "engine/analyze/FileRules.h"
#include "engine/analyze/HomeFolder.h"
#include "engine/analyze/ScanPrint.h"
#include "platform/Paths.h"

namespace tovra::analyze {

using json = nlohmann::json;

namespace {

// 7 days of 86400 seconds. Both the fresh readers and the pruning use it, so a file the pruning
// drops for its age is one the fresh readers would refuse too.
constexpr auto kFresh = std::chrono::seconds(604800);
// 3 days, shorter than the fresh limit because the stale reader accepts a folder that has changed
// since its scan.
constexpr auto kStale = std::chrono::seconds(259200);

// Times are stored as whole nanoseconds since the clock's epoch; fromNanos is the inverse, and
// both must keep the same unit or files already written would be read with wrong times.
std::int64_t toNanos(TimePoint t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}
TimePoint fromNanos(std::int64_t n) {
    return TimePoint{} +
           std::chrono::duration_cast<TimePoint::duration>(std::chrono::nanoseconds(n));
}

// A number of the cache file as a T; a cache is a file on disk, and a float or an integer
// out of T's range refuses the whole entry.
template <typename T>
T cacheNumber(const json& j) {
    const auto n = base::wholeNumber<T>(j);
    if (!n)
        throw std::runtime_error("a cache number out of range");
    return *n;
}

// A missing key or a wrong type throws, and the exception ends in loadRawCacheFromDisk, which sets
// the file aside.
DirEntry entryFrom(const json& j) {
    DirEntry e;
    e.State = static_cast<ScanState>(cacheNumber<int>(j.at("State")));
    e.Name = j.at("Name").get<std::string>();
    e.Path = j.at("Path").get<std::string>();
    e.Size = cacheNumber<std::int64_t>(j.at("Size"));
    e.IsDir = j.at("IsDir").get<bool>();
    e.IsMount = j.at("IsMount").get<bool>();
    // The encoder leaves the key out when there is no access time, so its absence is a normal case
    // and not damage.
    if (j.contains("LastAccess"))
        e.LastAccess = fromNanos(cacheNumber<std::int64_t>(j.at("LastAccess")));
    return e;
}

// Fields are looked up by name, so their order in the file does not matter. Failures are thrown,
// never returned: a caller has to catch std::exception.
CacheEntry decodeEntry(const std::string& bytes) {
    json j = json::from_cbor(bytes);
    CacheEntry c;
    c.SchemaVersion = cacheNumber<int>(j.at("SchemaVersion"));
    // Returns before any other field is touched. A file of another schema may lack fields or hold
    // other types, and decoding it would throw and make it look damaged; this way the caller sees
    // the version and deletes the file.
    if (c.SchemaVersion != kCacheSchemaVersion)
        return c;
    c.State = static_cast<ScanState>(cacheNumber<int>(j.at("State")));
    for (const auto& e : j.at("Entries"))
        c.Entries.push_back(entryFrom(e));
    for (const auto& f : j.at("LargeFiles")) {
        c.LargeFiles.push_back(FileEntry{f.at("Name").get<std::string>(),
                                         f.at("Path").get<std::string>(),
                                         cacheNumber<std::int64_t>(f.at("Size"))});
    }
    c.TotalSize = cacheNumber<std::int64_t>(j.at("TotalSize"));
    c.TotalFiles = cacheNumber<std::int64_t>(j.at("TotalFiles"));
    c.ModTime = fromNanos(cacheNumber<std::int64_t>(j.at("ModTime")));
    c.ScanTime = fromNanos(cacheNumber<std::int64_t>(j.at("ScanTime")));
    c.NeedsRefresh = j.at("NeedsRefresh").get<bool>();
    // Written only when true, so a missing key reads as false.
    c.HoldsHardLinks = j.value("HoldsHardLinks", false);
    if (j.contains("Shared")) {
        // Created before the loop, so that an empty array comes back as an empty list and not as
        // no list: the two differ for the caller, and the encoder keeps them apart.
        c.Shared.emplace();
        for (const auto& r : j.at("Shared")) {
            c.Shared->push_back({cacheNumber<std::uint64_t>(r.at(0)),
                                 cacheNumber<std::uint64_t>(r.at(1)),
                                 cacheNumber<std::uint64_t>(r.at(2))});
        }
    }
    if (j.contains("Print")) {
        const auto& p = j.at("Print");
        // The position in the array gives the meaning: sum first, then count, as encodeCacheEntry
        // writes them.
        c.Print =
            TreePrint{cacheNumber<std::uint64_t>(p.at(0)), cacheNumber<std::uint64_t>(p.at(1))};
    }
    if (j.contains("Skipped")) {
        const auto& k = j.at("Skipped");
        c.Skipped.count = cacheNumber<std::int64_t>(k.at("Count"));
        for (const auto& n : k.at("Notes")) {
            c.Skipped.notes.push_back(SkipNote{n.at(0).get<std::string>(),
                                               n.at(1).get<std::string>(),
                                               n.at(2).get<std::string>()});
        }
    }
    return c;
}

// The outcome of preparing the analyzer folder for one root, either its path or the error.
// getCacheDir publishes it as a shared pointer to const, so readers can use it after they have let
// go of the lock.
struct RememberedDir {
    std::string root;
    base::Expected<std::string, Error> dir = base::unexpected(plainError("unset"));
};

// The last dot counts, and it stays in the result: "1f.cache" gives ".cache", but
// "1f.cache.corrupt" gives ".corrupt", which keeps damaged files apart from live ones in the
// pruning. A name without a dot gives an empty string.
std::string extensionOf(const std::string& name) {
    auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

}  // namespace

namespace {

// CBOR written directly (a map per record, fields by name): a scan writes thousands of entries,
// and building a JSON tree for each cost more than measuring the folder. Reading goes through
// the JSON library's CBOR decoder.
class CborWriter {
  public:
    // Writes the first bytes of a CBOR item: the major type in the top three bits, then the number
    // in the shortest form that holds it. Below 24 it fits in the same byte; 24 to 27 there
    // announce 1, 2, 4 or 8 bytes to follow. A text of 300 bytes (major 3) starts 0x79 0x01 0x2c.
    void head(unsigned major, std::uint64_t n) {
        unsigned char m = static_cast<unsigned char>(major << 5);
        if (n < 24) {
            out_ += static_cast<char>(m | n);
        } else if (n <= 0xff) {
            out_ += static_cast<char>(m | 24);
            out_ += static_cast<char>(n);
        } else if (n <= 0xffff) {
            out_ += static_cast<char>(m | 25);
            be(n, 2);
        } else if (n <= 0xffffffffull) {
            out_ += static_cast<char>(m | 26);
            be(n, 4);
        } else {
            out_ += static_cast<char>(m | 27);
            be(n, 8);
        }
    }
    void integer(std::int64_t v) {
        if (v >= 0) {
            head(0, static_cast<std::uint64_t>(v));
        } else {
            // CBOR stores a negative v as -1 - v under major type 1, so -500 is written as 499.
            // Adding one before negating keeps the smallest 64-bit value from overflowing.
            head(1, static_cast<std::uint64_t>(-(v + 1)));
        }
    }
    // Device numbers, range bounds and print sums use all 64 bits; passed through integer(), a
    // value above the signed maximum would turn negative.
    void unsignedInteger(std::uint64_t v) { head(0, v); }
    void text(std::string_view s) {
        head(3, s.size());
        out_ += s;
    }
    void boolean(bool b) { out_ += static_cast<char>(b ? 0xf5 : 0xf4); }
    // Takes the number of key and value pairs, which must follow exactly; the writer does not
    // check it. The same goes for the items of an array.
    void map(std::size_t n) { head(5, n); }
    void array(std::size_t n) { head(4, n); }
    // Moves the buffer out, so it is the last call on a writer.
    std::string take() { return std::move(out_); }

  private:
    // Highest byte first, as CBOR requires: 300 in two bytes gives 0x01, then 0x2c.
    void be(std::uint64_t n, int bytes) {
        for (int i = bytes - 1; i >= 0; --i)
            out_ += static_cast<char>((n >> (8 * i)) & 0xff);
    }
    std::string out_;
};

}  // namespace

std::string encodeCacheEntry(const CacheEntry& c) {
    CborWriter w;
    // Nine fields are written every time, and each optional one adds one under the same condition
    // as its block below. An entry with Shared and Print but no hard links or skips announces 11.
    // If a field is added without changing this sum, the decoder misreads the file or finds bytes
    // left over, and the entry is treated as damaged.
    w.map(9 + (c.HoldsHardLinks ? 1 : 0) + (c.Shared ? 1 : 0) + (c.Print ? 1 : 0) +
          (c.Skipped.empty() ? 0 : 1));
    w.text("State");
    w.integer(static_cast<int>(c.State));
    w.text("Entries");
    w.array(c.Entries.size());
    for (const auto& e : c.Entries) {
        // Six fixed fields, and a seventh when LastAccess is written below.
        w.map(e.LastAccess ? 7 : 6);
        w.text("State");
        w.integer(static_cast<int>(e.State));
        w.text("Name");
        w.text(e.Name);
        w.text("Path");
        w.text(e.Path);
        w.text("Size");
        w.integer(e.Size);
        w.text("IsDir");
        w.boolean(e.IsDir);
        w.text("IsMount");
        w.boolean(e.IsMount);
        if (e.LastAccess) {
            w.text("LastAccess");
            w.integer(toNanos(*e.LastAccess));
        }
    }
    w.text("LargeFiles");
    w.array(c.LargeFiles.size());
    for (const auto& f : c.LargeFiles) {
        w.map(3);
        w.text("Name");
        w.text(f.Name);
        w.text("Path");
        w.text(f.Path);
        w.text("Size");
        w.integer(f.Size);
    }
    w.text("TotalSize");
    w.integer(c.TotalSize);
    w.text("TotalFiles");
    w.integer(c.TotalFiles);
    w.text("ModTime");
    w.integer(toNanos(c.ModTime));
    w.text("ScanTime");
    w.integer(toNanos(c.ScanTime));
    w.text("NeedsRefresh");
    w.boolean(c.NeedsRefresh);
    if (c.HoldsHardLinks) {
        w.text("HoldsHardLinks");
        w.boolean(true);
    }
    // Tests whether the list is present, not whether it has items: an empty list is written as an
    // empty array and so survives the round trip.
    if (c.Shared) {
        // Device, start and end of each range.
        w.text("Shared");
        w.array(c.Shared->size());
        for (const SharedRange& r : *c.Shared) {
            w.array(3);
            w.unsignedInteger(r.device);
            w.unsignedInteger(r.start);
            w.unsignedInteger(r.end);
        }
    }
    if (c.Print) {
        w.text("Print");
        w.array(2);
        w.unsignedInteger(c.Print->sum);
        w.unsignedInteger(c.Print->count);
    }
    if (!c.Skipped.empty()) {
        w.text("Skipped");
        w.map(2);
        w.text("Count");
        w.integer(c.Skipped.count);
        w.text("Notes");
        w.array(c.Skipped.notes.size());
        for (const SkipNote& n : c.Skipped.notes) {
            w.array(3);
            w.text(n.path);
            w.text(n.reason);
            w.text(n.detail);
        }
    }
    w.text("SchemaVersion");
    w.integer(c.SchemaVersion);
    return w.take();
}

void setAsideCorruptFile(const std::string& file, const std::string& why) {
    // The name is fixed, so a later damaged file of the same folder replaces the earlier one and
    // they do not pile up.
    std::string aside = file + ".corrupt";
    ::rename(file.c_str(), aside.c_str());
    // exchange returns the old value, so when several threads meet damaged files at once just one
    // of them prints.
    static std::atomic<bool> warned{false};
    if (!warned.exchange(true)) {
        std::cerr << "tovra-analyze: warning: set aside damaged cache file " << aside << " (" << why
                  << ")\n";
    }
}

namespace {

// The root from the environment, computed again only when one of its variables changes:
// every subfolder of a scan asks for it.
std::string rootFromEnvironment() {
    // The mutex and strings are allocated and never destroyed, so a thread still running while the
    // process exits can use them.
    static auto& mu = *new std::mutex;
    static auto& key = *new std::string;
    static auto& root = *new std::string;
    auto var = [](const char* name) {
        const char* v = std::getenv(name);
        // An unset variable gets a marker of its own, so that changing from unset to empty counts
        // as a change.
        return v ? std::string(v) : std::string("\x01");
    };
    // A variable's value cannot contain a null byte, so the separators keep "ab" and "c" from
    // looking like "a" and "bc". They also make this string non-empty, which is why the first call
    // finds it different from the empty key and computes the root.
    std::string now = var("TOVRA_CACHE_DIR") + '\0' + var("XDG_CACHE_HOME") + '\0' + var("HOME");
    std::lock_guard lock(mu);
    if (now != key) {
        key = now;
        root = platform::mapMacPath("~/Library/Caches/app.corvane.tovra").string();
    }
    return root;
}

}  // namespace

// The variable counts only as an absolute path; a relative or empty value falls through to the
// user's cache folder, which needs a home folder to be known.
base::Expected<std::string, Error> getTovraCacheRoot() {
    // The engine names the folder its tools share; by hand the user's cache folder is used.
    if (const char* dir = std::getenv("TOVRA_CACHE_DIR"); dir && dir[0] == '/') {
        return std::string(dir);
    }
    std::string home = homeFolder();
    if (home.empty())
        return base::unexpected(plainError("$HOME is not defined"));
    return rootFromEnvironment();
}

base::Expected<std::string, Error> getCacheDir() {
    // Never destroyed: the start-up pruning may still run when main returns.
    static auto& mu = *new std::mutex;
    // Holds the last outcome, null before the first call. The lock is held just to copy or replace
    // the pointer, not while the folder is created. Two threads may therefore both prepare it, and
    // the later one's record stays.
    static auto& remembered = *new std::shared_ptr<const RememberedDir>;
    auto root = getTovraCacheRoot();
    if (!root)
        return base::unexpected(root.error());
    std::shared_ptr<const RememberedDir> current;
    {
        std::lock_guard lock(mu);
        current = remembered;
    }
    // An error is remembered like a path, so a folder that could not be created is not tried again
    // for each subfolder of a scan. A different root makes a new attempt.
    if (current && current->root == *root)
        return current->dir;
    auto made = std::make_shared<RememberedDir>();
    made->root = *root;
    std::string dir = *root + "/analyzer";
    if (auto ok = base::ensurePrivateDirectory(dir); !ok) {
        made->dir = base::unexpected(systemError(ok.error().code.value(), "create " + dir));
    } else {
        made->dir = dir;
    }
    std::lock_guard lock(mu);
    remembered = made;
    return made->dir;
}

// The file name is the hash of the path's bytes as given, with no normalising: "/a" and "/a/" lead
// to different files. Saving, loading and removing must therefore use the same spelling.
base::Expected<std::string, Error> getCachePath(const std::string& folder) {
    auto dir = getCacheDir();
    if (!dir)
        return dir;
    // Room for the 16 hex digits of a 64-bit value and the closing null. Leading zeros are not
    // written, so names vary in length.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%llx",
                  static_cast<unsigned long long>(XXH64(folder.data(), folder.size(), 0)));
    return *dir + "/" + hex + ".cache";
}

// Decodes without looking at age or at the folder itself. A file that cannot be decoded is set
// aside, one of another schema is deleted, and both come back as errors, so a caller can treat any
// error as having no entry.
base::Expected<CacheEntry, Error> loadRawCacheFromDisk(const std::string& path) {
    auto file = getCachePath(path);
    if (!file)
        return base::unexpected(file.error());
    auto bytes = base::readRegularFile(*file, 16 * 1024 * 1024);
    if (!bytes)
        return base::unexpected(systemError(bytes.error().code.value(), "open " + *file));
    CacheEntry entry;
    try {
        entry = decodeEntry(*bytes);
    } catch (const std::exception& e) {
        setAsideCorruptFile(*file, e.what());
        return base::unexpected(plainError(std::string("decode cache entry: ") + e.what()));
    }
    if (entry.SchemaVersion != kCacheSchemaVersion) {
        ::unlink(file->c_str());
        return base::unexpected(plainError("cache schema mismatch: got " +
                                           std::to_string(entry.SchemaVersion) + ", want " +
                                           std::to_string(kCacheSchemaVersion)));
    }
    return entry;
}

namespace {

// Steps shared by the fresh and the stale reading: the entry and its folder's information.
base::Expected<std::pair<CacheEntry, struct stat>, Error> loadWithFolder(const std::string& path) {
    // The entry is read first, so a folder without one costs no stat.
    auto entry = loadRawCacheFromDisk(path);
    if (!entry)
        return base::unexpected(entry.error());
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // Saved at once, because removing the entry makes system calls that may change errno.
        int e = errno;
        // Only a folder that is gone loses its entry. Other failures, such as a missing
        // permission, may pass, so the entry stays.
        if (e == ENOENT)
            removeCacheEntry(path);
        return base::unexpected(systemError(e, "stat " + path));
    }
    return std::make_pair(std::move(*entry), st);
}

}  // namespace

// Runs the cheap checks first, since the walk for the print visits the whole tree. Entries refused
// here for their print stay on disk, where the stale reader may still accept them.
base::Expected<CacheEntry, Error> loadCacheFromDisk(const std::string& path) {
    auto entry = loadUncheckedCacheFromDisk(path);
    if (!entry)
        return entry;
    if (!entry->Print)
        return base::unexpected(plainError("cache expired: written without its print"));
    // Without a print from the walk there is nothing to compare, and the entry is refused as if
    // the folder had changed.
    const auto now = scanPrintOf(Context::background(), path);
    if (!now || *now != *entry->Print)
        return base::unexpected(plainError("cache expired: changed below"));
    return entry;
}

base::Expected<CacheEntry, Error> loadUncheckedCacheFromDisk(const std::string& path) {
    auto loaded = loadWithFolder(path);
    if (!loaded)
        return base::unexpected(loaded.error());
    auto& [entry, st] = *loaded;
    auto age = analyzeNow() - entry.ScanTime;
    // A negative age means the clock was set back after the scan, so the age says nothing and the
    // entry is dropped. An age of exactly 7 days still passes.
    if (age < std::chrono::seconds(0) || age > kFresh) {
        removeCacheEntry(path);
        return base::unexpected(plainError("cache expired: too old"));
    }
    // Refused but not removed: loadStaleCacheFromDisk does not compare modification times and can
    // still serve this entry. Equal times pass.
    if (modificationTime(st) > entry.ModTime) {
        return base::unexpected(plainError("cache expired: directory modified"));
    }
    return std::move(entry);
}

// Asks only that the folder exists and the scan is at most 3 days old. A changed folder scanned
// yesterday is served here but not by the fresh readers; an unchanged one scanned 5 days ago is
// the other way round.
base::Expected<CacheEntry, Error> loadStaleCacheFromDisk(const std::string& path) {
    auto loaded = loadWithFolder(path);
    if (!loaded)
        return base::unexpected(loaded.error());
    auto age = analyzeNow() - loaded->first.ScanTime;
    if (age >= std::chrono::seconds(0) && age <= kStale)
        return std::move(loaded->first);
    return base::unexpected(plainError("stale cache expired"));
}

Err saveCacheToDiskWithOptions(ScanPublication& publication, const std::string& path,
                               const ScanResult& result, bool needsRefresh) {
    // A result not meant to be kept counts as success, so a caller cannot tell from the return
    // value whether a file was written.
    if (!result.persistable())
        return std::nullopt;
    if (publication.context().ended())
        return publication.context().err();
    auto file = getCachePath(path);
    if (!file)
        return file.error();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return systemError(errno, "stat " + path);

    CacheEntry entry;
    entry.State = result.State;
    // Stores at most the first 30 entries. With 45 entries, 30 are kept and NeedsRefresh is set
    // below, while TotalSize and TotalFiles still cover the whole folder.
    entry.Entries.assign(result.Entries.begin(),
                         result.Entries.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                      result.Entries.size(), kCacheMaxEntries)));
    entry.LargeFiles = result.LargeFiles;
    entry.TotalSize = result.TotalSize;
    entry.TotalFiles = result.TotalFiles;
    entry.ModTime = modificationTime(st);
    entry.ScanTime = analyzeNow();
    entry.NeedsRefresh = needsRefresh || result.Entries.size() > kCacheMaxEntries;
    entry.HoldsHardLinks = result.holdsHardLinks;
    entry.Shared = result.shared;
    entry.Print = result.print;
    entry.Skipped = result.skipped;
    std::string bytes = encodeCacheEntry(entry);

    std::string dir = parentPath(*file);
    // Created in the target's own folder because rename replaces a file in one step only within a
    // file system. The 4 passed to mkstemps is the length of ".tmp", the ending by which the
    // pruning finds leftovers.
    std::string tmpl = dir + "/entry-XXXXXX.tmp";
    int fd = ::mkstemps(tmpl.data(), 4);
    if (fd < 0)
        return systemError(errno, "create temporary cache file");
    // From here ok gathers any failure of chmod, write or close, so that the descriptor is closed
    // and the temporary file removed in one place.
    bool ok = ::fchmod(fd, 0600) == 0;
    std::string_view rest = bytes;
    while (ok && !rest.empty()) {
        // write may take fewer bytes than asked: of 10000 it may take 4096, and the loop goes on
        // with the other 5904. An interrupted call is repeated with nothing lost.
        ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    // Read before close, which may change errno. A write that returns 0 need not set an error, so
    // EIO stands in when errno is zero.
    int writeErr = ok ? 0 : (errno ? errno : EIO);
    // close can be the first call to report a failed write, so it counts as well, but it does not
    // replace an earlier error.
    if (::close(fd) != 0 && ok) {
        ok = false;
        writeErr = errno;
    }
    if (!ok) {
        ::unlink(tmpl.c_str());
        return systemError(writeErr, "write cache entry");
    }
    // Until now only the temporary file has changed; the rename is what readers see. It is handed
    // to the publication to run, and an error from either one leads to the temporary file being
    // removed.
    Err committed = publication.commit([&]() -> Err {
        if (::rename(tmpl.c_str(), file->c_str()) != 0)
            return systemError(errno, "rename");
        return std::nullopt;
    });
    if (committed)
        ::unlink(tmpl.c_str());
    return committed;
}

// Does its best and reports nothing: without a cache folder, or without a file for this path,
// there is nothing to do.
void removeCacheEntry(const std::string& path) {
    if (auto file = getCachePath(path))
        ::unlink(file->c_str());
}

namespace {

// A cache folder opened without following a link in its place. A missing (or unnamed) folder
// is not an error: `dir` stays null and there is nothing to prune.
Err openCacheFolder(const std::string& folder, DIR*& dir) {
    dir = nullptr;
    if (folder.empty())
        return std::nullopt;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? Err{} : systemError(errno, "open " + folder);
    // On success the stream owns the descriptor and closedir closes both; on failure the
    // descriptor is still ours and is closed here, after errno is saved.
    dir = ::fdopendir(fd);
    if (!dir) {
        const int e = errno;
        ::close(fd);
        return systemError(e, "open " + folder);
    }
    return std::nullopt;
}

// Calls `visit(name, status)` for each regular file of the open folder, links not followed.
template <typename Visit>
Err forEachRegularFile(DIR* d, const std::string& folder, Visit visit) {
    const int fd = ::dirfd(d);
    for (;;) {
        // readdir returns null both at the end and on failure, and only errno tells them apart. It
        // is cleared on each pass because fstatat or the visitor may have set it.
        errno = 0;
        dirent* e = ::readdir(d);
        if (!e)
            return errno != 0 ? systemError(errno, "read " + folder) : Err{};
        struct stat st {};
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            visit(std::string(e->d_name), st);
    }
}

}  // namespace

// Walks the folder once, deleting by age as it goes and keeping the live entries in a queue for
// the two limits. A limit of 0 or less is not applied. The count limit is kept during the walk, so
// the queue never holds more than maxFiles + 1; the byte limit waits for the full total.
Err pruneAnalyzerCacheDirWithLimits(const std::string& folder, TimePoint now, std::size_t maxFiles,
                                    std::int64_t maxBytes) {
    DIR* d = nullptr;
    if (Err err = openCacheFolder(folder, d); err || !d)
        return err;
    const int fd = ::dirfd(d);
    struct Stat {
        std::string name;
        TimePoint modTime;
        std::int64_t size;
    };
    // priority_queue puts the greatest element on top, so ordering by later time first leaves the
    // oldest file there.
    auto laterFirst = [](const Stat& a, const Stat& b) { return a.modTime > b.modTime; };
    std::priority_queue<Stat, std::vector<Stat>, decltype(laterFirst)> oldest(laterFirst);
    std::int64_t bytes = 0;
    auto removeOldest = [&] {
        const Stat& s = oldest.top();
        ::unlinkat(fd, s.name.c_str(), 0);
        // The size is taken off before pop, because s refers to the element that pop destroys.
        bytes -= s.size;
        oldest.pop();
    };
    const Err failure =
        forEachRegularFile(d, folder, [&](const std::string& name, const struct stat& st) {
            std::string ext = extensionOf(name);
            TimePoint mod = modificationTime(st);
            if (ext == ".tmp") {
                // A younger temporary file may belong to a save still in progress; after an hour
                // it is taken as abandoned.
                if (mod <= now - std::chrono::hours(1))
                    ::unlinkat(fd, name.c_str(), 0);
            } else if (ext == ".corrupt") {
                if (mod <= now - kFresh)
                    ::unlinkat(fd, name.c_str(), 0);
            } else if (ext == ".cache") {
                if (mod > now - kFresh) {
                    oldest.push(Stat{name, mod, static_cast<std::int64_t>(st.st_size)});
                    bytes += st.st_size;
                    // With a limit of 2 and files dated 1, 3 and 2, the third push makes three,
                    // and the one dated 1 is deleted.
                    if (maxFiles > 0 && oldest.size() > maxFiles)
                        removeOldest();
                } else {
                    ::unlinkat(fd, name.c_str(), 0);
                }
            }
        });
    // With sizes 30, 40 and 50 from oldest to newest and a limit of 100, the total of 120 drops to
    // 90 after one removal and the loop stops. Skipped after a failed read, when the total is
    // incomplete. It must run before closedir, since removal goes through the folder's descriptor.
    while (!failure && maxBytes > 0 && !oldest.empty() && bytes > maxBytes)
        removeOldest();
    ::closedir(d);
    return failure;
}

// Looks only at regular files directly in the root. The entries in use lie in its "analyzer"
// subfolder, which is not entered, so the ".cache" files deleted here are not those getCachePath
// names.
Err sweepLegacyAnalyzerCache(const std::string& root) {
    DIR* d = nullptr;
    if (Err err = openCacheFolder(root, d); err || !d)
        return err;
    const int fd = ::dirfd(d);
    const Err failure =
        forEachRegularFile(d, root, [&](const std::string& name, const struct stat&) {
            if (extensionOf(name) == ".cache" || name == "overview_sizes.json")
                ::unlinkat(fd, name.c_str(), 0);
        });
    ::closedir(d);
    return failure;
}

// The two steps are independent and their errors are dropped: a failed sweep does not stop the
// pruning. The limits are 5000 files and 50 MiB.
void pruneAnalyzerCache() {
    if (auto root = getTovraCacheRoot())
        (void)sweepLegacyAnalyzerCache(*root);
    if (auto dir = getCacheDir()) {
        (void)pruneAnalyzerCacheDirWithLimits(*dir, analyzeNow(), 5000, 52428800);
    }
}

}  // namespace tovra::analyze
