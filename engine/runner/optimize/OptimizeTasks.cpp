/*
 * Holds the table of maintenance tasks, a lookup by id and the machine's health check. Each table
 * row pairs a check with a run function, both taking the same OptimizeEnv and returning a
 * TaskOutcome, so a caller can treat the tasks alike. The health check stands apart from the
 * table: it probes disk, memory, systemd units and uptime in turn, and a probe that cannot be read
 * adds no line instead of stopping the others.
 */
#include "engine/runner/optimize/OptimizeTasks.h"

#include <fstream>
#include <sstream>

#include "engine/runner/TextOutput.h"
#include "engine/runner/optimize/TaskFamilies.h"
#include "engine/runner/optimize/TaskKit.h"
#include "engine/runner/system/SystemPrograms.h"
#include "platform/DiskSpace.h"
#include "platform/MemoryUse.h"

namespace tovra::engine {

// The order here is the order of the list. The table is built on the first call and lives until
// the program ends, so references and pointers into it stay valid. A row that names one function
// twice only reports: its run does just what its check does.
const std::vector<OptimizeTask>& optimizeTasks() {
    using namespace optimize;
    // macOS's own chores (keeping .DS_Store files off network shares, quarantine records,
    // legacy overrides, network stack tuning, the notification database) have nothing to act
    // on here and are not offered.
    static const std::vector<OptimizeTask> tasks = {
        {"cache_refresh", "Refresh font, application and file-type caches", false,
         cacheRefreshCheck, cacheRefreshRun},
        {"saved_state_cleanup", "Clear saved sessions of removed programs", false, savedStateCheck,
         savedStateRun},
        {"fix_broken_configs", "Remove launchers of programs that are gone", false,
         brokenConfigsCheck, brokenConfigsRun},
        {"network_optimization", "Clear the DNS cache", true, dnsCheck, dnsRun},
        {"sqlite_vacuum", "Compact browser and mail databases", false, sqliteCheck, sqliteRun},
        {"disk_permissions_repair", "Give root's files in your home folder back to you", true,
         permissionsCheck, permissionsRun},
        {"spotlight_index_optimize", "Rebuild the file-name index", true, locateCheck, locateRun},
        {"spotlight_orphan_rules_cleanup", "Tidy the search index settings", false,
         searchRulesCheck, searchRulesRun},
        {"periodic_maintenance", "Run the system's periodic clean-up", true, periodicCheck,
         periodicRun},
        {"shared_file_list_repair", "Repair recent files and bookmarks", false, fileListCheck,
         fileListRun},
        {"disk_verify", "Check file systems for errors", false, diskVerify, diskVerify},
        {"login_items_audit", "Review programs that start at login", false, loginItems, loginItems},
        {"launch_agents_cleanup", "Review your background services", false, userServices,
         userServices},
        {"coreduet_cleanup", "Compact the activity log", false, activityCheck, activityRun},
    };
    return tasks;
}

// Compares the text of the ids and returns a pointer into the static table, which the caller must
// not free; an unknown id gives nullptr.
const OptimizeTask* findOptimizeTask(const std::string& id) {
    for (const OptimizeTask& t : optimizeTasks())
        if (id == t.id)
            return &t;
    return nullptr;
}

std::vector<Diagnosis> diagnoseMachine(const OptimizeEnv& env) {
    using optimize::plural;
    std::vector<Diagnosis> out;
    if (const auto space = platform::readDiskSpace(env.home)) {
        const auto free = static_cast<std::int64_t>(space->available);
        // Either limit is enough. With 80 GB free of 1 TB the free share is 8 percent and the line
        // appears; with 4.5 GB free of 40 GB the share is over 11 percent, but the 5 GB floor
        // still brings it up.
        if (1 - space->inUseShare() < 0.10 || free < 5'000'000'000LL)
            out.push_back({"diag_disk_low", "Only " + sizeText(free) + " free on the home volume"});
    }
    // True below a tenth: with 16 GB in total, the line appears once less than 1.6 GB is
    // available.
    if (const auto memory = platform::readMemoryUse(env.root / "proc");
        memory && memory->available * 10 < memory->total)
        out.push_back({"diag_memory_pressure",
                       "Memory is nearly full: " +
                           sizeText(static_cast<std::int64_t>(memory->available)) + " available"});
    if (const std::string systemctl = systemProgram("systemctl"); !systemctl.empty()) {
        std::vector<std::string> failed;
        // The first pass asks the system's service manager, the second the user's own. A pass that
        // fails is skipped, so the other's units are still reported.
        for (bool user : {false, true}) {
            std::vector<std::string> argv = {systemctl};
            if (user)
                argv.push_back("--user");
            argv.insert(argv.end(), {"list-units", "--failed", "--no-legend", "--plain"});
            const ProgramRun r = runProgram(argv, timeLimit("TOVRA_TIMEOUT_SHORT_QUERY_SEC", 5));
            if (!r.ok())
                continue;
            std::istringstream in(r.out);
            // The unit name is the text before the first space, or the whole line when it has
            // none.
            for (std::string line; std::getline(in, line);)
                if (auto unit = line.substr(0, line.find(' ')); !unit.empty())
                    failed.push_back(unit);
        }
        if (!failed.empty()) {
            std::string list;
            for (const auto& f : failed)
                list += (list.empty() ? "" : ", ") + f;
            out.push_back(
                {"diag_failed_units",
                 plural(failed.size(), "service has", "services have") + " failed: " + list});
        }
    }
    {
        std::ifstream in(env.root / "proc/uptime");
        double seconds = 0;
        // The first number in the file is the uptime in seconds. The limit is 2,592,000; 3,000,000
        // seconds passes it and is shown as 34 days, the fraction being cut off.
        if (in >> seconds && seconds > 30 * 86400.0)
            out.push_back(
                {"diag_uptime_long", "Running for " +
                                         std::to_string(static_cast<long long>(seconds / 86400)) +
                                         " days without a restart"});
    }
    if (out.empty())
        out.push_back({"diag_ok", "No problems found"});
    return out;
}

}  // namespace tovra::engine
