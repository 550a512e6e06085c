#include "engine/store/cli/StoreService.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>

#include "base/AtomicFile.h"
#include "base/Fd.h"
#include "base/Process.h"
#include "engine/runner/CleanAdmin.h"
#include "engine/runner/apply/TreeWalk.h"
#include "engine/runner/system/SystemPrograms.h"
#include "engine/store/cli/Package.h"
#include "engine/store/core/Catalog.h"
#include "engine/store/core/InstalledApps.h"
#include "engine/store/core/Json.h"
#include "engine/store/core/Printer.h"
#include "engine/store/core/Sequence.h"
#include "engine/store/core/StoreError.h"
#include "engine/store/core/Strings.h"
#include "engine/store/core/Subprocess.h"
#include "platform/Paths.h"

namespace tovra::store {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kInstallerDomain = "PKInstallErrorDomain";
constexpr int kInstallerWorkaroundCode = 201;
constexpr const char* kInstallerProgram = "tovra-store-installer";

Printer& printer() {
    return storePrinter();
}

std::optional<std::string> testHook(const char* name) {
    const char* mode = std::getenv("TOVRA_TEST_MODE");
    const char* value = std::getenv(name);
    if (!mode || std::string_view(mode) != "1" || !value || value[0] != '/')
        return std::nullopt;
    return std::string(value);
}

// ---- the account file ----------------------------------------------------------------------

struct OfferedApp {
    std::uint64_t adamID = 0;
    std::string name, bundleID, version, fault;
    double price = 0;
};

json readAccount() {
    auto text = base::readRegularFile(ServiceFolders::system().account, 16 * 1024 * 1024);
    if (!text)
        return json::object();
    json j = json::parse(text.value(), nullptr, false);
    return j.is_object() ? j : json::object();
}

void writeAccount(const json& account) {
    const fs::path file = ServiceFolders::system().account;
    (void)base::ensurePrivateDirectory(file.parent_path());
    if (auto written = base::writeFileAtomically(file, account.dump(2) + "\n"); !written)
        throw StoreError::error("Failed to write the store account " + file.string());
}

std::optional<OfferedApp> offered(const json& account, std::uint64_t adamID) {
    const json apps = account.value("apps", json::array());
    if (!apps.is_array())
        return std::nullopt;
    for (const json& a : apps) {
        if (!a.is_object() || a.value("adamID", std::uint64_t{0}) != adamID)
            continue;
        OfferedApp o;
        o.adamID = adamID;
        o.name = a.value("name", "");
        o.bundleID = a.value("bundleID", "");
        o.version = a.value("version", "");
        o.fault = a.value("fault", "");
        o.price = a.value("price", 0.0);
        return o;
    }
    return std::nullopt;
}

bool owns(const json& account, std::uint64_t adamID) {
    const json owned = account.value("owned", json::array());
    return owned.is_array() && std::find(owned.begin(), owned.end(), json(adamID)) != owned.end();
}

std::mutex& accountMutex() {
    static std::mutex m;
    return m;
}

// ---- installing beside the installed copy ----------------------------------------------------

// Removes `name` in `dirFd` and everything below it, by descriptor: links are removed, never
// followed, and nothing on another mount is entered. False when something stayed.
bool removeTree(int dirFd, const std::string& name, engine::MountFence& fence) {
    struct stat st {};
    switch (fence.stat(dirFd, name.c_str(), st)) {
        case engine::MountFence::Where::unknown:
            return errno == ENOENT;
        case engine::MountFence::Where::outside:
            return false;
        case engine::MountFence::Where::inside:
            break;
    }
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(dirFd, name.c_str(), 0) == 0 || errno == ENOENT;
    const base::UniqueFd fd(
        ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // A package may make a folder read-only; its owner may still empty it.
    if (!fd.valid() || ::fchmod(fd.get(), (st.st_mode & 07777) | S_IRWXU) != 0)
        return false;
    bool all = true;
    for (const std::string& child : engine::sortedNames(fd.get()))
        all = removeTree(fd.get(), child, fence) && all;
    return all && ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) == 0;
}

}  // namespace

