#pragma once

// The desktop's launchers as the uninstaller reads them, and the names and places by which an
// app's files in the home folder are known.

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/runner/uninstall/AppCatalog.h"

namespace tovra::engine {

struct LauncherEntry {
    std::filesystem::path file;
    std::string id, name, exec, tryExec, wmClass, icon, type = "Application";
    bool hidden = false, noDisplay = false;
};

LauncherEntry readLauncher(const std::filesystem::path& file, std::string id);
// With the desktop id of the file's name.
LauncherEntry readLauncher(const std::filesystem::path& file);
// Shown in menus: an application, neither hidden nor kept from display.
bool visible(const LauncherEntry& e);
// The regular files of `dir` (not below it) with the extension, sorted.
std::vector<std::filesystem::path> entriesIn(const std::filesystem::path& dir,
                                             std::string_view ext = ".desktop");
// The user's launchers, subfolders included (Wine files its own by program folder); a launcher
// in a subfolder has the desktop id of its relative path with "-" for "/".
std::vector<LauncherEntry> userLaunchers(const AppFolders& f);

// The text of a file read only to learn what it lists (a launcher, a package's file list), read
// without moving its access time; empty when it cannot be read.
std::string listedText(const std::filesystem::path& file);

// lstat, with st_mode 0 when there is nothing.
struct stat lstatOf(const std::filesystem::path& p);
bool insideFolder(const std::filesystem::path& p, const std::filesystem::path& folder);
std::string lowerText(std::string s);
// Letters and digits only, lower case: "Foo Bar" and "foo-bar" name the same app.
std::string plainName(const std::string& s);

// The user's document folders: a program kept among them is the user's, never an app's.
std::vector<std::filesystem::path> documentFolders(const AppFolders& f);
// The folders a single-file app (an AppImage) is kept in.
bool appImagePlace(const std::filesystem::path& folder, const AppFolders& f);

// The names a launcher's own files are likely to carry: its desktop id, the id's last part and
// its window class. Its program's name only when the program goes with it.
std::vector<std::string> namesFor(const std::string& id, const LauncherEntry* e);
// Every name under which a launcher's program may keep files, whether or not it goes with it.
std::vector<std::string> usedNamesFor(const std::string& id, const LauncherEntry* e);

}  // namespace tovra::engine
