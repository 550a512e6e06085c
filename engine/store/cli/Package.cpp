#include "engine/store/cli/Package.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <stdexcept>

namespace tovra::store {
namespace {

using Archive = std::unique_ptr<archive, int (*)(archive*)>;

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

}  // namespace

std::string receiptText(const PackageContent& c) {
    std::string bundle = c.bundleID, version = c.version;
    // Bundle ids and versions of the store hold no quotes or backslashes; drop any that do.
    std::erase_if(bundle, [](char ch) { return ch == '"' || ch == '\\'; });
    std::erase_if(version, [](char ch) { return ch == '"' || ch == '\\'; });
    return "{\"adamID\":" + std::to_string(c.adamID) + ",\"bundleID\":\"" + bundle +
           "\",\"version\":\"" + version + "\"}";
}

void writePackage(const std::filesystem::path& file, const PackageContent& c) {
    Archive a(archive_write_new(), archive_write_free);
    archive_write_set_format_pax_restricted(a.get());
    if (archive_write_open_filename(a.get(), file.c_str()) != ARCHIVE_OK)
        throw std::runtime_error("Failed to write package " + file.string() + ": " +
                                 archive_error_string(a.get()));
    const std::string top = c.name + ".app";
    addFolder(a.get(), top);
    addFolder(a.get(), top + "/Contents");
    addFolder(a.get(), top + "/Contents/bin");
    addEntry(a.get(), top + "/Contents/Info.json", receiptText(c) + "\n", 0644);
    addEntry(a.get(), top + "/Contents/bin/app",
             "#!/bin/sh\necho '" + c.bundleID + " " + c.version + "'\n", 0755);
    archive_write_close(a.get());
}

std::string sha256OfDescriptor(int fd) {
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::array<unsigned char, 65536> buffer{};
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::runtime_error("Failed to read the package");
        if (n == 0)
            break;
        crypto_hash_sha256_update(&state, buffer.data(), static_cast<unsigned long long>(n));
    }
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256_final(&state, digest.data());
    std::array<char, crypto_hash_sha256_BYTES * 2 + 1> hex{};
    sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
    return hex.data();
}

std::string sha256OfFile(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("Failed to open " + file.string());
    try {
        std::string d = sha256OfDescriptor(fd);
        ::close(fd);
        return d;
    } catch (...) {
        ::close(fd);
        throw;
    }
}

std::string unpackPackage(int fd, int dirFd) {
    Archive in(archive_read_new(), archive_read_free);
    archive_read_support_format_tar(in.get());
    if (archive_read_open_fd(in.get(), fd, 65536) != ARCHIVE_OK)
        throw std::runtime_error(std::string("Failed to read the package: ") +
                                 archive_error_string(in.get()));
    // Extraction is relative to the working folder: enter the target by descriptor first.
    const int saved = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (saved < 0 || ::fchdir(dirFd) != 0) {
        if (saved >= 0)
            ::close(saved);
        throw std::runtime_error("Failed to enter the install folder");
    }
    Archive out(archive_write_disk_new(), archive_write_free);
    archive_write_disk_set_options(
        out.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                       ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS |
                       ARCHIVE_EXTRACT_NO_OVERWRITE);
    std::string top;
    std::string failure;
    archive_entry* e = nullptr;
    for (;;) {
        const int r = archive_read_next_header(in.get(), &e);
        if (r == ARCHIVE_EOF)
            break;
        if (r != ARCHIVE_OK) {
            failure = std::string("Failed to read the package: ") + archive_error_string(in.get());
            break;
        }
        const std::string path = archive_entry_pathname(e);
        const std::string first = path.substr(0, path.find('/'));
        const auto type = archive_entry_filetype(e);
        if (type != AE_IFREG && type != AE_IFDIR) {
            failure = "The package holds an entry that is neither file nor folder: " + path;
            break;
        }
        if (top.empty())
            top = first;
        if (first != top || !top.ends_with(".app") || top == ".app") {
            failure = "The package must hold exactly one app folder";
            break;
        }
        if (archive_write_header(out.get(), e) != ARCHIVE_OK) {
            failure =
                std::string("Failed to unpack ") + path + ": " + archive_error_string(out.get());
            break;
        }
        if (type == AE_IFREG) {
            const void* buf = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            while (archive_read_data_block(in.get(), &buf, &size, &offset) == ARCHIVE_OK)
                archive_write_data_block(out.get(), buf, size, offset);
        }
        archive_write_finish_entry(out.get());
    }
    archive_write_close(out.get());
    (void)::fchdir(saved);
    ::close(saved);
    if (!failure.empty())
        throw std::runtime_error(failure);
    if (top.empty())
        throw std::runtime_error("The package is empty");
    return top;
}

std::string fileURL(const std::filesystem::path& path, bool folder) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : path.string()) {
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
