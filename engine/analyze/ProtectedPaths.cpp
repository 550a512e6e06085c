/*
 * Decides whether a path may be deleted, by comparing it with system folders, home folders, live
 * sockets and container or cloud data. Text comparison works for paths that do not exist;
 * comparison by device and inode sees through symbolic links and other spellings, so many checks
 * use both. isProtectedAnalyzeDeletePath joins the checks: first those that do not depend on a
 * home folder, then a round for each home root. validatePath is separate and looks at the form of
 * the path alone. Nothing is cached except the fixed lists, so answers follow the current file
 * system and environment.
 */
#include "engine/analyze/ProtectedPaths.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <optional>
#include <vector>

#include "base/Utf8.h"
#include "engine/analyze/FileRules.h"
#include "platform/Paths.h"

namespace tovra::analyze {

namespace {

// Two paths with the same device and inode name the same file or folder, however they are spelled.
struct Identity {
    dev_t dev;
    ino_t ino;
    bool operator==(const Identity&) const = default;
};

// Uses stat, which follows links, so a symbolic link has the identity of its target. Missing or
// unreachable paths give no identity.
std::optional<Identity> identityOf(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return Identity{st.st_dev, st.st_ino};
}

bool equalFold(const std::string& a, const std::string& b) {
    return base::asciiLower(a) == base::asciiLower(b);
}

bool startsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

// Fails when a component does not exist, because realpath needs the whole path to be present.
std::optional<std::string> resolved(const std::string& path) {
    char buf[PATH_MAX];
    if (!::realpath(path.c_str(), buf))
        return std::nullopt;
    return std::string(buf);
}

// False for "/" and for a bare relative name, which is where the upward walks must stop.
bool hasParent(const std::string& clean) {
    return clean != "/" && clean.find('/') != std::string::npos;
}

bool isSameExistingPath(const std::string& a, const std::string& b) {
    auto ia = identityOf(a);
    // The first test matters: two missing paths both give an empty identity and would otherwise
    // compare equal.
    return ia && ia == identityOf(b);
}

// Compares the parent and not the path, so "/Users/new" counts as a child of "/Users" even before
// it exists.
bool isDirectChildOfExistingRoot(const std::string& path, const std::string& root) {
    std::string p = cleanPath(path), r = cleanPath(root);
    if (p == r || !hasParent(p))
        return false;
    return isSameExistingPath(parentPath(p), r);
}

// Walks from the path up to the top, comparing identities. The root itself counts as within, and
// missing components are passed over until an existing ancestor is reached. A missing root matches
// nothing.
bool isPathWithinExistingRoot(const std::string& path, const std::string& root) {
    auto rootId = identityOf(root);
    if (!rootId)
        return false;
    std::string cur = cleanPath(path);
    for (;;) {
        if (identityOf(cur) == rootId)
            return true;
        if (cur == "/" || !hasParent(cur))
            return false;
        cur = parentPath(cur);
    }
}

// The reverse question: would removing the path take the root with it? True also when both are the
// same folder.
bool containsProtectedRoot(const std::string& path, const std::string& root) {
    struct stat st {};
    // lstat lets a dangling link still count as an existing root.
    if (::lstat(root.c_str(), &st) != 0)
        return false;
    // Checks where a linked root really lies, then where the link lies. If "~/.docker" points to
    // "/data/docker", both "/data" and the home folder contain it.
    if (auto real = resolved(root); real && isPathWithinExistingRoot(*real, path))
        return true;
    return isPathWithinExistingRoot(root, path);
}

// Covers direct children alone: "/Library/Caches" matches, "/Library/Caches/app" does not, and
// neither does "/Library" itself.
bool isLibraryHeadFolder(const std::string& path, const std::string& library) {
    std::string p = cleanPath(path);
    if (!hasParent(p))
        return false;
    if (equalFold(parentPath(p), cleanPath(library)))
        return true;
    return isDirectChildOfExistingRoot(p, library);
}

// Folders under a home root whose loss would empty the user's account: the macOS ones and
// the XDG and dot-folder counterparts.
const std::vector<std::string>& headHomeFolders() {
    static const auto& names = *new std::vector<std::string>{
        "Library",   "Documents", "Desktop", "Downloads", "Pictures", "Movies", "Music", "Videos",
        "Templates", "Public",    ".config", ".local",    ".cache",   ".ssh",   ".gnupg"};
    return names;
}

// Matches the named folders themselves, not what is inside them.
bool isAnalyzeHeadHomeFolder(const std::string& path, const std::string& home) {
    for (const auto& name : headHomeFolders()) {
        std::string head = home + "/" + name;
        if (equalFold(path, head) || isSameExistingPath(path, head))
            return true;
    }
    return false;
}

// HOME and the account database can name different folders, so both are kept, each also with its
// links resolved. Duplicates are dropped, which often leaves a single root.
std::vector<std::string> protectedAnalyzeHomeRoots() {
    std::vector<std::string> roots;
    auto add = [&](const std::string& p) {
        if (!p.empty() && std::find(roots.begin(), roots.end(), p) == roots.end()) {
            roots.push_back(p);
        }
    };
    if (const char* h = std::getenv("HOME"); h && *h) {
        std::string home = cleanPath(h);
        add(home);
        if (auto r = resolved(home))
            add(*r);
    }
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) {
        std::string home = cleanPath(pw->pw_dir);
        add(home);
        if (auto r = resolved(home))
            add(*r);
    }
    return roots;
}

std::optional<std::string> sessionUserTempDir() {
    const char* t = std::getenv("TMPDIR");
    std::string dir = cleanPath(t && *t ? t : "/tmp");
    if (dir.empty() || dir[0] != '/' || dir == "/")
        return std::nullopt;
    // A home folder used as TMPDIR is refused, since its children would otherwise be judged by the
    // rules for temporary folders.
    for (const auto& h : protectedAnalyzeHomeRoots()) {
        if (dir == h || isSameExistingPath(dir, h))
            return std::nullopt;
    }
    return dir;
}

// The same roots in two forms: texts for spelling matches, ids for folders reached through links.
struct TempRoots {
    std::vector<std::string> texts;
    std::vector<Identity> ids;
};

TempRoots sessionTempRoots() {
    TempRoots roots;
    std::vector<std::string> candidates = {"/private/tmp", "/tmp"};
    if (auto session = sessionUserTempDir())
        candidates.push_back(*session);
    // The session's runtime folder holds its sockets on Linux.
    if (auto run = platform::runtimeDir())
        candidates.push_back(cleanPath(run->string()));
    for (const auto& c : candidates) {
        if (std::find(roots.texts.begin(), roots.texts.end(), c) == roots.texts.end()) {
            roots.texts.push_back(c);
        }
        // "/tmp" matches by its text; identities are those of the other roots.
        if (c == "/tmp" && c != candidates.back())
            continue;
        if (auto id = identityOf(c))
            roots.ids.push_back(*id);
    }
    return roots;
}

bool isTempDir(const std::string& folder, const TempRoots& roots) {
    for (const auto& t : roots.texts) {
        if (equalFold(folder, t))
            return true;
    }
    auto id = identityOf(folder);
    return id && std::find(roots.ids.begin(), roots.ids.end(), *id) != roots.ids.end();
}

// Climbs from the path and looks for a socket folder sitting directly in a temporary root.
// "/tmp/.X11-unix/X0" matches through its parent, while a folder named "tmux-1000" elsewhere does
// not.
bool isSessionSocketFolderPath(const std::string& path) {
    TempRoots roots = sessionTempRoots();
    std::string cur = cleanPath(path);
    while (cur != "/" && hasParent(cur)) {
        if (isSessionSocketFolderName(baseName(cur)) && isTempDir(parentPath(cur), roots)) {
            return true;
        }
        cur = parentPath(cur);
    }
    return false;
}

bool directoryHoldsSocket(const std::string& folder) {
    // O_NOFOLLOW makes the open fail on a symbolic link, so a link to a folder with sockets does
    // not count.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    // On success the stream owns the descriptor and closedir closes it; on failure it must be
    // closed by hand.
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return false;
    }
    int seen = 0;
    bool found = false;
    while (dirent* e = ::readdir(d)) {
        // Bounds the work on huge folders. The count includes the "." and ".." entries.
        if (++seen > 4096)
            break;
        unsigned char type = e->d_type;
        // Some file systems do not report a type in the directory entry, so the entry itself is
        // examined without following links.
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISSOCK(st.st_mode)) {
                found = true;
                break;
            }
        } else if (type == DT_SOCK) {
            found = true;
            break;
        }
    }
    ::closedir(d);
    return found;
}

