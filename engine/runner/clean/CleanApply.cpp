#include "engine/runner/clean/CleanParts.h"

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
#include "engine/runner/clean/CleanRecord.h"
#include "engine/runner/clean/CleanText.h"
#include "engine/runner/system/SystemPrograms.h"
#include "platform/Paths.h"
#include "platform/Trash.h"

namespace tovra::engine::clean {
namespace fs = std::filesystem;
namespace {

// Whether `path` is a Trash's info entry whose file is still in that Trash: without its info
// the file could never be restored.
bool trashFileStays(const std::string& path) {
    const fs::path info(path);
    const fs::path folder = info.parent_path(), trash = folder.parent_path();
    const std::string trashName = trash.filename().string();
    if (info.extension() != ".trashinfo" || folder.filename() != "info" ||
        (trashName != "Trash" && !trashName.starts_with(".Trash")))
        return false;
    struct stat st {};
    return ::lstat((trash / "files" / info.stem()).c_str(), &st) == 0 || errno != ENOENT;
}

// `path` as a plain path below `folder`: no empty, "." or ".." component on the way.
std::optional<std::string> plainBelow(const std::string& folder, const std::string& path) {
    if (!path.starts_with(folder + "/"))
        return std::nullopt;
    const std::string relative = path.substr(folder.size() + 1);
    std::size_t at = 0;
    while (true) {
        const std::size_t slash = relative.find('/', at);
        const std::string name = relative.substr(at, slash - at);
        if (name.empty() || name == "." || name == "..")
            return std::nullopt;
        if (slash == std::string::npos)
            return relative;
        at = slash + 1;
    }
}

// A name for find's -path, matched as it stands.
std::string literalPattern(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == '\\' || c == '*' || c == '?' || c == '[')
            out += '\\';
        out += c;
    }
    return out;
}

// What root runs to remove `files` of the location: find walks the location's own folder from
// the catalogue, on its file system only, never following a link, and deletes by descriptor
// only the regular files of the location's rule that are still the scan's ones (the same
// inode, size and place). Nothing a record names elsewhere can be reached this way.
std::vector<std::string> rootRemoval(const std::string& find, const SystemLocation& loc,
                                     const std::string& folder,
                                     const std::vector<const RecordEntry*>& files) {
    std::vector<std::string> argv = {find, "-P", folder, "-mindepth", "1"};
    if (!systemFilesNested(loc))
        argv.insert(argv.end(), {"-maxdepth", "1"});
    argv.push_back("-xdev");
    for (const std::string& test : systemFileTests(loc))
        argv.push_back(test);
    argv.push_back("(");
    for (const RecordEntry* e : files) {
        if (argv.back() != "(")
            argv.push_back("-o");
        argv.insert(argv.end(), {"-inum", std::to_string(e->ino), "-size",
                                 std::to_string(e->size) + "c", "-path", literalPattern(e->path)});
    }
    argv.insert(argv.end(), {")", "-delete"});
    return argv;
}

class Apply {
  public:
    Apply(const CleanContext& ctx, Reporter& out, OpLog& log, const Plan& plan)
        : ctx_(ctx), out_(out), log_(log), plan_(plan), removal_(out, log, options(ctx, plan)) {
        for (CleanBase b :
             {CleanBase::home, CleanBase::cacheHome, CleanBase::dataHome, CleanBase::configHome}) {
            const std::string folder = baseFolder(b, "");
            if (insideHome(b, folder))
                bases_.insert(folder);
        }
    }

    Removal& run() { return removal_; }

    void group(const Group& g) {
        visited_.insert(&g);
        if (g.section == "system")
            return systemGroup(g);
        removal_.group(g);
        if (g.section == "trash") {
            // The sizes a Trash keeps of its folders go with the folders.
            std::set<std::string> trashes;
            for (const auto& top : g.tops) {
                const fs::path folder = fs::path(top.path).parent_path();
                if (folder.filename() == "files" || folder.filename() == "info")
                    trashes.insert(folder.parent_path().string());
            }
            for (const std::string& trash : trashes)
                platform::forgetGoneDirectorySizes(trash);
        }
    }

    // Every top entry of `g` from `first` on, unless the user excluded it.
    void notReached(const Group& g, std::size_t first) {
        if (g.section == "system") {
            for (const auto& s : systemCatalogue())
                if (g.id == s.group)
                    out_.skipped(g.section, s.folder, "not_reached", "stopped");
            return;
        }
        removal_.notReached(g, first);
    }
    bool visited(const Group& g) const { return visited_.count(&g) != 0; }

