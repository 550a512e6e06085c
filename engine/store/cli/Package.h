#pragma once

// The store's app packages: a tar archive holding one app folder, "<Name>.app". The service
// builds them, the installers unpack them, and every step works on descriptors: root unpacks
// packages of the user's, so no step may be turned aside by a name another process changed.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovra::store {

struct PackageContent {
    std::string name, bundleID, version;
    std::uint64_t adamID = 0;
};

// The file name a store app's name gives, one path component: "/" reads ":" as the Mac shows
// it ("AC/DC Player" stays recognisable), NUL and control characters become blanks. Nothing for
// a name that cannot be a file name (empty, "." or "..", too long).
std::optional<std::string> appFileName(std::string_view name);

// Writes the package of `content` through `fd` and returns the SHA-256 of the bytes it wrote,
// taken as they were written. Throws std::runtime_error.
std::string writePackage(int fd, const PackageContent& content);
// The receipt the store delivers with an app.
std::string receiptText(const PackageContent& content);
// Lower-case hex SHA-256 of what the descriptor reads from its current position.
std::string sha256OfDescriptor(int fd);
// Copies what `from` reads into `to` and returns the SHA-256 of exactly those bytes.
std::string copyHashing(int from, int to);

// The name of the folder the package read from `fd` unpacks into: the first part of its first
// entry's name. Throws std::runtime_error for a package it cannot read.
std::string packageTop(int fd);

// Who the unpacked files are given to.
struct Owner {
    uid_t uid = 0;
    gid_t gid = 0;
};

// Unpacks the package read from `fd` into the folder `dirFd` and returns the name of the one
// app folder it held. Only files and folders are taken (no links, devices or pipes; no absolute
// names, no ".."); every entry is made through descriptors, modes lose their set-user-id,
// set-group-id and sticky bits, and with `owner` each entry is given to that user as it is made.
// Throws std::runtime_error.
std::string unpackPackage(int fd, int dirFd, const std::optional<Owner>& owner = std::nullopt);

// A new private folder (0700) in `dirFd` for one install, named ".tovra-install-" and six
// random characters. Throws std::runtime_error.
std::string makeStagingFolder(int dirFd);
inline constexpr std::string_view kStagingPrefix = ".tovra-install-";

// Puts `name` of `fromDir` at the same name in `toDir`: moved in when the name is free, else
// exchanged with whatever holds it, which is then at `name` in `fromDir`. Returns whether it
// exchanged. Throws std::runtime_error.
bool placeApp(int fromDir, int toDir, const std::string& name);

// "file://" and the path with everything outside the unreserved set percent-encoded.
std::string fileURL(std::string_view path, bool folder);

}  // namespace tovra::store
