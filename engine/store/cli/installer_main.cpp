// tovra-store-installer: installs one store package as root, run through sudo by the store
// tool when the store service's own installation failed. It trusts no path it is given: the
// package is copied by descriptor into a private folder and checked against the digest the
// store announced before anything is unpacked, and every file it makes is written under a
// temporary name and renamed into place.
//
//   tovra-store-installer --pkg <package> --sha256 <digest> --target <applications folder>
//   tovra-store-installer --receipt <receipt> --app <installed app folder>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/store/cli/Package.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& text) {
    std::fprintf(stderr, "installer: %s\n", text.c_str());
    std::exit(1);
}

class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

std::string randomName(const std::string& prefix) {
    std::random_device r;
    return prefix + std::to_string(r()) + std::to_string(r());
}

// Copies everything `from` reads into the new file `name` of the folder `dirFd`.
int copyInto(int from, int dirFd, const std::string& name, mode_t mode) {
    const int to =
        ::openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (to < 0)
        fail("cannot create " + name);
    std::array<char, 65536> buffer{};
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail("cannot read the package");
        if (n == 0)
            break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                fail("cannot write the package copy");
            done += w;
        }
    }
    return to;
}

int openFolder(int at, const std::string& name, bool create) {
    if (create)
        (void)::mkdirat(at, name.c_str(), 0755);
    const int fd = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        fail("cannot open the folder " + name + " (a link, or missing)");
    return fd;
}

int install(const std::string& pkg, const std::string& digest, const std::string& target) {
    if (digest.size() != 64)
        fail("no digest for the package " + pkg);
    const Fd source(::open(pkg.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (source.get() < 0 || ::fstat(source.get(), &st) != 0 || !S_ISREG(st.st_mode))
        fail("the package is not a regular file: " + pkg);
    // A private copy, so nobody can change the package between the check and the unpacking.
    std::string privateFolder = (fs::temp_directory_path() / "tovra-store-XXXXXX").string();
    if (!::mkdtemp(privateFolder.data()))
        fail("cannot make a private folder");
    const Fd privateFd(
        ::open(privateFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const Fd copy(copyInto(source.get(), privateFd.get(), "package.pkg", 0600));
    ::lseek(copy.get(), 0, SEEK_SET);
    const std::string actual = tovra::store::sha256OfDescriptor(copy.get());
    const auto cleanUp = [&] {
        std::error_code ec;
        fs::remove_all(privateFolder, ec);
    };
    if (actual != digest) {
        cleanUp();
        fail("the package " + pkg + " is not the one the store delivered (digest mismatch)");
    }
    ::lseek(copy.get(), 0, SEEK_SET);
    const Fd root(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (root.get() < 0) {
        cleanUp();
        fail("the target is not a folder: " + target);
    }
    const std::string staging = randomName(".tovra-install-");
    const Fd stage(openFolder(root.get(), staging, true));
    std::string top;
    try {
        top = tovra::store::unpackPackage(copy.get(), stage.get());
    } catch (const std::exception& e) {
        std::error_code ec;
        fs::remove_all(fs::path(target) / staging, ec);
        cleanUp();
        fail(e.what());
    }
    cleanUp();
    // Into place: a new app is renamed in, an installed one exchanged and the old copy dropped.
    if (::renameat2(stage.get(), top.c_str(), root.get(), top.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EEXIST ||
            ::renameat2(stage.get(), top.c_str(), root.get(), top.c_str(), RENAME_EXCHANGE) != 0)
            fail("cannot move " + top + " into " + target);
    }
    std::error_code ec;
    fs::remove_all(fs::path(target) / staging, ec);
    const fs::path app = fs::path(target) / top;
    std::fprintf(stderr, "installer: Installing at base path %s\n", target.c_str());
    std::fprintf(stderr, "PackageKit: Registered bundle %s for uid 0\n",
                 tovra::store::fileURL(app, true).c_str());
    std::fprintf(stderr, "installer: The install was successful.\n");
    return 0;
}

int copyReceipt(const std::string& receipt, const std::string& appFolder) {
    const Fd source(::open(receipt.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (source.get() < 0 || ::fstat(source.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size > 1024 * 1024)
        fail("the receipt is not a regular file: " + receipt);
    const Fd app(::open(appFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (app.get() < 0)
        fail("the app is not a folder: " + appFolder);
    const Fd contents(openFolder(app.get(), "Contents", true));
    const Fd receipts(openFolder(contents.get(), "_MASReceipt", true));
    const std::string temp = randomName(".receipt-");
    const Fd copy(copyInto(source.get(), receipts.get(), temp, 0644));
    if (::geteuid() == 0 && ::fchown(copy.get(), 0, 0) != 0)
        fail("cannot give the receipt to root");
    if (::fchmod(copy.get(), 0644) != 0 ||
        ::renameat(receipts.get(), temp.c_str(), receipts.get(), "receipt") != 0)
        fail("cannot put the receipt in place");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> a(argv + 1, argv + argc);
    if (a.size() == 6 && a[0] == "--pkg" && a[2] == "--sha256" && a[4] == "--target")
        return install(a[1], a[3], a[5]);
    if (a.size() == 4 && a[0] == "--receipt" && a[2] == "--app")
        return copyReceipt(a[1], a[3]);
    std::fprintf(
        stderr,
        "usage: tovra-store-installer --pkg <package> --sha256 <digest> --target <folder>\n"
        "       tovra-store-installer --receipt <receipt> --app <app folder>\n");
    return 64;
}
