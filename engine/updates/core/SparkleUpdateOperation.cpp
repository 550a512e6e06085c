/*
 * Installs the update an app's feed offers: reads the feed, downloads the archive into sealed
 * memory, checks size and signature, unpacks it beside the app, checks what came out and swaps the
 * bundles. install() does this in one sequence and returns an error or nothing; execute() turns
 * that into fail() or finish(). The order carries the guarantees: nothing is unpacked before the
 * signature holds, and the installed app is not touched before the new bundle's identity and
 * version match. Download counts are shared under countersLock_.
 */
#include "engine/updates/core/SparkleUpdateOperation.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "base/Fd.h"
#include "engine/updates/core/FeedEnvironment.h"
#include "engine/updates/core/Staging.h"
#include "engine/updates/core/UpdatesError.h"
#include "platform/CheckedMove.h"
#include "platform/Trash.h"

namespace tovra::updates {
namespace fs = std::filesystem;

SparkleUpdateOperation::SparkleUpdateOperation(std::string bundleIdentifier,
                                               std::filesystem::path appIdentifier)
    : UpdateOperation(std::move(bundleIdentifier), std::move(appIdentifier)) {}

void SparkleUpdateOperation::cancel() {
    // The running download sees the flag at its next progress call and stops.
    UpdateOperation::cancel();
    // Finishes at once rather than when the worker notices; execute() may still be unwinding,
    // which is why fail() stays silent after a cancel.
    finish();
}

void SparkleUpdateOperation::fail(OperationError e) {
    if (isCancelled())
        return;  // already finished by cancel(); the creator reports the cancellation
    setError(std::move(e));
    finish();
}

// Starts the count anew and forces a report, so the new total shows without waiting for the
// one-second pace. A length of 0 means the server gave none.
void SparkleUpdateOperation::expectedLength(std::uint64_t length) {
    {
        std::lock_guard lock(countersLock_);
        expectedContentLength_ = length;
        receivedLength_ = 0;
    }
    reportDownload(true);
}

void SparkleUpdateOperation::receivedBytes(std::uint64_t length) {
    {
        std::lock_guard lock(countersLock_);
        receivedLength_ += length;
        // Keeps the expected size from falling below what has arrived: with an unknown length (0)
        // and 500 bytes received, it becomes 500.
        expectedContentLength_ = std::max(expectedContentLength_, receivedLength_);
    }
    reportDownload(false);
}

UpdateOperation::ProgressState::Downloading SparkleUpdateOperation::downloadProgress() {
    std::lock_guard lock(countersLock_);
    return {static_cast<std::int64_t>(receivedLength_),
            static_cast<std::int64_t>(expectedContentLength_)};
}

// At most one download report a second, however many byte counts arrive.
void SparkleUpdateOperation::reportDownload(bool force) {
    // The numbers are copied under the lock and reported after it is released, so whoever receives
    // the report may call downloadProgress() without a deadlock. `force` skips the pace for the
    // first and last report.
    ProgressState::Downloading d;
    {
        std::lock_guard lock(countersLock_);
        const auto now = std::chrono::steady_clock::now();
        if (!force && now - lastReport_ < std::chrono::seconds(1))
            return;
        lastReport_ = now;
        d = {static_cast<std::int64_t>(receivedLength_),
             static_cast<std::int64_t>(expectedContentLength_)};
    }
    report({d});
}

void SparkleUpdateOperation::execute() {
    report(ProgressState::plain(Plain::initializing));
    const FeedEnvironment env = feedEnvironment();
    std::optional<fs::path> bundle;
    std::error_code ec;
    // A known location is used while it is still a directory; otherwise the app is looked up by
    // its bundle identifier, which also finds one that has moved.
    if (bundleURL_ && fs::is_directory(*bundleURL_, ec))
        bundle = bundleURL_;
    else if (env.bundleForIdentifier)
        bundle = env.bundleForIdentifier(bundleIdentifier());
    if (!bundle)
        return fail(UpdatesError::updateInfoUnavailable().asOperationError());
    // Everything install() leaves behind is gone by the time it returns, before the end is
    // announced.
    if (auto failure = install(*bundle))
        return fail(*failure);
    finish();
}

namespace {

OperationError installFailed(std::string what) {
    return {kFeedDomain, feedInstallFailed, std::move(what)};
}

// Builds a test for "still the very same file or folder" from device and inode number. A rename
// within a volume keeps both, so the test also holds after a move, while another bundle put under
// the same name fails it. The numbers are copied, so `want` need not live on.
std::function<bool(const struct stat&)> sameEntry(const struct stat& want) {
    return [dev = want.st_dev, ino = want.st_ino](const struct stat& st) {
        return st.st_dev == dev && st.st_ino == ino;
    };
}

// Text for messages: the version number, else the build number, else "?".
std::string versionText(const Version& v) {
    return v.versionNumber.value_or(v.buildNumber.value_or("?"));
}

}  // namespace

// Returns nothing on success, otherwise the error to show. Each early return leaves cleaning up to
// the destructors of the descriptors and the staging folder.
std::optional<OperationError> SparkleUpdateOperation::install(const fs::path& bundle) {
    const FeedEnvironment env = feedEnvironment();
    const std::optional<FeedHost> host = env.feedHost ? env.feedHost(bundle) : std::nullopt;
    if (!host)
        return OperationError{kFeedDomain, feedNotDeclared, "the app declares no update feed"};
    // The app's folder by its real path and by descriptor: a linked home or apps folder leads
    // nowhere else, and every move below is made relative to this one folder.
    std::error_code ec;
    const fs::path parentPath = fs::canonical(bundle.parent_path(), ec);
    const std::string app = bundle.filename().string();
    // A failed canonical() gives -1 here, so both failures end in the one check below.
    base::UniqueFd parent(ec ? -1 : ::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The identity of the installed bundle as it is now. The later moves compare against it, to
    // notice a bundle that was exchanged during the download. A symbolic link in the app's place
    // is not followed and so is refused as not being a directory.
    struct stat installed {};
    if (!parent.valid() ||
        ::fstatat(parent.get(), app.c_str(), &installed, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(installed.st_mode))
        return installFailed("the app is no longer at " + bundle.string());

    FetchOptions options = env.fetch;
    options.cancelled = [this] { return isCancelled(); };
    auto text = fetchHttps(host->feedURL, options);
    if (!text)
        return text.error();
    auto items = parseAppcast(*text);
    if (!items)
        return OperationError{kFeedDomain, feedUnreadable, items.error()};
    const AppcastItem* best = bestItem(*items);
    // Comes before the "nothing newer" test, so that a feed which has changed since the user
    // agreed to a version is reported as changed, whether it now offers a higher or a lower one.
    if (best && expectedVersion_ &&
        Version::compare(best->version(), *expectedVersion_) != Version::CheckingResult::equal)
        return OperationError{kFeedDomain, feedChanged,
                              "the feed offers " + versionText(best->version()) + ", not " +
                                  versionText(*expectedVersion_)};
    // Equal versions count as no update; the installed version must be strictly lower.
    if (!best || !(host->installedVersion < best->version()))
        return OperationError{kFeedDomain, feedNoUpdate, "the feed offers no newer version"};
    // Settles before the download that a signature and a usable key exist; later code dereferences
    // edSignature on the strength of this.
    if (auto why = unverifiableReason(best->fileURL, best->edSignature, host->publicKey))
        return OperationError{kFeedDomain, feedUnverifiable, "update cannot be verified: " + *why};

    // The download lives in memory, sealed once complete: no name another program could open,
    // and no way to change a byte after the signature was checked.
    base::UniqueFd archive(::memfd_create("tovra-update", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!archive.valid())
        return installFailed("cannot hold the download");
    // Not a byte past the length the feed declares (its size is checked below).
    options.maxBytes = best->contentLength ? std::min(env.maxArchiveBytes, *best->contentLength)
                                           : env.maxArchiveBytes;
    // Replaces the limit meant for a feed's short text; an archive gets up to 15 minutes.
    options.totalLimit = std::chrono::seconds(900);
    options.onExpected = [this](std::uint64_t n) { expectedLength(n); };
    options.onBytes = [this](std::uint64_t n) { receivedBytes(n); };
    auto got = fetchHttpsToFd(best->fileURL, archive.get(), options);
    // Names the real cause when the feed's own length was the limit. If the feed says 1,000 bytes
    // and the server sends 1,001, the fetch reports tooLarge, though the archive merely differs
    // from the feed. Where maxArchiveBytes was the limit, the fetch error is passed on as it is.
    if (!got && best->contentLength && got.error().domain == kFetchDomain &&
        got.error().code == tooLarge && *best->contentLength < env.maxArchiveBytes)
        return OperationError{
            kFeedDomain, feedUnverifiable,
            "update cannot be verified: the archive's size differs from the feed's"};
    if (!got)
        return got.error();
    // Forced, because the last bytes may have fallen within the one-second pace and gone
    // unreported.
    reportDownload(true);
    // Must follow the download, since the write seal blocks further writing, and precede the
    // signature check, so that the bytes checked are the bytes unpacked. F_SEAL_SEAL fixes the set
    // of seals itself.
    if (::fcntl(archive.get(), F_ADD_SEALS,
                F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
        return installFailed("cannot hold the download");
    // An archive longer than declared has already failed in the fetch; this catches a shorter one.
    if (best->contentLength && *best->contentLength != *got)
        return OperationError{
            kFeedDomain, feedUnverifiable,
            "update cannot be verified: the archive's size differs from the feed's"};
    if (!verifyArchiveSignature(archive.get(), *best->edSignature, host->publicKey))
        return OperationError{kFeedDomain, feedUnverifiable,
                              "update cannot be verified: the archive's signature is not valid"};
    if (env.onVerified)
        env.onVerified(archive.get());
    if (isCancelled())
        return OperationError{kFetchDomain, fetchCancelled, "cancelled"};

    // Unpacked beside the bundle, so that the moves stay on one volume.
    auto staging = StagingFolder::create(parent.get(), parentPath, app);
    if (!staging)
        return installFailed(staging.error());
    report({ProgressState::Extracting{0}});
    auto extracted = extractArchive(
        archive.get(), staging->path() / kUnpacked,
        [this](double p) { report({ProgressState::Extracting{p}}); },
        [this] { return isCancelled(); });
    if (!extracted)
        return installFailed(extracted.error());
    // Opened relative to the staging folder and without following a link, so the moves below start
    // from the folder itself and not from a path that could lead elsewhere.
    base::UniqueFd unpacked(
        ::openat(staging->fd(), kUnpacked, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // Identity of the unpacked bundle, compared again when it is moved into place. The archive
    // must hold a folder with the same name as the installed app at its top level.
    struct stat fresh {};
    if (!unpacked.valid() ||
        ::fstatat(unpacked.get(), app.c_str(), &fresh, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(fresh.st_mode))
        return installFailed("the archive holds no " + app);
    // Signed by the app's key is not enough: the bundle must be this app, at the version the
    // feed named (and the user was shown), and newer than the installed one.
    const std::optional<BundleFacts> facts =
        env.bundleFacts ? env.bundleFacts(staging->path() / kUnpacked / app) : std::nullopt;
    if (!facts)
        return OperationError{kFeedDomain, feedVersionMismatch,
                              "the archive's " + app + " says neither what it is nor its version"};
    if (facts->identifier != bundleIdentifier())
        return OperationError{
            kFeedDomain, feedVersionMismatch,
            "the archive holds " + facts->identifier + ", not " + bundleIdentifier()};
    // With 1.0 installed and 1.2 in the feed, a correctly signed archive holding 1.1 is refused.
    // The second test compares the bundle's own version with the installed one, independently of
    // what the feed said.
    if (Version::compare(facts->version, best->version()) != Version::CheckingResult::equal ||
        !(host->installedVersion < facts->version))
        return OperationError{kFeedDomain, feedVersionMismatch,
                              "the archive holds version " + versionText(facts->version) +
                                  ", not " + versionText(best->version())};
    // The last look at the cancel flag: from here the exchange runs through, so a cancel cannot
    // stop it between the two moves.
    if (isCancelled())
        return OperationError{kFetchDomain, fetchCancelled, "cancelled"};

    report(ProgressState::plain(Plain::installing));
    using Outcome = platform::CheckedMove::Outcome;
    // First half of the exchange: the installed bundle goes into the staging folder under
    // kPreviousVersion, provided it is still the one recorded at the start. The name in the app's
    // folder is then free for the new bundle.
    const platform::CheckedMove aside = platform::moveChecked(
        parent.get(), app, staging->fd(), kPreviousVersion, sameEntry(installed));
    // The outcomes differ in what the user finds afterwards, so each gets its own message; only
    // `moved` goes on.
    switch (aside.outcome) {
        case Outcome::moved:
            break;
        case Outcome::changed:
            return installFailed(bundle.string() +
                                 " changed during the update; nothing was replaced");
        case Outcome::stranded:
            return installFailed(bundle.string() +
                                 " changed while it was moved; what held its name is in the Trash"
                                 " unless its place was free again");
        case Outcome::gone:
            return installFailed("the app is no longer at " + bundle.string());
        case Outcome::failed:
            return installFailed("cannot move " + bundle.string() +
                                 " aside: " + std::strerror(aside.error));
    }
    // From here the staging folder's settling puts the old version back should anything fail.
    const platform::CheckedMove in =
        platform::moveChecked(unpacked.get(), app, parent.get(), app, sameEntry(fresh));
    // The outcomes need no separate messages here: whichever it was, the new version is not in
    // place and the function returns with the old one still in the staging folder.
    if (in.outcome != Outcome::moved)
        return installFailed("cannot put the new version in place: " + bundle.string());
    // The user can still take the old version back from the Trash. When the Trash refuses it,
    // it goes with the staging folder: the new version is in place.
    if (!platform::moveToTrashAt(staging->fd(), kPreviousVersion, parentPath / app,
                                 sameEntry(installed))) {
        struct stat left {};
        // Checks that the name still holds the old bundle before deleting the tree, so nothing
        // else that might have come to lie there is removed. The result of the removal is ignored
        // because the update itself has succeeded.
        if (::fstatat(staging->fd(), kPreviousVersion, &left, AT_SYMLINK_NOFOLLOW) == 0 &&
            sameEntry(installed)(left))
            (void)removeTreeAt(staging->fd(), kPreviousVersion);
    }
    return std::nullopt;
}

namespace {

// Entries are written below the target by absolute path, so relative names are checked here.
bool inside(const std::string& name) {
    // Refuses empty and absolute names and any ".." component, even where the path would end up
    // inside: "A.app/../B" is refused, while "A.app/..data" passes because the component is not
    // exactly "..".
    const fs::path p(name);
    if (name.empty() || p.is_absolute())
        return false;
    for (const fs::path& part : p)
        if (part == "..")
            return false;
    return true;
}

}  // namespace

// Unpacks entry by entry with libarchive, reading from `archive` and writing below `into`. The
// first problem is put in `failure` and ends the loop, so the two handles are freed in one place
// at the end. Entries written before a failure stay on disk for the caller to remove. The
// descriptor remains the caller's and is not closed here.
base::Expected<void, std::string> extractArchive(int archive, const fs::path& into,
                                                 const std::function<void(double)>& progress,
                                                 const std::function<bool()>& cancelled) {
    std::error_code ec;
    fs::create_directories(into, ec);
    if (ec)
        return base::unexpected("cannot create " + into.string());
    struct stat st {};
    // The download and any earlier reader leave the position elsewhere, so reading is set back to
    // the first byte.
    if (::fstat(archive, &st) != 0 || ::lseek(archive, 0, SEEK_SET) != 0)
        return base::unexpected(std::string("cannot read the archive"));
    const auto total = static_cast<double>(st.st_size);
    struct archive* in = archive_read_new();
    archive_read_support_filter_all(in);
    archive_read_support_format_all(in);
    struct archive* out = archive_write_disk_new();
    // Restores times and permissions, and has libarchive refuse to write through symbolic links or
    // to paths containing "..", in addition to the name check below.
    archive_write_disk_set_options(out, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                            ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                            ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    std::string failure;
    if (archive_read_open_fd(in, archive, 1 << 16) != ARCHIVE_OK) {
        failure = std::string("cannot read the archive: ") + archive_error_string(in);
    } else {
        struct archive_entry* entry = nullptr;
        int r;
        while ((r = archive_read_next_header(in, &entry)) == ARCHIVE_OK) {
            if (cancelled && cancelled()) {
                failure = "cancelled";
                break;
            }
            const std::string name = archive_entry_pathname(entry);
            const char* link = archive_entry_hardlink(entry);
            // A hard link names a second path, its target, which must also lie inside the
            // archive's own tree.
            if (!inside(name) || (link && !inside(link))) {
                failure = "the archive names a place outside itself: " + name;
                break;
            }
            // The entry's relative name is replaced by one below `into`; otherwise it would be
            // unpacked relative to the process's working directory. The same goes for a hard
            // link's target.
            archive_entry_set_pathname(entry, (into / name).c_str());
            if (link)
                archive_entry_set_hardlink(entry, (into / link).c_str());
            if (archive_write_header(out, entry) != ARCHIVE_OK) {
                failure = "cannot unpack " + name + ": " + archive_error_string(out);
                break;
            }
            const void* buffer;
            size_t size;
            la_int64_t offset;
            // A failed write leaves the loop with r still ARCHIVE_OK, and a failed read with an
            // error code. Only a completely copied entry ends with ARCHIVE_EOF, so the one test
            // below catches both.
            while ((r = archive_read_data_block(in, &buffer, &size, &offset)) == ARCHIVE_OK)
                if (archive_write_data_block(out, buffer, size, offset) != ARCHIVE_OK)
                    break;
            if (r != ARCHIVE_EOF) {
                failure = std::string("cannot unpack ") + name;
                break;
            }
            archive_write_finish_entry(out);
            // Filter -1 counts the raw bytes taken from the archive file, before decompression, so
            // they compare with the file's size: 50 MB read of 200 MB gives 0.25. An empty file is
            // left out to avoid dividing by zero.
            if (progress && total > 0)
                progress(std::min(1.0, static_cast<double>(archive_filter_bytes(in, -1)) / total));
        }
        // The header loop also stops on a read error; only ARCHIVE_EOF means the archive was read
        // to its end. The failure test keeps an earlier message from being overwritten.
        if (failure.empty() && r != ARCHIVE_EOF)
            failure = std::string("the archive is damaged: ") + archive_error_string(in);
    }
    // Comes after the last archive_error_string, whose text belongs to the handle. Freeing the
    // disk writer also closes it, which is when libarchive applies the folder times and
    // permissions it had put off.
    archive_read_free(in);
    archive_write_free(out);
    if (!failure.empty())
        return base::unexpected(failure);
    return {};
}

}  // namespace tovra::updates
