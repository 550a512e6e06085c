/*
 * Parses the options of an item command and runs either half of it: a dry run that records what
 * was found and plans the default selection, or an apply that removes what a plan names. In a dry
 * run beginDryRun comes first, since it opens the log and the record that finishDryRun closes;
 * between them a caller takes a group, has the record writer fill it, then offers it through item.
 * The writer and the offered set know a group by its address.
 */
#include "engine/runner/apply/ItemCommand.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "base/AtomicFile.h"
#include "base/Fd.h"
#include "engine/common/ExitStatus.h"
#include "engine/runner/PlanFile.h"
#include "platform/Paths.h"

namespace tovra::engine {

// A repeated option overwrites the earlier value, and the checks on combinations wait until all
// words are read, so the order of the options does not matter.
std::optional<ItemArgs> parseItemArgs(const std::vector<std::string>& words, bool takesIncludeEmpty,
                                      std::string& error) {
    ItemArgs a;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= words.size()) {
                error = w + " needs a value";
                return false;
            }
            // Moves the loop's own index, so the value is not read again as an option; even a word
            // such as --dry-run is taken as a value here.
            into = words[++i];
            return true;
        };
        if (w == "--dry-run") {
            a.dryRun = true;
        } else if (w == "--include-empty" && takesIncludeEmpty) {
            a.includeEmpty = true;
        } else if (w == "--plan-out"     ? !value(a.planOut)
                   : w == "--apply-plan" ? !value(a.applyPlan)
                                         : (error = "unknown option " + w, true)) {
            return std::nullopt;
        }
    }
    // Equal means both or neither were given: with --dry-run and a file it is true == true, with
    // neither false == false. An empty FILE counts as not given.
    if (a.dryRun == !a.applyPlan.empty()) {
        error = "give one of --dry-run and --apply-plan FILE";
        return std::nullopt;
    }
    if (!a.dryRun && (a.includeEmpty || !a.planOut.empty())) {
        error = "--apply-plan takes no other option";
        return std::nullopt;
    }
    return a;
}

std::string itemId(const std::string& prefix, const std::string& path) {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    // The bytes go in as unsigned, so one above 0x7f mixes in the same way whether or not char is
    // signed.
    for (unsigned char c : path)
        h = (h ^ c) * 1099511628211ull;
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return prefix + buf;
}

ItemRun::ItemRun(const CommandContext& ctx, std::string command, std::string section,
                 std::string title, ItemArgs args, std::function<std::string(const Fields&)> detail)
    : ctx_(ctx),
      command_(std::move(command)),
      section_(std::move(section)),
      title_(std::move(title)),
      args_(std::move(args)) {
    // A stop once seen stays seen: the summary must not call a stopped run whole.
    ctx_.interrupted = [stopped = false, asked = ctx.interrupted]() mutable {
        // Once stopped is true the caller's function is not asked again. That function is taken
        // from the parameter ctx, not from ctx_, or this one would call itself.
        return stopped = stopped || asked();
    };
    // A person gets a plan to apply even without naming one.
    if (!ctx_.events && args_.dryRun && args_.planOut.empty())
        args_.planOut = (platform::plansDir() / ("cli-" + command_ + ".json")).string();
    if (!ctx_.events)
        text_.emplace(args_.dryRun ? ItemText::Mode::dryRun : ItemText::Mode::apply, command_,
                      ctx_.out, STDERR_FILENO, args_.planOut, std::move(detail));
    // The sink holds a pointer into text_, so this object has to stay at its address as long as
    // out_ is used.
    ItemText* t = text_ ? &*text_ : nullptr;
    out_ = std::make_unique<RunReporter>(
        ctx_.out, ctx_.run,
        t ? RunReporter::TextSink(
                [t](std::string_view type, const Fields& f) { t->event(type, f); })
          : RunReporter::TextSink(),
        ctx_.clock);
}

// The start event goes out before the record is opened, so a run that fails here has already begun
// for whoever reads the events; the returned status tells the caller to end it.
std::optional<int> ItemRun::beginDryRun() {
    utsname u{};
    Fields start = Fields::object();
    start["command"] = command_;
    start["dryRun"] = true;
    start["platform"] = "linux";
    start["engineVersion"] = ctx_.engineVersion;
    start["arch"] = ::uname(&u) == 0 ? u.machine : "";
    start["freeBytes"] = freeBytesAt(platform::homeDir().string());
    out_->emit("start", start);
    log_.emplace(command_ + "-dry-run", ctx_.run);
    if (auto opened = writer_.open(ctx_.run, command_); !opened) {
        (void)base::writeAll(STDERR_FILENO,
                             "tovra: cannot record the scan: " + opened.error().message() + "\n");
        return opened.error().code == std::errc::no_space_on_device ? exit_status::diskFull
                                                                    : exit_status::failure;
    }
    Fields s = Fields::object();
    s["id"] = section_;
    s["title"] = title_;
    s["needsAdmin"] = false;
    s["group"] = "user";
    out_->emit("section", s);
    return std::nullopt;
}

RecordGroup& ItemRun::group(const std::string& id, const std::string& label,
                            const std::string& root, const std::string& risk,
                            bool selectedByDefault) {
    // A deque keeps the addresses of its elements when it grows at the end; the writer and
    // offered_ hold such addresses.
    RecordGroup& g = groups_.emplace_back();
    g.section = section_, g.id = id, g.label = label, g.root = root, g.risk = risk;
    g.selectedByDefault = selectedByDefault;
    return g;
}

