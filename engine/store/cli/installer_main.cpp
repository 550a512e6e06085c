// tovra-store-installer: installs one store package as root, run through sudo by the store
// tool when the store service's own installation failed. It trusts no name and no file of the
// user's side: the package comes in on standard input (a descriptor the store opened and
// checked), is copied into a file only root can reach, no more than the length the store
// announced and only where there is room for that much, and checked against the digest the store
// announced before a byte of it is unpacked; the folders it writes in must belong to the user
// who asked, and everything it makes is given to that user, without set-user-id, set-group-id
// or device entries. It replaces only a copy of the same app, moves nothing else out of the way
// and removes nothing: what an install
// leaves in the staging folder is the store's to clear, as the user.
//
//   tovra-store-installer --sha256 <digest> --length <bytes> --target <applications folder>
//       --staging <name> < package
//   tovra-store-installer --receipt --app <installed app folder> < receipt

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/Fd.h"
#include "engine/store/cli/Package.h"

namespace {

namespace fs = std::filesystem;
using tovra::base::UniqueFd;

constexpr std::size_t kMaxReceiptBytes = 1024 * 1024;

[[noreturn]] void fail(const std::string& text) {
    std::fprintf(stderr, "installer: %s\n", text.c_str());
    std::exit(1);
}

std::optional<unsigned> decimal(const char* text) {
    if (!text || !*text)
        return std::nullopt;
    unsigned long long v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9' || (v = v * 10 + static_cast<unsigned>(*p - '0')) > 0xffffffffULL)
            return std::nullopt;
    }
    return static_cast<unsigned>(v);
}

