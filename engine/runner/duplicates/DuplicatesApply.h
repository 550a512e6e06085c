#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/runner/relay/Invocation.h"

namespace tovra::engine {

// `duplicates --apply-plan <file> [--clone]`: the tool verifies the plan and names what may go;
// the engine moves each copy to the Trash (or swaps in a clone), checking right before each
// move that the copy and its kept copy are still the files the verification saw.
int applyDuplicates(const Invocation& inv);

// `duplicates [folders…] [options] --yes [--clone]`, for a person at a terminal: the scan with its
// report, then the apply of its preselected copies through the same checks as the app's.
int scanAndApplyDuplicates(const Invocation& inv);

struct DuplicateRecord {
    char kind = 0;             // 'P' to the Trash, 'C' clone swap
    std::string path;          // the copy that goes
    std::string identity;      // "dev:ino:mtime" of the copy
    std::string keptIdentity;  // of its kept copy
    std::string bytes;
    std::string kept;  // the kept copy's path
    friend bool operator==(const DuplicateRecord&, const DuplicateRecord&) = default;
};

struct DuplicateRecords {
    std::string kind;  // "files" or "images"
    std::vector<DuplicateRecord> entries;
    long long refused = 0;
};

// The tool's NUL-separated records; nothing when they are cut short or malformed.
std::optional<DuplicateRecords> parseDuplicateRecords(const std::string& bytes);

}  // namespace tovra::engine