  private:
    RemovalOptions options(const CleanContext& ctx, const Plan& plan) {
        RemovalOptions o;
        o.allowedBase = [this](const std::string& base) { return allowedBase(base); };
        // The user kept the file; it keeps what restores it.
        o.keep = [](const Group& g, const Entry& e) {
            return g.section == "trash" && trashFileStays(e.path);
        };
        o.protect = protectedPaths(protectList());
        o.excluded = PathSet(plan.excludedPaths);
        o.interrupted = ctx.interrupted;
        o.recordRun = plan.run;
        o.countsTops = [](const RecordGroup& g) { return countsTops(g.section); };
        return o;
    }

    // The home's catalogue folders, or a removable volume.
    bool allowedBase(const std::string& base) {
        if (bases_.count(base))
            return true;
        auto known = volumes_.find(base);
        if (known == volumes_.end())
            known = volumes_
                        .emplace(base, plainAbsolute(base) &&
                                           (removableVolume(base, ctx_) == std::optional(base) ||
                                            trashVolume(base) == std::optional(base)))
                        .first;
        return known->second;
    }

    void systemGroup(const Group& g) {
        const SystemLocation* loc = nullptr;
        for (const auto& s : systemCatalogue())
            if (g.id == s.group)
                loc = &s;
        if (!loc)
            return;
        removal_.done += static_cast<std::int64_t>(g.entries.size());
        if (!loc->command.empty()) {
            // A whole-folder command cannot leave out what the user excluded.
            for (const std::string& excluded : plan_.excludedPaths)
                if (within(excluded, g.tops.empty() ? loc->folder : g.tops.front().base) ||
                    std::any_of(g.entries.begin(), g.entries.end(),
                                [&](const Entry& e) { return within(e.path, excluded); })) {
                    out_.skipped(g.section, loc->folder, "other", "excluded items inside");
                    return;
                }
        }
        // The dry run's files still as they were, less the user's exclusions. The record is the
        // user's: it only narrows what root takes, so an entry the group's folder and rule would
        // not hold is refused by name.
        const std::string folder = ctx_.systemRoot + loc->folder;
        const auto now = std::chrono::system_clock::now();
        std::vector<const Entry*> wanted;
        for (const Entry& e : g.entries) {
            if (coveringEntry(plan_.excludedPaths, e.path))
                continue;
            const std::optional<std::string> relative = plainBelow(folder, e.path);
            if (!relative) {
                out_.skipped(g.section, e.path, "protected", "not in " + folder);
                continue;
            }
            struct stat st {};
            if (::lstat(e.path.c_str(), &st) != 0)
                continue;  // already gone
            if (st.st_dev != e.dev || st.st_ino != e.ino || st.st_size != e.size ||
                mtimeNs(st) != e.mtimeNs) {
                out_.skipped(g.section, e.path, "changed", "modified");
                continue;
            }
            if (!systemFileFits(*loc, *relative, st, now)) {
                out_.skipped(g.section, e.path, "protected",
                             std::string("not one of ") + loc->label);
                continue;
            }
            wanted.push_back(&e);
        }
        if (wanted.empty())
            return;
        if (!ctx_.requestAdmin || !ctx_.admin || !ctx_.admin->obtain()) {
            out_.skipped(g.section, loc->folder, "no_permission",
                         withoutRights("needs administrator"));
            return;
        }
        std::string error;
        bool ran = true;
        if (!loc->command.empty()) {
            ran = ctx_.admin->run(loc->command, error);
        } else if (const std::string find = systemProgram("find"); find.empty()) {
            ran = false;
            error = "the system's find is not installed";
        } else {
            // In batches, so no command line grows past the system's limit.
            for (std::size_t at = 0; at < wanted.size(); at += 200) {
                const std::vector<const Entry*> batch(
                    wanted.begin() + static_cast<std::ptrdiff_t>(at),
                    wanted.begin() +
                        static_cast<std::ptrdiff_t>(std::min(wanted.size(), at + 200)));
                std::string batchError;
                if (!ctx_.admin->run(rootRemoval(find, *loc, folder, batch), batchError)) {
                    ran = false;
                    error = batchError;
                }
            }
        }
        // What went, file by file, from what the scan saw.
        for (const Entry* e : wanted) {
            struct stat st {};
            if (::lstat(e->path.c_str(), &st) == 0) {
                if (!ran) {
                    ++removal_.failed;
                    out_.skipped(g.section, e->path, "failed",
                                 error.empty() ? "not removed" : error);
                } else if (loc->command.empty()) {
                    // Root found another file there than the one the scan saw.
                    out_.skipped(g.section, e->path, "changed", "modified");
                }
                continue;
            }
            removal_.bytes += e->bytes;
            ++removal_.items;
            Fields f = Fields::object();
            f["section"] = g.section;
            f["path"] = e->path;
            f["to"] = "deleted";
            f["bytes"] = e->bytes;
            out_.emit("removed", f);
            log_.removed(e->path, e->bytes);
        }
    }

