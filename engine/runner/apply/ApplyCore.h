#pragma once

// What every command that removes the user's files shares: its events, the protect list, the
// start of an apply (one at a time, the plan checked, the dry run's own record loaded), the
// removal of recorded entries through folders opened without following links, each entry's
// identity checked again right before it goes, and the summary a stopped run ends with.
//
// A command's dry run records each thing it offers as a group (an id, a path, and every file,
// link and folder below it with its identity); its apply selects groups of that record and
// hands them to `Removal`. Nothing a plan names on its own is ever touched.

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/Fd.h"
#include "engine/common/EventWriter.h"
#include "engine/runner/ApplyLock.h"
#include "engine/runner/OpLog.h"
#include "engine/runner/PathSet.h"
#include "engine/runner/PlanFile.h"
#include "engine/runner/apply/RunRecord.h"
#include "engine/runner/apply/TreeWalk.h"

namespace tovra::engine {

// ---- events ----

class RunReporter {
  public:
    // A person's text output in place of the event lines, when set.
    using TextSink = std::function<void(std::string_view type, const Fields&)>;
    RunReporter(int out, const std::string& run, TextSink text = {},
                EventWriter::SecondsClock clock = {});
    void emit(std::string_view type, const Fields& f);
    void skipped(const std::string& section, const std::string& path, const std::string& reason,
                 const std::string& detail = "");
    // A refused run: an `error` event (fatal) and the sentence on standard error.
    void refuse(const std::string& message);
    // From now on every skipped path is also written to `log`: FAILED for a removal or edit
    // that failed ("failed", "no_permission"), SKIPPED for anything left alone on purpose.
    void logSkipsTo(OpLog* log) { skipLog_ = log; }
    // While set, every `removed` and `skipped` event names the dry run's item it came of
    // (`item`), so that a screen can tell which of the items it listed went and which stayed.
    void setItem(std::string id) { item_ = std::move(id); }
    int skippedCount = 0;

  private:
    EventWriter events_;
    TextSink text_;
    OpLog* skipLog_ = nullptr;
    std::string item_;
};

// ---- what is never touched ----

// The user's clean list (the defaults when it has never been written). Throws
// std::runtime_error when the list exists but cannot be read: it must not silently stop
// protecting.
std::vector<std::string> protectList();
// The list's paths with "~" and "$HOME" expanded, plus the engine's own folders.
std::vector<std::string> protectedPaths(const std::vector<std::string>& list);
bool within(std::string_view path, std::string_view folder);
const std::string* coveringEntry(const std::vector<std::string>& list, std::string_view path);
// An absolute path without empty, "." or ".." steps, so that its text says where it leads.
bool plainAbsolute(std::string_view path);

// ---- identities ----

std::int64_t freeBytesAt(const std::string& folder);
std::int64_t mtimeNs(const struct stat& st);
char entryType(const struct stat& st);
// Still the entry the dry run saw: a folder by its identity, anything else by its content too.
bool sameEntry(const struct stat& st, const RecordEntry& e);
// The record entry of what `st` describes at `path`.
RecordEntry recordEntryOf(const std::string& path, const struct stat& st, std::size_t top);

// The open folders from a trusted base down to an entry's parent, each opened without following
// a link and checked to stay on the base's mount.
class FolderChain {
  public:
    bool reset(const std::string& base);
    dev_t dev() const { return fence_.dev(); }
    // The descriptor of the folder holding `relative`, or -1 with errno set (EXDEV: a folder on
    // the way lies on another mount).
    int parentOf(const std::string& relative);
    // The folder `parentOf` last failed to open.
    const std::string& failedAt() const { return failedAt_; }
    // `name` in a folder of the chain, links not followed; -1 with errno set when it cannot be
    // looked at, EXDEV among them for another mount.
    int stat(int parent, const std::string& name, struct stat& st);

