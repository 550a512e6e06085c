// tovra-store: the store's command line.

#include <csignal>
#include <string>
#include <vector>

#include "engine/store/cli/StoreTool.h"
#include "engine/store/core/ProcessIdentity.h"

int main(int argc, char** argv) {
    // Data written to a reader that went away are dropped, not a reason to die.
    std::signal(SIGPIPE, SIG_IGN);
    tovra::store::dropRootToSudoUser();
    return tovra::store::cli::runStore(std::vector<std::string>(argv, argv + argc));
}
