/*
 * Turns the words of a `clean` command into exactly one of three runs, dry run, detail or apply,
 * and holds the small helpers those runs share. runClean parses first, drops old records, sets up
 * the terminal text if no event lines are wanted, then hands the same arguments, context and text
 * to the chosen run. The helpers map catalogue bases to folders, shape section and group events,
 * and decide which paths count as an external volume. The volume tests answer with the canonical
 * path or nothing, so a caller can compare the answer with the path it holds.
 */
#include "engine/runner/clean/Clean.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <stdexcept>

#include "base/AtomicFile.h"
#include "base/Fd.h"
#include "engine/common/EventWriter.h"
#include "engine/common/ExitStatus.h"
#include "engine/common/IsoTime.h"
#include "engine/runner/ApplyLock.h"
#include "engine/runner/AsideRemoval.h"
#include "engine/runner/OpLog.h"
#include "engine/runner/PathSet.h"
#include "engine/runner/PlanFile.h"
#include "engine/runner/apply/ApplyCore.h"
#include "engine/runner/apply/FolderPrefetch.h"
#include "engine/runner/apply/LastClean.h"
#include "engine/runner/apply/TreeWalk.h"
#include "engine/runner/clean/CleanCatalogue.h"
#include "engine/runner/clean/CleanParts.h"
#include "engine/runner/clean/CleanRecord.h"
#include "engine/runner/clean/CleanText.h"
#include "platform/Paths.h"

namespace tovra::engine::clean {
namespace fs = std::filesystem;

// `volume` matters only for CleanBase::volume and comes back unchanged; callers after a home
// folder can pass "".
std::string baseFolder(CleanBase b, const std::string& volume) {
    switch (b) {
        case CleanBase::volume:
            return volume;
        case CleanBase::cacheHome:
            return platform::cacheHome().string();
        case CleanBase::dataHome:
            return platform::dataHome().string();
        case CleanBase::configHome:
            return platform::configHome().string();
        case CleanBase::home:
            return platform::homeDir().string();
    }
    // Reached only by a value outside the enum; the switch covers every named base.
    return {};
}

// The sink keeps the bare pointer, so `text` must outlive the returned reporter. With a null
// `text` the sink is empty and only ctx.out and the run id are set.
RunReporter reporterFor(const CleanContext& ctx, CleanText* text) {
    return RunReporter(ctx.out, ctx.run,
                       text ? RunReporter::TextSink([text](std::string_view type, const Fields& f) {
                           text->event(type, f);
                       })
                            : RunReporter::TextSink());
}

void emitSection(RunReporter& out, const CleanSectionInfo& s) {
    Fields f = Fields::object();
    f["id"] = s.id;
    f["title"] = s.title;
    f["needsAdmin"] = s.needsAdmin;
    f["group"] = "clean";
    out.emit("section", f);
}

// An id found in neither list gives an entry with an empty id rather than an error; apply tests
// info.id[0] for this and then shows the raw id as the title. That entry is static because a
// reference to it is returned.
const CleanSectionInfo& sectionInfo(const std::string& id) {
    for (const auto& s : cleanSections())
        if (id == s.id)
            return s;
    for (const auto& s : externalSections())
        if (id == s.id)
            return s;
    static const CleanSectionInfo unknown{"", "", false};
    return unknown;
}

Fields groupItem(const Group& g, bool provisional) {
    Fields f = Fields::object();
    f["section"] = g.section;
    f["id"] = g.id;
    f["label"] = g.label;
    f["sizeKnown"] = true;
    // Where tops are counted, an item that is a folder of 500 files adds 1 here; elsewhere the
    // group's file count is used.
    f["count"] = countsTops(g.section) ? static_cast<std::int64_t>(g.tops.size()) : g.files;
    f["selectedByDefault"] = g.selectedByDefault;
    f["selectable"] = true;
    f["provisional"] = provisional;
    f["risk"] = g.risk;
    f["bytes"] = g.bytes;
    return f;
}

// Both sides are resolved through links before they are compared: a cache folder that links to
// /mnt/big/cache is outside the home and gives false. The home itself is refused too, because
// emptying a base equal to the home would reach the user's own files. weakly_canonical lets a
// folder that does not exist yet still be judged.
bool insideHome(CleanBase b, const std::string& folder) {
    if (b == CleanBase::home || b == CleanBase::volume)
        return true;
    std::error_code ec;
    const std::string home = fs::weakly_canonical(platform::homeDir(), ec).string();
    const std::string real = fs::weakly_canonical(folder, ec).string();
    return !ec && real != home && within(real, home);
}

std::optional<Args> parseArgs(const std::vector<std::string>& words, std::string& error) {
    Args a;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        // Takes the next word as the value, whatever it looks like, and moves `i` past it so the
        // loop does not read it as an option.
        auto value = [&](std::string& into) {
            if (i + 1 >= words.size()) {
                error = w + " needs a value";
                return false;
            }
            into = words[++i];
            return true;
        };
        std::string skip;
        if (w == "--dry-run")
            a.dryRun = true;
        else if (w == "--skip-section") {
            if (!value(skip))
                return std::nullopt;
            // Repeats add up here, while for the other options with a value the last one given
            // wins.
            a.skipSections.insert(skip);
        } else if (w == "--plan-out"       ? !value(a.planOut)
                   : w == "--external"     ? !value(a.external)
                   : w == "--detail-group" ? !value(a.detailGroup)
                   : w == "--run"          ? !value(a.run)
                   : w == "--apply-plan"   ? !value(a.applyPlan)
                                           : (error = "unknown option " + w, true))
            return std::nullopt;
    }
    // An empty value counts as not given. `--dry-run --apply-plan p.json` makes 2 and no mode at
    // all makes 0; both are refused, so the code after parsing can rely on exactly one mode.
    const int modes =
        (a.dryRun ? 1 : 0) + (a.detailGroup.empty() ? 0 : 1) + (a.applyPlan.empty() ? 0 : 1);
    if (modes != 1) {
        error = "give one of --dry-run, --apply-plan FILE and --detail-group GROUP";
        return std::nullopt;
    }
    if (!a.detailGroup.empty() && a.run.empty()) {
        error = "--detail-group needs --run";
        return std::nullopt;
    }
    return a;
}

