#pragma once

// Getting, installing and updating apps through the store account. The store's purchase and
// download services are a simulated store service on this system: an account file (signed in,
// the apps the store offers with their versions, the ids the account owns) and a download queue
// whose downloads run on threads of their own, report the phases and fractions of a real
// download, write the package and receipt into the download folder and install the app; a
// package whose installation fails with the installer's error 201 is installed by the tool
// itself through sudo (the installer fallback).

#include <sys/stat.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/Fd.h"
#include "engine/store/core/AppID.h"

namespace tovra::store {

enum class AppStoreAction { get, install, update };

std::string rawValue(AppStoreAction a);
std::optional<AppStoreAction> actionFromRawValue(std::string_view text);
std::string capitalized(std::string word);
std::string presentParticiple(AppStoreAction a);
std::string pastTense(AppStoreAction a);

struct PhaseType {
    enum class Kind { performing, processing, downloading, downloaded };
    Kind kind = Kind::processing;
    AppStoreAction action = AppStoreAction::get;  // read only for `performing`
    std::string description() const;
    std::string pastTenseWord() const;
    friend bool operator==(const PhaseType& a, const PhaseType& b) {
        return a.kind == b.kind && (a.kind != Kind::performing || a.action == b.action);
    }
};
// The download service's phase number: 0 downloading, 1 performing, 5 downloaded, else
// processing.
PhaseType phaseFromNumber(std::optional<int> phaseType, AppStoreAction action);

// An error of the download service with its domain and code.
class ServiceError : public std::exception {
  public:
    ServiceError(std::string domain, int code, std::string text)
        : domain_(std::move(domain)), code_(code), text_(std::move(text)) {}
    const std::string& domain() const { return domain_; }
    int code() const { return code_; }
    const char* what() const noexcept override { return text_.c_str(); }

  private:
    std::string domain_;
    int code_;
    std::string text_;
};

// The installer's error that the service reports with this domain and code is the one the tool
// repairs itself (Ignorable).
inline constexpr const char* kInstallerDomain = "PKInstallErrorDomain";
inline constexpr int kInstallerWorkaroundCode = 201;

// The one installer failure the tool repairs itself.
class Ignorable : public std::exception {
  public:
    const char* what() const noexcept override { return "installer workaround"; }
};

// One download as the service reports it.
struct ServiceDownload {
    std::uint64_t itemIdentifier = 0;
    std::optional<std::string> title, bundleVersion;
    std::optional<int> phaseType;  // none: no active phase
    float phasePercentComplete = 0;
    std::optional<std::string> installPath;
    bool isCancelled = false, isFailed = false;
    std::optional<ServiceError> error;
    std::string packageSHA256;  // the digest of the package the store delivered
};

struct DownloadSnapshot {
    std::uint64_t adamID = 0;
    std::optional<std::string> version, name;
    std::string appNameAndVersion;
    PhaseType activePhaseType;
    float phasePercentComplete = 0;
    std::optional<std::string> appFolderPath;
    bool isCancelled = false, isFailed = false;
    std::exception_ptr error;
    std::string packageSHA256;
    static DownloadSnapshot of(AppStoreAction action, const ServiceDownload& download);
};

// The buy parameters of a purchase request.
std::string buyParameters(AppStoreAction action, std::uint64_t adamID);

struct QueueEvent {
    enum class Kind { statusChanged, removed };
    Kind kind;
    DownloadSnapshot snapshot;
};

// An unbounded stream: producers never wait, values after finish() are dropped.
class EventStream {
  public:
    void yield(QueueEvent event);
    void finish();
    // The next event; asking again says the one before has been dealt with.
    std::optional<QueueEvent> next();
    // Waits until every event given so far has been dealt with, or the stream has ended.
    void waitIdle();

  private:
    std::mutex mutex_;
    std::condition_variable ready_, idle_;
    std::deque<QueueEvent> events_;
    bool finished_ = false, busy_ = false;
};

using ShouldCancel = std::function<bool(const std::optional<std::string>& version, bool changed)>;

class DownloadQueue;

class DownloadQueueObserver {
  public:
    DownloadQueueObserver(AppStoreAction action, std::uint64_t adamID, ShouldCancel shouldCancel,
                          std::shared_ptr<EventStream> stream)
        : action_(action),
          adamID_(adamID),
          shouldCancel_(std::move(shouldCancel)),
          stream_(std::move(stream)) {}
    void statusChanged(DownloadQueue& queue, const ServiceDownload& download) const;
    void removed(const ServiceDownload& download) const;
    std::uint64_t adamID() const { return adamID_; }
    void waitConsumed() const { stream_->waitIdle(); }

