#pragma once

// The analyzer's event lines: the engine envelope with its own key orders for start, summary
// and entry, and the escaping the app's decoder expects of this tool (< > & U+2028 U+2029 as
// \u escapes, "/" as is).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include "engine/analyze/ScanRecords.h"

#include "engine/common/EventWriter.h"

namespace tovra::analyze {

inline engine::EventStyle analyzeEventStyle() {
    return engine::EventStyle{base::JsonEscaping::htmlSafe, false};
}

class AnalyzeEvents {
  public:
    explicit AnalyzeEvents(engine::EventWriter& writer) : w_(writer) {}

    void emit(std::string_view type, const engine::Fields& fields) { w_.emit(type, fields); }
    engine::EventWriter& writer() { return w_; }
    void start(bool dryRun, const std::string& path);
    void summary(std::int64_t bytes, std::int64_t items, std::int64_t skipped, std::int64_t failed,
                 std::optional<std::int64_t> freeBefore, std::optional<std::int64_t> freeAfter,
                 bool partial, bool cancelled);
    // `extra` fields follow the entry's own; `skipped`, when above 0, closes the line: the
    // places below the entry that could not be read.
    void emitEntry(std::string_view list, std::string_view parent, int depth, bool provisional,
                   const DirEntry& entry, std::span<const engine::Field> extra = {},
                   std::int64_t skipped = 0);

  private:
    engine::EventWriter& w_;
};

// The engine's version from the script beside the tool ("unknown" when none gives one).
std::string engineVersion();
// The engine version line of a script's text (for tests): the first `VERSION="…"` line.
std::optional<std::string> versionFromScript(const std::string& text);
// Space available to the user on the volume holding `path`.
std::optional<std::int64_t> freeBytes(const std::string& path);

}  // namespace tovra::analyze
