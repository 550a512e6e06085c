/*
 * Finds installer files in a few folders of the user's home and, when a plan is applied, limits
 * which recorded paths may be removed. A dry run walks each place with InstallerScan, which turns
 * matching files into groups of the ItemRun, preselected when old or when that exact package
 * version is installed. Applying does not scan: it hands ItemRun one test for the base folder and
 * one for the recorded path. installerPlaces and installerName serve both sides, so a change to
 * either alters what is offered and what may be removed together.
 */
#include "engine/runner/installer/Installer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "base/Fd.h"
#include "base/Process.h"
#include "engine/common/ExitStatus.h"
#include "engine/runner/apply/ItemCommand.h"
#include "engine/runner/apply/TreeWalk.h"
#include "engine/runner/system/SystemPrograms.h"
#include "platform/Paths.h"

namespace tovra::engine {
namespace fs = std::filesystem;
namespace {

constexpr int kInstallerDepth = 4;  // folders below Downloads and the Desktop
constexpr std::int64_t kOldDays = 30;

// Matches the end of the name without regard to case, so Setup.ISO counts. The name must be longer
// than the extension: a file called just .zip is no installer.
bool installerName(const std::string& name) {
    static const char* const kinds[] = {".deb", ".rpm", ".flatpakref", ".snap", ".run", ".appimage",
                                        ".iso", ".img", ".dmg",        ".pkg",  ".zip"};
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::any_of(std::begin(kinds), std::end(kinds), [&](const char* k) {
        return lower.size() > std::strlen(k) && lower.ends_with(k);
    });
}

// "Package" and "Version" of a .deb, and whether dpkg has that very version installed.
bool debInstalled(const std::string& path) {
    // Every failure here, from a missing program to an empty field, answers no, so the file is
    // then selected by age alone.
    const std::string dpkgDeb = systemProgram("dpkg-deb"), dpkgQuery = systemProgram("dpkg-query");
    if (dpkgDeb.empty() || dpkgQuery.empty())
        return false;
    base::RunOptions o;
    // dpkg-deb prints one line per field, such as "Package: foo" and "Version: 1.2-1"; the loop
    // below picks them out by prefix, nine characters in either case.
    o.spawn.argv = {dpkgDeb, "--field", path, "Package", "Version"};
    o.timeLimit = std::chrono::seconds(5);
    auto fields = base::runProcess(o);
    if (!fields || !fields.value().status.success())
        return false;
    std::string package, version;
    std::size_t start = 0;
    const std::string& text = fields.value().out;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        // The last line may lack its newline; using the end of the text puts start past the size
        // and ends the loop.
        if (nl == std::string::npos)
            nl = text.size();
        const std::string line = text.substr(start, nl - start);
        start = nl + 1;
        if (line.starts_with("Package: "))
            package = line.substr(9);
        else if (line.starts_with("Version: "))
            version = line.substr(9);
    }
    // The name comes from the file and becomes an argument of the next command, so one that is
    // empty or holds a blank or slash is refused.
    if (package.empty() || version.empty() || package.find_first_of(" \t/") != std::string::npos)
        return false;
    // The options are reused, so the same time limit holds. The backslash and t go to dpkg-query
    // as two characters for it to expand, while the comparison below uses a real tab.
    o.spawn.argv = {dpkgQuery, "--show", "--showformat=${Status}\\t${Version}", package};
    auto installed = base::runProcess(o);
    return installed && installed.value().status.success() &&
           installed.value().out == "install ok installed\t" + version;
}

// The depth says how many levels of subfolders may be entered; 0 means only the folder itself.
struct Place {
    std::string folder, source;
    int depth;
};

class InstallerScan {
  public:
    InstallerScan(ItemRun& run, std::vector<std::string> protect)
        : run_(run),
          protect_(std::move(protect)),
          walk_(run.record(), run.context().interrupted, [](const std::string&) {}) {}

