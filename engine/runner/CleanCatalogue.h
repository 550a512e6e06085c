#pragma once

// What `clean` may reclaim in a user's folders: every location as data, each with the reason it
// is safe to empty. A location not listed here is never scanned or removed.

#include <string>
#include <vector>

namespace tovra::engine {

enum class CleanBase { cacheHome, dataHome, configHome, home };

// How a location becomes groups and the top entries the user can exclude one by one.
enum class CleanTake {
    contents,         // one group; the entries inside the folder (the folder itself stays)
    self,             // one group; the file or folder itself
    childContents,    // one group per sub-folder, of the entries inside it
    childSelf,        // one group per sub-folder, the sub-folder itself
    childNamedFolder  // one group per sub-folder that holds a folder of a listed name; its contents
};

struct CleanLocation {
    const char* section;
    const char* group;  // the group id, or its prefix for the child forms
    const char* label;  // for the child forms the child's name is the label
    CleanBase base;
    const char* relative;  // under the base; "" is the base itself
    CleanTake take;
    // Top entries kept by name: a glob of what to take ("" = all), names never taken.
    const char* match = "";
    std::vector<std::string> keepNames = {};
    std::vector<std::string> namedFolders = {};  // for childNamedFolder
    bool selectedByDefault = true;
    const char* risk = "safe";
    bool onlyUninstalledFlatpaks = false;  // leftovers: a child is an app id no longer installed
};

struct CleanSectionInfo {
    const char* id;
    const char* title;
    bool needsAdmin;
};

const std::vector<CleanSectionInfo>& cleanSections();
const std::vector<CleanLocation>& cleanCatalogue();

// The system locations; removed only through fixed administrator commands.
struct SystemLocation {
    const char* group;
    const char* label;
    const char* folder;
    // Which files of the folder the command removes, for the dry run's sizes.
    enum class Files { debArchives, archivedJournals, regularFiles, oldTemporary } files;
    std::vector<std::string> command;  // the argv run through sudo
};
const std::vector<SystemLocation>& systemCatalogue();

inline constexpr int kJournalKeepDays = 7;
inline constexpr int kVarTmpAgeDays = 30;

}  // namespace tovra::engine
