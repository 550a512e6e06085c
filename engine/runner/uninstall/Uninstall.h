#pragma once

// `uninstall`: the list of removable apps, a dry run per app showing what would go (recorded
// under the run id with every file's identity), and the apply of a plan that selects from that
// record. Package-managed apps go through their package manager (Flatpak, apt through the sudo
// step); files go to the Trash, or are deleted with --permanent. An app that is open is asked
// about (`need` "close_app"), never killed.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/runner/system/AdminCommands.h"
#include "engine/runner/system/SystemPrograms.h"
#include "engine/runner/uninstall/AppCatalog.h"

namespace tovra::engine {

struct UninstallContext {
    int out = 1;
    int in = 0;  // answer lines, read only while a question waits
    bool events = true;
    std::string run, engineVersion;
    AppFolders folders;
    std::function<std::unique_ptr<AdminCommands>(const std::string& prompt)> admin;
    // The apt-get root runs: the system's, never one found on PATH.
    std::string aptGet = systemProgram("apt-get");
    std::function<bool()> interrupted = [] { return false; };
    int answerTimeoutSeconds = 300;
};

std::string uninstallUsage();
int runUninstall(const std::vector<std::string>& args, const UninstallContext& ctx);

}  // namespace tovra::engine
