#include "platform/SystemPrograms.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>

namespace tovra::platform {

bool testMode() {
    const char* mode = std::getenv("TOVRA_TEST_MODE");
    return mode && std::string_view(mode) == "1";
}

std::optional<std::string> testHook(const char* name) {
    const char* value = std::getenv(name);
    if (!testMode() || !value || value[0] != '/')
        return std::nullopt;
    return std::string(value);
}

const std::vector<std::string>& systemProgramFolders() {
    static const std::vector<std::string> folders = {"/usr/sbin", "/usr/bin", "/sbin", "/bin"};
    return folders;
}

namespace {

// A slash or ".." in the name could lead out of the folder it is joined to.
bool plainName(std::string_view name) {
    return !name.empty() && name.find('/') == std::string_view::npos && name != "." && name != "..";
}

}  // namespace

std::string systemProgram(std::string_view name) {
    if (!plainName(name))
        return "";
    if (auto standIns = testHook("TOVRA_SYSTEM_PROGRAMS")) {
        const std::string candidate = *standIns + "/" + std::string(name);
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return systemProgram(name, systemProgramFolders());
}

std::string systemProgram(std::string_view name, const std::vector<std::string>& folders) {
    if (!plainName(name))
        return "";
    for (const std::string& dir : folders) {
        const std::string candidate = dir + "/" + std::string(name);
        if (rootOnlyPath(candidate))
            return candidate;
    }
    return "";
}

namespace {

bool rootOnlyEntry(const std::string& path, bool folder) {
    auto rootOnly = [](const struct stat& st) {
        return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    };
    if (path.empty() || path[0] != '/')
        return false;
    struct stat st {};
    if (::lstat("/", &st) != 0 || !rootOnly(st))
        return false;
    // "/" has no components to walk, so it is answered here for a folder; as a file it ends in the
    // false at the bottom.
    if (folder && path.find_first_not_of('/') == std::string::npos)
        return true;
    // The components still to walk, next first; a link's target goes in front of the rest.
    std::deque<std::string> todo;
    auto push = [&](const std::string& text) {
        std::vector<std::string> parts;
        std::size_t start = 0;
        // Empty parts are dropped, so "/usr//bin/" gives "usr" and "bin".
        while (start <= text.size()) {
            std::size_t end = text.find('/', start);
            if (end == std::string::npos)
                end = text.size();
            if (end > start)
                parts.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        todo.insert(todo.begin(), parts.begin(), parts.end());
    };
    push(path);
    std::string at = "";  // the folder reached so far, every one on the way checked
    int links = 0;
    while (!todo.empty()) {
        const std::string part = todo.front();
        todo.pop_front();
        if (part == ".")
            continue;
        if (part == "..") {
            // Links are already replaced in `at`, so cutting its last part gives the true parent:
            // "/usr/lib" becomes "/usr", "/usr" becomes "", and "" stays at the root.
            at = at.substr(0, at.rfind('/') == std::string::npos ? 0 : at.rfind('/'));
            continue;
        }
        const std::string next = at + "/" + part;
        if (::lstat(next.c_str(), &st) != 0)
            return false;
        if (S_ISLNK(st.st_mode)) {
            // Only root could have made or changed the link: its folder is root's alone.
            if (++links > 40)
                return false;
            std::string target(PATH_MAX, '\0');
            const ssize_t n = ::readlink(next.c_str(), target.data(), target.size());
            if (n <= 0 || static_cast<std::size_t>(n) >= target.size())
                return false;
            target.resize(static_cast<std::size_t>(n));
            // A relative target continues from the link's own folder, which `at` still holds. With
            // /bin linked to "usr/bin", "/bin/sh" leaves "usr", "bin" and "sh" to walk, and each
            // is checked in turn.
            if (target[0] == '/')
                at.clear();
            push(target);
            continue;
        }
        // Every folder on the way too, sticky or not: a sticky /tmp keeps root's entry only
        // while it exists, and it is emptied at boot and by age while a link to it stays.
        if (!rootOnly(st))
            return false;
        // Only the last component may be a file, and its kind must be the one asked for.
        if (todo.empty())
            return folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
        if (!S_ISDIR(st.st_mode))
            return false;
        at = next;
    }
    // Reached when the walk ends without a checked last component, as with "/usr/.." or a link to
    // "/"; such a path is refused.
    return false;
}

}  // namespace

bool rootOnlyPath(const std::string& path) {
    return rootOnlyEntry(path, false);
}

bool rootOnlyFolder(const std::string& path) {
    return rootOnlyEntry(path, true);
}

}  // namespace tovra::platform
