// The installer fallback: a package the service failed to install with the installer's error 201
// is installed by the tool itself, through sudo and the store's own installer.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "base/Fd.h"
#include "base/Process.h"
#include "engine/runner/system/AdminCommands.h"
#include "engine/runner/system/SystemPrograms.h"
#include "engine/runner/system/ToolRecord.h"
#include "engine/store/cli/Package.h"
#include "engine/store/cli/StoreService.h"
#include "engine/store/core/InstalledApps.h"
#include "engine/store/core/Printer.h"
#include "engine/store/core/StoreError.h"
#include "engine/store/core/Strings.h"
#include "engine/store/core/Subprocess.h"

namespace tovra::store {
namespace {

namespace fs = std::filesystem;

constexpr const char* kInstallerProgram = "tovra-store-installer";

}  // namespace

// ---- the installer fallback ------------------------------------------------------------------

namespace {

// Compares device and inode numbers, so two names of one hard-linked file count as the same. A
// missing second path is simply different, while a path that lstat cannot read throws.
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

// Gives the package a second name, which keeps its bytes reachable should the first one be
// removed. With no file, or when `existing` already names the same inode, `existing` comes back
// and nothing is made; otherwise a new folder and link are made, which deleteTempFolder can
// remove.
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

// Removes the whole parent folder of `link`, so it must only get a path made by hardLinkURL, whose
// parent is a folder of its own. A failure ends as a warning, not an exception.
void deleteTempFolder(const std::optional<fs::path>& link, const std::string& fileType) {
    if (!link)
        return;
    std::error_code ec;
    fs::remove_all(link->parent_path(), ec);
    if (ec) {
        const std::runtime_error e(ec.message());
        storePrinter().warning(
            {"Failed to delete temp folder containing", fileType, link->string()}, &e);
    }
}

namespace {

constexpr std::size_t kMaxReceiptBytes = 1024 * 1024;
constexpr auto kSudoProbeLimit = std::chrono::seconds(30);

// `rest` starts with the installer's path. Root drops it, because run is then given the installer
// as its program; otherwise {installer, --receipt} becomes {-A, --, installer, --receipt}, where
// -- keeps sudo from reading the installer's options as its own.
std::vector<std::string> sudoArguments(std::vector<std::string> rest) {
    // Root runs the installer itself.
    if (engine::runsAsRoot())
        return {rest.begin() + 1, rest.end()};
    rest.insert(rest.begin(), "--");
    // The password comes from the app's askpass helper when it gave one.
    const char* askpass = std::getenv("SUDO_ASKPASS");
    if (askpass && *askpass)
        rest.insert(rest.begin(), "-A");
    return rest;
}

// Tells whether sudo would run now without asking: -n makes it fail instead of prompting. A
// missing sudo, a failed start, the 30 second limit or a nonzero exit all count as a password
// being needed.
bool sudoWithoutPassword(const std::string& sudo) {
    if (engine::runsAsRoot())
        return true;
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
    // O_NONBLOCK keeps the open from hanging on a pipe without a writer, and O_NOFOLLOW makes it
    // fail on a link. Once fstat has shown a regular file, the flag is cleared again for whoever
    // reads the descriptor.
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
    // From "PackageKit: Registered bundle X for uid 0" this takes X. The word ends at white space
    // or the end of the log, and counts only when it is not empty and " for uid 0" follows
    // directly.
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

// Turns each % followed by two hex digits into the byte they name, so "My%20App" gives "My App". A
// % without two hex digits after it stays as it is, as in "50%".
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

// Works in a fixed order: check the package by digest, read its app name and identifier, check the
// folder it goes to, run the installer, find the app folder in its log, then run the installer
// again for the receipt. Returns the app's folder without a closing slash.
fs::path installFallback(AppStoreAction action, const std::string& t,
                         const std::optional<fs::path>& pkg, const std::optional<fs::path>& receipt,
                         const std::string& packageSHA256, bool* lineEnded) {
    if (!pkg)
        throw StoreError::error("Failed to find pkg to " + rawValue(action) + " " + t);
    if (!receipt)
        throw StoreError::error("Failed to find receipt to import for " + t);
    const std::string sudo = engine::sudoProgram();
    // When sudo may ask for a password, the current line is ended first so that the prompt starts
    // on its own; `lineEnded`, if given, tells the caller.
    if (!sudoWithoutPassword(sudo)) {
        Printer::print({}, " ", "\n", storePrinter().outFd());
        if (lineEnded)
            *lineEnded = true;
    }
    const std::string m = "Failed to " + rawValue(action) + " " + t + " from " + pkg->string();
    const auto message = [&] { return m; };
    // Root is handed this one descriptor, and the bytes read through it are the package the
    // store announced: neither a name nor a digest of the user's side is taken alone.
    const base::UniqueFd package = openOwnFile(*pkg, "package", message);
    // Root copies no more than the bytes checked here.
    std::uint64_t length = 0;
    // The size test refuses an empty or cut digest before anything is read. The computed text is
    // lower-case hex, so an upper-case digest never matches. Hashing starts at offset 0 of the
    // fresh descriptor and leaves it at the end, hence the lseek before each later reader.
    if (packageSHA256.size() != 64 || sha256OfDescriptor(package.get(), &length) != packageSHA256)
        throw StoreError::error(m,
                                "The package is not the one the store delivered (digest mismatch)");
    std::string top, identifier;
    try {
        ::lseek(package.get(), 0, SEEK_SET);
        top = packageTop(package.get());
        ::lseek(package.get(), 0, SEEK_SET);
        identifier = packageIdentifier(package.get());
    } catch (const std::exception& e) {
        throw StoreError::error(m, std::string(e.what()));
    }
    ::lseek(package.get(), 0, SEEK_SET);
    const std::string installer = (programFolder() / kInstallerProgram).string();
    // What root runs is root's alone to change; the tests' stand-in sudo is no root.
    const bool root = engine::runsAsRoot();
    if ((root ? ::geteuid() == 0 : engine::rootOnlyPath(sudo)) && !engine::rootOnlyPath(installer))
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
        try {
            // Asked before the installer runs, so a name held by another app ends the install
            // before root touches anything.
            staging.expect(top, identifier);
        } catch (const AnotherApp& e) {
            throw StoreError::error(m, std::string(e.what()));
        }
        // The app answers this sudo only: it is told of before it becomes sudo.
        RunLimits limits;
        if (!root)
            limits.beforeExec = engine::tellAppOfSudo();
        const auto [out, log] = run(
            root           ? installer
            : sudo.empty() ? "sudo"
                           : sudo,
            sudoArguments({installer, "--sha256", packageSHA256, "--length", std::to_string(length),
                           "--target", target.string(), "--staging", staging.name()}),
            message, limits, package.get());
        staging.placed();
        const std::vector<std::string> found = registeredBundles(log);
        if (found.empty())
            throw StoreError::error("Failed to find app folder URL in installer output for " + t,
                                    log);
        // The log can name bundles nested in the app as well. Their paths begin with the app's own
        // and are longer, so the shortest is the app: /Applications/A.app/ has 20 characters,
        // /Applications/A.app/Contents/B.app/ has 35.
        const std::string shortest = *std::min_element(
            found.begin(), found.end(),
            [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
        if (!shortest.starts_with("file:///"))
            throw StoreError::error("Failed to parse app folder URL for " + t + " from " + shortest,
                                    log);
        // Seven characters are cut and the third slash stays as the root: ///opt/My%20App.app/
        // after the scheme becomes /opt/My%20App.app/, then /opt/My App.app/ once decoded.
        app = percentDecoded(shortest.substr(7));
        // With the slash left on, parent_path would give the app folder itself and the comparison
        // below would fail.
        if (app.string().size() > 1 && app.string().ends_with("/"))
            app = app.string().substr(0, app.string().size() - 1);
        // What the installer names is only taken when it is a real folder in an applications
        // folder.
        struct stat st {};
        const std::vector<fs::path> scope = folders.applicationsFolders();
        const bool inside = std::any_of(scope.begin(), scope.end(),
                                        [&](const fs::path& f) { return app.parent_path() == f; });
        // lstat sees a link as a link, so one with the app's name fails the folder test; a bundle
        // deeper than directly below an applications folder fails `inside`.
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
    // The same installer runs a second time, now with the receipt's descriptor in place of the
    // package's. It comes after the first run because the receipt goes into the app folder, which
    // has to exist.
    run(root           ? installer
        : sudo.empty() ? "sudo"
                       : sudo,
        sudoArguments({installer, "--receipt", "--app", app.string()}), receiptMessage, {},
        receiptFd.get());
    try {
        // The app and its receipt are in place by now. An indexing error is still reported as a
        // failed action.
        indexApp(app.string(), folders);
    } catch (const std::exception& e) {
        throw StoreError::error(m, std::string(e.what()));
    }
    return app;
}

}  // namespace tovra::store
