/*
 * Fetches an app's feed, picks its best item and turns it into an App::Update whose action queues
 * the installing operation. The feed's address, key and installed version are looked up when the
 * checker is built; execute() then downloads, parses and stores either an error or an update, and
 * the completion block reports to the caller. An update and an error can both be present, and the
 * update then wins. Also derives an item's release notes and the place of an app's store receipt.
 */
#include "engine/updates/core/SparkleUpdateChecker.h"

#include <semaphore>

#include "engine/updates/core/FeedEnvironment.h"
#include "engine/updates/core/SparkleUpdateOperation.h"
#include "engine/updates/core/UpdatesError.h"

namespace tovra::updates {
namespace {

// Gives none for a path that is not a directory, for an environment without a feedHost callback,
// and for an app that declares no feed; canPerformUpdateCheck treats the three alike.
std::optional<FeedHost> hostOf(const std::filesystem::path& bundle) {
    std::error_code ec;
    if (!std::filesystem::is_directory(bundle, ec))
        return std::nullopt;
    const FeedEnvironment env = feedEnvironment();
    return env.feedHost ? env.feedHost(bundle) : std::nullopt;
}

}  // namespace

std::optional<App::Update::ReleaseNotes> releaseNotesOf(const AppcastItem& item) {
    using Notes = App::Update::ReleaseNotes;
    if (item.itemDescription)
        return Notes{Notes::Html{*item.itemDescription}};
    if (item.releaseNotesURL)
        return Notes{Notes::Url{*item.releaseNotesURL}};
    if (item.fullReleaseNotesURL)
        return Notes{Notes::Url{*item.fullReleaseNotesURL}};
    return std::nullopt;
}

SparkleUpdateCheckerOperation::SparkleUpdateCheckerOperation(std::shared_ptr<const App::Bundle> app,
                                                             std::shared_ptr<UpdateRepository>,
                                                             CheckCompletion completion)
    : app_(std::move(app)) {
    // Without a host url_ stays empty, which execute() later reports as feedNotDeclared.
    if (auto host = hostOf(app_->fileURL)) {
        url_ = host->feedURL;
        publicKey_ = host->publicKey;
        installed_ = host->installedVersion;
    }
    // A cancelled check does not call the completion. The update is asked for before the error,
    // because a feed with nothing newer leaves both; the general error stands in when neither was
    // stored.
    setCompletionBlock([this, completion = std::move(completion)] {
        if (isCancelled() || !completion)
            return;
        if (auto u = update())
            completion(std::move(*u));
        else
            completion(error().value_or(UpdatesError::updateInfoUnavailable().asOperationError()));
    });
}

bool SparkleUpdateCheckerOperation::canPerformUpdateCheck(const std::filesystem::path& app) {
    return hostOf(app).has_value();
}

std::optional<App::Update> SparkleUpdateCheckerOperation::update() const {
    std::lock_guard lock(updateLock_);
    return update_;
}

void SparkleUpdateCheckerOperation::execute() {
    std::error_code ec;
    // Asked again here because the app may have been moved or removed between building the
    // operation and running it.
    if (!std::filesystem::is_directory(app_->fileURL, ec)) {
        setError(UpdatesError::updateInfoUnavailable().asOperationError());
        finish();
        return;
    }
    if (!url_) {
        setError({kFeedDomain, feedNotDeclared, "the app declares no update feed"});
        finish();
        return;
    }
    FetchOptions options = feedEnvironment().fetch;
    // Lets a cancel end the download in progress instead of waiting for it to complete.
    options.cancelled = [this] { return isCancelled(); };
    auto text = fetchHttps(*url_, options);
    if (!text) {
        setError(text.error());
        finish();
        return;
    }
    // A parsed feed takes many times its text: two at a time, however many are fetched.
    static std::counting_semaphore<2> parsing(2);
    // The semaphore is static, so the limit of two holds across all checkers in the process. It is
    // taken only after the download, so a slow host does not keep others from parsing.
    parsing.acquire();
    auto items = parseAppcast(*text);
    parsing.release();
    // Swapping with an empty string gives the feed's memory back; clear() may keep the capacity.
    std::string().swap(*text);
    if (!items) {
        setError({kFeedDomain, feedUnreadable, items.error()});
        finish();
        return;
    }
    const AppcastItem* best = bestItem(*items);
    if (!best) {
        setError({kFeedDomain, feedNoUpdate, "the feed offers no update"});
        finish();
        return;
    }
    // Stores the update before finish(), as does the error below, so both are in place when the
    // operation ends.
    finishWith(*best);
    // Nothing newer: the latest item still goes to the caller, who compares the versions.
    if (!(installed_ < best->version()))
        setError({kFeedDomain, feedNoUpdate, "the feed offers no newer version"});
    finish();
}

// Builds the update completely and takes updateLock_ just to store it, so update() can be called
// from another thread without seeing half of it.
void SparkleUpdateCheckerOperation::finishWith(const AppcastItem& item) {
    App::Update u;
    u.app = app_;
    u.remoteVersion = item.version();
    if (item.minimumSystemVersion) {
        // A minimum system version that cannot be parsed does not spoil the update;
        // minimumOSVersion is then left as it was.
        try {
            u.minimumOSVersion = operatingSystemVersion(*item.minimumSystemVersion);
        } catch (const OperatingSystemVersionError&) {
        }
    }
    u.source = App::Source::sparkle;
    u.date = item.date;
    u.releaseNotes = releaseNotesOf(item);
    // Uses the same test as the installing operation, so an item that would be refused there is
    // already marked here, with the reason.
    u.unverifiable = unverifiableReason(item.fileURL, item.edSignature, publicKey_);
    // The action captures nothing of this checker and takes the app from its argument, so it can
    // run after the checker is gone. The queued operation reads the feed anew.
    u.updateAction = {App::Update::Action::BuiltIn{[](const std::shared_ptr<const App::Bundle>& b) {
        UpdateQueue::shared().addOperation(
            std::make_shared<SparkleUpdateOperation>(b->bundleIdentifier, b->identifier));
    }}};
    std::lock_guard lock(updateLock_);
    update_ = std::move(u);
}

// ---- source choice ----

std::optional<std::filesystem::path> receiptPath(const std::filesystem::path& app) {
    // Only the app folder has to exist: the path is returned whether or not a receipt lies there,
    // so callers must test for the file themselves.
    std::error_code ec;
    if (!std::filesystem::is_directory(app, ec))
        return std::nullopt;
    // An app wrapped for this system keeps its receipt beside the wrapped bundle.
    if (std::filesystem::exists(app / "WrappedBundle", ec))
        return app / "WrappedBundle" / "_MASReceipt" / "receipt";
    return app / "Contents" / "_MASReceipt" / "receipt";
}

}  // namespace tovra::updates
