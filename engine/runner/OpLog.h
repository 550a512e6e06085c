#pragma once

// The operations log (a journal of sessions, switched off by TOVRA_NO_OPLOG=1) and the
// deletions log (one tab-separated record per removed path), both only ever appended to, in the
// engine's log folder.

#include <cstdint>
#include <string>
#include <vector>

#include "base/Fd.h"

namespace tovra::engine {

// "%dB", "%dKB", "%d.%dMB", "%d.%02dGB" in decimal units, rounded half up.
std::string logSizeText(std::int64_t size);
// Control bytes as \n \r \t or \xHH, so one path stays one line.
std::string escapeLogValue(std::string_view text);

class OpLog {
  public:
    // Writes the session's opening lines.
    OpLog(std::string command, std::string run);
    // Notes what the session touched for the disk analyzer, when `finish` has not.
    ~OpLog();
    OpLog(const OpLog&) = delete;
    OpLog& operator=(const OpLog&) = delete;
    // Before anything of `path` is removed for good: until its result follows, the log says
    // that it may be partly gone.
    void removing(const std::string& path);
    void removed(const std::string& path, std::int64_t bytes);
    // Before a move to the Trash: a session cut short before its TRASHED line is settled by
    // History against the Trash.
    void trashing(const std::string& path, std::int64_t bytes);
    void trashed(const std::string& path, std::int64_t bytes);
    // Rows or keys taken out of a file that stays: "EDITED <path> (<n> entries)", one item.
    void edited(const std::string& path, std::int64_t entries);
    // Any other operation ("SKIPPED", "FAILED", "REBUILT", "EDITED"…) with a short note.
    void note(std::string_view action, const std::string& path, const std::string& detail = "");
    // The closing line's figures when they are not one item per line: what a dry run found, or
    // the files and bytes an apply's own summary counts (a removed folder is one line, many files).
    void found(std::int64_t items, std::int64_t bytes) {
        items_ = items;
        bytes_ = bytes;
    }
    // The closing line; a stopped run's says so. The paths removed, moved or edited are noted for
    // the disk analyzer (engine/common/RemovedPaths.h).
    void finish(bool cancelled = false);
    // "audit log unavailable" after a failed write, else empty.
    std::string warning() const { return failed_ ? "audit log unavailable" : ""; }
    const std::string& command() const { return command_; }
    const std::string& run() const { return run_; }

  private:
    void moved(const char* action, const char* deletionWord, const std::string& path,
               std::int64_t bytes);
    void append(const std::string& file, const std::string& lines);
    void touched(const std::string& path) { touched_.push_back(path); }
    void noteTouched();
    std::string command_, run_, who_, opLog_, deleteLog_;
    std::vector<std::string> touched_;
    base::UniqueFd opFd_, deleteFd_;
    std::int64_t items_ = 0, bytes_ = 0;
    bool failed_ = false;
};

}  // namespace tovra::engine
