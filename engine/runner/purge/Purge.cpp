/*
 * Finds the build folders of projects below the user's scan folders and offers them for removal,
 * or applies a plan made from such a list. runPurge reads the arguments and scan folders, then
 * hands either to ItemRun. For a dry run one ProjectScan walks every scan folder: search
 * recognises projects, and offer turns each build folder into a group with its recorded tree. Each
 * scan folder sets up the mount fence and tree recorder anew, while the set of folders already
 * offered lasts for the whole run.
 */
#include "engine/runner/purge/Purge.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

#include "base/Fd.h"
#include "engine/common/ExitStatus.h"
#include "engine/runner/CommandLinks.h"
#include "engine/runner/apply/ItemCommand.h"
#include "engine/runner/apply/TreeWalk.h"
#include "engine/runner/purge/ScanFolders.h"
#include "platform/Paths.h"

namespace tovra::engine {
namespace {

constexpr int kProjectDepth = 10;  // folders below a scan folder searched for projects
// 7 x 86400 = 604800 seconds; a project changed more recently than this is listed but not ticked.
constexpr std::int64_t kRecentSeconds = 7 * 86400;

bool projectMarker(std::string_view name) {
    // Python projects on Linux are as often marked by their pip, setuptools or pipenv file as
    // by pyproject.toml.
    static const char* const markers[] = {
        "package.json", "Cargo.toml",       "CMakeLists.txt", "go.mod",    "pyproject.toml",
        "pom.xml",      "requirements.txt", "setup.py",       "setup.cfg", "Pipfile",
        ".git"};
    // A prefix, so that build.gradle.kts counts as well as build.gradle.
    return name.starts_with("build.gradle") ||
           std::any_of(std::begin(markers), std::end(markers),
                       [&](const char* m) { return name == m; });
}

// The risk of a build folder of a project, or nothing when the name is not one.
const char* buildFolderRisk(std::string_view name, bool cargo) {
    static const char* const safe[] = {"node_modules",  "build", "__pycache__",
                                       ".pytest_cache", ".tox",  ".gradle",
                                       ".next",         ".nuxt", ".dart_tool"};
    if (std::any_of(std::begin(safe), std::end(safe), [&](const char* s) { return name == s; }) ||
        name.starts_with("cmake-build-") || (name == "target" && cargo))
        return "safe";
    if (name == "dist" || name == ".venv" || name == "venv")
        return "review";
    return nullptr;
}

// Filled in two steps: folderChildren sets the name and type, and statChild adds the rest. `st`
// may be read only when `known` is true.
struct Child {
    std::string name;
    unsigned char type = DT_UNKNOWN;
    struct stat st {};
    bool known = false;    // `st` filled
    bool mounted = false;  // another mount: never searched, listed or removed
};

// The entries of a folder by name; only folders are looked at (a project's own files are, for
// its age, by the caller), so a search through source trees costs what `find -type d` does.
std::vector<Child> folderChildren(int fd) {
    std::vector<Child> out;
    // closedir closes the descriptor it was given, so the stream gets a duplicate and the caller's
    // `fd` stays open for the openat and stat calls that follow.
    base::UniqueFd copy(::dup(fd));
    DIR* dir = copy.valid() ? ::fdopendir(copy.get()) : nullptr;
    if (!dir)
        return out;
    // The stream owns the duplicate from here on; without the release it would be closed twice.
    copy.release();
    ::rewinddir(dir);
    while (dirent* d = ::readdir(dir)) {
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0)
            continue;
        out.push_back({d->d_name, d->d_type, {}, false});
    }
    ::closedir(dir);
    // Sorted by name so that items come out in the same order on each run.
    std::sort(out.begin(), out.end(),
              [](const Child& a, const Child& b) { return a.name < b.name; });
    return out;
}

class ProjectScan {
  public:
    ProjectScan(ItemRun& run, std::vector<std::string> protect)
        : run_(run),
          protect_(std::move(protect)),
          home_(platform::homeDir().string()),
          engines_(linkedEngines()),
          walk_(run.record(), run.context().interrupted, [this](const std::string& path) {
              run_.out().skipped("projects", path, "protected", "mount point");
          }) {}

