#pragma once

// When an app was last used, from what the desktop writes when an app is used: GNOME Shell's
// application state (the last time each desktop id had a window, to the second) and the
// recently-used list (the last time an app opened a file, to the second); and an app whose
// program one of the user's processes runs is in use now, on any desktop. Access times are no
// such signal: any reader of a file moves them (an indexer, a backup, a duplicate scan), so an
// app never started would read as used just now.

#include <ctime>
#include <map>
#include <set>
#include <string>

namespace tovra::engine {

struct AppFolders;

class LastUsedSignals {
  public:
    explicit LastUsedSignals(const AppFolders& f);
    // 0 when nothing is known.
    std::time_t byDesktopId(const std::string& id) const;
    std::time_t byAppName(const std::string& name) const;
    // The time of the listing when one of the user's processes runs `program` (links resolved).
    std::time_t byRunningProgram(const std::string& program) const;

  private:
    std::map<std::string, std::time_t> desktopIds_, appNames_;
    std::set<std::string> running_;
    std::time_t now_ = 0;
};

// "YYYY-MM-DDTHH:MM:SSZ", or "" when nothing is known (0).
std::string lastUsedText(std::time_t t);

}  // namespace tovra::engine
