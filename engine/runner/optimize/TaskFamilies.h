#pragma once

// The checks and runs the task list names, by family: each family's file holds its tasks and
// what they alone use.

#include "engine/runner/optimize/OptimizeTasks.h"

namespace tovra::engine::optimize {

// DesktopTasks.cpp: cache_refresh, saved_state_cleanup, fix_broken_configs.
TaskOutcome cacheRefreshCheck(const OptimizeEnv& env);
TaskOutcome cacheRefreshRun(const OptimizeEnv& env);
TaskOutcome savedStateCheck(const OptimizeEnv& env);
TaskOutcome savedStateRun(const OptimizeEnv& env);
TaskOutcome brokenConfigsCheck(const OptimizeEnv& env);
TaskOutcome brokenConfigsRun(const OptimizeEnv& env);

// AdminTasks.cpp: network_optimization, spotlight_index_optimize, periodic_maintenance.
TaskOutcome dnsCheck(const OptimizeEnv& env);
TaskOutcome dnsRun(const OptimizeEnv& env);
TaskOutcome locateCheck(const OptimizeEnv& env);
TaskOutcome locateRun(const OptimizeEnv& env);
TaskOutcome periodicCheck(const OptimizeEnv& env);
TaskOutcome periodicRun(const OptimizeEnv& env);

// PermissionsRepair.cpp: disk_permissions_repair.
TaskOutcome permissionsCheck(const OptimizeEnv& env);
TaskOutcome permissionsRun(const OptimizeEnv& env);

// DatabaseTasks.cpp: sqlite_vacuum, coreduet_cleanup.
TaskOutcome sqliteCheck(const OptimizeEnv& env);
TaskOutcome sqliteRun(const OptimizeEnv& env);
TaskOutcome activityCheck(const OptimizeEnv& env);
TaskOutcome activityRun(const OptimizeEnv& env);

// SearchRulesTask.cpp: spotlight_orphan_rules_cleanup.
TaskOutcome searchRulesCheck(const OptimizeEnv& env);
TaskOutcome searchRulesRun(const OptimizeEnv& env);

// RecentFilesTask.cpp: shared_file_list_repair.
TaskOutcome fileListCheck(const OptimizeEnv& env);
TaskOutcome fileListRun(const OptimizeEnv& env);

// ReportTasks.cpp: disk_verify, login_items_audit, launch_agents_cleanup.
TaskOutcome diskVerify(const OptimizeEnv& env);
TaskOutcome loginItems(const OptimizeEnv& env);
TaskOutcome userServices(const OptimizeEnv& env);

}  // namespace tovra::engine::optimize
