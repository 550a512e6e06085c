#pragma once

// The system's own programs, as every engine tool runs them: by absolute path, from the folders
// only root can change. PATH plays no part, so a program of the user's own named like a system
// one (~/.local/bin/dpkg-query) is never what runs, whether as the user or as root.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::platform {

// Whether this is a run the tests started (TOVRA_TEST_MODE=1), whose test hooks count.
bool testMode();
// The absolute path a test run (TOVRA_TEST_MODE=1) names in `variable`; none in any other run.
std::optional<std::string> testHook(const char* variable);

// The folders the system's programs come from, in the order they are looked in.
const std::vector<std::string>& systemProgramFolders();
// `name`'s absolute path in the system's folders, or "" when it is not installed. A test run may
// name a folder of stand-ins in TOVRA_SYSTEM_PROGRAMS: it is looked in first, and for it alone
// the files need not be root's.
std::string systemProgram(std::string_view name);
// `name` in the first of `folders` where it is installed and only root could have put it there
// (see rootOnlyPath), else "".
std::string systemProgram(std::string_view name, const std::vector<std::string>& folders);
// Whether `path` (absolute) names a regular file that root alone can change or swap: every
// folder on the way, every link met and the folders those lead through belong to root and no
// group or other user may write to them, and so does the file. A sticky folder (/tmp) counts as
// one others write to.
bool rootOnlyPath(const std::string& path);
// The same for a folder: what root creates or removes in it stays where it was meant to be.
bool rootOnlyFolder(const std::string& path);

}  // namespace tovra::platform
