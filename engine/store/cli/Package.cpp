/*
 * Writes, reads and installs packages: tar archives that hold one app folder. A package is written
 * and hashed in one pass, later hashed again or copied by descriptor, unpacked below a folder
 * descriptor and then renamed to its final place, where only a copy with the same identifier may
 * be replaced. Package readers start at the descriptor's current offset and leave it moved, so a
 * caller rewinds between two of them. Problems end in exceptions, while a missing identifier is an
 * empty result.
 */
#include "engine/store/cli/Package.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>  // renameat2
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>
#include <vector>

#include "base/Fd.h"

namespace tovra::store {
namespace {

using Archive = std::unique_ptr<archive, int (*)(archive*)>;

[[noreturn]] void refuse(const std::string& text) {
    throw std::runtime_error(text);
}

std::string archiveText(archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "not a package of the store's";
}

// Reads errno, so it has to be called before any other system call can change it.
std::string systemText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

void addEntry(archive* a, const std::string& path, const std::string& data, mode_t mode) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, path.c_str());
    archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, mode);
    archive_write_header(a, e);
    archive_write_data(a, data.data(), data.size());
    archive_entry_free(e);
}

void addFolder(archive* a, const std::string& path) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, path.c_str());
    archive_entry_set_filetype(e, AE_IFDIR);
    archive_entry_set_perm(e, 0755);
    archive_write_header(a, e);
    archive_entry_free(e);
}

// The components of an entry's name; "." and empty ones dropped.
std::vector<std::string> components(const std::string& path) {
    if (path.empty() || path.front() == '/')
        refuse("The package holds an absolute or empty name: " + path);
    std::vector<std::string> out;
    std::size_t start = 0;
    // The loop runs once more at the very end, and min turns npos into the length, so the last
    // part needs no case of its own: "./A.app//Contents/" yields ".", "A.app", "", "Contents" and
    // "", of which A.app and Contents are kept.
    while (start <= path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        const std::string part = path.substr(start, slash - start);
        if (part == "..")
            refuse("The package holds a name that leaves its folder: " + path);
        if (!part.empty() && part != ".")
            out.push_back(part);
        start = slash + 1;
    }
    if (out.empty())
        refuse("The package holds an empty name: " + path);
    return out;
}

// Writes entries below one folder through descriptors only: each folder on the way is opened
// from its parent without following links, and must belong to the user the files are for.
class Unpacker {
  public:
    // `root` is borrowed and stays open. Without an owner the files belong to whoever runs this,
    // and folders already there are checked against that user.
    Unpacker(int root, const std::optional<Owner>& owner)
        : root_(root), owner_(owner), uid_(owner ? owner->uid : ::geteuid()) {}

    void folder(const std::vector<std::string>& path, mode_t mode) {
        (void)open(path, path.size());
        modes_.emplace_back(path, mode);
    }

    // Must be called while `in` stands on this entry, as the data are read from it. The file is
    // made with O_EXCL and mode 0600: a second entry of the same name is refused, never written
    // over, and other users cannot read the half-written file.
    void file(const std::vector<std::string>& path, archive* in, la_int64_t size, mode_t mode) {
        const base::UniqueFd parent = open(path, path.size() - 1);
        const std::string& name = path.back();
        base::UniqueFd fd(::openat(parent.get(), name.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.valid())
            refuse(errno == EEXIST ? "The package holds " + joined(path) + " twice"
                                   : systemText("Failed to create " + joined(path)));
        give(fd.get(), path);
        const void* buf = nullptr;
        size_t length = 0;
        la_int64_t offset = 0;
        // libarchive hands out blocks with their offsets, so pwrite puts each in its place and
        // gaps between them become holes.
        for (int r; (r = archive_read_data_block(in, &buf, &length, &offset)) != ARCHIVE_EOF;) {
            if (r != ARCHIVE_OK)
                refuse("Failed to read the package: " + archiveText(in));
            const char* p = static_cast<const char*>(buf);
            while (length > 0) {
                const ssize_t w = ::pwrite(fd.get(), p, length, offset);
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0)
                    refuse(systemText("Failed to write " + joined(path)));
                p += w;
                offset += w;
                length -= static_cast<size_t>(w);
            }
        }
        // A sparse end is a hole, not a short file.
        if (size > 0 && ::ftruncate(fd.get(), size) != 0)
            refuse(systemText("Failed to write " + joined(path)));
        // The mask drops the set-user-ID, set-group-ID and sticky bits, so 04755 in the package
        // gives 0755. Unlike the mode given to openat, this one is not cut by the umask.
        if (::fchmod(fd.get(), mode & 0777) != 0)
            refuse(systemText("Failed to set the mode of " + joined(path)));
    }

