/*
 * Gives the optimize tasks their common groundwork: building outcomes, looking at files without
 * throwing, and deciding whether a desktop entry still has its program. A task calls
 * loginProgramFolders once for the folder list and then hands that list to programMissing for each
 * entry. File errors never leave these helpers as exceptions; they turn into false, -1 or a
 * shorter list.
 */
#include "engine/runner/optimize/TaskKit.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "engine/runner/TextOutput.h"
#include "engine/runner/system/SystemPrograms.h"
#include "engine/runner/uninstall/LauncherFiles.h"

namespace tovra::engine::optimize {
namespace fs = std::filesystem;

TaskOutcome applied(std::string d) {
    return {"applied", std::move(d)};
}
TaskOutcome unchanged(std::string d) {
    return {"unchanged", std::move(d)};
}
TaskOutcome unavailable(std::string d) {
    return {"unavailable", std::move(d)};
}
TaskOutcome failedWith(std::string d) {
    return {"failed", std::move(d)};
}

std::string plural(std::size_t n, const char* one, const char* many) {
    return countText(static_cast<std::int64_t>(n), one, many);
}

// A link to a folder answers false, as does a missing path: symlink_status looks at the link
// itself. isFile treats links the same way.
bool isDir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(p, ec));
}
bool isFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(p, ec));
}
// Unlike isFile this follows links, so a link gives its target's time; -1 means the path could not
// be read.
std::int64_t mtimeOf(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_mtime) : -1;
}

std::vector<fs::path> filesIn(const fs::path& dir, std::string_view extension) {
    std::vector<fs::path> out;
    std::error_code ec;
    // A missing folder gives an empty list, and an error midway ends the loop with what was
    // gathered so far.
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        if (isFile(it->path()) && (extension.empty() || it->path().extension() == extension))
            out.push_back(it->path());
    // Directory order is unspecified; sorting keeps results the same from run to run.
    std::sort(out.begin(), out.end());
    return out;
}

// ---- desktop entries ----

std::vector<std::string> loginProgramFolders(const OptimizeEnv& env) {
    std::string path;
    if (const char* p = std::getenv("PATH"))
        path = p;
    std::string loginPath = "/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games";
    std::ifstream defs(env.root / "etc/login.defs");
    for (std::string line; std::getline(defs, line);) {
        std::istringstream words(line);
        std::string key, value;
        // "ENV_PATH PATH=/usr/bin:/bin" gives "/usr/bin:/bin"; with several such lines the last
        // one counts.
        if (words >> key >> value && key == "ENV_PATH")
            loginPath = value.rfind("PATH=", 0) == 0 ? value.substr(5) : value;
    }
    path += ":" + loginPath + ":/usr/local/sbin:/usr/sbin:/sbin";
    std::vector<std::string> folders;
    std::istringstream in(path);
    // Empty and relative parts are dropped, including the empty one that an unset PATH leaves
    // before the first colon.
    for (std::string dir; std::getline(in, dir, ':');)
        if (!dir.empty() && dir[0] == '/')
            folders.push_back(dir);
    for (const fs::path& d : {env.home / ".local/bin", env.dataHome / "flatpak/exports/bin",
                              fs::path("/var/lib/flatpak/exports/bin"), fs::path("/snap/bin")})
        folders.push_back(d.string());
    return folders;
}

bool programMissing(const LauncherEntry& e, const std::vector<std::string>& folders) {
    auto missing = [&](const std::string& program) {
        return !program.empty() && !programIn(program, folders);
    };
    if (!e.tryExec.empty() && missing(execProgram(e.tryExec)))
        return true;
    return !e.exec.empty() && missing(execProgram(e.exec));
}

}  // namespace tovra::engine::optimize
