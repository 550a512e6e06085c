#pragma once

// `history --json --limit <n> | --run <id> | --search <text>`: the engine's run history, read
// from the operations log that the engine's commands and its tools append to. A session there
// is a block:
//
//   # ========== <command> run=<id> session started at <yyyy-mm-dd hh:mm:ss> ==========
//   [<time>] [<command> run=<id>] <ACTION> <escaped path>[ (<size or reason>)]
//   # ========== <command> run=<id> session ended at <time>, <n> items, <size>[, cancelled]
//   ==========
//
// A removal for good is announced before it begins, by a line "REMOVING <escaped path>" that
// counts as no operation; in a block without its end line, one that no later line of the block
// names may be partly done (listed under "partly_removed").
//
// Writers may add "source=app|cli" after the run id. Blocks of processes running at the same
// time interleave; lines find their session by command and run id. A block without its end
// line was interrupted; ", cancelled" marks an end written after a stop. "EDITED <path> (<n>
// entries)" records rows or keys taken out of a file that stays.
//
// A line that fits none of these (a crash's torn write, a line of a session whose start was
// lost) is left out and counted: the report says how many in "unreadable_lines", and a warning
// goes to standard error. Each session also tells "trashed_size" (the part of its size moved to
// the Trash, not freed) and "entries_cleared".

#include <string>
#include <vector>

namespace tovra::engine {

struct HistoryResult {
    int status = 0;
    std::string out;  // the one JSON document, on success
    std::string err;  // one readable line, on failure
};

// `operationsLog` need not exist: no file is an empty history.
HistoryResult history(const std::vector<std::string>& args, const std::string& operationsLog);

// The command itself: the log in TOVRA_LOG_DIR, else in the user's log folder; prints the
// result and returns the exit status.
int runHistory(const std::vector<std::string>& args);

}  // namespace tovra::engine
