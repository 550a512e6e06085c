#pragma once

// Everything the updates tool writes: event lines for the app, data and records on standard
// output, messages on standard error. One lock serialises event lines and records, so the two
// never mix even when both go to standard output.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/updates/cli/Candidate.h"

namespace tovra::updates {

// An event's fields in order; a null value is "absent".
using OutFields = std::vector<std::pair<std::string, nlohmann::ordered_json>>;

namespace Out {
void setUp(bool events, std::string run);
bool eventsOn();
const std::string& run();
// Writes one event line; absent values under the keys "current", "note" and "detail" are left
// out, elsewhere they are written as null.
void emit(const std::string& type, const OutFields& fields);
std::string json(const nlohmann::ordered_json& value);
void error(const std::string& text);
void data(const std::string& bytes);
// The line emit() would write, without writing it (tests and the writer share it).
std::string eventLine(const std::string& type, const OutFields& fields, std::int64_t now);
}  // namespace Out

std::string newRun();
OutFields item(const Candidate& c);
std::string tableText(const std::vector<Candidate>& candidates);
void printTable(const std::vector<Candidate>& candidates);
std::string jsonDocument(const std::vector<Candidate>& candidates);

// What the check looked at, said after the table: how many apps of each source and when, and
// the system packages with updates this tool leaves to the system's own updater. `at` is the
// time of the check (seconds since the epoch), written in the local time of day.
std::string checkedText(const ScanReport& report, std::int64_t at);
// The same as `item` events of their own sections, after the candidates: one per source in
// "updates_checked" (`count` the apps asked about) and, when counted, one in
// "updates_elsewhere" (`count` the system packages with an update).
std::vector<OutFields> reportItems(const ScanReport& report);
// The --json document with what was checked beside the updates.
std::string jsonDocument(const std::vector<Candidate>& candidates, const ScanReport& report,
                         std::int64_t at);

// The section every check and update run starts with.
void emitSection();

}  // namespace tovra::updates