    // Folder modes last, deepest first: a folder that may not be written is filled before.
    void finish() {
        // Each path is opened again from the root, so a parent closed too early would bar its
        // children. The sort is stable: when the package lists a folder twice, the later entry's
        // mode is set last and holds.
        std::stable_sort(modes_.begin(), modes_.end(), [](const auto& a, const auto& b) {
            return a.first.size() > b.first.size();
        });
        for (const auto& [path, mode] : modes_) {
            const base::UniqueFd fd = open(path, path.size());
            if (::fchmod(fd.get(), mode & 0777) != 0)
                refuse(systemText("Failed to set the mode of " + joined(path)));
        }
    }

  private:
    static std::string joined(const std::vector<std::string>& path) {
        std::string out;
        for (const std::string& p : path)
            out += (out.empty() ? "" : "/") + p;
        return out;
    }

    void give(int fd, const std::vector<std::string>& path) const {
        if (owner_ && ::fchown(fd, owner_->uid, owner_->gid) != 0)
            refuse(systemText("Failed to give " + joined(path) + " to the user"));
    }

    // The folder of the first `n` components, made where missing.
    base::UniqueFd open(const std::vector<std::string>& path, std::size_t n) const {
        // A duplicate is walked with, so root_ stays open and the caller owns what it gets; with n
        // = 0 that is the root folder itself.
        base::UniqueFd at(::dup(root_));
        for (std::size_t i = 0; i < n; ++i) {
            const char* name = path[i].c_str();
            // Makes first and asks later: EEXIST is the normal case for a folder already unpacked
            // into, and `made` tells whether this call may set owner and mode.
            const bool made = ::mkdirat(at.get(), name, 0700) == 0;
            if (!made && errno != EEXIST)
                refuse(systemText("Failed to make the folder " + path[i]));
            base::UniqueFd next(
                ::openat(at.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            struct stat st {};
            if (!next.valid() || ::fstat(next.get(), &st) != 0)
                refuse("The package holds " + path[i] + " as a folder and as something else");
            if (made) {
                // A new folder stays at 0700 until it has its owner. 0755 serves folders with no
                // entry of their own; for the others finish sets the package's mode.
                give(next.get(), path);
                if (::fchmod(next.get(), 0755) != 0)
                    refuse(systemText("Failed to set the mode of " + path[i]));
            } else if (st.st_uid != uid_) {
                refuse("The folder " + path[i] + " belongs to someone else");
            }
            at = std::move(next);
        }
        return at;
    }

    int root_;
    std::optional<Owner> owner_;
    uid_t uid_;
    std::vector<std::pair<std::vector<std::string>, mode_t>> modes_;
};

}  // namespace

// Makes one file name out of a store's title: "A/B" becomes "A:B", and a tab or other control byte
// becomes a space. The limit of 200 counts bytes, not characters, and a name that cannot be used
// comes back as nullopt.
std::optional<std::string> appFileName(std::string_view name) {
    std::string out;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        out += c == '/' ? ':' : u < 0x20 || u == 0x7f ? ' ' : c;
    }
    // Room for ".app", ".pkg.part" and a link's "<id>-" within a file name's 255 bytes.
    if (out.empty() || out == "." || out == ".." || out.size() > 200)
        return std::nullopt;
    return out;
}