// Belongs before item, or the dropped group's address would stay in offered_. The writer lists a
// group only at its first entry, so one with nothing recorded is not in its list.
void ItemRun::dropEmptyLast() {
    if (!groups_.empty() && groups_.back().recorded == 0)
        groups_.pop_back();
}

void ItemRun::item(const RecordGroup& g, const Fields& extra) {
    Fields f = Fields::object();
    f["section"] = section_;
    f["id"] = g.id;
    f["label"] = g.label;
    f["sizeKnown"] = true;
    f["count"] = g.files;
    f["selectedByDefault"] = g.selectedByDefault;
    f["selectable"] = true;
    f["provisional"] = false;
    f["risk"] = g.risk;
    f["path"] = g.root;
    f["bytes"] = g.bytes;
    // A key already set above is overwritten here, so a caller can give its own value for it.
    for (const auto& [key, value] : extra.items())
        f[key] = value;
    offered_.insert(&g);
    out_->emit("item", f);
}

void ItemRun::progress(const std::string& current, std::int64_t done) {
    Fields f = Fields::object();
    f["section"] = section_;
    f["done"] = done;
    f["current"] = current;
    out_->emit("progress", f);
}

// A stopped run still gets its record and plan, covering what was offered until then; the log, the
// summary and the exit status carry the difference.
int ItemRun::finishDryRun(bool stopped) {
    // The record goes first: the plan names this run, and a plan on disk without its record would
    // have nothing to be matched with.
    auto saved = writer_.commit();
    if (!saved) {
        (void)base::writeAll(STDERR_FILENO,
                             "tovra: cannot record the scan: " + saved.error().message() + "\n");
        return saved.error().code == std::errc::no_space_on_device ? exit_status::diskFull
                                                                   : exit_status::failure;
    }
    std::int64_t total = 0, count = 0;
    Plan plan;
    plan.command = command_;
    plan.run = ctx_.run;
    plan.createdAt =
        planTime(std::chrono::system_clock::time_point(std::chrono::seconds(ctx_.now())));
    plan.engineVersion = ctx_.engineVersion;
    for (const RecordGroup& g : groups_) {
        // A group that was recorded but not offered stays in the record, yet neither counts nor is
        // selected by this plan.
        if (!offered_.count(&g))
            continue;
        total += g.bytes;
        ++count;
        // What the app replaces anyway; a person applies the default selection as it stands.
        if (g.selectedByDefault)
            plan.selected.push_back({"", g.id, g.root});
    }
    std::sort(plan.selected.begin(), plan.selected.end(),
              [](const PlanEntry& a, const PlanEntry& b) { return a.path < b.path; });
    if (!args_.planOut.empty()) {
        auto written = base::writeFileAtomically(args_.planOut, encodePlan(plan), 0600);
        if (!written) {
            (void)base::writeAll(
                STDERR_FILENO, "tovra: cannot write the plan: " + written.error().message() + "\n");
            return written.error().code == std::errc::no_space_on_device ? exit_status::diskFull
                                                                         : exit_status::failure;
        }
    }
    Fields end = Fields::object();
    end["id"] = section_;
    out_->emit("section_end", end);
    log_->found(count, total);
    log_->finish(stopped);
    Fields summary = Fields::object();
    summary["bytes"] = total;
    summary["items"] = count;
    summary["skipped"] = out_->skippedCount;
    summary["failed"] = 0;
    summary["partial"] = stopped;
    summary["cancelled"] = stopped;
    if (!args_.planOut.empty())
        summary["planFile"] = args_.planOut;
    out_->emit("summary", summary);
    return stopped ? exit_status::interrupted : exit_status::ok;
}

// Matches the plan with the record of the run it came from and hands the chosen groups to one
// Removal, which carries the total and the stop flag from group to group.
int ItemRun::apply(const std::function<bool(const std::string&)>& allowedBase,
                   const std::function<bool(const RecordTop&)>& offered) {
    RunReporter& out = *out_;
    ApplyStart start = beginApply(args_.applyPlan, command_, ctx_.engineVersion, !ctx_.events,
                                  ctx_.interrupted, out);
    if (start.status)
        return *start.status;
    const std::string home = platform::homeDir().string();
    const std::int64_t freeBefore = freeBytesAt(home);
    OpLog log(command_, ctx_.run);
    RemovalOptions o;
    o.allowedBase = allowedBase;
    o.protect = protectedPaths(protectList());
    o.interrupted = ctx_.interrupted;
    o.recordRun = start.plan.run;
    o.progressCurrent = true;
    Removal removal(out, log, std::move(o));
    const auto chosen = selectByIdAndPath(start.plan, start.record, section_, out);
    // Counts entries, directories included, over all chosen groups before the first one is
    // removed.
    for (const RecordGroup* g : chosen)
        removal.total += static_cast<std::int64_t>(g->entries.size());
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        // Asked between groups; once set, the flag stays set and each remaining group goes through
        // notReached instead of being passed over silently.
        if (!removal.stopped && ctx_.interrupted())
            removal.stopped = true;
        if (removal.stopped) {
            removal.notReached(*chosen[i], 0);
            continue;
        }
        if (offered) {
            const auto& tops = chosen[i]->tops;
            const auto odd = std::find_if(tops.begin(), tops.end(),
                                          [&](const RecordTop& t) { return !offered(t); });
            // One refused top is enough to leave the whole group alone; the skip names the first
            // such top, not the group's root.
            if (odd != tops.end()) {
                out.skipped(section_, odd->path, "protected");
                continue;
            }
        }
        removal.group(*chosen[i]);
    }
    removal.progress(section_);
    return finishApply(out, log, removal, freeBefore, home);
}

}  // namespace tovra::engine