std::optional<std::uint64_t> length(const std::string& text) {
    if (text.empty() || text.size() > 18 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoull(text);
}

// The user who asked: sudo's caller when run as root through sudo, root when root ran it
// without, else whoever runs this.
tovra::store::Owner askingUser() {
    if (::geteuid() != 0)
        return {::getuid(), ::getgid()};
    if (!std::getenv("SUDO_UID") && !std::getenv("SUDO_GID") && ::getuid() == 0)
        return {0, 0};
    const auto uid = decimal(std::getenv("SUDO_UID"));
    const auto gid = decimal(std::getenv("SUDO_GID"));
    if (!uid || !gid)
        fail("run by root without SUDO_UID and SUDO_GID: no user to install for");
    return {*uid, *gid};
}

// A folder of the asking user's, opened without following a link at its last step.
UniqueFd usersFolder(int at, const std::string& name, const tovra::store::Owner& user) {
    UniqueFd fd(::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0)
        fail("cannot open the folder " + name + " (a link, or missing)");
    if (st.st_uid != user.uid)
        fail("the folder " + name + " does not belong to the user who asked");
    return fd;
}

// A file nobody else can open by any name: unnamed where the file system allows it, else
// unlinked at once from a folder of root's own.
UniqueFd privateFile() {
    // Root takes no folder from the caller's environment.
    const std::string dir = ::geteuid() == 0 ? "/tmp" : fs::temp_directory_path().string();
    UniqueFd fd(::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (fd.valid())
        return fd;
    std::string name = dir + "/tovra-store-XXXXXX";
    fd.reset(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd.valid())
        fail("cannot make a private copy of the package");
    ::unlink(name.c_str());
    return fd;
}

int install(const std::string& digest, const std::string& lengthText, const std::string& target,
            const std::string& staging) {
    const tovra::store::Owner user = askingUser();
    if (digest.size() != 64)
        fail("no digest for the package");
    const std::optional<std::uint64_t> bytes = length(lengthText);
    if (!bytes)
        fail("no length for the package");
    if (!staging.starts_with(tovra::store::kStagingPrefix) ||
        staging.find('/') != std::string::npos)
        fail("not a staging folder of the store's: " + staging);
    const UniqueFd root = usersFolder(AT_FDCWD, target, user);
    const UniqueFd stage = usersFolder(root.get(), staging, user);
    struct stat st {};
    if (::fstat(stage.get(), &st) != 0 || (st.st_mode & 077) != 0)
        fail("the staging folder " + staging + " is open to others");

    const UniqueFd copy = privateFile();
    struct statvfs room {};
    if (::fstatvfs(copy.get(), &room) != 0)
        fail("cannot tell the room left for a copy of the package");
    if (static_cast<unsigned long long>(room.f_bavail) * room.f_frsize < *bytes)
        fail("no room for the package's " + std::to_string(*bytes) +
             " bytes where root copies it (" +
             std::to_string(static_cast<unsigned long long>(room.f_bavail) * room.f_frsize) +
             " bytes free)");
    std::string actual;
    try {
        actual = tovra::store::copyHashing(STDIN_FILENO, copy.get(), *bytes);
    } catch (const std::exception& e) {
        fail(e.what());
    }
    if (actual != digest)
        fail("the package is not the one the store delivered (digest mismatch)");
    std::string top;
    try {
        ::lseek(copy.get(), 0, SEEK_SET);
        const std::string identifier = tovra::store::packageIdentifier(copy.get());
        ::lseek(copy.get(), 0, SEEK_SET);
        top = tovra::store::unpackPackage(copy.get(), stage.get(), user);
        // Into place: a new app is moved in, an installed copy of the same app exchanged with
        // it; anything else at its name stays as it is.
        tovra::store::placeApp(stage.get(), root.get(), top, identifier,
                               (fs::path(target) / top).string());
    } catch (const std::exception& e) {
        fail(e.what());
    }
    const std::string app = (fs::path(target) / top).string();
    std::fprintf(stderr, "installer: Installing at base path %s\n", target.c_str());
    std::fprintf(stderr, "PackageKit: Registered bundle %s for uid 0\n",
                 tovra::store::fileURL(app, true).c_str());
    std::fprintf(stderr, "installer: The install was successful.\n");
    return 0;
}

int copyReceipt(const std::string& appFolder) {
    const tovra::store::Owner user = askingUser();
    std::string bytes;
    char buffer[65536];
    for (ssize_t n; (n = ::read(STDIN_FILENO, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail("cannot read the receipt");
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.size() > kMaxReceiptBytes)
            fail("the receipt is larger than 1 MiB");
    }
    const fs::path app(appFolder);
    if (!app.is_absolute() || app.filename().empty())
        fail("not an app folder: " + appFolder);
    const UniqueFd parent = usersFolder(AT_FDCWD, app.parent_path().string(), user);
    const UniqueFd bundle = usersFolder(parent.get(), app.filename().string(), user);
    const UniqueFd contents = usersFolder(bundle.get(), "Contents", user);
    if (::mkdirat(contents.get(), "_MASReceipt", 0755) == 0) {
        const UniqueFd made(
            ::openat(contents.get(), "_MASReceipt", O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
        if (!made.valid() || ::fchown(made.get(), user.uid, user.gid) != 0)
            fail("cannot give the receipt folder to the user");
    }
    const UniqueFd receipts = usersFolder(contents.get(), "_MASReceipt", user);
    const std::string temp = ".receipt-" + std::to_string(::getpid());
    const UniqueFd out(::openat(receipts.get(), temp.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.valid() || !tovra::base::writeAll(out.get(), bytes) || ::fsync(out.get()) != 0)
        fail("cannot write the receipt");
    // The receipt is root's, as the system installer leaves it; its folder stays the user's, so
    // the app can be moved and emptied from the Trash.
    if (::geteuid() == 0 && ::fchown(out.get(), 0, 0) != 0)
        fail("cannot give the receipt to root");
    if (::fchmod(out.get(), 0644) != 0 ||
        ::renameat(receipts.get(), temp.c_str(), receipts.get(), "receipt") != 0) {
        ::unlinkat(receipts.get(), temp.c_str(), 0);
        fail("cannot put the receipt in place");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> a(argv + 1, argv + argc);
    if (a.size() == 8 && a[0] == "--sha256" && a[2] == "--length" && a[4] == "--target" &&
        a[6] == "--staging")
        return install(a[1], a[3], a[5], a[7]);
    if (a.size() == 3 && a[0] == "--receipt" && a[1] == "--app")
        return copyReceipt(a[2]);
    std::fprintf(stderr,
                 "usage: tovra-store-installer --sha256 <digest> --length <bytes> --target "
                 "<folder> --staging <name> < package\n"
                 "       tovra-store-installer --receipt --app <app folder> < receipt\n");
    return 64;
}