// Only a direct sub-folder of a parent counts: /media/<user>/usb is accepted,
// /media/<user>/usb/photos is not. The result is canonical, so apply's comparison with the
// recorded base also rejects a path that reaches the volume through a link.
std::optional<std::string> removableVolume(const std::string& path, const CleanContext& ctx) {
    std::vector<std::string> parents = ctx.volumeParents;
    if (parents.empty()) {
        const passwd* pw = ::getpwuid(::getuid());
        if (!pw)
            return std::nullopt;
        parents = {std::string("/media/") + pw->pw_name, std::string("/run/media/") + pw->pw_name};
    }
    std::error_code ec;
    const fs::path real = fs::canonical(path, ec);
    if (ec || !fs::is_directory(real, ec))
        return std::nullopt;
    // A parent that does not exist only sets `ec` for its own turn and is passed over.
    for (const std::string& p : parents) {
        const fs::path parent = fs::canonical(p, ec);
        if (!ec && real.parent_path() == parent)
            return real.string();
    }
    return std::nullopt;
}

// Accepts a mounted folder anywhere, provided this user already has a Trash folder on it. The root
// is refused at once, having no parent to compare with.
std::optional<std::string> trashVolume(const std::string& path) {
    std::error_code ec;
    const fs::path real = fs::canonical(path, ec);
    if (ec || real == real.root_path())
        return std::nullopt;
    struct statx self {
    }, up{};
    // A folder is a mount point when its mount id differs from its parent's. Device numbers would
    // not tell: a bind mount of the same file system keeps its device number. If the kernel does
    // not report the id, the folder is not accepted.
    constexpr unsigned mask = STATX_TYPE | STATX_MNT_ID;
    if (::statx(AT_FDCWD, real.c_str(), AT_SYMLINK_NOFOLLOW, mask, &self) != 0 ||
        ::statx(AT_FDCWD, real.parent_path().c_str(), 0, mask, &up) != 0 ||
        !S_ISDIR(self.stx_mode) || (self.stx_mask & STATX_MNT_ID) == 0 ||
        self.stx_mnt_id == up.stx_mnt_id)
        return std::nullopt;
    // The home's own volume sends what it trashes to the home Trash, never here.
    struct stat st {
    }, homeSt{};
    if (::stat(real.c_str(), &st) != 0 ||
        (::stat(platform::homeDir().c_str(), &homeSt) == 0 && homeSt.st_dev == st.st_dev))
        return std::nullopt;
    const std::string uid = std::to_string(::getuid());
    // The two per-user places on a volume, for uid 1000 .Trash-1000 and .Trash/1000. lstat makes a
    // link in either place fail the folder test, and the owner must be this user.
    for (const fs::path& trash : {real / (".Trash-" + uid), real / ".Trash" / uid}) {
        struct stat tst {};
        if (::lstat(trash.c_str(), &tst) == 0 && S_ISDIR(tst.st_mode) && tst.st_uid == ::getuid())
            return real.string();
    }
    return std::nullopt;
}

}  // namespace tovra::engine::clean

namespace tovra::engine {

int runClean(const std::vector<std::string>& words, const CleanContext& ctx) {
    std::string error;
    auto a = clean::parseArgs(words, error);
    if (!a) {
        (void)base::writeAll(STDERR_FILENO,
                             "tovra: " + error + "; run tovra clean --help for the options\n");
        return exit_status::usage;
    }
    dropOldRecords();
    // A person gets a plan to apply even without naming one.
    if (!ctx.events && a->dryRun && a->planOut.empty())
        a->planOut = (platform::appSupportDir() / "plans" / "cli-clean.json").string();
    // Lives in this function so that the pointer handed to the run, and captured by its reporter,
    // stays valid until the run returns.
    std::optional<CleanText> text;
    if (!ctx.events)
        text.emplace(a->dryRun                 ? CleanText::Mode::dryRun
                     : !a->detailGroup.empty() ? CleanText::Mode::detail
                                               : CleanText::Mode::apply,
                     ctx.out, STDERR_FILENO, a->planOut);
    CleanText* t = text ? &*text : nullptr;
    try {
        // With exactly one mode set by parseArgs, whatever is neither a dry run nor a detail is an
        // apply.
        if (a->dryRun)
            return clean::dryRun(*a, ctx, t);
        if (!a->detailGroup.empty())
            return clean::detail(*a, ctx, t);
        return clean::apply(*a, ctx, t);
    } catch (const std::runtime_error& e) {
        (void)base::writeAll(STDERR_FILENO, std::string("tovra: ") + e.what() + "\n");
        // Filesystem exceptions derive from runtime_error, so they too end as a message and a
        // failure status.
        return exit_status::failure;
    }
}

}  // namespace tovra::engine
