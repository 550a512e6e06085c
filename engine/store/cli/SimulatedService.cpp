// The simulated store service: the account file, what a purchase does and what a download does
// (the queue that runs and reports downloads is DownloadQueue.cpp).

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/AtomicFile.h"
#include "base/Fd.h"
#include "engine/store/cli/Package.h"
#include "engine/store/cli/StoreService.h"
#include "engine/store/core/InstalledApps.h"
#include "engine/store/core/Json.h"
#include "engine/store/core/Printer.h"
#include "engine/store/core/StoreError.h"
#include "platform/Paths.h"

namespace tovra::store {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// ---- the account file ----------------------------------------------------------------------

struct OfferedApp {
    // The defaults are what a missing field reads as, and what run() gets for an app no longer
    // offered.
    std::uint64_t adamID = 0;
    // `fault` picks how the simulated download ends: run() looks for "cancelled", "failed" and
    // "201", and with any other value, the empty default included, it goes on to install the app.
    std::string name, bundleID, version, fault;
    double price = 0;
};

// A file that cannot be read, broken JSON and JSON that is not an object all give an empty object,
// so callers see an account that is not signed in and offers nothing.
json readAccount() {
    auto text = base::readRegularFile(ServiceFolders::system().account, 16 * 1024 * 1024);
    if (!text)
        return json::object();
    // The last argument turns parse exceptions off: broken text gives a discarded value, which is
    // not an object and so becomes the empty account below.
    json j = json::parse(text.value(), nullptr, false);
    return j.is_object() ? j : json::object();
}

// Writes the whole document back, so fields this code does not know survive a change. The caller
// holds accountMutex() from its read to this write; otherwise two purchases could each write a
// copy without the other's change.
void writeAccount(const json& account) {
    const fs::path file = ServiceFolders::system().account;
    (void)base::ensurePrivateDirectory(file.parent_path());
    if (auto written = base::writeFileAtomically(file, account.dump(2) + "\n"); !written)
        throw StoreError::error("Failed to write the store account " + file.string());
}

// The first entry with the ID wins when it is listed twice. Entries that are not objects are
// passed over, and an "apps" value that is not an array offers nothing.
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

// Compares JSON values, so 42 in the list matches the ID 42 but the string "42" does not.
bool owns(const json& account, std::uint64_t adamID) {
    const json owned = account.value("owned", json::array());
    return owned.is_array() && std::find(owned.begin(), owned.end(), json(adamID)) != owned.end();
}

std::mutex& accountMutex() {
    static std::mutex m;
    return m;
}

}  // namespace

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

// Returns how many downloads it started: 0 for an app the store does not offer, else 1. Refusals
// are thrown as ServiceError. It does not wait for the download, so whoever wants its events must
// be observing before the call.
int DownloadQueue::purchase(AppStoreAction action, std::uint64_t adamID) {
    std::lock_guard accountLock(accountMutex());
    json account = readAccount();
    if (!account.value("signedIn", false))
        throw ServiceError("StoreAccountErrorDomain", 1, "Not signed in to the store");
    const std::optional<OfferedApp> app = offered(account, adamID);
    if (!app)
        return 0;
    if (action == AppStoreAction::get) {
        // Only `get` looks at the price; an app the account already owns can be installed or
        // updated whatever it costs.
        if (app->price > 0)
            throw ServiceError("StorePurchaseErrorDomain", 2,
                               "ADAM ID " + std::to_string(adamID) + " is not free");
        // Getting an owned app again writes nothing, yet still starts a download.
        if (!owns(account, adamID)) {
            // Indexing a missing "owned" creates it as null, which is not an array and so becomes
            // an empty one before the ID is added.
            if (!account["owned"].is_array())
                account["owned"] = json::array();
            account["owned"].push_back(adamID);
            writeAccount(account);
        }
    } else if (!owns(account, adamID)) {
        throw ServiceError("StorePurchaseErrorDomain", 3,
                           "The account has not gotten ADAM ID " + std::to_string(adamID));
    }
    // The account lock is still held, so the order is account first, then mutex_. The new thread
    // begins by taking the account lock and therefore reads the account only after this call has
    // let go of it.
    std::lock_guard lock(mutex_);
    // Cleared before the thread starts, so a cancel left from an earlier download of the same app
    // does not stop this one.
    cancels_[adamID] = false;
    // The thread uses `this`, so the queue must outlive it.
    threads_.emplace_back([this, adamID] { run(adamID); });
    return 1;
}

