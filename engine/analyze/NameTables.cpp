/*
 * Decides from names and paths alone, without touching the disk, how a scan treats folders and
 * files. Four fixed tables sit behind small predicates: three test a bare folder name, one adds
 * the path for npm caches, one tests a file's extension, and one walks a path looking for a folded
 * component. The tables are built on first use and afterwards only read, so concurrent scan jobs
 * can share them without a lock.
 */
#include "engine/analyze/NameTables.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <unordered_set>

namespace tovra::analyze {
namespace {

using Names = std::unordered_set<std::string_view>;

const Names& foldDirNames() {
    // Allocated once and never freed, so a thread still running while the process exits cannot
    // find the set destroyed. Its views point into string literals, which live as long as the
    // program; a name built at run time must not be added. Matching is exact and case-sensitive:
    // "build" is folded, "Build" is not.
    static const Names& names = *new Names{".git",
                                           ".svn",
                                           ".hg",
                                           "node_modules",
                                           ".npm",
                                           "_npx",
                                           "_cacache",
                                           "_logs",
                                           "_locks",
                                           "_quick",
                                           "_libvips",
                                           "_prebuilds",
                                           "_update-notifier-last-checked",
                                           ".yarn",
                                           ".pnpm-store",
                                           ".next",
                                           ".nuxt",
                                           "bower_components",
                                           ".vite",
                                           ".turbo",
                                           ".parcel-cache",
                                           ".nx",
                                           ".rush",
                                           "tnpm",
                                           ".tnpm",
                                           ".bun",
                                           ".deno",
                                           "__pycache__",
                                           ".pytest_cache",
                                           ".mypy_cache",
                                           ".ruff_cache",
                                           "venv",
                                           ".venv",
                                           "virtualenv",
                                           ".tox",
                                           "site-packages",
                                           ".eggs",
                                           "*.egg-info",
                                           ".pyenv",
                                           ".poetry",
                                           ".pip",
                                           ".pipx",
                                           "vendor",
                                           ".bundle",
                                           "gems",
                                           ".rbenv",
                                           "target",
                                           ".gradle",
                                           ".m2",
                                           ".ivy2",
                                           "out",
                                           "pkg",
                                           "composer.phar",
                                           ".composer",
                                           ".cargo",
                                           "build",
                                           "dist",
                                           ".output",
                                           "coverage",
                                           ".coverage",
                                           ".idea",
                                           ".vscode",
                                           ".vs",
                                           ".fleet",
                                           ".cache",
                                           "__MACOSX",
                                           ".DS_Store",
                                           ".Trash",
                                           "Caches",
                                           ".Spotlight-V100",
                                           ".fseventsd",
                                           ".DocumentRevisions-V100",
                                           ".TemporaryItems",
                                           "$RECYCLE.BIN",
                                           ".temp",
                                           ".tmp",
                                           "_temp",
                                           "_tmp",
                                           ".Homebrew",
                                           ".rustup",
                                           ".sdkman",
                                           ".nvm",
                                           "Application Scripts",
                                           "Saved Application State",
                                           "Mobile Documents",
                                           ".docker",
                                           ".containerd",
                                           "Pods",
                                           "DerivedData",
                                           ".build",
                                           "xcuserdata",
                                           "Carthage",
                                           ".dart_tool",
                                           ".angular",
                                           ".svelte-kit",
                                           ".astro",
                                           ".solid",
                                           ".mysql",
                                           ".postgres",
                                           "mongodb",
                                           ".terraform",
                                           ".vagrant",
                                           "tmp",
                                           "temp"};
    return names;
}

const Names& skippedDirNames() {
    // The names are compared without their location, so a folder called "nfs" matches at any
    // depth.
    static const Names& names =
        *new Names{"nfs",    "PHD",           "Permissions",    "OrbStack",
                   "Colima", "VMware Fusion", "VirtualBox VMs", "Rancher Desktop",
                   ".lima",  ".colima",       ".orbstack"};
    return names;
}

// The macOS names keep their meaning on a Mac-like tree; on Linux "/proc", "/sys" and "/run"
// are the virtual file systems, while "/home", "/etc" and "/var" hold real data (on macOS they
// are links into "/private", which is why they were skipped there).
const Names& rootSkippedDirNames() {
    // Bare names, so the caller must know that the parent is "/" before asking: deeper down, a
    // project's own "run" folder would match too. Matching "Volumes" and "run" also covers volumes
    // mounted below them, for which the overview can add rows of its own.
    static const Names& names = *new Names{"dev",
                                           "tmp",
                                           "private",
                                           "cores",
                                           "net",
                                           "System",
                                           "Volumes",
                                           "Network",
                                           ".vol",
                                           ".Spotlight-V100",
                                           ".fseventsd",
                                           ".DocumentRevisions-V100",
                                           ".TemporaryItems",
                                           ".MobileBackups",
                                           "proc",
                                           "sys",
                                           "run",
                                           "lost+found"};
    return names;
}

const Names& largeFileSkipExtensions() {
    // Entries are lower case and start with the dot, because the lookup passes the extension in
    // that form; ".SQL" here would never match.
    static const Names& names = *new Names{
        ".go",   ".js",     ".ts",   ".tsx",   ".jsx",  ".json",   ".md",   ".txt", ".yml",
        ".yaml", ".xml",    ".html", ".css",   ".scss", ".sass",   ".less", ".py",  ".rb",
        ".java", ".kt",     ".rs",   ".swift", ".m",    ".mm",     ".c",    ".cpp", ".h",
        ".hpp",  ".cs",     ".sql",  ".db",    ".lock", ".gradle", ".mjs",  ".cjs", ".coffee",
        ".dart", ".svelte", ".vue",  ".nim",   ".hx"};
    return names;
}

// Returns a view into the caller's text, valid as long as that text is. A path without a slash
// comes back whole, and one ending in a slash gives an empty name.
std::string_view lastElement(std::string_view path) {
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool isFoldDirName(std::string_view name) {
    return foldDirNames().count(name) > 0;
}
bool isSkippedDirName(std::string_view name) {
    return skippedDirNames().count(name) > 0;
}
bool isRootSkippedDirName(std::string_view name) {
    return rootSkippedDirNames().count(name) > 0;
}

// Below an npm or tnpm folder the place decides as well as the name, which is expected to be the
// last element of the path. "/h/.npm/abc" folds because its parent is ".npm", and "/h/.npm/abc/d"
// because its name has one letter; "/h/.npm/abc/def" meets neither condition, and "abc" does not
// start with an underscore, so it does not fold.
bool shouldFoldDirWithPath(std::string_view name, std::string_view path) {
    if (isFoldDirName(name))
        return true;
    // The slashes on both sides match paths inside such a folder, not the folder itself, which the
    // table already folds.
    if (path.find("/.npm/") == std::string_view::npos &&
        path.find("/.tnpm/") == std::string_view::npos) {
        return false;
    }
    std::string_view parent = path;
    auto slash = parent.rfind('/');
    parent = slash == std::string_view::npos ? std::string_view{} : parent.substr(0, slash);
    std::string_view parentName = lastElement(parent);
    // The emptiness test must come before the index: in "/.npm//x" the parent name is empty.
    return parentName == ".npm" || parentName == ".tnpm" ||
           (!parentName.empty() && parentName[0] == '_') || name.size() == 1;
}

// The last dot of the file name decides, in any letter case: "/a/Main.CPP" gives ".cpp" and is
// skipped, "/a/dump.sql.gz" gives ".gz" and is not. A dot file named ".json" is skipped too.
bool shouldSkipFileForLargeTracking(std::string_view path) {
    // Taking the file name first keeps dots in folder names out of it: "/site.js/README" has no
    // extension.
    std::string_view name = lastElement(path);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    std::string ext(name.substr(dot));
    // Where char is signed, non-ASCII bytes are negative, and tolower is undefined for them; hence
    // the unsigned char.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return largeFileSkipExtensions().count(ext) > 0;
}

// Tests the last element as well as the folders above it. In "/a/build/x" the pieces are an empty
// one, "a" and then "build", which ends the walk with true. The npm placement rule needs no
// counterpart here, because a path below ".npm" or ".tnpm" already has that folder as a component.
bool isInFoldedDir(std::string_view path) {
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t j = path.find('/', i);
        // The last element has no slash after it; ending it at size() still tests it and moves i
        // past the end, which stops the loop.
        if (j == std::string_view::npos)
            j = path.size();
        if (j > i && isFoldDirName(path.substr(i, j - i)))
            return true;
        i = j + 1;
    }
    return false;
}

}  // namespace tovra::analyze
