/*
 * Keeps a small set of key=value settings in one text file. Reading takes no lock; a change takes
 * an exclusive lock, reads the file again, alters one key and writes the whole map back. Failures
 * are quiet: a reader gets an empty map or a default, and a writer simply returns.
 */
#include "engine/status/Prefs.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/AtomicFile.h"
#include "base/Fd.h"
#include "engine/status/Trim.h"
#include "platform/Paths.h"

namespace tovra::status {
namespace fs = std::filesystem;
namespace {}  // namespace

fs::path prefsPath() {
    if (const char* dir = std::getenv("TOVRA_CONFIG_DIR"); dir && *dir)
        return fs::path(dir) / "status-prefs";
    const fs::path support = platform::appSupportDir();
    return support.empty() ? fs::path() : support / "status-prefs";
}

std::map<std::string, std::string> loadPrefs(const fs::path& path) {
    std::map<std::string, std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        line = std::string(trim(line));
        if (line.empty() || line[0] == '#')
            continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        // The split is at the first "=", so "a=b=c" gives key "a" and value "b=c". A key given
        // twice keeps its last value.
        out[std::string(trim(line.substr(0, eq)))] = trim(line.substr(eq + 1));
    }
    return out;
}

void savePref(const fs::path& path, const std::string& key, const std::string& value) {
    if (path.empty())
        return;
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec)
        return;
    base::UniqueFd lock(
        ::open((path.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock.valid() || ::flock(lock.get(), LOCK_EX) != 0)
        return;
    // The read must come after the lock: a map loaded earlier could lack a key another process has
    // just written, and the rewrite would drop it. Comment lines are lost here, since loadPrefs
    // skips them.
    auto prefs = loadPrefs(path);
    prefs[key] = value;
    std::string text;
    for (const auto& [k, v] : prefs)  // a std::map: keys in byte order
        text += k + "=" + v + "\n";
    (void)base::writeFileAtomically(path, text, 0644);
    ::flock(lock.get(), LOCK_UN);
}

int loadCPUCores(const fs::path& path) {
    const auto prefs = loadPrefs(path);
    auto it = prefs.find("cpu_cores");
    if (it == prefs.end())
        return 2;
    const std::string& text = it->second;
    int v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole value must be a number of zero or more: "4" gives 4 and "0" gives 0, while "4x",
    // "-1" and an overflowing number give 2.
    return ec == std::errc() && end == text.data() + text.size() && v >= 0 ? v : 2;
}

void saveCPUCores(const fs::path& path, int count) {
    savePref(path, "cpu_cores", std::to_string(count));
}

}  // namespace tovra::status