// Carries one download from the first phase to its end on a thread of its own. Progress goes out
// through step(), and each return is preceded by one removeWith(), which sends the final report
// observers wait for.
void DownloadQueue::run(std::uint64_t adamID) {
    OfferedApp app;
    {
        // An app that left the account since the purchase becomes an empty OfferedApp, whose empty
        // name is refused below. The lock covers only this read, so other purchases need not wait
        // for the download.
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
    // Asks about a cancel before and after the report, since one may arrive while observers are
    // being told. False means that no further phase should be reported.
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
    // A failure here is not looked at: deliver() opens the folder and throws when it is not there.
    fs::create_directories(folder, ec);
    // The package as the service wrote it, read through its own descriptor from here on.
    base::UniqueFd package;
    bool going = step(std::nullopt, 0) && step(2, 0);
    if (going) {
        // The package is written while it downloads, then put in place whole at the end: the
        // folder holds a different file of the same name once downloaded.
        const auto deliver = [&] {
            // The partial file is cleared, created and renamed relative to this descriptor, so all
            // three steps act on the same folder even if its path is changed meanwhile.
            const base::UniqueFd dir(
                ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            // "AC/DC Player" gives "AC:DC Player.pkg.part" and "AC:DC Player.pkg". The unfinished
            // file ends in ".part", so linkDownloads(), which wants ".pkg", passes it over.
            const std::string part = *file + ".pkg.part", pkg = *file + ".pkg";
            // Whatever holds the name (a stale partial, a pipe another program put there)
            // goes: the file written is a new one of the service's own.
            if (!dir.valid() || (::unlinkat(dir.get(), part.c_str(), 0) != 0 && errno != ENOENT))
                throw std::runtime_error("Failed to clear the download folder");
            // O_EXCL makes this fail if something took the name after it was cleared. It is opened
            // for reading too, because the install later reads the package through this same
            // descriptor.
            base::UniqueFd out(::openat(dir.get(), part.c_str(),
                                        O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (!out.valid())
                throw std::runtime_error("Failed to create the package");
            d.packageSHA256 = writePackage(out.get(), content);
            // Synced before the rename, so the final name does not come to stand for contents that
            // have not reached the disk.
            if (::fsync(out.get()) != 0 ||
                ::renameat(dir.get(), part.c_str(), dir.get(), pkg.c_str()) != 0)
                throw std::runtime_error("Failed to put the package in place");
            package = std::move(out);
            if (!base::writeFileAtomically(folder / "receipt", receiptText(content)))
                throw std::runtime_error("Failed to write the receipt");
        };
        try {
            deliver();
            // The first package is in place before these phases, so observers have a file to link
            // while progress runs. After a false step, `going` keeps the remaining ones from being
            // reported.
            for (float f : {0.0f, 0.25f, 0.5f, 0.75f})
                going = going && step(0, f);
            // From here `package` and the digest in `d` belong to the second file, which is the
            // one installed.
            if (going)
                deliver();
        } catch (const std::exception&) {
            fs::remove_all(folder, ec);
            removeWith([&](ServiceDownload& x) { x.isFailed = true; });
            return;
        }
        going = going && step(5, 1.0f) && step(1, 0.0f) && step(1, 0.5f);
    }
    // A real cancel and the simulated one end alike. The faults are looked at only after the
    // phases, so observers see an ordinary download first.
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
        // DownloadSnapshot::of() recognises exactly this domain and code and lets the client
        // install from its own links, which outlast the folder removed above.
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
        // Writing left the position at the package's end, and packageTop() reads from the current
        // position. It is rewound again before unpacking for the same reason.
        if (!dir.valid() || ::lseek(package.get(), 0, SEEK_SET) != 0)
            throw std::runtime_error("Failed to open the applications folder " + target.string());
        const std::string top = packageTop(package.get());
        ::lseek(package.get(), 0, SEEK_SET);
        Staging staging(dir.get(), target);
        // Must come before placeApp(): it refuses a different app at the name and notes which copy
        // is there now, which the Staging destructor needs to decide what it may remove.
        staging.expect(top, content.bundleID);
        if (unpackPackage(package.get(), staging.fd()) != top)
            throw std::runtime_error("The package changed while it was installed");
        const fs::path staged = target / staging.name() / top;
        // The receipt is added while the app is still in the staging folder, so the app is
        // complete when it appears at its final name.
        fs::create_directories(staged / "Contents/_MASReceipt");
        if (!base::writeFileAtomically(staged / "Contents/_MASReceipt/receipt",
                                       receiptText(content), 0644))
            throw std::runtime_error("Failed to write the receipt into " + staged.string());
        // After an exchange the staging folder holds the old copy. placed() has to follow at once:
        // it tells the destructor that what lies there is the replaced copy and no longer the
        // unpacked one.
        placeApp(staging.fd(), dir.get(), top, content.bundleID, (target / top).string());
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

// Looks at the folder's name without following a link, so a dangling link there counts as present
// and is removed itself. A failure is printed, not thrown.
void resetDownloads() {
    const fs::path folder = downloadDirectory();
    std::error_code ec;
    // A system that never downloaded anything has no folder: already clear.
    if (!fs::exists(fs::symlink_status(folder, ec)))
        return;
    fs::remove_all(folder, ec);
    if (ec) {
        const std::runtime_error e(ec.message());
        storePrinter().error({"Failed to delete download folder", folder.string()}, &e);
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

// Changes only "signedIn": the owned apps stay in the file. An account that is already signed out
// is not written again.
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

}  // namespace tovra::store