    void place(const Place& p) {
        // Opened without O_NOFOLLOW, so a Downloads folder that is itself a link is followed,
        // unlike folders below it. A place that cannot be opened is passed over.
        base::UniqueFd fd(::open(p.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd.valid() || !fence_.reset(fd.get()) || !walk_.base(fd.get()))
            return;
        folder(fd.get(), p.folder, p, p.depth);
    }
    bool stopped() const { return stopped_; }

  private:
    void folder(int fd, const std::string& path, const Place& p, int depth) {
        // The answer is kept in stopped_, so after one interruption no later folder is read and
        // runInstaller can report the stop.
        if (stopped_ || (stopped_ = run_.context().interrupted()))
            return;
        for (const std::string& name : sortedNames(fd)) {
            const std::string child = path + "/" + name;
            struct stat st {};
            if (fence_.stat(fd, name.c_str(), st) != MountFence::Where::inside)
                continue;
            if (S_ISDIR(st.st_mode)) {
                // Depth falls by one per level: starting with 4 in Downloads, the files of a/b/c/d
                // are still looked at, but no folder inside it is opened. A protected folder is
                // passed over without a message, whereas a protected installer file is reported.
                if (depth > 0 && name[0] != '.' && !coveringEntry(protect_, child)) {
                    // O_NOFOLLOW makes the open fail if the name has become a link since it was
                    // looked up.
                    base::UniqueFd sub(::openat(fd, name.c_str(),
                                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                    if (sub.valid())
                        folder(sub.get(), child, p, depth - 1);
                }
                continue;
            }
            if (!S_ISREG(st.st_mode) || !installerName(name))
                continue;
            if (coveringEntry(protect_, child)) {
                run_.out().skipped("installers", child, "whitelist");
                continue;
            }
            offer(fd, child, name, st, p);
            if (stopped_)
                return;
        }
    }

    void offer(int fd, const std::string& path, const std::string& name, const struct stat& st,
               const Place& p) {
        run_.progress(path, ++found_);
        // Whole days, rounded down, and 0 when the file's time lies in the future. A file 2678399
        // seconds old is 30 days and not yet old; one second more makes 31 and selects it.
        const std::int64_t ageDays =
            std::max<std::int64_t>(0, (run_.context().now() - st.st_mtim.tv_sec) / 86400);
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // dpkg is asked only when age has not already decided, which spares starting its programs
        // for old packages.
        const bool chosen = ageDays > kOldDays || (lower.ends_with(".deb") && debInstalled(path));
        RecordGroup& g = run_.group(itemId("installer_", path), name, path, "safe", chosen);
        g.tops.push_back({p.folder, path, st.st_mtim.tv_sec});
        run_.record().top(g, g.tops.back());
        walk_.record(fd, path, name, 0);
        // Nothing was recorded for the file, so its group is taken back and no item is reported; g
        // must not be used after that.
        if (g.recorded == 0) {
            run_.dropEmptyLast();
            return;
        }
        Fields extra = Fields::object();
        extra["source"] = p.source;
        extra["ageDays"] = ageDays;
        run_.item(g, extra);
    }

    ItemRun& run_;
    std::vector<std::string> protect_;
    MountFence fence_;
    TreeRecorder walk_;
    std::int64_t found_ = 0;
    bool stopped_ = false;
};

// The home folder has depth 0, so only files directly in it count and the other two places are not
// walked twice.
std::vector<Place> installerPlaces() {
    const std::string home = platform::homeDir().string();
    return {{home + "/Downloads", "downloads", kInstallerDepth},
            {home + "/Desktop", "desktop", kInstallerDepth},
            {home, "home", 0}};
}

// A recorded top the dry run could have offered: an installer file in one of its places, no
// deeper than it looks and not in a hidden folder.
bool installerTop(const RecordTop& t) {
    // The base must be exactly one of the places, which also picks the depth. With the home folder
    // as base, a.iso is one step and passes, while Downloads/a.iso is two and fails; with
    // Downloads as base up to five steps pass, matching the scan's four folder levels.
    for (const Place& p : installerPlaces()) {
        if (t.base != p.folder || !within(t.path, p.folder) || t.path == p.folder)
            continue;
        const fs::path rel = fs::path(t.path).lexically_relative(p.folder);
        int steps = 0;
        bool hidden = false;
        for (auto part = rel.begin(); part != rel.end(); ++part) {
            ++steps;
            // Only folders on the way count as hidden; the last part is the file, which the scan
            // also accepts with a leading dot.
            hidden |= std::next(part) != rel.end() && part->string().starts_with(".");
        }
        return !hidden && steps <= p.depth + 1 && installerName(rel.filename().string());
    }
    return false;
}

// Gives text such as "downloads, 42 days old"; an absent field is left out along with the comma.
std::string installerDetail(const Fields& f) {
    std::string out = f.value("source", std::string());
    if (auto it = f.find("ageDays"); it != f.end() && it->is_number_integer())
        out += (out.empty() ? "" : ", ") + std::to_string(it->get<std::int64_t>()) + " days old";
    return out;
}

}  // namespace

// The extensions and the 30 days repeat installerName and kOldDays, so change them together.
std::string installerUsage() {
    return "Usage: tovra installer --dry-run [--plan-out FILE]\n"
           "       tovra installer --apply-plan FILE\n"
           "\n"
           "Installer files you may no longer need: packages (.deb, .rpm, .snap,\n"
           ".flatpakref), disk images (.iso, .img, .dmg), self-extracting installers (.run,\n"
           ".AppImage outside ~/Applications), .pkg and .zip files, in ~/Downloads,\n"
           "~/Desktop and the top of your home folder. Files older than 30 days, and\n"
           "packages whose exact version is installed, are marked \u2713. Applying the plan\n"
           "removes only what the dry run listed, each file checked again first. Deletion\n"
           "is permanent.\n"
           "\n"
           "Options:\n"
           "  --dry-run           List the installer files; nothing is changed\n"
           "  --plan-out FILE     Where the dry run writes its plan (default:\n"
           "                      ~/.local/share/tovra/plans/cli-installer.json)\n"
           "  --apply-plan FILE   Remove what the plan selects (within 15 minutes of the\n"
           "                      dry run)\n"
           "  --events            Machine mode for the Tovra app (JSON lines)\n"
           "  -h, --help          Show this help\n"
           "\n"
           "Examples:\n"
           "  tovra installer --dry-run\n"
           "  tovra installer --apply-plan ~/.local/share/tovra/plans/cli-installer.json\n";
}

int runInstaller(const std::vector<std::string>& words, const CommandContext& ctx) {
    std::string error;
    auto a = parseItemArgs(words, false, error);
    if (!a) {
        (void)base::writeAll(STDERR_FILENO,
                             "tovra: " + error + "; run tovra installer --help for the options\n");
        return exit_status::usage;
    }
    dropOldRecords();
    ItemRun run(ctx, "installer", "installers", "Installers", *a, installerDetail);
    try {
        if (!a->dryRun) {
            std::vector<std::string> bases;
            for (const Place& p : installerPlaces())
                bases.push_back(p.folder);
            return run.apply(
                [bases](const std::string& base) {
                    return std::find(bases.begin(), bases.end(), base) != bases.end();
                },
                installerTop);
        }
        if (auto status = run.beginDryRun())
            return *status;
        InstallerScan scan(run, protectedPaths(protectList()));
        for (const Place& p : installerPlaces())
            if (!scan.stopped())
                scan.place(p);
        // The second test catches an interruption that came after the last folder was entered,
        // which stopped_ would miss.
        return run.finishDryRun(scan.stopped() || run.context().interrupted());
    } catch (const std::runtime_error& e) {
        (void)base::writeAll(STDERR_FILENO, std::string("tovra: ") + e.what() + "\n");
        return exit_status::failure;
    }
}

}  // namespace tovra::engine
