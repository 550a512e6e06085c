#pragma once

// The trace scanner: turns the loaded cleaners into what a privacy scan shows (targets to
// delete, files and databases to edit, databases to compact, preference keys), with sizes,
// counts, whether the app is open and which options are ticked by default. The apply run
// scans each chosen option again through the same code.

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/privacy/defs/Definitions.h"
#include "engine/privacy/privacy/Running.h"

namespace tovra::privacy {

class Records;

struct Target {
    std::string Kind;  // "delete", "edit" or "vacuum"
    std::string Command;
    std::string Path;
    std::int64_t Bytes = 0;
    std::int64_t Files = 0;
    std::int64_t Rows = 0;
    defs::Action Action;
    friend bool operator==(const Target&, const Target&) = default;
};

struct Option {
    std::string ID;
    std::string OptionID;
    std::string Label;
    std::string Description;
    std::vector<Target> Targets;
    std::int64_t Bytes = 0;
    std::int64_t Count = 0;
    std::int64_t Rows = 0;
    bool Preselected = false;
    std::string Risk = "safe";
    bool HasWork() const;
};

struct App {
    const defs::Cleaner* Cleaner = nullptr;
    bool Running = false;
    std::string Icon;
    std::vector<Option> Options;
    std::string SectionID() const { return "privacy_" + Cleaner->ID; }
};

struct foundPath {
    std::string path;
    std::int64_t bytes = 0;
    std::int64_t files = 0;
};

struct Selection {
    std::vector<std::string> Apps;
    std::vector<std::string> OptionIDs;
    bool All = false;
    bool Picks(const std::string& appID, const Option& option) const;
};

class Scanner {
  public:
    Scanner(defs::Env env, std::vector<std::string> protectedFolders)
        : env_(std::move(env)), protected_(std::move(protectedFolders)) {}

    using Progress = std::function<void(std::size_t index, std::size_t count, const std::string&)>;
    std::vector<App> Scan(const std::vector<defs::Cleaner>& cleaners,
                          const Progress& progress = {});
    Option ScanOption(const defs::Cleaner& cleaner, const defs::Option& option);
    std::vector<std::string> targetPaths(const defs::Cleaner& cleaner, const defs::Action& action);
    std::vector<foundPath> findDelete(const defs::Action& action, const defs::Cleaner& cleaner);

    void Apply(const std::vector<defs::Cleaner>& cleaners, const std::vector<std::string>& ids,
               const std::set<std::string>& preview, const std::string& backupDir,
               Records& records);

    bool isProtected(const std::string& path) const;
    const defs::Env& env() const { return env_; }
    Processes& processes() { return processes_; }

  private:
    defs::Env env_;
    std::vector<std::string> protected_;
    Processes processes_;
};

std::vector<std::string> PreviewPaths(const std::vector<App>& apps);
std::vector<std::string> DefaultDirs(const std::string& executable);
std::string lowerID(const std::string& id);
bool within(const std::string& path, const std::string& folder);
std::string appIcon(const std::string& cleanerID);

}  // namespace tovra::privacy