std::string receiptText(const PackageContent& c) {
    // The store's texts may hold anything; the receipt stays JSON (bytes that are not UTF-8
    // become U+FFFD).
    return nlohmann::ordered_json{
        {"adamID", c.adamID}, {"bundleID", c.bundleID}, {"version", c.version}}
        .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

namespace {

// Ends the hash, so `state` must not be updated afterwards. 32 bytes become 64 lower-case hex
// digits and a final NUL.
std::string hexDigest(crypto_hash_sha256_state& state) {
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256_final(&state, digest.data());
    std::array<char, crypto_hash_sha256_BYTES * 2 + 1> hex{};
    sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
    return hex.data();
}

struct HashingSink {
    int fd;
    crypto_hash_sha256_state state;
};

la_ssize_t writeHashing(archive*, void* data, const void* buffer, size_t length) {
    auto& sink = *static_cast<HashingSink*>(data);
    const std::string_view bytes(static_cast<const char*>(buffer), length);
    if (!base::writeAll(sink.fd, bytes))
        return -1;
    crypto_hash_sha256_update(&sink.state, static_cast<const unsigned char*>(buffer), length);
    return static_cast<la_ssize_t>(length);
}

}  // namespace

// Returns the SHA-256 of the bytes sent to `fd`, so the file need not be read again for it. `fd`
// stays open, with its offset behind the package.
std::string writePackage(int fd, const PackageContent& c) {
    const std::optional<std::string> file = appFileName(c.name);
    if (!file)
        refuse("The store names the app \"" + c.name + "\", which is no file name");
    // Declared before the archive, so it is destroyed after it: freeing an archive that is still
    // open may write through the sink once more.
    HashingSink sink{fd, {}};
    crypto_hash_sha256_init(&sink.state);
    Archive a(archive_write_new(), archive_write_free);
    archive_write_set_format_pax_restricted(a.get());
    // Written as it comes: a tar's last block is not padded out to a bigger record.
    archive_write_set_bytes_in_last_block(a.get(), 1);
    if (archive_write_open2(a.get(), &sink, nullptr, &writeHashing, nullptr, nullptr) != ARCHIVE_OK)
        refuse("Failed to write the package: " + archiveText(a.get()));
    const std::string top = *file + ".app";
    addFolder(a.get(), top);
    addFolder(a.get(), top + "/Contents");
    addFolder(a.get(), top + "/Contents/bin");
    addEntry(a.get(), top + "/Contents/Info.json", receiptText(c) + "\n", 0644);
    // The store's texts go into the script as one single-quoted word each.
    const auto word = [](const std::string& text) {
        // Inside single quotes the shell treats only the quote itself as special. Each one closes
        // the word, adds an escaped quote and opens the word again: it's becomes 'it'\''s'.
        std::string out = "'";
        for (char ch : text)
            out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
        return out + "'";
    };
    addEntry(a.get(), top + "/Contents/bin/app",
             "#!/bin/sh\necho " + word(c.bundleID + " " + c.version) + "\n", 0755);
    // Closing writes the last data and the end-of-archive blocks through the sink, so the digest
    // is complete only after it.
    if (archive_write_close(a.get()) != ARCHIVE_OK)
        refuse("Failed to write the package: " + archiveText(a.get()));
    return hexDigest(sink.state);
}

namespace {

// Reads `from` to its end, handing each block to `take`.
template <typename Take>
void readAll(int from, Take take) {
    std::array<unsigned char, 65536> buffer{};
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            refuse(systemText("Failed to read the package"));
        if (n == 0)
            return;
        take(buffer.data(), static_cast<std::size_t>(n));
    }
}

}  // namespace

// Reads from the current offset to the end and leaves the descriptor there. A digest of the whole
// file therefore needs the offset at 0 first; `length`, if given, gets the number of bytes hashed.
std::string sha256OfDescriptor(int fd, std::uint64_t* length) {
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::uint64_t total = 0;
    readAll(fd, [&](const unsigned char* data, std::size_t n) {
        crypto_hash_sha256_update(&state, data, n);
        total += n;
    });
    if (length)
        *length = total;
    return hexDigest(state);
}

