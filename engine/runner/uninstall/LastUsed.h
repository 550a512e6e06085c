#pragma once

// When an app was last used, from what the desktop itself keeps: GNOME Shell's application
// state (the last time each desktop id had a window, to the second), the recently-used list
// (the last time an app opened a file, to the second) and, where the program's file system
// keeps access times, the access time of the program file (with relatime, the default, it moves
// at most once a day, so to within a day). A desktop entry's own access time says nothing: any
// reader of the entry (this engine included) moves it.

#include <sys/types.h>
#include <ctime>
#include <map>
#include <string>

namespace tovra::engine {

struct AppFolders;

class LastUsedSignals {
  public:
    explicit LastUsedSignals(const AppFolders& f);
    // 0 when nothing is known.
    std::time_t byDesktopId(const std::string& id) const;
    std::time_t byAppName(const std::string& name) const;
    // The last start of `program`, when its file system records reads and it was read after it
    // was installed.
    std::time_t programStart(const std::string& program) const;

  private:
    std::map<std::string, std::time_t> desktopIds_, appNames_;
    mutable std::map<dev_t, bool> keepsAccessTimes_;
};

// "YYYY-MM-DDTHH:MM:SSZ", or "" when nothing is known (0).
std::string lastUsedText(std::time_t t);

}  // namespace tovra::engine
