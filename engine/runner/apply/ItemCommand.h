#pragma once

// The frame `installer` and `purge` share: each offers files or folders as items of one
// section, one record group each, matched at apply time by id and path. The dry run streams its
// record, writes a plan of the default selection and logs a "<command>-dry-run" session; the
// apply removes the selected groups permanently, entry by entry.

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/common/EventWriter.h"
#include "engine/runner/OpLog.h"
#include "engine/runner/apply/ApplyCore.h"
#include "engine/runner/apply/CommandContext.h"
#include "engine/runner/apply/ItemText.h"
#include "engine/runner/apply/RunRecord.h"

namespace tovra::engine {

struct ItemArgs {
    bool dryRun = false, includeEmpty = false;
    std::string planOut, applyPlan;
};
// Nothing, with `error` set, for anything else than the options of the command.
std::optional<ItemArgs> parseItemArgs(const std::vector<std::string>& words, bool takesIncludeEmpty,
                                      std::string& error);

// A short stable id for a path: the same file gets the same id in every dry run.
std::string itemId(const std::string& prefix, const std::string& path);

class ItemRun {
  public:
    // `detail` gives the words a person sees after an item's path.
    ItemRun(const CommandContext& ctx, std::string command, std::string section, std::string title,
            ItemArgs args, std::function<std::string(const Fields&)> detail);

    RunReporter& out() { return *out_; }
    const CommandContext& context() const { return ctx_; }
    const ItemArgs& args() const { return args_; }

    // `start` and the section; a status to exit with when the record cannot be opened.
    std::optional<int> beginDryRun();
    RecordWriter& record() { return writer_; }
    // A group whose address stays fixed while the record is written.
    RecordGroup& group(const std::string& id, const std::string& label, const std::string& root,
                       const std::string& risk, bool selectedByDefault);
    // Drops the last group when nothing of it was recorded.
    void dropEmptyLast();
    // An `item` of `g` with the required keys, then `extra` in its order; only groups offered
    // so count and go into the plan.
    void item(const RecordGroup& g, const Fields& extra);
    void progress(const std::string& current, std::int64_t done);
    // The record committed, the plan written, the log closed and the summary.
    int finishDryRun(bool stopped);

    // The apply, permanent, from the bases `allowedBase` accepts.
    // A group with a top `offered` refuses (one the dry run could not have offered) is skipped
    // whole as "protected".
    int apply(const std::function<bool(const std::string&)>& allowedBase,
              const std::function<bool(const RecordTop&)>& offered = {});

  private:
    CommandContext ctx_;
    std::string command_, section_, title_;
    ItemArgs args_;
    std::optional<ItemText> text_;
    std::unique_ptr<RunReporter> out_;
    RecordWriter writer_;
    std::deque<RecordGroup> groups_;
    std::set<const RecordGroup*> offered_;
    std::optional<OpLog> log_;
};

}  // namespace tovra::engine
