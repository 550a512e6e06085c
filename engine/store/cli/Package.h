#pragma once

// The store's app packages: a tar archive holding one app folder, "<Name>.app". The service
// builds them, the installer unpacks them; both name them by their SHA-256 digest.

#include <cstdint>
#include <filesystem>
#include <string>

namespace tovra::store {

struct PackageContent {
    std::string name, bundleID, version;
    std::uint64_t adamID = 0;
};

// Writes the package of `content` to `file`.
void writePackage(const std::filesystem::path& file, const PackageContent& content);
// The receipt the store delivers with an app.
std::string receiptText(const PackageContent& content);
// Lower-case hex SHA-256 of what the descriptor reads from its current position.
std::string sha256OfDescriptor(int fd);
std::string sha256OfFile(const std::filesystem::path& file);
// Unpacks the package read from `fd` into the folder `dirFd` (no absolute paths, no "..", no
// links followed); returns the name of the one app folder it held. Throws std::runtime_error.
std::string unpackPackage(int fd, int dirFd);
// "file://" and the path with everything outside the unreserved set percent-encoded.
std::string fileURL(const std::filesystem::path& path, bool folder);

}  // namespace tovra::store
