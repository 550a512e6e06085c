#pragma once

// The maintenance tasks that need administrator rights: a run that selects one of them may ask
// for the password, any other run goes without the askpass helper.

#include <set>
#include <string>

namespace tovra::kit {

inline const std::set<std::string>& optimizeAdminTasks() {
    static const std::set<std::string> tasks = {"network_optimization", "network_stack_optimize",
                                                "disk_permissions_repair",
                                                "spotlight_index_optimize", "periodic_maintenance"};
    return tasks;
}

}  // namespace tovra::kit
