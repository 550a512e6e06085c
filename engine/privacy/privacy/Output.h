#pragma once

// What tovra-privacy tells the outside world besides the record stream: event lines, the
// fatal-error path, the run id, the preview list and the plan file of a scan (with every
// refusal when one is read back), and the JSON document and table a person reads.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/Expected.h"
#include "engine/common/EventWriter.h"
#include "engine/privacy/defs/Env.h"
#include "engine/privacy/privacy/Scanner.h"

namespace tovra::privacy {

using engine::EventWriter;
using engine::Fields;

struct sel {
    std::string id;
};
struct plan {
    int v = 0;
    std::string command;
    std::string run;
    std::string createdAt;
    std::string engineVersion;
    std::vector<sel> selected;
};

class Output {
  public:
    void setupEvents(bool enabled, const std::string& run);
    bool events() const { return writer_.has_value(); }
    void emit(const std::string& type, const Fields& fields);
    [[noreturn]] void fatal(int status, const std::string& message);

  private:
    std::optional<EventWriter> writer_;
};

// TOVRA_EVENTS_RUN when it is a run id ("r_" and 1 to 64 lower-case hex digits), else a new one.
std::string newRun();
std::string cacheDir(const defs::Env& env);
std::string previewFile(const defs::Env& env, const std::string& run);
void savePreview(const defs::Env& env, const std::string& run,
                 const std::vector<std::string>& paths);
std::string writePlan(const std::string& path, const std::string& run,
                      const std::vector<std::string>& ids);  // "" on success

struct ReadPlan {
    std::set<std::string> preview;
    plan p;
};
// `now` is seconds since the epoch.
base::Expected<ReadPlan, std::string> readPlan(const defs::Env& env, const std::string& path,
                                               std::int64_t now);

std::string human(std::int64_t bytes);
std::string jsonDocument(const std::vector<App>& apps, const Selection& selection);
std::string tableText(const std::vector<App>& apps, std::size_t ticked, std::int64_t items,
                      std::int64_t rows, const Selection& selection);

}  // namespace tovra::privacy
