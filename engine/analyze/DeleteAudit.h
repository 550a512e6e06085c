#pragma once

// The record of one Trash run in the engine's logs: a session block in the human-readable
// operations log and one tab-separated line per moved path in the deletions log. Paths are
// escaped so that a name holding a newline cannot forge a line.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/analyze/Errors.h"

namespace tovra::analyze {

class DeleteAudit {
  public:
    explicit DeleteAudit(std::map<std::string, std::int64_t> sizes);

    void begin();
    // Before the move: a session cut short before its record is settled against the Trash.
    void intent(const std::string& path);
    void record(const std::string& path, const Err& error);
    void end();
    std::string warning() const;  // "audit log unavailable" after a failed write, else ""

    const std::string& runID() const { return runID_; }
    std::int64_t items() const { return items_; }
    std::int64_t bytes() const { return bytes_; }

  private:
    void appendOperation(const std::vector<std::string>& lines);
    void keep(const Err& err);

    std::string runID_;
    std::map<std::string, std::int64_t> sizes_;
    std::int64_t items_ = 0;
    std::int64_t bytes_ = 0;
    Err writeError_;
};

bool operationsLogEnabled();
std::optional<std::string> tovraLogDir();
std::optional<std::string> operationsLogPath();
std::optional<std::string> deletionsLogPath();

std::string escapeLogValue(const std::string& text);
std::string logSizeText(std::int64_t size);
std::string failureReason(const Error& error);
// Appends the lines (each ending in a newline) in one write; folders 0700, the file 0600,
// never through a symbolic link.
Err appendLogLines(const std::string& path, const std::vector<std::string>& lines);

}  // namespace tovra::analyze
