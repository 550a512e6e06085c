#pragma once

// The store's app packages: a tar archive holding one app folder, "<Name>.app". The service
// builds them, the installers unpack them, and every step works on descriptors: root unpacks
// packages of the user's, so no step may be turned aside by a name another process changed.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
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
// Lower-case hex SHA-256 of what the descriptor reads from its current position; with `length`,
// also how many bytes that was.
std::string sha256OfDescriptor(int fd, std::uint64_t* length = nullptr);
// Copies the `length` bytes `from` reads into `to` and returns the SHA-256 of exactly those
// bytes. A source that holds more is refused at the first byte past `length`, before it is
// written and without reading further; one that holds less is refused at its end.
std::string copyHashing(int from, int to, std::uint64_t length);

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

// The identifier a package's app names (its Contents/Info.json "bundleID"); empty when it names
// none. Throws std::runtime_error for a package it cannot read.
std::string packageIdentifier(int fd);
// The identifier of the app folder `name` in `dirFd` (its Contents/Info.json "bundleID", else
// its store receipt's), read by descriptor without following links; none when it is no app
// folder or names no identifier.
std::optional<std::string> appIdentifier(int dirFd, const std::string& name);

// Refused: something at the app's name that is not that app.
class AnotherApp : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
// Throws AnotherApp when `name` in `dirFd` holds something that is not the app `identifier`
// (another app, a folder without an identifier, a file, a link); `shown` names it.
void refuseAnotherApp(int dirFd, const std::string& name, const std::string& identifier,
                      const std::string& shown);

// Puts `name` of `fromDir` at the same name in `toDir`: moved in when the name is free, else
// exchanged with the copy of the app `identifier` that holds it, which is then at `name` in
// `fromDir`. Whatever else holds the name is left where it is and refused (AnotherApp, `shown`
// naming it), also when it took the place of the app while it was being put there. Returns
// whether it exchanged. Throws std::runtime_error.
bool placeApp(int fromDir, int toDir, const std::string& name, const std::string& identifier,
              const std::string& shown);

// "file://" and the path with everything outside the unreserved set percent-encoded.
std::string fileURL(std::string_view path, bool folder);

}  // namespace tovra::store