    void scanFolder(const std::string& base) {
        // The scan folder itself may be a link the user chose; nothing below it is followed.
        base::UniqueFd fd(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat st {};
        // The fence and the recorder are tied to this folder before the search starts. A scan
        // folder that is missing or cannot be opened is passed over, and the others are still
        // searched.
        if (!fd.valid() || !fence_.reset(fd.get()) || !walk_.base(fd.get()) ||
            ::fstat(fd.get(), &st) != 0)
            return;
        base_ = base;
        search(fd.get(), base, st, kProjectDepth);
    }
    bool stopped() const { return stopped_ || walk_.stopped(); }

  private:
    // Looks at one folder, offers its build folders if it is a project, then goes into the rest.
    // `self` is the folder's own stat. At depth 0 the folder is still checked and its build
    // folders offered, but nothing below it is searched.
    void search(int fd, const std::string& path, const struct stat& self, int depth) {
        if (stopped() || (stopped_ = run_.context().interrupted()))
            return;
        std::vector<Child> children = folderChildren(fd);
        bool project = false, cargo = false;
        // All names are read before anything is decided, because a Cargo.toml changes how "target"
        // is judged.
        for (const Child& c : children) {
            project = project || projectMarker(c.name);
            cargo = cargo || c.name == "Cargo.toml";
        }
        // In a project each child is looked at, as plain files count towards its age. Elsewhere
        // folders are enough, along with entries whose type the file system did not report.
        for (Child& c : children)
            if (project || c.type == DT_DIR || c.type == DT_UNKNOWN)
                statChild(fd, c);
        auto folder = [](const Child& c) { return c.known && S_ISDIR(c.st.st_mode); };
        if (project) {
            run_.progress(path, ++projects_);
            // The project's age: its own last change, build folders left out.
            std::int64_t changed = self.st_mtim.tv_sec;
            // Only direct children count. With the folder changed 40 days ago, main.c 30 days ago
            // and node_modules yesterday, the project is 30 days old: a build must not make it
            // look active.
            for (const Child& c : children)
                if (c.known && (!folder(c) || !buildFolderRisk(c.name, cargo)))
                    changed = std::max<std::int64_t>(changed, c.st.st_mtim.tv_sec);
            for (const Child& c : children) {
                const char* risk = buildFolderRisk(c.name, cargo);
                if (risk && c.mounted)
                    run_.out().skipped("projects", path + "/" + c.name, "protected", "mount point");
                else if (risk && folder(c))
                    offer(fd, path, c, risk, changed);
            }
        }
        if (depth == 0)
            return;
        for (const Child& c : children) {
            // Hidden folders and node_modules are never entered. Other build folder names are
            // passed over only inside a project, so a plain folder called "build" elsewhere is
            // still searched.
            if (!folder(c) || c.name[0] == '.' || c.name == "node_modules" ||
                (project && buildFolderRisk(c.name, cargo)))
                continue;
            const std::string child = path + "/" + c.name;
            // Checked before opening, so nothing below a protected folder is read.
            if (coveringEntry(protect_, child))
                continue;
            // Opened relative to the parent's descriptor and without following links, so a folder
            // replaced by a link since it was looked at is not entered.
            base::UniqueFd sub(
                ::openat(fd, c.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (sub.valid())
                search(sub.get(), child, c.st, depth - 1);
            if (stopped())
                return;
        }
    }

    // Another mount is left as if it were not there (and said so when it would be offered).
    void statChild(int fd, Child& c) {
        if (c.known || c.mounted)
            return;
        switch (fence_.stat(fd, c.name.c_str(), c.st)) {
            case MountFence::Where::inside:
                c.known = true;
                // Links, sockets and other entries also become DT_REG; the type only tells folders
                // from the rest.
                c.type = S_ISDIR(c.st.st_mode) ? DT_DIR : DT_REG;
                break;
            case MountFence::Where::outside:
                c.mounted = true;
                [[fallthrough]];
            case MountFence::Where::unknown:
                c.type = DT_UNKNOWN;
                break;
        }
    }

    // Turns one build folder into a listed item. The group has to exist before the walk, which
    // records its entries under the index of its newest top, and it is dropped again if nothing
    // was recorded.
    void offer(int fd, const std::string& project, const Child& c, const char* risk,
               std::int64_t changed) {
        const std::string path = project + "/" + c.name;
        // Scan folders inside one another, or one reached by two names (a link, a file system
        // that ignores letter case), find the same folders twice.
        if (!offered_.insert({c.st.st_dev, c.st.st_ino}).second)
            return;
        if (coveringEntry(protect_, path)) {
            run_.out().skipped("projects", path, "whitelist");
            return;
        }
        // A change time in the future makes the age negative, which counts as recent and is shown
        // as "<1d".
        const std::int64_t age = run_.context().now() - changed;
        const bool recent = age < kRecentSeconds;
        const bool cloud = synced(path);
        const bool command = runsTheCommand(path);
        // The last argument decides whether the item starts out ticked: the risk must be "safe"
        // and none of the three warnings may apply.
        RecordGroup& g =
            run_.group(itemId("project_", path), c.name, path, risk,
                       std::string_view(risk) == "safe" && !recent && !cloud && !command);
        g.tops.push_back({base_, path, c.st.st_mtim.tv_sec});
        run_.record().top(g, g.tops.back());
        walk_.record(fd, path, c.name, g.tops.size() - 1);
        // The walk recorded nothing for this group, so it is taken back while it is still the last
        // one; `g` must not be used after that.
        if (g.recorded == 0) {
            run_.dropEmptyLast();
            return;
        }
        // A folder with no file in it frees nothing worth a line, unless asked for.
        if (g.files == 0 && !run_.args().includeEmpty)
            return;
        Fields extra = Fields::object();
        extra["project"] = homeShort(project);
        extra["ageLabel"] = projectAgeLabel(age);
        extra["recent"] = recent;
        extra["cloud"] = cloud;
        if (command)
            extra["tovraCommand"] = true;
        run_.item(g, extra);
    }

    // Deleting the build folder the `tovra` command runs from leaves the command dangling.
    bool runsTheCommand(const std::string& path) const {
        if (engines_.empty())
            return false;
        std::error_code ec;
        const std::string real = std::filesystem::weakly_canonical(path, ec).string();
        return std::any_of(engines_.begin(), engines_.end(), [&](const auto& engine) {
            return within(engine.string(), path) || (!ec && within(engine.string(), real));
        });
    }

    // Deleting in a synced folder deletes on every machine it syncs to.
    bool synced(const std::string& path) const {
        if (within(path, home_ + "/Library/CloudStorage"))
            return true;
        // Goes through the path part by part, starting after the leading slash:
        // /home/u/Dropbox/app/build matches at its third part. Whole names are compared, so
        // "MyDropbox" does not match; OneDrive alone is a prefix, which covers names such as
        // "OneDrive - Work".
        for (std::size_t start = 1; start < path.size();) {
            std::size_t slash = path.find('/', start);
            if (slash == std::string::npos)
                slash = path.size();
            const std::string_view part = std::string_view(path).substr(start, slash - start);
            if (part == "Nextcloud" || part == "Dropbox" || part.starts_with("OneDrive") ||
                part == "pCloudDrive" || part == "Google Drive")
                return true;
            start = slash + 1;
        }
        return false;
    }

    ItemRun& run_;
    std::vector<std::string> protect_;
    std::string home_, base_;
    std::vector<std::filesystem::path> engines_;  // what the `tovra` command runs
    MountFence fence_;
    TreeRecorder walk_;
    // Device and inode of each folder seen by offer, kept across all scan folders.
    std::set<std::pair<dev_t, ino_t>> offered_;
    std::int64_t projects_ = 0;
    bool stopped_ = false;
};

// Builds the remark shown to a person from the item's fields: a `dist` in a project changed two
// days ago reads "<3d, active this week, review first".
std::string purgeDetail(const Fields& f) {
    std::string out = f.value("ageLabel", std::string());
    if (f.value("recent", false))
        out += ", active this week";
    if (f.value("cloud", false))
        out += ", synced folder";
    if (f.value("tovraCommand", false))
        out += ", the tovra command runs from it";
    if (f.value("risk", std::string()) == "review")
        out += ", review first";
    return out;
}

}  // namespace

// Rounds down, with negative ages taken as 0: 6 days give "<7d", 45 give "45d", 60 give "2mo", 364
// give "12mo" and 400 give "1y".
std::string projectAgeLabel(std::int64_t seconds) {
    const std::int64_t days = std::max<std::int64_t>(0, seconds) / 86400;
    if (days < 1)
        return "<1d";
    if (days < 7)
        return "<" + std::to_string(days + 1) + "d";
    if (days < 60)
        return std::to_string(days) + "d";
    if (days < 365)
        return std::to_string(days / 30) + "mo";
    return std::to_string(days / 365) + "y";
}

// The folder names here repeat those in buildFolderRisk, so a name added there has to be added
// here too.
std::string purgeUsage() {
    return "Usage: tovra purge --dry-run [--plan-out FILE] [--include-empty]\n"
           "       tovra purge --apply-plan FILE\n"
           "\n"
           "Build folders of your projects that their tools make again: node_modules,\n"
           "target, build, cmake-build-*, .gradle, __pycache__, .pytest_cache, .tox, .next,\n"
           ".nuxt, .dart_tool; dist, .venv and venv are listed for you to review. Projects\n"
           "are looked for in the scan folders of purge-paths.list (tovra settings --json\n"
           "shows them). Folders of projects changed this week, kept in a synced folder or\n"
           "holding the engine the tovra command runs are listed but not marked \u2713.\n"
           "Applying the plan removes only what the dry run listed, each file checked again\n"
           "first. Deletion is permanent.\n"
           "\n"
           "Options:\n"
           "  --dry-run           List the build folders; nothing is changed\n"
           "  --plan-out FILE     Where the dry run writes its plan (default:\n"
           "                      ~/.local/share/tovra/plans/cli-purge.json)\n"
           "  --include-empty     Also list build folders with no file in them\n"
           "  --apply-plan FILE   Remove what the plan selects (within 15 minutes of the\n"
           "                      dry run)\n"
           "  --events            Machine mode for the Tovra app (JSON lines)\n"
           "  -h, --help          Show this help\n"
           "\n"
           "Examples:\n"
           "  tovra purge --dry-run\n"
           "  printf '~/src\\n' | tovra settings write purge-paths\n"
           "  tovra purge --apply-plan ~/.local/share/tovra/plans/cli-purge.json\n";
}

// Bad arguments return `usage` before anything is touched. Unreadable scan folders refuse both the
// dry run and the apply, since both depend on the list.
int runPurge(const std::vector<std::string>& words, const CommandContext& ctx) {
    std::string error;
    auto a = parseItemArgs(words, true, error);
    if (!a) {
        (void)base::writeAll(STDERR_FILENO,
                             "tovra: " + error + "; run tovra purge --help for the options\n");
        return exit_status::usage;
    }
    dropOldRecords();
    ItemRun run(ctx, "purge", "projects", "Projects", *a, purgeDetail);
    const ScanFolders folders = readScanFolders();
    if (!folders.error.empty()) {
        run.out().refuse(folders.error);
        return exit_status::refused;
    }
    try {
        if (!a->dryRun)
            return run.apply([&folders](const std::string& base) {
                return std::find(folders.folders.begin(), folders.folders.end(), base) !=
                       folders.folders.end();
            });
        // A status here means the dry run could not begin, and it becomes the exit status.
        if (auto status = run.beginDryRun())
            return *status;
        // One scan object serves all folders, so that a build folder reachable from two of them is
        // offered once.
        ProjectScan scan(run, protectedPaths(protectList()));
        for (const std::string& folder : folders.folders)
            if (!scan.stopped())
                scan.scanFolder(folder);
        // A stopped scan is still finished, with the stop passed on. The interrupt is asked for
        // again because it may have come after the scan last looked.
        return run.finishDryRun(scan.stopped() || run.context().interrupted());
    } catch (const std::runtime_error& e) {
        (void)base::writeAll(STDERR_FILENO, std::string("tovra: ") + e.what() + "\n");
        return exit_status::failure;
    }
}

}  // namespace tovra::engine
