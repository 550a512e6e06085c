/*
 * Stores the result of a check in two files and reads both back for an update run. The plan lists
 * the ids and paths of selectable candidates; the preview holds each candidate in full, under a
 * name made from the run id. Both must be saved with the same run, since read finds the preview
 * through the run written in the plan. File errors while writing throw std::runtime_error, while a
 * plan or preview that cannot be used throws Refused.
 */
#include "engine/updates/cli/Plans.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "base/AtomicFile.h"
#include "engine/common/IsoTime.h"
#include "engine/runner/PlanFile.h"
#include "engine/updates/cli/ToolPaths.h"

namespace tovra::updates {
namespace fs = std::filesystem;
namespace {

// Missing folders are made private (0700) on the way.
void writeWhole(const fs::path& file, const std::string& bytes, mode_t mode) {
    auto written = base::writeFileAtomically(file, bytes, mode);
    if (!written)
        throw std::runtime_error(written.error().message());
}

// In seconds. Unset, empty, not fully numeric or NaN (the `d != d` test) falls back to 900: "120"
// gives 120, "120s" gives 900.
double allowedAge() {
    const char* v = std::getenv("TOVRA_PLAN_MAX_AGE_SEC");
    if (!v || !*v)
        return 900;
    char* end = nullptr;
    const double d = std::strtod(v, &end);
    if (end == v || *end != '\0' || d != d)
        return 900;
    return d;
}

// The run becomes part of a file name, so nothing but hex digits may follow "r_". "r_1f" passes;
// "r_../x" fails at the dot, before previewPath can turn it into another folder.
bool runHasPreviewForm(const std::string& run) {
    if (run.rfind("r_", 0) != 0)
        return false;
    for (std::size_t i = 2; i < run.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(run[i])))
            return false;
    return true;
}

}  // namespace

namespace Plans {

fs::path previewPath(const std::string& run) {
    return Paths::cacheDir() / "previews" / ("updates-" + run + ".json");
}

// Drops candidates that are not selectable; savePreview keeps them.
void write(const fs::path& file, const std::string& run, const std::vector<Candidate>& candidates) {
    nlohmann::json selected = nlohmann::json::array();
    for (const Candidate& c : candidates)
        if (c.selectable)
            selected.push_back({{"id", c.id}, {"path", c.path}});
    // nlohmann::json sorts keys, as the plan's form wants.
    const nlohmann::json plan = {{"v", 1},
                                 {"command", "updates"},
                                 {"run", run},
                                 {"createdAt", engine::isoTime(engine::nowSeconds())},
                                 {"engineVersion", Paths::engineVersion()},
                                 {"selected", selected}};
    // Others may read the plan but not write it, which read insists on.
    writeWhole(file, plan.dump(), 0644);
}

void savePreview(const std::string& run, const std::vector<Candidate>& candidates) {
    nlohmann::json list = nlohmann::json::array();
    for (const Candidate& c : candidates)
        list.push_back(toJson(c));
    const fs::path file = previewPath(run);
    writeWhole(file, list.dump(), 0600);
    ::chmod(file.c_str(), 0600);
}

ReadPlan read(const fs::path& file) {
    // As every other apply reads its plan: a regular file of this user's, no link in its last
    // step, that nobody else may write. Another user's plan must not choose what is installed.
    const engine::OwnFile bytes = engine::readPlanFile(file);
    if (bytes.problem == engine::OwnFile::Problem::missing)
        throw Refused{"plan file not found"};
    if (!bytes.text)
        throw Refused{engine::planFileRefusal(bytes, file)};

    ReadPlan out;
    PlanFile& plan = out.plan;
    // With exceptions off, malformed text yields a discarded value, which the next check turns
    // into a refusal.
    const nlohmann::json j = nlohmann::json::parse(*bytes.text, nullptr, false);
    const auto text = [&](const char* key, std::string& into) {
        auto it = j.find(key);
        if (it == j.end() || !it->is_string())
            return false;
        into = it->get<std::string>();
        return true;
    };
    // The order matters: `j["v"]` on a const value needs an object that has the key, so both are
    // tested first.
    if (j.is_discarded() || !j.is_object() || !j.contains("v") || !j["v"].is_number_integer() ||
        !text("command", plan.command) || !text("run", plan.run) ||
        !text("createdAt", plan.createdAt) || !text("engineVersion", plan.engineVersion) ||
        !j.contains("selected") || !j["selected"].is_array())
        throw Refused{"not an updates plan"};
    for (const nlohmann::json& e : j["selected"]) {
        if (!e.is_object() || !e.contains("id") || !e["id"].is_string())
            throw Refused{"not an updates plan"};
        PlanFile::Entry entry{e["id"].get<std::string>(), std::nullopt};
        if (auto p = e.find("path"); p != e.end() && !p->is_null()) {
            if (!p->is_string())
                throw Refused{"not an updates plan"};
            entry.path = p->get<std::string>();
        }
        plan.selected.push_back(std::move(entry));
    }
    // Looked at after the shape, so a complete plan with v 2 is told it is for another command,
    // and one lacking a field that it is no updates plan.
    const auto v = j["v"].get<std::int64_t>();
    if (v != 1 || plan.command != "updates")
        throw Refused{"plan is for another command"};
    plan.v = 1;
    if (plan.engineVersion != Paths::engineVersion())
        throw Refused{"plan is from another engine version"};
    const double allowed = allowedAge();
    const auto created = engine::parseIsoTime(plan.createdAt);
    if (!created)
        throw Refused{"plan is older than allowed, check again"};
    const double age = static_cast<double>(engine::nowSeconds() - *created);
    // The bounds are uneven: with 900 allowed, an age of 900 passes and 901 does not. A plan dated
    // up to 299 seconds ahead passes, which allows for a clock set back a little; 300 is refused.
    if (age > allowed || age <= -300)
        throw Refused{"plan is older than allowed, check again"};
    if (!runHasPreviewForm(plan.run))
        throw Refused{"no preview for this run, check again"};
    // The preview supplies every fact of what is installed: read as strictly as the plan.
    const engine::OwnFile preview =
        engine::readOwnFile(AT_FDCWD, previewPath(plan.run).string(), 64u << 20);
    if (!preview.text)
        throw Refused{"no preview for this run, check again"};
    const nlohmann::json list = nlohmann::json::parse(*preview.text, nullptr, false);
    if (list.is_discarded() || !list.is_array())
        throw Refused{"no preview for this run, check again"};
    // One bad candidate refuses the whole preview. The selected ids are not matched against it
    // here; the caller gets both lists.
    for (const nlohmann::json& c : list) {
        auto candidate = candidateFromJson(c);
        if (!candidate)
            throw Refused{"no preview for this run, check again"};
        out.preview.push_back(std::move(*candidate));
    }
    return out;
}

}  // namespace Plans
}  // namespace tovra::updates