// Copies and hashes in one pass, so the digest is that of the bytes written to `to`, even if the
// source changes meanwhile. The caller has to compare it; after an exception `to` may already hold
// a part.
std::string copyHashing(int from, int to, std::uint64_t length) {
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::array<unsigned char, 65536> buffer{};
    std::uint64_t copied = 0;
    for (;;) {
        // Never more than one byte past the length: enough to tell that the source grew.
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - copied + 1));
        const ssize_t n = ::read(from, buffer.data(), want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            refuse(systemText("Failed to read the package"));
        if (n == 0)
            break;
        if (copied + static_cast<std::uint64_t>(n) > length)
            refuse("The package is longer than the " + std::to_string(length) +
                   " bytes the store checked");
        crypto_hash_sha256_update(&state, buffer.data(), static_cast<std::size_t>(n));
        if (!base::writeAll(to, std::string_view(reinterpret_cast<const char*>(buffer.data()),
                                                 static_cast<std::size_t>(n))))
            refuse(systemText("Failed to copy the package"));
        copied += static_cast<std::uint64_t>(n);
    }
    if (copied != length)
        refuse("The package is shorter than the " + std::to_string(length) +
               " bytes the store checked");
    return hexDigest(state);
}

// Takes the top folder from the first header alone; that the other entries share it is checked by
// unpackPackage. libarchive reads in blocks, so the offset afterwards may lie well past that
// header.
std::string packageTop(int fd) {
    Archive in(archive_read_new(), archive_read_free);
    archive_read_support_format_tar(in.get());
    archive_entry* e = nullptr;
    if (archive_read_open_fd(in.get(), fd, 65536) != ARCHIVE_OK ||
        archive_read_next_header(in.get(), &e) != ARCHIVE_OK || !archive_entry_pathname(e))
        refuse("Failed to read the package: " + archiveText(in.get()));
    return components(archive_entry_pathname(e)).front();
}

// Unpacks below `dirFd` and returns the one top folder's name. Each entry is checked before it is
// written, but earlier ones are not removed when a later one is refused: after an exception the
// caller has to clear the folder.
std::string unpackPackage(int fd, int dirFd, const std::optional<Owner>& owner) {
    Archive in(archive_read_new(), archive_read_free);
    archive_read_support_format_tar(in.get());
    if (archive_read_open_fd(in.get(), fd, 65536) != ARCHIVE_OK)
        refuse("Failed to read the package: " + archiveText(in.get()));
    Unpacker out(dirFd, owner);
    std::string top;
    archive_entry* e = nullptr;
    for (;;) {
        const int r = archive_read_next_header(in.get(), &e);
        if (r == ARCHIVE_EOF)
            break;
        if (r != ARCHIVE_OK)
            refuse("Failed to read the package: " + archiveText(in.get()));
        const std::string name = archive_entry_pathname(e) ? archive_entry_pathname(e) : "";
        const std::vector<std::string> path = components(name);
        const auto type = archive_entry_filetype(e);
        // A hard link entry may carry the type of a regular file, so links are asked for apart
        // from the type.
        if ((type != AE_IFREG && type != AE_IFDIR) || archive_entry_hardlink(e) ||
            archive_entry_symlink(e))
            refuse("The package holds an entry that is neither file nor folder: " + name);
        if (top.empty())
            top = path.front();
        // The first entry fixes the name, and the size test refuses a bare ".app". A top entry
        // that is not a folder is refused too, so out.file gets at least two components.
        if (path.front() != top || !top.ends_with(".app") || top.size() <= 4 ||
            (path.size() == 1 && type != AE_IFDIR))
            refuse("The package must hold exactly one app folder");
        const mode_t mode = archive_entry_perm(e);
        if (type == AE_IFDIR)
            out.folder(path, mode);
        else
            out.file(path, in.get(), archive_entry_size(e), mode);
    }
    if (top.empty())
        refuse("The package is empty");
    out.finish();
    return top;
}

// mkdirat both tests and takes a name in one step, so two installs cannot end up with the same
// folder. Only a name already taken is tried again, up to 100 attempts in all; other errors end at
// once.
std::string makeStagingFolder(int dirFd) {
    static const char chars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name(kStagingPrefix);
        for (int i = 0; i < 6; ++i)
            name += chars[random() % (sizeof chars - 1)];
        if (::mkdirat(dirFd, name.c_str(), 0700) == 0)
            return name;
        if (errno != EEXIST)
            refuse(systemText("Failed to make a folder to install in"));
    }
    refuse("Failed to make a folder to install in: every name tried is taken");
}

