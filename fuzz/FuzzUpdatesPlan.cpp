// The plans of an update run. The first byte picks what the rest is:
// - the check's plan, as the Updates screen reads it from the plans folder (where any program of
//   the user's may rewrite it) and turns it into the selected plan that the updates tool then
//   reads: the tool must take the screen's plan as an updates plan, selecting just what the
//   screen chose;
// - the check's preview, the candidates the tool keeps beside its plan: each it reads must write
//   out and read back as the same candidate.

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <tuple>

#include <QString>

#include "FuzzFiles.h"
#include "app/kit/engine/EnginePlan.h"
#include "engine/updates/cli/Candidate.h"
#include "engine/updates/cli/Plans.h"

namespace {

using Selection = std::multiset<std::tuple<std::string, std::optional<std::string>>>;

void selectedPlan(std::string_view bytes) {
    using tovra::kit::EnginePlan;
    static const auto folder = tovra::fuzz::scratch() / "plans";
    static const bool once = [] {
        ::setenv("TOVRA_CACHE_DIR", (tovra::fuzz::scratch() / "cache").c_str(), 1);
        ::setenv("TOVRA_PLAN_MAX_AGE_SEC", "1e300", 1);
        return true;
    }();
    (void)once;
    const auto check = folder / "updates.json";
    const auto selected = folder / "updates-selected.json";
    tovra::fuzz::writeFile(check, bytes);
    std::filesystem::remove(selected);
    auto plan = EnginePlan::decode(std::string(bytes));
    if (!plan)
        return;
    if (!EnginePlan::writeSelected(QString::fromStdString(check.string()), plan->selected,
                                   QString::fromStdString(selected.string())))
        return;
    ::setenv("TOVRA_ENGINE_VERSION", plan->engineVersion.c_str(), 1);
    if (plan->run.starts_with("r_"))
        (void)tovra::fuzz::tryWriteFile(tovra::updates::Plans::previewPath(plan->run), "[]");
    Selection chosen;
    for (const auto& e : plan->selected)
        chosen.emplace(e.id, e.path);
    try {
        const auto read = tovra::updates::Plans::read(selected);
        Selection got;
        for (const auto& e : read.plan.selected)
            got.emplace(e.id, e.path);
        if (got != chosen)
            std::abort();
    } catch (const tovra::updates::Refused& r) {
        // A plan from another command, engine or time is the tool's to refuse; one it cannot read
        // as a plan at all would show the user a stale-results message for the screen's own file.
        if (r.message == "not an updates plan")
            std::abort();
    }
}

void preview(std::string_view bytes) {
    const auto list = nlohmann::json::parse(bytes, nullptr, false);
    if (!list.is_array())
        return;
    for (const auto& item : list) {
        auto candidate = tovra::updates::candidateFromJson(item);
        if (!candidate)
            continue;
        auto back = tovra::updates::candidateFromJson(tovra::updates::toJson(*candidate));
        if (!back || !(*back == *candidate))
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0)
        selectedPlan(rest);
    else
        preview(rest);
    return 0;
}
