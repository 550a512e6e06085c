/*
 * Renames an entry between two open folders without replacing anything, and only then checks what
 * arrived. Checking afterwards judges the entry that really moved, even if the name was given to
 * another one just before. An entry the caller did not expect is moved back, or reported as
 * stranded if that fails.
 */
#include "platform/CheckedMove.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>  // renameat2

namespace tovra::platform {
namespace {

// File systems without the exclusive form get a look first, which leaves only a short window.
bool renameNoReplace(int fromDir, const char* from, int toDir, const char* to) {
    if (::renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL is a file system without the flag, ENOSYS a kernel without the call; other errors are
    // final.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    struct stat existing {};
    if (::fstatat(toDir, to, &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        // The successful look leaves the old errno standing, and moveChecked reports errno.
        errno = EEXIST;
        return false;
    }
    return ::renameat(fromDir, from, toDir, to) == 0;
}

}  // namespace

CheckedMove moveChecked(int fromDir, const std::string& fromName, int toDir,
                        const std::string& toName,
                        const std::function<bool(const struct stat&)>& expected) {
    using Outcome = CheckedMove::Outcome;
    if (!renameNoReplace(fromDir, fromName.c_str(), toDir, toName.c_str()))
        return {errno == ENOENT ? Outcome::gone : Outcome::failed, errno, {}};
    CheckedMove r;
    if (::fstatat(toDir, toName.c_str(), &r.st, AT_SYMLINK_NOFOLLOW) == 0 && expected(r.st)) {
        r.outcome = Outcome::moved;
        return r;
    }
    // Going back does not replace either, so a new entry under the old name survives.
    if (renameNoReplace(toDir, toName.c_str(), fromDir, fromName.c_str()))
        return {Outcome::changed, 0, {}};
    return {Outcome::stranded, errno, {}};
}

}  // namespace tovra::platform
