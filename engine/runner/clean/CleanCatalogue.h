#pragma once

// What `clean` may reclaim in a user's folders: every location as data, each with the reason it
// is safe to empty. A location not listed here is never scanned or removed.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

struct stat;

namespace tovra::engine {

enum class CleanBase { cacheHome, dataHome, configHome, home, volume };

// Child folders named after Flatpak app ids, taken by whether that app is installed.
enum class FlatpakFilter { none, installed, uninstalled };

// How a location becomes groups and the top entries the user can exclude one by one.
enum class CleanTake {
    contents,          // one group; the entries inside the folder (the folder itself stays)
    self,              // one group; the file or folder itself
    childContents,     // one group per sub-folder, of the entries inside it
    childSelf,         // one group per sub-folder, the sub-folder itself
    childNamedFolder,  // one group per sub-folder holding a folder of a listed name; its contents
    inChildNamedFolders,  // one group; the contents of listed folders inside every sub-folder
    foreignMetadata,      // one group of every file anywhere below whose name isForeignMetadata
    trashItems  // one group of a freedesktop Trash folder: each trashed item with its .trashinfo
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
    FlatpakFilter flatpaks = FlatpakFilter::none;
};

struct CleanSectionInfo {
    const char* id;
    const char* title;
    bool needsAdmin;
};

const std::vector<CleanSectionInfo>& cleanSections();
const std::vector<CleanLocation>& cleanCatalogue();

// An external volume: its Trash and the metadata files other systems leave on it.
const std::vector<CleanSectionInfo>& externalSections();
const std::vector<CleanLocation>& externalCatalogue();
// Names of the files other systems leave beside the user's ones (the FINDER_METADATA token of
// the protect list keeps them all).
bool isForeignMetadata(std::string_view name);

// Whether a section counts its items as a file manager lists them (a Trash item with its
// .trashinfo is one), not the files inside them; the dry run and the apply count alike.
bool countsTops(std::string_view section);

// The system locations; removed only through fixed administrator commands.
struct SystemLocation {
    const char* group;
    const char* label;
    const char* folder;
    // Which files of the folder the command removes, for the dry run's sizes.
    enum class Files { debArchives, archivedJournals, regularFiles, oldTemporary } files;
    // The argv run through sudo for the whole folder; empty: the dry run's files are removed one
    // by one, so nothing the user excluded or that appeared since is touched.
    std::vector<std::string> command;
};

const std::vector<SystemLocation>& systemCatalogue();

// Whether the file at `relative` (below the location's folder, no "." or ".." in it) is one the
// location's command may take: the dry run lists these, and root takes nothing else.
bool systemFileFits(const SystemLocation& s, const std::string& relative, const struct stat& st,
                    std::chrono::system_clock::time_point now);
// Whether the location's files lie in its sub-folders too, not only in the folder itself.
bool systemFilesNested(const SystemLocation& s);
// The same rule as find(1) tests.
std::vector<std::string> systemFileTests(const SystemLocation& s);

inline constexpr int kJournalKeepDays = 7;
inline constexpr int kVarTmpAgeDays = 30;

}  // namespace tovra::engine