namespace {

// With exceptions off, text that is not JSON parses to a discarded value, which is no object and
// ends as nullopt like a missing or non-text bundleID.
std::optional<std::string> identifierIn(const std::string& json) {
    const auto parsed = nlohmann::json::parse(json, nullptr, false);
    if (!parsed.is_object() || !parsed.contains("bundleID") || !parsed["bundleID"].is_string())
        return std::nullopt;
    return parsed["bundleID"].get<std::string>();
}

constexpr std::size_t kMaxInfoBytes = 1024 * 1024;

}  // namespace

// Walks the headers until it meets Contents/Info.json in the top folder. Without such an entry, or
// with one too large or without bundleID, the result is empty, and refuseAnotherApp then lets
// nothing already installed be replaced.
std::string packageIdentifier(int fd) {
    Archive in(archive_read_new(), archive_read_free);
    archive_read_support_format_tar(in.get());
    if (archive_read_open_fd(in.get(), fd, 65536) != ARCHIVE_OK)
        refuse("Failed to read the package: " + archiveText(in.get()));
    std::string top;
    archive_entry* e = nullptr;
    for (int r; (r = archive_read_next_header(in.get(), &e)) != ARCHIVE_EOF;) {
        if (r != ARCHIVE_OK || !archive_entry_pathname(e))
            refuse("Failed to read the package: " + archiveText(in.get()));
        const std::vector<std::string> path = components(archive_entry_pathname(e));
        if (top.empty())
            top = path.front();
        if (path.size() != 3 || path[0] != top || path[1] != "Contents" || path[2] != "Info.json" ||
            archive_entry_filetype(e) != AE_IFREG)
            continue;
        if (archive_entry_size(e) > static_cast<la_int64_t>(kMaxInfoBytes))
            return {};
        std::string text(static_cast<std::size_t>(archive_entry_size(e)), '\0');
        if (archive_read_data(in.get(), text.data(), text.size()) !=
            static_cast<la_ssize_t>(text.size()))
            refuse("Failed to read the package: " + archiveText(in.get()));
        return identifierIn(text).value_or("");
    }
    return {};
}

