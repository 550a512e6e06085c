#pragma once

// What a dry run found, kept under its run id in a private state folder for an hour: every
// file, link and folder with its identity, grouped as the user saw them. An apply acts on this
// record only; a plan merely selects groups of it. Each command keeps its own file in the run's
// folder, so a plan for one command can never select what another one's dry run found.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/AtomicFile.h"

namespace tovra::engine {

// One recorded file, link or folder; folders come after their contents.
struct RecordEntry {
    std::string path;
    char type = 'f';  // f, l, d
    std::uint64_t dev = 0, ino = 0;
    std::int64_t size = 0, mtimeNs = 0, bytes = 0;
    std::size_t top = 0;
};

// What the user sees inside a group and may exclude: a path, and the trusted folder it is
// reached from (opened following links; everything below it never is).
struct RecordTop {
    std::string base, path;
    std::int64_t mtime = 0;
};

struct RecordGroup {
    std::string section, id, label, risk = "safe";
    std::string root;  // the one folder or file the group stands for, when there is one
    bool selectedByDefault = true;
    std::vector<RecordTop> tops;
    std::vector<RecordEntry> entries;
    std::int64_t bytes = 0;
    std::int64_t files = 0;
    std::int64_t recorded = 0;  // entries, folders included, also while they are only on disk
};

struct Record {
    std::vector<RecordGroup> groups;
};

// The record's form on disk, compact enough for a scan of millions of files: varint fields,
// each top's entries as a tree of names (a folder is entered once, not named again in every
// path below it), inode numbers and times as differences from the entry before, and the group
// headers last, since a group's label and path are final only when the scan ends.
std::string encodeRecord(const Record& r);
// Nothing for anything malformed or cut short.
std::optional<Record> decodeRecord(std::string_view text);

// Writes a record while the scan goes: entries reach the disk as they are found, so a scan
// holds only its groups' totals and the folders it is inside, never the list of its files.
// A top is staged and written with its first entry, so one that turns out empty leaves nothing.
class RecordWriter {
  public:
    RecordWriter() = default;  // into memory only (see `text`)
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;
    ~RecordWriter();

    // $XDG_STATE_HOME/tovra/runs/<run>/<command>.rec, written beside and renamed on `commit`.
    base::Expected<void, base::FileError> open(const std::string& run, const std::string& command);
    // `g` must stay where it is until `commit`.
    void top(RecordGroup& g, const RecordTop& t);
    // An entry of the last top; adds to its group's totals.
    void entry(const RecordEntry& e);
    base::Expected<void, base::FileError> commit();
    // The encoded record, when writing into memory.
    const std::string& text() const { return buf_; }

  private:
    void flush();
    RecordGroup* group_ = nullptr;
    RecordTop top_;
    bool topWritten_ = false;
    std::vector<RecordGroup*> groups_;
    std::unordered_map<const RecordGroup*, std::uint64_t> index_;
    std::vector<std::string> stack_;
    std::uint64_t lastIno_ = 0, dev_ = 0;
    std::int64_t lastMtime_ = 0;
    std::string buf_, path_, part_, lastBase_, lastTopPath_;
    int fd_ = -1, error_ = 0;
    bool committed_ = false, started_ = false;
};

// $XDG_STATE_HOME/tovra/runs/<run>/<command>.rec, the folder 0700 and the file 0600.
base::Expected<void, base::FileError> saveRecord(const std::string& run, const Record& r,
                                                 const std::string& command = "clean");
// Nothing for a malformed run id, a missing or unreadable record, and (with `notYours` set) for
// one that the user does not own, or that sits in a folder, from the engine's state folder down,
// that is not the user's or that anyone else may write.
std::optional<Record> loadRecord(const std::string& run, bool* notYours = nullptr,
                                 const std::string& command = "clean");
// Removes run folders older than an hour, and all but the kKeptRecords - 1 newest, to make room
// for the next.
inline constexpr std::size_t kKeptRecords = 5;
void dropOldRecords();

}  // namespace tovra::engine
