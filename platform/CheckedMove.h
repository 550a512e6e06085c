#pragma once

// A rename moves whatever holds the name at that moment, and another process may have put
// something else there since the caller looked. So what arrived is looked at again, and when it
// is not what the caller expected it goes back where it was.

#include <sys/stat.h>

#include <functional>
#include <string>

namespace tovra::platform {

struct CheckedMove {
    enum class Outcome {
        moved,     // the expected entry is at the target
        gone,      // nothing held the name
        changed,   // something else held it; it is back in place
        stranded,  // something else held it and its old name is taken now: it stays at the target
        failed     // `error` says why (EEXIST: the target name is taken)
    };
    Outcome outcome = Outcome::failed;
    int error = 0;
    struct stat st {};  // what arrived, for `moved`
};

// Renames `fromName` in `fromDir` to `toName` in `toDir` (either may be AT_FDCWD with a path),
// never replacing what is at the target, and keeps the move only when `expected` accepts what
// arrived.
CheckedMove moveChecked(int fromDir, const std::string& fromName, int toDir,
                        const std::string& toName,
                        const std::function<bool(const struct stat&)>& expected);

}  // namespace tovra::platform
