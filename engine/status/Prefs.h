#pragma once

// status-prefs: the dashboard's remembered choices as key=value lines, rewritten whole under a
// lock file so that several tovra-status processes never lose each other's changes.

#include <filesystem>
#include <map>
#include <string>

namespace tovra::status {

// <TOVRA_CONFIG_DIR>/status-prefs, else the app's support folder; empty without a home folder.
std::filesystem::path prefsPath();
std::map<std::string, std::string> loadPrefs(const std::filesystem::path& path);
void savePref(const std::filesystem::path& path, const std::string& key, const std::string& value);
int loadCPUCores(const std::filesystem::path& path);
void saveCPUCores(const std::filesystem::path& path, int count);

}  // namespace tovra::status
