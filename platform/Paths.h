#pragma once

// Where Tovra's folders live on this system. Folders that the product names in their macOS form
// go through one table (mapMacPath), so rules written against those names still point at the
// Linux counterparts.

#include <filesystem>
#include <optional>
#include <string_view>

namespace tovra::platform {

std::filesystem::path homeDir();                    // $HOME, else the password database
std::filesystem::path dataHome();                   // $XDG_DATA_HOME or ~/.local/share
std::filesystem::path configHome();                 // $XDG_CONFIG_HOME or ~/.config
std::filesystem::path cacheHome();                  // $XDG_CACHE_HOME or ~/.cache
std::filesystem::path stateHome();                  // $XDG_STATE_HOME or ~/.local/state
std::optional<std::filesystem::path> runtimeDir();  // $XDG_RUNTIME_DIR when set and absolute

std::filesystem::path appSupportDir();     // ~/Library/Application Support/Tovra
std::filesystem::path plansDir();          // <appSupportDir>/plans
std::filesystem::path appCacheDir();       // ~/Library/Caches/app.corvane.tovra
std::filesystem::path systemSupportDir();  // /Library/Application Support/Tovra
std::filesystem::path systemLogDir();      // /Library/Logs/Tovra
std::filesystem::path userLibraryDir();    // ~/Library: the user's application data
std::filesystem::path userLogDir();        // ~/Library/Logs/Tovra
// <stateHome>/tovra/last-clean.json: when the last clean ended and what it freed, written by the
// engine's every clean and read by the app's screens.
std::filesystem::path lastCleanFile();
// The paths every removing run notes for the disk analyzer, which empties the list as it reads
// it: <$TOVRA_CACHE_DIR, else appCacheDir>/analyzer/removed.list.
std::filesystem::path removedPathsFile();

// "~/Library/Caches/x" -> "$XDG_CACHE_HOME/x" and so on; the longest matching entry wins.
// A path that no entry covers comes back unchanged (with "~" expanded).
std::filesystem::path mapMacPath(std::string_view macPath);

// The same table for the given home folder with the XDG defaults under it; no variable is read.
std::filesystem::path mapMacPathUnder(const std::filesystem::path& home, std::string_view macPath);

}  // namespace tovra::platform
