/*
 * Gathers when apps were last used in a single pass, as LastUsedSignals is built, and answers
 * lookups from memory afterwards. The constructor fills three stores: executables of the user's
 * running processes, times by desktop id, and times by app or program name. The lookups only read
 * these, so they give a snapshot that does not follow later activity. Zero stands for unknown from
 * parsing through to lastUsedText, which turns it into an empty string.
 */
#include "engine/runner/uninstall/LastUsed.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <pugixml.hpp>

#include "engine/common/IsoTime.h"
#include "engine/runner/system/SystemPrograms.h"
#include "engine/runner/uninstall/AppCatalog.h"

namespace tovra::engine {
namespace fs = std::filesystem;
namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Refusing empty keys and times of zero or less before the lookup keeps them out of the map, so an
// entry found there has a real time. A new key starts at 0, so its first time is stored as it is.
void keepLatest(std::map<std::string, std::time_t>& into, const std::string& key, std::time_t t) {
    if (key.empty() || t <= 0)
        return;
    std::time_t& kept = into[key];
    kept = std::max(kept, t);
}

// "2024-01-02T03:04:05Z", fractions of a second allowed.
std::time_t parseIso(const char* text) {
    std::tm tm{};
    // Six numbers must be read: a bare date gives three and counts as unknown. Whatever follows
    // the seconds, such as a fraction or the Z, is ignored.
    if (!text || std::sscanf(text, "%4d-%2d-%2dT%2d:%2d:%2d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                             &tm.tm_hour, &tm.tm_min, &tm.tm_sec) != 6)
        return 0;
    // tm counts years from 1900 and months from 0, so 2024-01 becomes 124 and 0.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    // timegm takes the fields as UTC; mktime would shift them by the local time zone.
    const std::time_t t = ::timegm(&tm);
    return t < 0 ? 0 : t;
}

}  // namespace

std::string lastUsedText(std::time_t t) {
    return t > 0 ? isoTime(static_cast<std::int64_t>(t)) : "";
}

LastUsedSignals::LastUsedSignals(const AppFolders& f) : now_(std::time(nullptr)) {
    // The programs of this user's processes; another user's running an app is not this user's
    // use of it.
    const uid_t uid = ::getuid();
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc", ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::string pid = it->path().filename().string();
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), ::isdigit))
            continue;
        // A process can end between the listing and this call; it is then skipped.
        struct stat st {};
        if (::stat(it->path().c_str(), &st) != 0 || st.st_uid != uid)
            continue;
        char target[4096];
        const ssize_t n = ::readlink((it->path() / "exe").c_str(), target, sizeof target - 1);
        if (n <= 0)
            continue;
        // readlink writes no terminating zero, so the length must come from its result.
        std::string exe(target, static_cast<std::size_t>(n));
        // A program replaced while it runs (an upgrade) is still the app's.
        if (exe.ends_with(" (deleted)"))
            exe.resize(exe.size() - 10);
        running_.insert(exe);
    }

    pugi::xml_document state;
    if (state.load_file((f.dataHome / "gnome-shell/application_state").c_str())) {
        for (const auto& context : state.child("application-state").children("context"))
            for (const auto& app : context.children("application")) {
                std::string id = app.attribute("id").as_string();
                if (id.ends_with(".desktop"))
                    id.resize(id.size() - 8);
                keepLatest(desktopIds_, id,
                           static_cast<std::time_t>(app.attribute("last-seen").as_llong()));
            }
    }
    pugi::xml_document recent;
    if (recent.load_file((f.dataHome / "recently-used.xbel").c_str())) {
        for (const auto& bookmark : recent.child("xbel").children("bookmark"))
            for (const auto& meta : bookmark.child("info").children("metadata"))
                for (const auto& app : meta.child("bookmark:applications").children()) {
                    // A missing attribute comes back null, which parseIso turns into 0, so the
                    // timestamp attribute is tried next.
                    std::time_t t = parseIso(app.attribute("modified").as_string(nullptr));
                    if (t == 0)
                        t = static_cast<std::time_t>(app.attribute("timestamp").as_llong());
                    keepLatest(appNames_, lower(app.attribute("name").as_string()), t);
                    // The command may stand in single quotes, which would otherwise stick to the
                    // program's name. Its file name is stored beside the app's name, so byAppName
                    // finds either.
                    std::string exec = app.attribute("exec").as_string();
                    std::erase(exec, '\'');
                    keepLatest(appNames_, lower(fs::path(execProgram(exec)).filename().string()),
                               t);
                }
    }
}

std::time_t LastUsedSignals::byRunningProgram(const std::string& program) const {
    return !program.empty() && running_.count(program) ? now_ : 0;
}

std::time_t LastUsedSignals::byDesktopId(const std::string& id) const {
    const auto it = desktopIds_.find(id);
    return it == desktopIds_.end() ? 0 : it->second;
}

std::time_t LastUsedSignals::byAppName(const std::string& name) const {
    const auto it = appNames_.find(lower(name));
    return it == appNames_.end() ? 0 : it->second;
}

}  // namespace tovra::engine