  private:
    std::string base_, failedAt_;
    MountFence fence_;
    std::vector<std::string> names_;
    std::vector<base::UniqueFd> fds_;
};

// ---- the start of an apply ----

struct ApplyStart {
    // Set when the run must end now with this exit status (the refusal already reported).
    std::optional<int> status;
    ApplyLock lock;
    Plan plan;
    Record record;
};

// The first kept path (the plan's `excludedPaths`) that lies where the run's groups reach (a
// group's folder or a folder its items are reached from) and yet is none of the record's paths
// nor a folder holding one: it was meant for a file of the run under another name. A path
// outside every group (one kept from a scan whose group is gone) reaches nothing and passes.
std::optional<std::string> excludedOutsideRecord(const std::vector<std::string>& excluded,
                                                 const Record& record);

// Takes the apply lock (waiting for it when `wait`), checks the plan for `command`, and loads
// the record of the plan's run; refuses a kept path excludedOutsideRecord names.

ApplyStart beginApply(const std::string& planFile, const std::string& command,
                      const std::string& engineVersion, bool wait,
                      const std::function<bool()>& interrupted, RunReporter& out);

// ---- removal ----

struct RemovalOptions {
    enum class Mode { remove, trash };
    Mode mode = Mode::remove;
    // The folders a group's tops may be reached from; anything else is refused as "protected".
    std::function<bool(const std::string& base)> allowedBase;
    // An entry the command leaves alone without a word (a Trash file's info, say).
    std::function<bool(const RecordGroup&, const RecordEntry&)> keep;
    std::vector<std::string> protect;
    PathSet excluded;
    std::function<bool()> interrupted = [] { return false; };
    // The run whose record the apply acts on.
    std::string recordRun;
    // A `progress` event with `current` as each top begins (the app shows the path), besides the
    // counted ones.
    bool progressCurrent = false;
    // A group whose items are its tops (a Trash item and its info), not the files in them: the
    // count the dry run showed is the count the run reports.
    std::function<bool(const RecordGroup&)> countsTops = [](const RecordGroup&) { return false; };
};

// A top being removed for good is named in the state folder until the run ends: a run cut short
// by a crash leaves files set aside (see AsideRemoval), and the next apply of the command
// finishes their removal when the record of that run lists them as they are, and puts any other
// back where it was.
class Removal {
  public:
    Removal(RunReporter& out, OpLog& log, RemovalOptions options);
    ~Removal();
    Removal(const Removal&) = delete;
    Removal& operator=(const Removal&) = delete;

    // Removes (or moves to the Trash) every top of `g`, entry by entry, re-checked; `stopped`
    // turns true when the run was interrupted, after reporting what was not reached.
    void group(const RecordGroup& g);
    // `skipped` "not_reached" for every top of `g` from `first` on, unless the user excluded it.
    void notReached(const RecordGroup& g, std::size_t first);
    // `progress` with `done` and `total`.
    void progress(const std::string& section, const std::string& current = "");

    // Counts and logs the files of a run cut short that this run removed outside its own tops.
    void settleLeftovers();

    bool stopped = false;
    std::int64_t bytes = 0, items = 0, failed = 0, done = 0, total = 0;
    RunReporter& out() { return out_; }
    OpLog& log() { return log_; }

  private:
    void trashTop(const RecordGroup& g, std::size_t top, std::size_t first, std::size_t end);
    void mountOrChanged(const std::string& section, const std::string& mount,
                        const std::string& path, std::set<std::string>& reported);
    // Before the first removal in a top: its intent, in the log and in the state folder.
    void beginTop(const RecordTop& top);
    // Settles what the run cut short left set aside; once, before the first group, when the
    // command has said which folders it may reach.
    void settleInterrupted();
    void settleAside(FolderChain& chain, const std::string& base, const std::string& aside,
                     const std::map<std::string, const RecordEntry*>& listed);
    base::UniqueFd pending_;
    bool settleTried_ = false;
    // Files the run cut short had set aside, removed for good by this one, with the bytes freed.
    std::map<std::string, std::int64_t> settled_;

    RunReporter& out_;
    OpLog& log_;
    RemovalOptions o_;
};

// The groups a plan selects by (`id`, `path`) from the record, in plan order; entries the record
// lacks are reported `skipped` "not_in_preview" under `section`.
std::vector<const RecordGroup*> selectByIdAndPath(const Plan& plan, const Record& record,
                                                  const std::string& section, RunReporter& out);

// What an apply did, as its summary and the log's closing line count it.
struct ApplyTotals {
    std::int64_t bytes = 0, items = 0, failed = 0;
    // Paths a tool reported skipped on its own event stream, which `out` did not count.
    std::int64_t skippedElsewhere = 0;
    bool stopped = false;
};

// The last events of an apply: a warning when the log could not be written, and the summary
// (cancelled and partial when stopped). Returns the exit status: 130 when stopped, else 0.
int finishApply(RunReporter& out, OpLog& log, const ApplyTotals& t, std::int64_t freeBefore,
                const std::string& freeFolder);
int finishApply(RunReporter& out, OpLog& log, Removal& r, std::int64_t freeBefore,
                const std::string& freeFolder);

}  // namespace tovra::engine