  private:
    AppStoreAction action_;
    std::uint64_t adamID_;
    ShouldCancel shouldCancel_;
    std::shared_ptr<EventStream> stream_;
};

// Where the simulated service keeps its state.
struct ServiceFolders {
    std::filesystem::path account;    // the account file
    std::filesystem::path downloads;  // the download folder, one folder per ADAM ID
    static ServiceFolders system();
};

// The simulated download queue of the store service.
class DownloadQueue {
  public:
    static DownloadQueue& shared();
    int addObserver(std::shared_ptr<const DownloadQueueObserver> observer);
    void removeObserver(int id);
    void cancelDownload(std::uint64_t adamID);
    // Starts the download the purchase asks for; throws the service's error when it refuses.
    // Returns how many downloads it started.
    int purchase(AppStoreAction action, std::uint64_t adamID);
    void waitAll();
    ~DownloadQueue();

  private:
    void run(std::uint64_t adamID);
    void report(const ServiceDownload& d, bool removal);
    bool cancelled(std::uint64_t adamID);
    std::mutex mutex_;
    std::map<int, std::shared_ptr<const DownloadQueueObserver>> observers_;
    int nextID_ = 1;
    std::map<std::uint64_t, bool> cancels_;
    std::vector<std::jthread> threads_;
};

// The download folder of the service (CKDownloadDirectory).
std::filesystem::path downloadDirectory();

// One app got, installed or updated, following its download to the end.
void appWithADAMID(AppStoreAction action, std::uint64_t adamID, const ShouldCancel& shouldCancel);
void appsWithADAMIDs(AppStoreAction action, const std::vector<std::uint64_t>& ids);
void appsWithADAMIDs(AppStoreAction action, const std::vector<std::uint64_t>& ids, bool force);
void appsWithAppIDs(AppStoreAction action, const std::vector<AppID>& ids, bool force);

// A private folder in an applications folder that one install unpacks into, cleared as the
// user when the install is over: the copy the install replaced is removed when it is the one
// that was installed before and the store's index records it; anything else found in its place
// stays, and is warned about.
class Staging {
  public:
    Staging(int folderFd, std::filesystem::path folder);
    ~Staging();
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;
    const std::string& name() const { return name_; }
    int fd() const { return fd_.get(); }
    // What is at `top` in the applications folder now, to tell it from anything else later.
    // Throws AnotherApp when it is not a copy of the app `identifier`.
    void expect(const std::string& top, const std::string& identifier);
    // The unpacked app was put in place.
    void placed() { placed_ = true; }

  private:
    int folderFd_;
    std::filesystem::path folder_;
    std::string name_, top_;
    base::UniqueFd fd_;
    struct stat self_ {};
    std::optional<struct stat> before_;
    bool recorded_ = false, placed_ = false;
};

// The installer fallback's pieces.
std::optional<std::filesystem::path> hardLinkURL(
    const std::optional<std::filesystem::path>& file,
    const std::optional<std::filesystem::path>& existing, std::uint64_t adamID);
void deleteTempFolder(const std::optional<std::filesystem::path>& link,
                      const std::string& fileType);
// Installs the linked package through sudo and the store's installer and returns the app's
// folder. Sets `lineEnded` when it printed the line feed that starts a password prompt on a
// line of its own.
std::filesystem::path installFallback(AppStoreAction action, const std::string& appNameAndVersion,
                                      const std::optional<std::filesystem::path>& pkg,
                                      const std::optional<std::filesystem::path>& receipt,
                                      const std::string& packageSHA256, bool* lineEnded = nullptr);

// reset: clears the download folder (a missing one is already clear).
void resetDownloads();
// The store system version the service declares ("systemVersion" of the account file).
std::optional<std::string> storeSystemVersion();
// signout: the account file says signed out.
void signOut();

// The desktop's opener, and the store's front page that `open` shows without an app.
std::string opener();
std::string storeFrontPage();
// The folder of this program, where its installer lies.
std::filesystem::path programFolder();
void waitForBackgroundWork();

}  // namespace tovra::store
