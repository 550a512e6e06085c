#pragma once

// The record stream of an apply: what the tool edited, backed up, skipped, and what the engine
// is to delete. Each field is followed by one NUL byte, so any path can travel in it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Expected.h"

namespace tovra::privacy {

class Records {
  public:
    explicit Records(int fd) : fd_(fd) {}
    // Errors while writing are not the apply's to handle: the engine reads what arrived.
    void put(const std::vector<std::string>& fields);

  private:
    int fd_;
};

struct Record {
    char letter = 0;  // 'S', 'B', 'E' or 'D'
    std::vector<std::string> fields;
    friend bool operator==(const Record&, const Record&) = default;
};

// Fields after the letter, by letter; nothing for an unknown letter.
std::optional<std::size_t> recordFieldCount(char letter);

// The whole stream. A stream cut inside a record, an unknown letter or a number field that is
// not a decimal integer is an error naming the record's position; the records before it are
// not returned, since a damaged stream cannot be trusted for deletions.
base::Expected<std::vector<Record>, std::string> readRecords(std::string_view stream);

std::string oneLine(std::string_view text);

}  // namespace tovra::privacy
