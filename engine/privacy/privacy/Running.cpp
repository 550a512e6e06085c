/*
 * Decides whether a cleaner's app is open by testing its rules against a process list and the file
 * system. The list is filled on the first name lookup and kept, so later answers describe that
 * moment. One process may appear under several names, and a match on one of them is enough.
 */
#include "engine/privacy/privacy/Running.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/ProcFs.h"

namespace tovra::privacy {

// The flag is set before reading, so a /proc that cannot be opened leaves an empty list and is not
// tried again.
void Processes::load() {
    if (loaded_)
        return;
    loaded_ = true;
    // This variable replaces /proc even when it is empty, which means nothing runs. "a, b" gives
    // "a" and "b", both owned by the current user.
    if (const char* fake = std::getenv("TOVRA_PRIVACY_RUNNING")) {
        const std::string value = fake;
        std::size_t start = 0;
        while (start <= value.size()) {
            auto comma = value.find(',', start);
            if (comma == std::string::npos)
                comma = value.size();
            std::string part = value.substr(start, comma - start);
            start = comma + 1;
            const auto b = part.find_first_not_of(" \t");
            const auto e = part.find_last_not_of(" \t");
            if (b != std::string::npos)
                list_.push_back({part.substr(b, e - b + 1), ::getuid()});
        }
        return;
    }
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return;
    while (const dirent* e = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (!end || *end || pid <= 0)
            continue;
        // A process can end between the listing and these reads; it is then skipped.
        const auto stat = platform::readProcStat(static_cast<pid_t>(pid));
        const auto ids = platform::processIds(static_cast<pid_t>(pid));
        if (!stat || !ids)
            continue;
        list_.push_back({stat->name, ids->real});
        // A Snap's program answers to its snap's name too: Snap's Chromium runs as "chrome".
        if (const auto exe = platform::executablePath(static_cast<pid_t>(pid)))
            if (std::string snap = platform::snapName(*exe); !snap.empty())
                list_.push_back({std::move(snap), ids->real});
        // The kernel's name stops at 15 bytes; the program name of the arguments is whole.
        if (auto args = platform::processArguments(static_cast<pid_t>(pid));
            args && !args->empty()) {
            const std::string& argv0 = args->front();
            std::string base = argv0.substr(argv0.rfind('/') + 1);
            // The longer name counts only if it extends the kernel's: "gnome-text-edit" with
            // "/usr/bin/gnome-text-editor" adds "gnome-text-editor", while an unrelated argument
            // text adds nothing.
            if (base.size() > stat->name.size() && base.rfind(stat->name, 0) == 0)
                list_.push_back({base, ids->real});
        }
    }
    ::closedir(proc);
}

bool Processes::has(const std::string& name, bool sameUser) {
    load();
    for (const auto& p : list_)
        if (p.name == name && (!sameUser || p.uid == ::getuid()))
            return true;
    return false;
}

// The first rule that matches decides. Rules of another type are passed over, so a cleaner with
// only those is reported as not running.
bool IsRunning(const defs::Env& env, Processes& processes, const defs::Cleaner& cleaner) {
    for (const auto& rule : cleaner.RunningRules) {
        if (rule.Type == "exe") {
            if (processes.has(rule.Value, rule.SameUser))
                return true;
        } else if (rule.Type == "pathname") {
            for (const auto& p : cleaner.Paths(env, rule.Value))
                if (!env.Glob(p).empty())
                    return true;
        }
    }
    return false;
}

}  // namespace tovra::privacy