// First climbs to the ancestor lying directly in a temporary root; a path outside those roots is
// not covered.
bool isTempSocketPath(const std::string& path) {
    TempRoots roots = sessionTempRoots();
    std::string p = cleanPath(path);
    std::string top = p;
    for (;;) {
        if (top == "/" || !hasParent(top))
            return false;
        if (isTempDir(parentPath(top), roots))
            break;
        top = parentPath(top);
    }
    struct stat st {};
    if (::lstat(p.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
        return true;
    // A socket matches at whatever depth, but a folder only at the top level and only for sockets
    // directly inside. With "/tmp/app/s.sock", both that file and "/tmp/app" match.
    return p == top && directoryHoldsSocket(p);
}

// Matches the cloud root, its direct children and a Documents folder directly inside such a child,
// for paths whose spelling differs from the expected one.
bool isICloudStructuralByIdentity(const std::string& path, const std::string& mobile) {
    auto m = identityOf(mobile);
    if (!m)
        return false;
    std::string p = cleanPath(path);
    if (identityOf(p) == m || identityOf(parentPath(p)) == m)
        return true;
    if (equalFold(baseName(p), "Documents"))
        return identityOf(parentPath(parentPath(p))) == m;
    return false;
}

bool isICloudStructuralPath(const std::string& path, const std::string& home) {
    std::string mobile = home + "/Library/Mobile Documents";
    if (containsProtectedRoot(path, mobile))
        return true;
    struct stat st {};
    // An existing file is not part of the folder structure, so it is let through before the text
    // rules.
    if (::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
        return false;
    std::string p = base::asciiLower(cleanPath(path)), m = base::asciiLower(mobile);
    if (p == m)
        return true;
    if (!startsWith(p, m + "/"))
        return isICloudStructuralByIdentity(path, mobile);
    // What remains is relative to the cloud root. "app" and "app/documents" are structural, while
    // "app/documents/report" is content and is not.
    std::string rel = p.substr(m.size() + 1);
    auto slash = rel.find('/');
    if (slash == std::string::npos)
        return true;
    std::string rest = rel.substr(slash + 1);
    return rest.find('/') == std::string::npos && rest == "documents";
}

// Guards a whole tree in both directions: the root, what lies inside it, and folders that contain
// it. The text tests still work when the root does not exist.
bool guardsRoot(const std::string& path, const std::string& root) {
    return path == root || startsWith(path, root + "/") || isPathWithinExistingRoot(path, root) ||
           containsProtectedRoot(path, root);
}

const std::vector<std::string>& criticalExact() {
    // These folders are guarded themselves, but being listed here says nothing about their
    // contents: "/opt" is covered, "/opt/tool" is not. Whole trees belong in criticalSubtrees.
    static const auto& paths = *new std::vector<std::string>{
        "/", "/Applications", "/Applications/Finder.app", "/Applications/Safari.app", "/Library",
        "/Library/Apple", "/Library/Application Support", "/Library/Extensions",
        "/Library/Keychains", "/System", "/Users", "/Volumes", "/Network", "/cores", "/dev", "/etc",
        "/home", "/net", "/tmp", "/var", "/private", "/private/etc", "/private/tmp", "/private/var",
        "/private/var/audit", "/private/var/db", "/private/var/root", "/private/var/tmp",
        "/private/var/folders", "/bin", "/sbin", "/usr", "/opt", "/opt/homebrew",
        // Linux counterparts
        "/boot", "/lib", "/lib32", "/lib64", "/libx32", "/proc", "/sys", "/run", "/srv", "/mnt",
        "/media", "/root", "/snap", "/lost+found", "/var/lib", "/var/log", "/var/cache", "/var/tmp",
        "/var/spool", "/var/mail", "/usr/local"};
    return paths;
}

const std::vector<std::string>& criticalSubtrees() {
    static const auto& roots = *new std::vector<std::string>{
        "/System", "/bin", "/sbin", "/usr", "/private/etc", "/private/var/audit", "/private/var/db",
        "/private/var/root", "/Library/Apple", "/Library/Extensions", "/Library/Keychains",
        "/Applications/Finder.app", "/Applications/Safari.app", "/dev",
        // Linux counterparts
        "/etc", "/boot", "/proc", "/sys", "/run", "/lib", "/lib32", "/lib64", "/libx32",
        "/var/lib/dpkg", "/var/lib/apt"};
    return roots;
}

}  // namespace

Err validatePath(const std::string& path) {
    if (path.empty())
        return plainError("path is empty");
    if (path[0] != '/')
        return plainError("path must be absolute: " + path);
    // A string can hold a null byte, but system calls stop there and would act on a shorter path
    // than the one checked.
    if (path.find('\0') != std::string::npos)
        return plainError("path contains null bytes");
    std::size_t i = 0;
    // Running while i equals the size makes the last component count too. "/a/.." is rejected at
    // its final two characters, while "/a/..b" passes because that component has three.
    while (i <= path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string::npos)
            j = path.size();
        if (j - i == 2 && path.compare(i, 2, "..") == 0) {
            return plainError("path contains traversal components: " + path);
        }
        i = j + 1;
    }
    return std::nullopt;
}

bool isSessionSocketFolderName(const std::string& raw) {
    std::string name = base::asciiLower(raw);
    if (name == ".x11-unix" || name == ".ice-unix" || name == ".xim-unix" || name == ".font-unix") {
        return true;
    }
    // The length tests in this function demand something after the prefix; the bare prefix, 18
    // characters here, does not match.
    if (startsWith(name, "com.apple.launchd.") && name.size() > 18)
        return true;
    if (startsWith(name, "systemd-private-") && name.size() > 16)
        return true;
    if (startsWith(name, "tmux-") && name.size() > 5) {
        return std::all_of(name.begin() + 5, name.end(),
                           [](char c) { return c >= '0' && c <= '9'; });
    }
    // Accepts exactly 10 or 12 letters or digits after the prefix, so an ordinary name such as
    // "ssh-keys" is not taken for an agent's folder.
    if (startsWith(name, "ssh-") && (name.size() == 14 || name.size() == 16)) {
        return std::all_of(name.begin() + 4, name.end(),
                           [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
    }
    return false;
}

bool isEndpointSecurityCachePath(const std::string& path) {
    std::string p = base::asciiLower(path);
    if (!startsWith(p, "/private/var/folders/") && !startsWith(p, "/var/folders/"))
        return false;
    // Cutting the 8 characters of "/private" brings both spellings to the same form before the
    // components are counted.
    std::string rest = startsWith(p, "/private") ? p.substr(8) : p;
    rest = rest.substr(std::string("/var/folders/").size());
    int parts = 0;
    std::size_t i = 0;
    while (i <= rest.size()) {
        std::size_t j = rest.find('/', i);
        if (j == std::string::npos)
            j = rest.size();
        ++parts;
        i = j + 1;
    }
    // The upper levels are guarded whoever owns them: "/var/folders/ab/cd/C" leaves three parts
    // and matches. Deeper paths need one of the markers below.
    if (parts <= 3)
        return true;
    static const char* markers[] = {"com.crowdstrike.",
                                    "com.sentinelone.",
                                    "com.sentinel-labs.",
                                    "com.eset.",
                                    "com.jamf.",
                                    "com.jamfsoftware.",
                                    "com.paloaltonetworks.",
                                    "com.cisco.anyconnect",
                                    "com.cisco.secureclient",
                                    "com.alibaba.security."};
    for (const char* m : markers) {
        // The path was lowercased above, so markers must be written in lower case. They match
        // anywhere in the path.
        if (p.find(m) != std::string::npos)
            return true;
    }
    return false;
}

// Expects a path already cleaned, because the lists are compared as text as well as by identity.
bool isCriticalAnalyzeDeletePath(const std::string& path) {
    for (const auto& c : criticalExact()) {
        if (path == c || isSameExistingPath(path, c))
            return true;
    }
    // Guards the top folder of other accounts too, not just the current user's.
    if (isDirectChildOfExistingRoot(path, "/Users") || isDirectChildOfExistingRoot(path, "/home")) {
        return true;
    }
    for (const auto& r : criticalSubtrees()) {
        // Text catches paths under a root that does not exist; identity catches links, other
        // spellings and the root itself.
        if (startsWith(path, r + "/") || isPathWithinExistingRoot(path, r))
            return true;
    }
    return false;
}

bool isProtectedAnalyzeDeletePath(const std::string& raw) {
    // An empty path is not reported as protected; validatePath is what turns it into an error.
    if (raw.empty())
        return false;
    std::string path = cleanPath(raw);
    if (isEndpointSecurityCachePath(path) || isCriticalAnalyzeDeletePath(path) ||
        isSessionSocketFolderPath(path) || isTempSocketPath(path) ||
        isLibraryHeadFolder(path, "/Library") || isLibraryHeadFolder(path, "/var")) {
        return true;
    }
    std::string dockerData =
        cleanPath(platform::mapMacPath("~/Library/Containers/com.docker.docker/Data").string());
    for (const auto& home : protectedAnalyzeHomeRoots()) {
        if (path == home || isSameExistingPath(path, home) || isAnalyzeHeadHomeFolder(path, home)) {
            return true;
        }
        // Guards one level below these folders, so "~/Library/Caches" is kept while a folder
        // inside it can pass this check.
        if (isLibraryHeadFolder(path, home + "/Library") ||
            isLibraryHeadFolder(path, home + "/.local")) {
            return true;
        }
        if (guardsRoot(path, home + "/Library/Containers/com.docker.docker") ||
            guardsRoot(path, home + "/.docker") || guardsRoot(path, home + "/.orbstack")) {
            return true;
        }
        // The mapped data folder depends on the platform and is guarded here only if it lies
        // inside this home.
        if (startsWith(dockerData, home + "/") && guardsRoot(path, dockerData))
            return true;
        if (isICloudStructuralPath(path, home))
            return true;
        std::string groups = home + "/Library/Group Containers";
        if (DIR* d = ::opendir(groups.c_str())) {
            bool hit = false;
            while (dirent* e = ::readdir(d)) {
                std::string name = e->d_name;
                // Group folder names carry a varying prefix, so they are matched by their last 12
                // characters, the length of the suffix.
                if (name.size() >= 12 &&
                    base::asciiLower(name).substr(name.size() - 12) == "dev.orbstack") {
                    std::string g = groups + "/" + name;
                    if (isPathWithinExistingRoot(path, g) || containsProtectedRoot(path, g)) {
                        hit = true;
                        break;
                    }
                }
            }
            ::closedir(d);
            if (hit)
                return true;
        }
        // Repeats the suffix test on the text alone, for when the group folder is missing or its
        // parent cannot be listed. Only the first component below the parent is tested, so deeper
        // paths match as well.
        std::string lp = base::asciiLower(path), lg = base::asciiLower(groups);
        if (startsWith(lp, lg + "/")) {
            std::string first = lp.substr(lg.size() + 1);
            first = first.substr(0, first.find('/'));
            if (first.size() >= 12 && first.substr(first.size() - 12) == "dev.orbstack") {
                return true;
            }
        }
    }
    return false;
}

}  // namespace tovra::analyze
