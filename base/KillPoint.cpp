/*
 * Kills the process with SIGKILL when a step named in the environment is reached for the nth time;
 * the environment is read once, at the first call.
 */
#include "base/KillPoint.h"

#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <string>

namespace tovra::base {

namespace {

struct Target {
    std::string step;
    long nth = 0;  // the step's nth entry ("step@n"); 0 when no kill is asked for
};

Target target() {
    const char* mode = std::getenv("TOVRA_TEST_MODE");
    const char* at = std::getenv("TOVRA_KILL_AT");
    if (!mode || std::string_view(mode) != "1" || !at || !*at)
        return {};
    std::string text = at;
    const auto sep = text.rfind('@');
    if (sep == std::string::npos)
        return {text, 1};
    return {text.substr(0, sep), std::atol(text.c_str() + sep + 1)};
}

}  // namespace

void killPoint(std::string_view step) {
    static const Target t = target();
    static std::atomic<long> seen{0};
    // Only matching steps are counted: with "save@2" the first entry passes and the second kills.
    if (t.nth > 0 && step == t.step && ++seen == t.nth)
        ::raise(SIGKILL);
}

}  // namespace tovra::base
