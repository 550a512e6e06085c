#pragma once

// `clean` for a person: the same events the app reads, turned into sections, groups with their
// sizes, a total and the command that applies the plan, with a progress line on a terminal.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/EventWriter.h"
#include "engine/runner/TextOutput.h"

namespace tovra::engine {

// Where a person's dry run writes its second plan, the one that holds every group found, the
// ones left for review included: beside the plan of the groups marked as safe.
std::string wholePlanFile(const std::string& planFile);

class CleanText {
  public:
    enum class Mode { dryRun, detail, apply };
    // `out` and `err` are descriptors; `planFile` is what the apply command names.
    CleanText(Mode mode, int out, int err, std::string planFile = "");
    void event(std::string_view type, const Fields& f);

  private:
    struct Group {
        std::string section, label;
        std::int64_t bytes = 0, count = 0;
        bool selected = false;
        std::string risk;
    };
    struct Section {
        std::string id, title;
        std::vector<Group> groups;
        std::int64_t removed = 0;
    };
    Section& section(const std::string& id);
    void summary(const Fields& f);
    void print(const std::string& text) const;

    Mode mode_;
    int out_, err_;
    std::string planFile_;
    std::vector<Section> sections_;
    std::vector<std::string> skippedLines_;
    std::int64_t skipped_ = 0, whitelisted_ = 0;
    bool noSudo_ = false;  // the system's items cannot be looked at here at all
    ProgressLine progress_;
};

}  // namespace tovra::engine
