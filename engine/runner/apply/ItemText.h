#pragma once

// What `installer` and `purge` print for a person: the same events the app reads, as one line
// per file or folder found (✓ where the plan selects it), a total and the command that applies
// the plan; on an apply, what went, what stayed and why, and the space freed.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/EventWriter.h"
#include "engine/runner/TextOutput.h"

namespace tovra::engine {

class ItemText {
  public:
    enum class Mode { dryRun, apply };
    // `command` is the word the printed apply command uses; `detail` gives the words after an
    // item's path.
    ItemText(Mode mode, std::string command, int out, int err, std::string planFile,
             std::function<std::string(const Fields&)> detail);
    void event(std::string_view type, const Fields& f);

  private:
    void print(const std::string& text) const;
    Mode mode_;
    std::string command_;
    int out_, err_;
    std::string planFile_;
    std::function<std::string(const Fields&)> detail_;
    std::int64_t selectedBytes_ = 0, selected_ = 0, found_ = 0;
    std::vector<std::string> skipped_;
    ProgressLine progress_;
};

// Home paths as "~/…", for a person.
std::string homeShort(const std::string& path);

}  // namespace tovra::engine
