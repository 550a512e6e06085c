/*
 * Answers the slim command without touching any app: slimUsage holds the help text, and runSlim
 * checks the words and then reports that there is nothing to slim. Plan files named in the
 * arguments are neither read nor written.
 */
#include "engine/runner/slim/Slim.h"

#include <algorithm>

#include "base/Fd.h"
#include "engine/common/ExitStatus.h"

namespace tovra::engine {

namespace {
constexpr int kNothingToSlim = 4;
}

std::string slimUsage() {
    return "Usage: tovra slim --dry-run [--plan-out FILE]\n"
           "       tovra slim --apply-plan FILE\n"
           "\n"
           "Remove the code for other processors that apps carry when they are built for\n"
           "several architectures at once. Programs on this system are built for one\n"
           "architecture, so there is nothing to remove here: the command says so and ends\n"
           "with status 4.\n"
           "\n"
           "Options:\n"
           "  --dry-run          List the apps that could be slimmed\n"
           "  --plan-out FILE    Where the dry run writes its plan\n"
           "  --apply-plan FILE  Slim the apps a plan selects\n"
           "  -h, --help         Show this help\n";
}

int runSlim(const std::vector<std::string>& args, int err) {
    // An empty list also reaches the notice below and status 4; one unknown word ends the run with
    // the usage status first.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--dry-run")
            continue;
        // The value is skipped unread, whatever it is. With nothing after it, as in a final
        // --plan-out, the option falls through to the usage error.
        if ((a == "--plan-out" || a == "--apply-plan") && i + 1 < args.size()) {
            ++i;
            continue;
        }
        (void)base::writeAll(
            err, "tovra: slim does not know " + a + "; run tovra slim --help for the options\n");
        return exit_status::usage;
    }
    (void)base::writeAll(err,
                         "Slim needs apps built for several processor architectures; this system "
                         "has none.\n");
    return kNothingToSlim;
}

}  // namespace tovra::engine
