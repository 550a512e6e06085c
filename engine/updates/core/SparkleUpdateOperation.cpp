#include "engine/updates/core/SparkleUpdateOperation.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "engine/updates/core/FeedEnvironment.h"
#include "engine/updates/core/UpdatesError.h"
#include "platform/Trash.h"

namespace tovra::updates {
namespace fs = std::filesystem;

SparkleUpdateOperation::SparkleUpdateOperation(std::string bundleIdentifier,
                                               std::filesystem::path appIdentifier)
    : UpdateOperation(std::move(bundleIdentifier), std::move(appIdentifier)) {}

void SparkleUpdateOperation::cancel() {
    // The running download sees the flag at its next progress call and stops.
    UpdateOperation::cancel();
    finish();
}

void SparkleUpdateOperation::fail(OperationError e) {
    if (isCancelled())
        return;  // already finished by cancel(); the creator reports the cancellation
    setError(std::move(e));
    finish();
}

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

std::optional<OperationError> SparkleUpdateOperation::install(const fs::path& bundle) {
    const FeedEnvironment env = feedEnvironment();
    const std::optional<FeedHost> host = env.feedHost ? env.feedHost(bundle) : std::nullopt;
    if (!host)
        return OperationError{kFeedDomain, feedNotDeclared, "the app declares no update feed"};
    FetchOptions options = env.fetch;
    options.cancelled = [this] { return isCancelled(); };
    auto text = fetchHttps(host->feedURL, options);
    if (!text)
        return text.error();
    auto items = parseAppcast(*text);
    if (!items)
        return OperationError{kFeedDomain, feedUnreadable, items.error()};
    const AppcastItem* best = bestItem(*items);
    if (!best || !(host->installedVersion < best->version()))
        return OperationError{kFeedDomain, feedNoUpdate, "the feed offers no newer version"};
    if (auto why = unverifiableReason(best->fileURL, best->edSignature, host->publicKey))
        return OperationError{kFeedDomain, feedUnverifiable, "update cannot be verified: " + *why};

    // Downloaded and unpacked beside the bundle, so that the exchange stays on one volume.
    const fs::path parent = bundle.parent_path();
    std::string stagingTemplate = (parent / ".tovra-update-XXXXXX").string();
    if (!::mkdtemp(stagingTemplate.data()))
        return OperationError{kFeedDomain, feedInstallFailed,
                              "cannot write beside " + bundle.string()};
    const fs::path staging = stagingTemplate;
    struct Cleanup {
        fs::path dir;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    } cleanup{staging};

    const fs::path archive = staging / "update.archive";
    options.maxBytes = env.maxArchiveBytes;
    options.onExpected = [this](std::uint64_t n) { expectedLength(n); };
    options.onBytes = [this](std::uint64_t n) { receivedBytes(n); };
    auto got = fetchHttpsToFile(best->fileURL, archive, options);
    if (!got)
        return got.error();
    reportDownload(true);
    if (best->contentLength && *best->contentLength != *got)
        return OperationError{
            kFeedDomain, feedUnverifiable,
            "update cannot be verified: the archive's size differs from the feed's"};
    if (!verifyArchiveSignature(archive, *best->edSignature, host->publicKey))
        return OperationError{kFeedDomain, feedUnverifiable,
                              "update cannot be verified: the archive's signature is not valid"};
    if (isCancelled())
        return OperationError{kFetchDomain, fetchCancelled, "cancelled"};

    report({ProgressState::Extracting{0}});
    const fs::path unpacked = staging / "unpacked";
    auto extracted = extractArchive(archive, unpacked,
                                    [this](double p) { report({ProgressState::Extracting{p}}); });
    if (!extracted)
        return OperationError{kFeedDomain, feedInstallFailed, extracted.error()};
    const fs::path fresh = unpacked / bundle.filename();
    std::error_code ec;
    if (!fs::is_directory(fresh, ec) || fs::is_symlink(fs::symlink_status(fresh, ec)))
        return OperationError{kFeedDomain, feedInstallFailed,
                              "the archive holds no " + bundle.filename().string()};
    if (isCancelled())
        return OperationError{kFetchDomain, fetchCancelled, "cancelled"};

    report(ProgressState::plain(Plain::installing));
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, bundle.c_str(), RENAME_EXCHANGE) != 0)
        return OperationError{kFeedDomain, feedInstallFailed,
                              "cannot put the new version in place: " + bundle.string()};
    // `fresh` now holds the old version; the user can still take it back from the Trash.
    // When the Trash refuses it, it goes with the staging folder: the new version is in place.
    (void)platform::moveToTrash(fresh);
    return std::nullopt;
}

namespace {

// Entries are written below the target by absolute path, so relative names are checked here.
bool inside(const std::string& name) {
    const fs::path p(name);
    if (name.empty() || p.is_absolute())
        return false;
    for (const fs::path& part : p)
        if (part == "..")
            return false;
    return true;
}

}  // namespace

base::Expected<void, std::string> extractArchive(const fs::path& archivePath, const fs::path& into,
                                                 const std::function<void(double)>& progress) {
    std::error_code ec;
    fs::create_directories(into, ec);
    if (ec)
        return base::unexpected("cannot create " + into.string());
    struct archive* in = archive_read_new();
    archive_read_support_filter_all(in);
    archive_read_support_format_all(in);
    struct archive* out = archive_write_disk_new();
    archive_write_disk_set_options(out, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                            ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                            ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    std::string failure;
    const auto total = static_cast<double>(fs::file_size(archivePath, ec));
    if (archive_read_open_filename(in, archivePath.c_str(), 1 << 16) != ARCHIVE_OK) {
        failure = std::string("cannot read the archive: ") + archive_error_string(in);
    } else {
        struct archive_entry* entry = nullptr;
        int r;
        while ((r = archive_read_next_header(in, &entry)) == ARCHIVE_OK) {
            const std::string name = archive_entry_pathname(entry);
            const char* link = archive_entry_hardlink(entry);
            if (!inside(name) || (link && !inside(link))) {
                failure = "the archive names a place outside itself: " + name;
                break;
            }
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
            while ((r = archive_read_data_block(in, &buffer, &size, &offset)) == ARCHIVE_OK)
                if (archive_write_data_block(out, buffer, size, offset) != ARCHIVE_OK)
                    break;
            if (r != ARCHIVE_EOF) {
                failure = std::string("cannot unpack ") + name;
                break;
            }
            archive_write_finish_entry(out);
            if (progress && total > 0)
                progress(std::min(1.0, static_cast<double>(archive_filter_bytes(in, -1)) / total));
        }
        if (failure.empty() && r != ARCHIVE_EOF)
            failure = std::string("the archive is damaged: ") + archive_error_string(in);
    }
    archive_read_free(in);
    archive_write_free(out);
    if (!failure.empty())
        return base::unexpected(failure);
    return {};
}

}  // namespace tovra::updates