Staging::Staging(int folderFd, fs::path folder)
    : folderFd_(folderFd), folder_(std::move(folder)), name_(makeStagingFolder(folderFd)) {
    fd_.reset(::openat(folderFd, name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd_.valid() || ::fstat(fd_.get(), &self_) != 0)
        throw std::runtime_error("Failed to open a folder to install in");
}

void Staging::expect(const std::string& top) {
    top_ = top;
    struct stat st {};
    if (::fstatat(folderFd_, top.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        before_ = st;
}

Staging::~Staging() {
    engine::MountFence fence;
    struct stat st {};
    if (!fence.reset(fd_.get()))
        return;
    // After an install, what the staging folder holds at the app's name is the copy it
    // replaced: removed when it is the one that was there before, else left where it is. Before
    // that, it is what was unpacked.
    if (!top_.empty() && ::fstatat(fd_.get(), top_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        const bool before = before_ && before_->st_dev == st.st_dev && before_->st_ino == st.st_ino;
        if (placed_ && !before) {
            printer().warning({"Left", terminalText((folder_ / name_ / top_).string()),
                               "in place: it is not the copy that was installed before"});
            return;
        }
        if (!removeTree(fd_.get(), top_, fence)) {
            printer().warning(
                {"Failed to remove", terminalText((folder_ / name_ / top_).string())});
            return;
        }
    }
    for (const std::string& rest : engine::sortedNames(fd_.get()))
        (void)removeTree(fd_.get(), rest, fence);
    // The folder goes only if it is still the one made for this install.
    if (::fstatat(folderFd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        st.st_dev == self_.st_dev && st.st_ino == self_.st_ino)
        (void)::unlinkat(folderFd_, name_.c_str(), AT_REMOVEDIR);
}

// ---- actions and phases ---------------------------------------------------------------------

std::string rawValue(AppStoreAction a) {
    switch (a) {
        case AppStoreAction::get:
            return "get";
        case AppStoreAction::install:
            return "install";
        case AppStoreAction::update:
            return "update";
    }
    return "";
}

std::optional<AppStoreAction> actionFromRawValue(std::string_view text) {
    for (AppStoreAction a : {AppStoreAction::get, AppStoreAction::install, AppStoreAction::update})
        if (rawValue(a) == text)
            return a;
    return std::nullopt;
}

std::string capitalized(std::string word) {
    if (!word.empty())
        word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
    return word;
}

std::string presentParticiple(AppStoreAction a) {
    switch (a) {
        case AppStoreAction::get:
            return "getting";
        case AppStoreAction::install:
            return "installing";
        case AppStoreAction::update:
            return "updating";
    }
    return "";
}

std::string pastTense(AppStoreAction a) {
    switch (a) {
        case AppStoreAction::get:
            return "got";
        case AppStoreAction::install:
            return "installed";
        case AppStoreAction::update:
            return "updated";
    }
    return "";
}

std::string PhaseType::description() const {
    switch (kind) {
        case Kind::performing:
            return capitalized(presentParticiple(action));
        case Kind::processing:
            return "Processing";
        case Kind::downloading:
            return "Downloading";
        case Kind::downloaded:
            return "Downloaded";
    }
    return "";
}

std::string PhaseType::pastTenseWord() const {
    switch (kind) {
        case Kind::performing:
            return pastTense(action);
        case Kind::processing:
            return "processed";
        case Kind::downloading:
        case Kind::downloaded:
            return "downloaded";
    }
    return "";
}

PhaseType phaseFromNumber(std::optional<int> phaseType, AppStoreAction action) {
    if (!phaseType)
        return {PhaseType::Kind::processing, action};
    switch (*phaseType) {
        case 0:
            return {PhaseType::Kind::downloading, action};
        case 1:
            return {PhaseType::Kind::performing, action};
        case 5:
            return {PhaseType::Kind::downloaded, action};
        default:
            return {PhaseType::Kind::processing, action};
    }
}

DownloadSnapshot DownloadSnapshot::of(AppStoreAction action, const ServiceDownload& d) {
    DownloadSnapshot s;
    s.adamID = d.itemIdentifier;
    s.version = d.bundleVersion;
    s.name = d.title;
    // Every message shows it: the store's texts reach a terminal only with their control
    // characters escaped.
    s.appNameAndVersion = terminalText(d.title.value_or("unknown app")) + " (" +
                          terminalText(d.bundleVersion.value_or("unknown version")) + ")";
    s.activePhaseType = phaseFromNumber(d.phaseType, action);
    s.phasePercentComplete = d.phasePercentComplete;
    s.appFolderPath = d.installPath;
    s.isCancelled = d.isCancelled;
    s.isFailed = d.isFailed;
    if (d.error) {
        if (d.error->domain() == kInstallerDomain && d.error->code() == kInstallerWorkaroundCode)
            s.error = std::make_exception_ptr(Ignorable());
        else
            s.error = std::make_exception_ptr(*d.error);
    }
    s.packageSHA256 = d.packageSHA256;
    return s;
}

std::string buyParameters(AppStoreAction action, std::uint64_t adamID) {
    return std::string("productType=C&price=0&pg=default&appExtVrsId=0&pricingParameters=") +
           (action == AppStoreAction::get ? "STDQ&macappinstalledconfirmed=1" : "STDRDL") +
           "&salableAdamId=" + std::to_string(adamID);
}

// ---- the event stream and the observer -----------------------------------------------------

void EventStream::yield(QueueEvent event) {
    {
        std::lock_guard lock(mutex_);
        if (finished_)
            return;
        events_.push_back(std::move(event));
    }
    ready_.notify_one();
}

void EventStream::finish() {
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    ready_.notify_all();
    idle_.notify_all();
}

void EventStream::waitIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return finished_ || (events_.empty() && !busy_); });
}

std::optional<QueueEvent> EventStream::next() {
    std::unique_lock lock(mutex_);
    busy_ = false;
    idle_.notify_all();
    ready_.wait(lock, [this] { return finished_ || !events_.empty(); });
    if (events_.empty())
        return std::nullopt;
    QueueEvent e = std::move(events_.front());
    events_.pop_front();
    busy_ = true;
    return e;
}

void DownloadQueueObserver::statusChanged(DownloadQueue& queue, const ServiceDownload& d) const {
    const DownloadSnapshot s = DownloadSnapshot::of(action_, d);
    if (s.adamID != adamID_ || s.isCancelled || s.isFailed)
        return;
    if (shouldCancel_(s.version, true)) {
        queue.cancelDownload(d.itemIdentifier);
        return;
    }
    stream_->yield({QueueEvent::Kind::statusChanged, s});
}

void DownloadQueueObserver::removed(const ServiceDownload& d) const {
    const DownloadSnapshot s = DownloadSnapshot::of(action_, d);
    if (s.adamID != adamID_)
        return;
    stream_->yield({QueueEvent::Kind::removed, s});
}

// ---- the simulated service -----------------------------------------------------------------

ServiceFolders ServiceFolders::system() {
    ServiceFolders f;
    f.account = platform::configHome() / "tovra" / "store" / "account.json";
    f.downloads = platform::cacheHome() / "tovra" / "store" / "downloads";
    return f;
}

fs::path downloadDirectory() {
    return ServiceFolders::system().downloads;
}

DownloadQueue& DownloadQueue::shared() {
    static DownloadQueue queue;
    return queue;
}

DownloadQueue::~DownloadQueue() {
    waitAll();
}

int DownloadQueue::addObserver(std::shared_ptr<const DownloadQueueObserver> observer) {
    std::lock_guard lock(mutex_);
    observers_[nextID_] = std::move(observer);
    return nextID_++;
}

void DownloadQueue::removeObserver(int id) {
    std::lock_guard lock(mutex_);
    observers_.erase(id);
}

void DownloadQueue::cancelDownload(std::uint64_t adamID) {
    std::lock_guard lock(mutex_);
    cancels_[adamID] = true;
}

bool DownloadQueue::cancelled(std::uint64_t adamID) {
    std::lock_guard lock(mutex_);
    return cancels_[adamID];
}

void DownloadQueue::waitAll() {
    std::vector<std::jthread> threads;
    {
        std::lock_guard lock(mutex_);
        threads.swap(threads_);
    }
    threads.clear();
}

void DownloadQueue::report(const ServiceDownload& d, bool removal) {
    std::vector<std::shared_ptr<const DownloadQueueObserver>> observers;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, o] : observers_)
            observers.push_back(o);
    }
    for (const auto& o : observers)
        removal ? o->removed(d) : o->statusChanged(*this, d);
    // The simulated download goes at the pace its watchers read it, so a watcher always sees
    // the files of the phase it is told about.
    if (!removal)
        for (const auto& o : observers)
            if (o->adamID() == d.itemIdentifier)
                o->waitConsumed();
}