    const CleanContext& ctx_;
    Reporter& out_;
    OpLog& log_;
    const Plan& plan_;
    std::set<std::string> bases_;
    std::map<std::string, bool> volumes_;
    std::set<const Group*> visited_;
    Removal removal_;
};

}  // namespace

int apply(const Args& a, const CleanContext& ctx, CleanText* text) {
    Reporter out = reporterFor(ctx, text);
    ApplyStart start =
        beginApply(a.applyPlan, "clean", ctx.engineVersion, !ctx.events, ctx.interrupted, out);
    if (start.status)
        return *start.status;
    const Plan& plan = start.plan;
    const Record* record = &start.record;
    const std::string home = platform::homeDir().string();

    // The plan selects; only the record says what is there. Sections in the order the plan
    // first names them.
    std::vector<std::string> order;
    std::map<std::string, std::vector<const Group*>> bySection;
    std::vector<PlanEntry> unknown;
    std::set<std::pair<std::string, std::string>> seen;
    for (const PlanEntry& pe : plan.selected) {
        const Group* found = nullptr;
        for (const Group& g : record->groups)
            if (g.section == pe.section && g.id == pe.id)
                found = &g;
        if (!found) {
            unknown.push_back(pe);
            continue;
        }
        if (!seen.insert({pe.section, pe.id}).second)
            continue;
        if (!bySection.count(pe.section))
            order.push_back(pe.section);
        bySection[pe.section].push_back(found);
    }

    // An external volume's clean frees that volume's space, not the home's.
    std::string freeFolder = home;
    for (const auto& [_, groups] : bySection)
        for (const Group* g : groups)
            for (const CleanLocation& loc : externalCatalogue())
                if (g->section == loc.section && g->id == loc.group && !g->tops.empty())
                    freeFolder = g->tops.front().base;
    const std::int64_t freeBefore = freeBytesAt(freeFolder);

    OpLog log("clean", ctx.run);
    Apply apply(ctx, out, log, plan);
    Removal& run = apply.run();
    for (const auto& [_, groups] : bySection)
        for (const Group* g : groups)
            run.total += static_cast<std::int64_t>(g->entries.size());
    for (const PlanEntry& pe : unknown)
        out.skipped(pe.section, pe.path.empty() ? pe.id : pe.path, "not_in_preview");

    for (const std::string& section : order) {
        if (ctx.interrupted()) {
            run.stopped = true;
            break;
        }
        // A plan that runs out of time part-way stops before the next section.
        auto again = readPlanForApply(a.applyPlan, "clean", ctx.engineVersion,
                                      std::chrono::system_clock::now());
        if (!again.plan) {
            out.refuse(again.refusal);
            return exit_status::refused;
        }
        const CleanSectionInfo& info = sectionInfo(section);
        emitSection(out,
                    info.id[0] ? info : CleanSectionInfo{section.c_str(), section.c_str(), false});
        for (const Group* g : bySection[section]) {
            apply.group(*g);
            if (run.stopped)
                break;
        }
        run.progress(section);
        if (run.stopped)
            break;
        Fields end = Fields::object();
        end["id"] = section;
        out.emit("section_end", end);
    }
    if (run.stopped)
        for (const std::string& section : order)
            for (const Group* g : bySection[section])
                if (!apply.visited(*g))
                    apply.notReached(*g, 0);
    // A clean that ran to its end is the last clean even when it freed nothing; one stopped
    // part-way only when it freed something.
    if (!run.stopped || run.bytes > 0) {
        if (const std::string error = recordLastClean(run.bytes, run.items, ctx.run);
            !error.empty()) {
            Fields w = Fields::object();
            w["message"] = "cannot record the last clean: " + error;
            out.emit("warning", w);
        }
    }
    return finishApply(out, log, run, freeBefore, freeFolder);
}

}  // namespace tovra::engine::clean
