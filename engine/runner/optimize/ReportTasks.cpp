// The tasks that only report: file system errors, programs that start at login, background
// services.

#include "engine/runner/optimize/TaskFamilies.h"

#include <fstream>
#include <map>

#include "engine/runner/optimize/TaskKit.h"
#include "engine/runner/system/SystemPrograms.h"
#include "engine/runner/uninstall/LauncherFiles.h"

namespace tovra::engine::optimize {
namespace fs = std::filesystem;

// ---- reports ----

TaskOutcome diskVerify(const OptimizeEnv& env) {
    std::size_t checked = 0;
    std::vector<std::string> withErrors;
    std::error_code ec;
    // If the folder is missing, ec is set and the loop never starts, so the count stays zero and
    // the task answers "unavailable".
    for (auto it = fs::directory_iterator(env.root / "sys/fs/ext4", ec);
         !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::ifstream in(it->path() / "errors_count");
        long long n = 0;
        // An entry without a readable counter is not counted as checked, so the closing message
        // speaks only of file systems whose counter was read.
        if (!(in >> n))
            continue;
        ++checked;
        if (n > 0)
            withErrors.push_back(it->path().filename().string() + " (" + std::to_string(n) + ")");
    }
    if (checked == 0)
        return unavailable("no file system here keeps error counters that can be read");
    if (!withErrors.empty()) {
        std::string list;
        for (const auto& w : withErrors)
            list += (list.empty() ? "" : ", ") + w;
        return {"attention", "file system errors recorded on " + list};
    }
    return unchanged("no errors recorded on " + plural(checked, "file system", "file systems"));
}

namespace {

// Merges the system's and the user's autostart folders by file name; the map also makes the result
// sorted by that name.
std::vector<LauncherEntry> autostartEntries(const OptimizeEnv& env) {
    std::map<std::string, LauncherEntry> byName;
    for (const fs::path& f : filesIn(env.root / "etc/xdg/autostart", ".desktop"))
        byName[f.filename().string()] = readLauncher(f);
    // The user's entry of the same name replaces the system's (Hidden=true turns it off).
    for (const fs::path& f : filesIn(env.configHome / "autostart", ".desktop"))
        byName[f.filename().string()] = readLauncher(f);
    std::vector<LauncherEntry> out;
    // Hidden entries are dropped only after the merge. Skipping them while reading would leave the
    // system's entry in place and undo the user's choice to turn it off.
    for (auto& [name, e] : byName)
        if (!e.hidden)
            out.push_back(e);
    return out;
}

}  // namespace

// Looks at the entries left after the merge, so a program the user turned off is neither counted
// nor reported as missing. It changes nothing; "attention" leaves the decision to the user.
TaskOutcome loginItems(const OptimizeEnv& env) {
    const auto entries = autostartEntries(env);
    const auto folders = loginProgramFolders(env);
    std::vector<std::string> broken;
    for (const auto& e : entries)
        if (programMissing(e, folders))
            broken.push_back(e.file.filename().string());
    if (!broken.empty()) {
        std::string list;
        for (const auto& b : broken)
            list += (list.empty() ? "" : ", ") + b;
        return {"attention", "start a missing program at login: " + list};
    }
    return unchanged(plural(entries.size(), "program starts", "programs start") + " at login");
}

// Reads only the .service files in the user's own configuration folder and tests the program each
// one starts, without asking systemd or changing a unit.
TaskOutcome userServices(const OptimizeEnv& env) {
    const auto folders = loginProgramFolders(env);
    const auto units = filesIn(env.configHome / "systemd/user", ".service");
    std::vector<std::string> broken;
    for (const fs::path& u : units) {
        std::ifstream in(u);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("ExecStart=", 0) == 0) {
                // Ten is the length of "ExecStart=". The characters systemd allows before the
                // command are then stripped, so "-/usr/bin/foo" is looked up as "/usr/bin/foo". A
                // value made only of them becomes empty, as erase then takes the whole string.
                std::string exec = line.substr(10);
                exec.erase(0, exec.find_first_not_of("-@:+!"));
                if (!programIn(execProgram(exec), folders))
                    broken.push_back(u.filename().string());
                // The first ExecStart line decides, so a unit is listed at most once.
                break;
            }
    }
    if (!broken.empty()) {
        std::string list;
        for (const auto& b : broken)
            list += (list.empty() ? "" : ", ") + b;
        return {"attention", "user services whose program is missing: " + list};
    }
    return unchanged(units.empty() ? "no user services of your own"
                                   : plural(units.size(), "user service", "user services") +
                                         ", each with its program");
}

}  // namespace tovra::engine::optimize