int DownloadQueue::purchase(AppStoreAction action, std::uint64_t adamID) {
    std::lock_guard accountLock(accountMutex());
    json account = readAccount();
    if (!account.value("signedIn", false))
        throw ServiceError("StoreAccountErrorDomain", 1, "Not signed in to the store");
    const std::optional<OfferedApp> app = offered(account, adamID);
    if (!app)
        return 0;
    if (action == AppStoreAction::get) {
        if (app->price > 0)
            throw ServiceError("StorePurchaseErrorDomain", 2,
                               "ADAM ID " + std::to_string(adamID) + " is not free");
        if (!owns(account, adamID)) {
            if (!account["owned"].is_array())
                account["owned"] = json::array();
            account["owned"].push_back(adamID);
            writeAccount(account);
        }
    } else if (!owns(account, adamID)) {
        throw ServiceError("StorePurchaseErrorDomain", 3,
                           "The account has not gotten ADAM ID " + std::to_string(adamID));
    }
    std::lock_guard lock(mutex_);
    cancels_[adamID] = false;
    threads_.emplace_back([this, adamID] { run(adamID); });
    return 1;
}

void DownloadQueue::run(std::uint64_t adamID) {
    OfferedApp app;
    {
        std::lock_guard accountLock(accountMutex());
        app = offered(readAccount(), adamID).value_or(OfferedApp{});
    }
    ServiceDownload d;
    d.itemIdentifier = adamID;
    d.title = app.name;
    d.bundleVersion = app.version;
    const fs::path folder = downloadDirectory() / std::to_string(adamID);
    const auto removeWith = [&](auto change) {
        change(d);
        d.phaseType.reset();
        report(d, true);
    };
    const auto step = [&](std::optional<int> phase, float fraction) {
        if (cancelled(adamID))
            return false;
        d.phaseType = phase;
        d.phasePercentComplete = fraction;
        report(d, false);
        return !cancelled(adamID);
    };
    const auto failWith = [&](const std::string& text) {
        std::error_code ec;
        fs::remove_all(folder, ec);
        removeWith([&](ServiceDownload& x) {
            x.error = ServiceError("StoreInstallErrorDomain", 1, text);
        });
    };
    // The app's name becomes file names: one that cannot be one is refused before anything is
    // downloaded, written or removed.
    const std::optional<std::string> file = appFileName(app.name);
    if (!file) {
        removeWith([&](ServiceDownload& x) {
            x.error = ServiceError("StoreDownloadErrorDomain", 1,
                                   "The store names the app \"" + terminalText(app.name) +
                                       "\", which cannot be a file name");
        });
        return;
    }
    const PackageContent content{app.name, app.bundleID, app.version, adamID};
    std::error_code ec;
    fs::create_directories(folder, ec);
    // The package as the service wrote it, read through its own descriptor from here on.
    base::UniqueFd package;
    bool going = step(std::nullopt, 0) && step(2, 0);
    if (going) {
        // The package is written while it downloads, then put in place whole at the end: the
        // folder holds a different file of the same name once downloaded.
        const auto deliver = [&] {
            const base::UniqueFd dir(
                ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            const std::string part = *file + ".pkg.part", pkg = *file + ".pkg";
            // Whatever holds the name (a stale partial, a pipe another program put there)
            // goes: the file written is a new one of the service's own.
            if (!dir.valid() || (::unlinkat(dir.get(), part.c_str(), 0) != 0 && errno != ENOENT))
                throw std::runtime_error("Failed to clear the download folder");
            base::UniqueFd out(::openat(dir.get(), part.c_str(),
                                        O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (!out.valid())
                throw std::runtime_error("Failed to create the package");
            d.packageSHA256 = writePackage(out.get(), content);
            if (::fsync(out.get()) != 0 ||
                ::renameat(dir.get(), part.c_str(), dir.get(), pkg.c_str()) != 0)
                throw std::runtime_error("Failed to put the package in place");
            package = std::move(out);
            if (!base::writeFileAtomically(folder / "receipt", receiptText(content)))
                throw std::runtime_error("Failed to write the receipt");
        };
        try {
            deliver();
            for (float f : {0.0f, 0.25f, 0.5f, 0.75f})
                going = going && step(0, f);
            if (going)
                deliver();
        } catch (const std::exception&) {
            fs::remove_all(folder, ec);
            removeWith([&](ServiceDownload& x) { x.isFailed = true; });
            return;
        }
        going = going && step(5, 1.0f) && step(1, 0.0f) && step(1, 0.5f);
    }
    if (!going || app.fault == "cancelled") {
        fs::remove_all(folder, ec);
        removeWith([](ServiceDownload& x) { x.isCancelled = true; });
        return;
    }
    if (app.fault == "failed") {
        fs::remove_all(folder, ec);
        removeWith([](ServiceDownload& x) { x.isFailed = true; });
        return;
    }
    if (app.fault == "201") {
        // The service's own installation failed: its package and receipt leave the folder.
        fs::remove_all(folder, ec);
        removeWith([](ServiceDownload& x) {
            x.error = ServiceError(kInstallerDomain, kInstallerWorkaroundCode,
                                   "The package could not be installed (201)");
        });
        return;
    }
    // The service installs into the user's applications folder itself, through the same steps
    // as the installer: unpacked aside, completed, then put in place.
    try {
        const fs::path target = StoreFolders::system().applicationsFolders().front();
        fs::create_directories(target);
        const base::UniqueFd dir(
            ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!dir.valid() || ::lseek(package.get(), 0, SEEK_SET) != 0)
            throw std::runtime_error("Failed to open the applications folder " + target.string());
        const std::string top = packageTop(package.get());
        ::lseek(package.get(), 0, SEEK_SET);
        Staging staging(dir.get(), target);
        staging.expect(top);
        if (unpackPackage(package.get(), staging.fd()) != top)
            throw std::runtime_error("The package changed while it was installed");
        const fs::path staged = target / staging.name() / top;
        fs::create_directories(staged / "Contents/_MASReceipt");
        if (!base::writeFileAtomically(staged / "Contents/_MASReceipt/receipt",
                                       receiptText(content), 0644))
            throw std::runtime_error("Failed to write the receipt into " + staged.string());
        placeApp(staging.fd(), dir.get(), top);
        staging.placed();
        indexApp((target / top).string(), StoreFolders::system());
        d.installPath = (target / top).string();
    } catch (const std::exception& e) {
        failWith(e.what());
        return;
    }
    fs::remove_all(folder, ec);
    removeWith([](ServiceDownload&) {});
}

void resetDownloads() {
    const fs::path folder = downloadDirectory();
    std::error_code ec;
    // A system that never downloaded anything has no folder: already clear.
    if (!fs::exists(fs::symlink_status(folder, ec)))
        return;
    fs::remove_all(folder, ec);
    if (ec) {
        const std::runtime_error e(ec.message());
        printer().error({"Failed to delete download folder", folder.string()}, &e);
    }
}

std::optional<std::string> storeSystemVersion() {
    std::lock_guard accountLock(accountMutex());
    const json account = readAccount();
    const auto it = account.find("systemVersion");
    if (it == account.end() || !it->is_string() || it->get<std::string>().empty())
        return std::nullopt;
    return it->get<std::string>();
}

void signOut() {
    std::lock_guard accountLock(accountMutex());
    json account = readAccount();
    if (!account.value("signedIn", false))
        return;
    account["signedIn"] = false;
    try {
        writeAccount(account);
    } catch (...) {
        // The command reports nothing, like the store's own sign-out.
    }
}

std::string opener() {
    return testHook("TOVRA_OPENER").value_or("/usr/bin/xdg-open");
}

std::string storeFrontPage() {
    return "https://apps.apple.com/";
}

fs::path programFolder() {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path();
}

void waitForBackgroundWork() {
    DownloadQueue::shared().waitAll();
    BackgroundWork::shared().waitAll();
}

// ---- the installer fallback ------------------------------------------------------------------

namespace {

bool sameFile(const fs::path& a, const std::optional<fs::path>& b) {
    if (!b)
        return false;
    struct stat sa {
    }, sb{};
    if (::lstat(a.c_str(), &sa) != 0)
        throw StoreError::error("Failed to get file resource identifier for " + a.string());
    if (::lstat(b->c_str(), &sb) != 0)
        throw StoreError::error("Failed to get file resource identifier for " + b->string());
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

std::optional<fs::path> hardLinkURL(const std::optional<fs::path>& file,
                                    const std::optional<fs::path>& existing, std::uint64_t adamID) {
    if (!file)
        return existing;
    if (sameFile(*file, existing))
        return existing;
    // A private folder beside the file: a hard link needs the same volume.
    std::string tmpl = (file->parent_path().parent_path() / ".tovra-link-XXXXXX").string();
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("Failed to make a temporary folder beside " + file->string());
    const fs::path link =
        fs::path(tmpl) / (std::to_string(adamID) + "-" + file->filename().string());
    if (::link(file->c_str(), link.c_str()) != 0) {
        const int err = errno;
        std::error_code ec;
        fs::remove(tmpl, ec);
        throw std::runtime_error("Failed to link " + file->string() + ": " + std::strerror(err));
    }
    return link;
}

void deleteTempFolder(const std::optional<fs::path>& link, const std::string& fileType) {
    if (!link)
        return;
    std::error_code ec;
    fs::remove_all(link->parent_path(), ec);
    if (ec) {
        const std::runtime_error e(ec.message());
        printer().warning({"Failed to delete temp folder containing", fileType, link->string()},
                          &e);
    }
}

namespace {

constexpr std::size_t kMaxReceiptBytes = 1024 * 1024;
constexpr auto kSudoProbeLimit = std::chrono::seconds(30);

std::vector<std::string> sudoArguments(std::vector<std::string> rest) {
    rest.insert(rest.begin(), "--");
    // The password comes from the app's askpass helper when it gave one.
    const char* askpass = std::getenv("SUDO_ASKPASS");
    if (askpass && *askpass)
        rest.insert(rest.begin(), "-A");
    return rest;
}

bool sudoWithoutPassword(const std::string& sudo) {
    if (sudo.empty())
        return false;
    base::RunOptions o;
    o.spawn.argv = {sudo, "-n", "true"};
    o.spawn.in = o.spawn.out = o.spawn.err = base::Stdio::null;
    o.timeLimit = kSudoProbeLimit;
    o.stopSignal = SIGTERM;
    o.killAfter = std::chrono::seconds(5);
    const auto r = base::runProcess(o);
    return r && !r->timedOut && r->status.success();
}

// One descriptor of the file at `path`, which must be a regular file of this user's (not a
// link, a pipe or a device): what is read from it is what the checks saw.
base::UniqueFd openOwnFile(const fs::path& path, const std::string& word,
                           const std::function<std::string()>& message) {
    base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid())
        throw StoreError::error(message(), "The " + word + " " + store::quoted(path.string()) +
                                               " is not a regular file of the user's");
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Every URL text the installer's log registers: PackageKit: Registered bundle (\S+) for uid 0,
// read in one pass.
std::vector<std::string> registeredBundles(std::string_view log) {
    constexpr std::string_view lead = "PackageKit: Registered bundle ", tail = " for uid 0";
    std::vector<std::string> found;
    for (std::size_t at = log.find(lead); at != std::string_view::npos;) {
        const std::size_t start = at + lead.size();
        std::size_t end = start;
        while (end < log.size() && !std::isspace(static_cast<unsigned char>(log[end])))
            ++end;
        if (end > start && log.substr(end, tail.size()) == tail) {
            found.emplace_back(log.substr(start, end - start));
            at = log.find(lead, end + tail.size());
        } else {
            at = log.find(lead, at + 1);
        }
    }
    return found;
}

std::string percentDecoded(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() &&
            std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

fs::path installFallback(AppStoreAction action, const std::string& t,
                         const std::optional<fs::path>& pkg, const std::optional<fs::path>& receipt,
                         const std::string& packageSHA256, bool* lineEnded) {
    if (!pkg)
        throw StoreError::error("Failed to find pkg to " + rawValue(action) + " " + t);
    if (!receipt)
        throw StoreError::error("Failed to find receipt to import for " + t);
    const std::string sudo = engine::sudoProgram();
    if (!sudoWithoutPassword(sudo)) {
        Printer::print({}, " ", "\n", printer().outFd());
        if (lineEnded)
            *lineEnded = true;
    }
    const std::string m = "Failed to " + rawValue(action) + " " + t + " from " + pkg->string();
    const auto message = [&] { return m; };
    // Root is handed this one descriptor, and the bytes read through it are the package the
    // store announced: neither a name nor a digest of the user's side is taken alone.
    const base::UniqueFd package = openOwnFile(*pkg, "package", message);
    if (packageSHA256.size() != 64 || sha256OfDescriptor(package.get()) != packageSHA256)
        throw StoreError::error(m,
                                "The package is not the one the store delivered (digest mismatch)");
    std::string top;
    try {
        ::lseek(package.get(), 0, SEEK_SET);
        top = packageTop(package.get());
    } catch (const std::exception& e) {
        throw StoreError::error(m, std::string(e.what()));
    }
    ::lseek(package.get(), 0, SEEK_SET);
    const std::string installer = (programFolder() / kInstallerProgram).string();
    // What root runs is root's alone to change; the tests' stand-in sudo is no root.
    if (engine::rootOnlyPath(sudo) && !engine::rootOnlyPath(installer))
        throw StoreError::error(
            m, "The store's installer " + store::quoted(installer) +
                   " can be changed by others than root, so root does not run it; install Tovra "
                   "system-wide for the store to install packages itself");
    const StoreFolders folders = StoreFolders::system();
    const fs::path target = folders.applicationsFolders().front();
    std::error_code ec;
    fs::create_directories(target, ec);
    const base::UniqueFd dir(
        ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.valid())
        throw StoreError::error(m, "Cannot open the applications folder " + target.string());
    fs::path app;
    {
        Staging staging(dir.get(), target);
        staging.expect(top);
        const auto [out, log] = run(sudo.empty() ? "sudo" : sudo,
                                    sudoArguments({installer, "--sha256", packageSHA256, "--target",
                                                   target.string(), "--staging", staging.name()}),
                                    message, {}, package.get());
        staging.placed();
        const std::vector<std::string> found = registeredBundles(log);
        if (found.empty())
            throw StoreError::error("Failed to find app folder URL in installer output for " + t,
                                    log);
        const std::string shortest = *std::min_element(
            found.begin(), found.end(),
            [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
        if (!shortest.starts_with("file:///"))
            throw StoreError::error("Failed to parse app folder URL for " + t + " from " + shortest,
                                    log);
        app = percentDecoded(shortest.substr(7));
        if (app.string().size() > 1 && app.string().ends_with("/"))
            app = app.string().substr(0, app.string().size() - 1);
        // What the installer names is only taken when it is a real folder in an applications
        // folder.
        struct stat st {};
        const std::vector<fs::path> scope = folders.applicationsFolders();
        const bool inside = std::any_of(scope.begin(), scope.end(),
                                        [&](const fs::path& f) { return app.parent_path() == f; });
        if (::lstat(app.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !inside)
            throw StoreError::error("Failed to parse app folder URL for " + t + " from " + shortest,
                                    log);
    }
    const auto receiptMessage = [&] {
        return "Failed to copy receipt for " + t + " from " + store::quoted(receipt->string()) +
               " to " + store::quoted((app / "Contents/_MASReceipt/receipt").string());
    };
    const base::UniqueFd receiptFd = openOwnFile(*receipt, "receipt", receiptMessage);
    struct stat st {};
    if (::fstat(receiptFd.get(), &st) != 0 || st.st_size > static_cast<off_t>(kMaxReceiptBytes))
        throw StoreError::error(receiptMessage(), "The receipt is larger than 1 MiB");
    run(sudo.empty() ? "sudo" : sudo,
        sudoArguments({installer, "--receipt", "--app", app.string()}), receiptMessage, {},
        receiptFd.get());
    try {
        indexApp(app.string(), folders);
    } catch (const std::exception& e) {
        throw StoreError::error(m, std::string(e.what()));
    }
    return app;
}

// ---- one app, followed to the end ----------------------------------------------------------

namespace {

struct Links {
    std::optional<fs::path> pkg, receipt;
    std::string digest;
};

void linkDownloads(const fs::path& folder, const DownloadSnapshot& s, std::uint64_t adamID,
                   Links& links) {
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(*it);
    if (ec) {
        const std::runtime_error e(ec.message());
        printer().warning({"Failed to read contents of download folder",
                           store::quoted(folder.string()), "for", s.appNameAndVersion},
                          &e);
        return;
    }
    try {
        std::optional<fs::path> newest;
        fs::file_time_type newestTime{};
        for (const auto& entry : entries) {
            if (entry.path().extension() != ".pkg")
                continue;
            struct stat st {};
            if (::lstat(entry.path().c_str(), &st) != 0)
                throw std::runtime_error("Failed to read " + entry.path().string());
            if (!S_ISREG(st.st_mode))
                continue;
            const auto time = fs::last_write_time(entry.path());
            if (!newest || time > newestTime) {
                newest = entry.path();
                newestTime = time;
            }
        }
        const auto linked = hardLinkURL(newest, links.pkg, adamID);
        if (linked != links.pkg) {
            // A link that a newer one replaces goes with its folder.
            deleteTempFolder(links.pkg, "pkg");
            links.pkg = linked;
        }
        if (!s.packageSHA256.empty())
            links.digest = s.packageSHA256;
    } catch (const std::exception& e) {
        printer().warning({"Failed to link pkg for", s.appNameAndVersion}, &e);
    }
    try {
        std::optional<fs::path> receipt;
        for (const auto& entry : entries)
            if (entry.path().filename() == "receipt") {
                receipt = entry.path();
                break;
            }
        const auto linked = hardLinkURL(receipt, links.receipt, adamID);
        if (linked != links.receipt) {
            deleteTempFolder(links.receipt, "receipt");
            links.receipt = linked;
        }
    } catch (const std::exception& e) {
        printer().warning({"Failed to link receipt for", s.appNameAndVersion}, &e);
    }
}

void progressLine(const DownloadSnapshot& s, const PhaseType& previous) {
    const PhaseType& p = s.activePhaseType;
    using K = PhaseType::Kind;
    const bool line = (p.kind == K::downloading && previous.kind == K::processing) ||
                      (p.kind == K::downloaded && previous.kind == K::downloading) ||
                      (p.kind == K::performing && !(previous == p));
    if (line) {
        printer().clearCurrentLine();
        printer().notice({p.description(), s.appNameAndVersion});
    }
    const float f = s.phasePercentComplete;
    if (!::isatty(printer().outFd()) || (f == 0 && p.kind == K::processing))
        return;
    const float clamped = std::isfinite(f) ? std::clamp(f, 0.0f, 1.0f) : 0.0f;
    const auto n = static_cast<std::size_t>(clamped * 60);
    printer().clearCurrentLine();
    Printer::print({std::string(n, '#'), std::string(60 - n, '-'), " ",
                    std::to_string(static_cast<unsigned>(std::lround(clamped * 100))), "% ",
                    p.pastTenseWord()},
                   "", "", printer().outFd());
}

void successReport(AppStoreAction action, const DownloadSnapshot& s,
                   const std::optional<fs::path>& app) {
    std::vector<std::string> items{capitalized(pastTense(action)), s.appNameAndVersion};
    if (app) {
        items.push_back("in");
        items.push_back(terminalText(app->string()));
    }
    printer().notice(items);
    if (!app)
        return;
    const StoreFolders folders = StoreFolders::system();
    for (const fs::path& f : folders.applicationsFolders()) {
        const auto rel = app->lexically_relative(f);
        if (!rel.empty() && *rel.begin() != ".." && rel != ".") {
            std::vector<std::string> others;
            for (const InstalledApp& other :
                 installedAppsMatching({AppID::adamID(s.adamID)}, false, folders))
                if (other.path != app->string())
                    others.push_back(other.path);
            if (!others.empty()) {
                std::sort(others.begin(), others.end(),
                          [](const std::string& a, const std::string& b) {
                              return localizedStandardCompare(a, b) < 0;
                          });
                std::string list;
                for (std::size_t i = 0; i < others.size(); ++i)
                    list += (i ? "\n" : "") + terminalText(others[i]);
                printer().warning(
                    {"Multiple installations of ", terminalText(s.name.value_or("unknown app")),
                     " exist in the applications folders\n\n", capitalized(pastTense(action)),
                     ":\n", terminalText(app->string()), "\n\nOthers:\n", list},
                    nullptr, "");
            }
            return;
        }
    }
    printer().warning({capitalized(pastTense(action)), s.appNameAndVersion,
                       "outside of the applications folders, in", terminalText(app->string())});
}

}  // namespace

void appWithADAMID(AppStoreAction action, std::uint64_t adamID, const ShouldCancel& shouldCancel) {
    DownloadQueue& queue = DownloadQueue::shared();
    auto stream = std::make_shared<EventStream>();
    const int observerID = queue.addObserver(
        std::make_shared<DownloadQueueObserver>(action, adamID, shouldCancel, stream));
    Links links;
    const auto cleanUp = [&] {
        deleteTempFolder(links.receipt, "receipt");
        deleteTempFolder(links.pkg, "pkg");
        stream->finish();
        queue.removeObserver(observerID);
    };
    try {
        if (queue.purchase(action, adamID) == 0)
            throw StoreError::error("Failed to initiate download for ADAM ID " +
                                    std::to_string(adamID));
    } catch (...) {
        stream->finish();
        queue.removeObserver(observerID);
        throw;
    }
    const fs::path folder = downloadDirectory() / std::to_string(adamID);
    PhaseType previous{PhaseType::Kind::processing, action};
    try {
        while (auto event = stream->next()) {
            const DownloadSnapshot& s = event->snapshot;
            if (event->kind == QueueEvent::Kind::statusChanged) {
                linkDownloads(folder, s, adamID, links);
                progressLine(s, previous);
                previous = s.activePhaseType;
                continue;
            }
            printer().clearCurrentLine();
            std::optional<fs::path> appFolder;
            if (s.error) {
                try {
                    std::rethrow_exception(s.error);
                } catch (const Ignorable&) {
                    printer().notice({PhaseType{PhaseType::Kind::downloaded, action}.description(),
                                      s.appNameAndVersion});
                    printer().notice({capitalized(presentParticiple(action)), s.appNameAndVersion});
                    Printer::print({capitalized(rawValue(action)), "progress cannot be displayed"},
                                   " ", "", printer().outFd());
                    // Elsewhere than on a terminal the line is ended once, by the prompt's line
                    // feed or by this one, whatever the install's end.
                    bool lineEnded = false;
                    const auto endLine = [&] {
                        if (!::isatty(printer().outFd()) && !lineEnded)
                            Printer::print({}, "", "\n", printer().outFd());
                        lineEnded = true;
                    };
                    try {
                        appFolder = installFallback(action, s.appNameAndVersion, links.pkg,
                                                    links.receipt, links.digest, &lineEnded);
                    } catch (...) {
                        endLine();
                        throw;
                    }
                    printer().clearCurrentLine();
                    endLine();
                }
            } else if (s.isFailed) {
                throw StoreError::error("Failed to download " + s.appNameAndVersion);
            } else if (shouldCancel(s.version, false)) {
                break;
            } else if (s.isCancelled) {
                throw StoreError::error("Download cancelled for " + s.appNameAndVersion);
            } else if (s.appFolderPath) {
                appFolder = fs::path(*s.appFolderPath);
            }
            successReport(action, s, appFolder);
            break;
        }
    } catch (...) {
        cleanUp();
        throw;
    }
    cleanUp();
}

void appsWithADAMIDs(AppStoreAction action, const std::vector<std::uint64_t>& ids) {
    if (ids.empty())
        return;
    std::vector<std::uint64_t> distinct;
    std::set<std::uint64_t> seen;
    for (std::uint64_t id : ids)
        if (seen.insert(id).second)
            distinct.push_back(id);
    forEachAttempt(distinct, rawValue(action) + " app for ADAM ID", [&](std::uint64_t id) {
        appWithADAMID(action, id, [](const std::optional<std::string>&, bool) { return false; });
    });
}

void appsWithADAMIDs(AppStoreAction action, const std::vector<std::uint64_t>& ids, bool force) {
    std::vector<AppID> appIDs;
    for (std::uint64_t id : ids)
        appIDs.push_back(AppID::adamID(id));
    const std::vector<InstalledApp> installed = installedApps(appIDs, false, [](const AppID&) {});
    std::map<std::uint64_t, const InstalledApp*> byID;
    for (const InstalledApp& app : installed)
        byID[app.adamID] = &app;
    std::vector<std::uint64_t> rest;
    for (std::uint64_t id : ids) {
        const auto it = byID.find(id);
        if (!force && it != byID.end()) {
            printer().warning({"Already ", pastTense(action), " ", terminalText(it->second->name),
                               " (", std::to_string(id), ")"},
                              nullptr, "");
            continue;
        }
        rest.push_back(id);
    }
    appsWithADAMIDs(action, rest);
}

void appsWithAppIDs(AppStoreAction action, const std::vector<AppID>& ids, bool force) {
    std::vector<std::uint64_t> adamIDs;
    for (const CatalogApp& app : catalogApps(ids))
        adamIDs.push_back(app.adamID);
    appsWithADAMIDs(action, adamIDs, force);
}

}  // namespace tovra::store