namespace {

base::UniqueFd subfolder(int at, const char* name) {
    return base::UniqueFd(::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// nullopt stands for a missing, oversized or irregular file as well as for one without an
// identifier. O_NONBLOCK keeps a pipe of that name from hanging the open.
std::optional<std::string> identifierFile(int dirFd, const char* name) {
    const base::UniqueFd fd(::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size > static_cast<off_t>(kMaxInfoBytes))
        return std::nullopt;
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd.get(), buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        // The file may grow after fstat, so the limit is checked again on each block. A negative n
        // is tested first, because the cast would turn -1 into a huge number.
        if (n < 0 || text.size() + static_cast<std::size_t>(n) > kMaxInfoBytes)
            return std::nullopt;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return identifierIn(text);
}

}  // namespace

// Each step opens one name from the folder before it without following links, so a linked app or
// Contents folder ends as nullopt. Info.json comes first; the receipt is read only when that names
// no identifier.
std::optional<std::string> appIdentifier(int dirFd, const std::string& name) {
    const base::UniqueFd app = subfolder(dirFd, name.c_str());
    const base::UniqueFd contents =
        app.valid() ? subfolder(app.get(), "Contents") : base::UniqueFd();
    if (!contents.valid())
        return std::nullopt;
    if (auto id = identifierFile(contents.get(), "Info.json"))
        return id;
    // An app the store knows by its receipt alone.
    const base::UniqueFd receipts = subfolder(contents.get(), "_MASReceipt");
    return receipts.valid() ? identifierFile(receipts.get(), "receipt") : std::nullopt;
}

// Returns when the name is free or held by an app with this identifier, and otherwise throws
// AnotherApp. An empty `identifier` matches nothing, so whatever is found under the name is then
// refused. `shown` serves the message alone.
void refuseAnotherApp(int dirFd, const std::string& name, const std::string& identifier,
                      const std::string& shown) {
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    const std::optional<std::string> found = appIdentifier(dirFd, name);
    if (found && !identifier.empty() && *found == identifier)
        return;
    const std::string what = !S_ISDIR(st.st_mode) ? "is no app folder"
                             : found              ? "is another app (" + *found + ")"
                                     : "is no app the store knows (it names no identifier)";
    throw AnotherApp(shown + " " + what + ", not " + (identifier.empty() ? name : identifier) +
                     ": it is left as it is");
}

// Moves `name` from `fromDir` to `toDir`, which must be on one file system for a rename. Returns
// true when a copy was replaced, and that copy then lies in `fromDir` under the same name; false
// means the name was free.
bool placeApp(int fromDir, int toDir, const std::string& name, const std::string& identifier,
              const std::string& shown) {
    const char* n = name.c_str();
    // Takes a free name in one step: should something hold it, nothing is moved and errno is
    // EEXIST.
    if (::renameat2(fromDir, n, toDir, n, RENAME_NOREPLACE) == 0)
        return false;
    if (errno == EEXIST) {
        struct stat held {};
        if (::fstatat(toDir, n, &held, AT_SYMLINK_NOFOLLOW) != 0)
            refuse(systemText("Failed to look at " + shown));
        refuseAnotherApp(toDir, name, identifier, shown);
        // The exchange swaps both folders at once, so the name is at no moment without an app.
        if (::renameat2(fromDir, n, toDir, n, RENAME_EXCHANGE) != 0)
            refuse(systemText("Failed to put " + name + " in place of the installed copy"));
        // Another folder may have taken the name between the look and the exchange: it goes
        // back, and the install is refused.
        struct stat out {};
        if (::fstatat(fromDir, n, &out, AT_SYMLINK_NOFOLLOW) != 0 || out.st_dev != held.st_dev ||
            out.st_ino != held.st_ino) {
            if (::renameat2(fromDir, n, toDir, n, RENAME_EXCHANGE) != 0)
                refuse(systemText("Failed to put back what took the place of " + shown));
            throw AnotherApp(shown +
                             " changed while the app was put in place: it is left as it "
                             "is");
        }
        return true;
    }
    // The EEXIST branch returns or throws, so errno here is still that of the first renameat2.
    // EINVAL and ENOSYS are what it gives when the file system or kernel lacks the flag; other
    // errors are real failures.
    if (errno != EINVAL && errno != ENOSYS)
        refuse(systemText("Failed to put " + name + " in place"));
    // A file system without either form: the installed copy steps aside first, so nothing
    // is ever replaced whole.
    refuseAnotherApp(toDir, name, identifier, shown);
    const std::string aside = ".replaced-" + name;
    const bool installed = ::renameat(toDir, n, fromDir, aside.c_str()) == 0;
    if (!installed && errno != ENOENT)
        refuse(systemText("Failed to move the installed " + name + " aside"));
    // Checked once more after the move, when a change of the name in `toDir` no longer alters what
    // was taken. A folder with another identifier goes back under its name.
    if (installed && appIdentifier(fromDir, aside) != std::optional<std::string>(identifier)) {
        (void)::renameat(fromDir, aside.c_str(), toDir, n);
        throw AnotherApp(shown + " changed while the app was put in place: it is left as it is");
    }
    if (::renameat(fromDir, n, toDir, n) != 0) {
        // The rename that puts the old copy back may change errno, so the cause is saved for the
        // message.
        const int err = errno;
        if (installed)
            (void)::renameat(fromDir, aside.c_str(), toDir, n);
        errno = err;
        refuse(systemText("Failed to put " + name + " in place"));
    }
    // Gives the old copy the plain name in `fromDir`, as the exchange does, so a caller finds it
    // the same way after both paths.
    if (installed && ::renameat(fromDir, aside.c_str(), fromDir, n) != 0)
        refuse(systemText("Failed to keep the installed " + name + " aside"));
    return installed;
}

// Percent-encodes each byte other than letters, digits and the five marks tested below, so a space
// becomes %20 and the byte 0xC3 becomes %C3. `path` should be absolute, since its own first slash
// is the third one of the URL; a folder without a closing slash gets one.
std::string fileURL(std::string_view path, bool folder) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~')
            out += static_cast<char>(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    if (folder && !out.ends_with("/"))
        out += '/';
    return out;
}

}  // namespace tovra::store
