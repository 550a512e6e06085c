#pragma once

#include <QDateTime>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/sources/SnapshotReadError.h"
#include "base/Expected.h"

namespace tovra::kit {

// The documents of `tovra history --json`: every key required, snake-case keys read into the
// members of the same name in camel case. One bad session refuses the whole report.

struct HistorySession {
    enum class Attribution { run, command, ambiguous };
    enum class Source { app, cli };
    enum class Status { completed, cancelled, interrupted };

    struct Actions {
        std::int64_t removed = 0;
        std::int64_t trashed = 0;
        std::int64_t skipped = 0;
        std::int64_t failed = 0;
        std::int64_t rebuilt = 0;
        std::int64_t other = 0;
        friend bool operator==(const Actions&, const Actions&) = default;
    };

    std::string command;
    std::string runId;
    Attribution attribution = Attribution::run;
    Source source = Source::app;
    Status status = Status::completed;
    std::string startedAt;
    std::string endedAt;
    std::int64_t items = 0;
    std::string size;
    std::int64_t operationCount = 0;
    std::int64_t failedTasks = 0;
    Actions actions;
    // Newer engines add these two; an older report reads without them.
    std::optional<std::string> trashedSize;      // the part of `size` moved to the Trash
    std::optional<std::int64_t> entriesCleared;  // rows and keys edited out of files that stay

    friend bool operator==(const HistorySession&, const HistorySession&) = default;

    // The run id, or for a run without one its command and times joined by "|".
    std::string id() const;
    bool isDryRun() const;
    bool stopped() const;
    std::int64_t bytes() const;  // 0 when the size text is not readable
    // What the run gave back: a move to the Trash frees nothing until the Trash is emptied.
    std::int64_t freedBytes() const;
    std::int64_t trashedBytes() const;
    std::optional<QDateTime> startDate() const;
};

std::string_view wireWord(HistorySession::Attribution a);
std::string_view wireWord(HistorySession::Source s);
std::string_view wireWord(HistorySession::Status s);

struct HistoryReport {
    std::int64_t limit = 0;
    std::vector<HistorySession> sessions;
    // Lines of the engine's log it could not read and left out (a torn write, say).
    std::optional<std::int64_t> unreadableLines;
    friend bool operator==(const HistoryReport&, const HistoryReport&) = default;
    static base::Expected<HistoryReport, SnapshotReadError> decode(std::string_view bytes);
};

struct HistoryEntry {
    std::string timestamp;
    std::string action;
    std::string path;  // readable: a byte that is not text reads as U+FFFD
    std::string detail;
    // The path's exact bytes in base64, where they are not text.
    std::optional<std::string> pathB64;
    friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
    // The file's name as it is on disk.
    std::string exactPath() const;
    // The size of what was removed or trashed; nothing when the detail is not a size text.
    std::optional<std::int64_t> bytes() const;
};

struct HistoryRun {
    std::string runId;
    std::string command;
    std::int64_t total = 0;
    bool truncated = false;
    std::vector<HistoryEntry> entries;
    friend bool operator==(const HistoryRun&, const HistoryRun&) = default;
    static base::Expected<HistoryRun, SnapshotReadError> decode(std::string_view bytes);
};

struct HistorySearch {
    std::string search;
    std::vector<std::string> runs;
    friend bool operator==(const HistorySearch&, const HistorySearch&) = default;
    static base::Expected<HistorySearch, SnapshotReadError> decode(std::string_view bytes);
};

namespace HistoryJSON {
// "yyyy-MM-dd HH:mm:ss" in local time; nothing for any other layout or an empty text.
std::optional<QDateTime> date(std::string_view text);
// "1.5 GB", "512kb", "0 B" (decimal units) to bytes; nothing for anything else.
std::optional<std::int64_t> bytes(std::string_view text);
// The reader's key conversion: "run_id" and "RUN_ID" become "runId"; keys without an inner
// underscore stay as they are.
std::string camelKey(std::string_view key);
}  // namespace HistoryJSON

}  // namespace tovra::kit
