/*
 * Turns the battery helper's systemd service on or off with administrator rights. Both entry
 * points first check what needs no rights, then obtain them, run the system's tools, and report
 * through one small class that writes events or plain text. The result is an exit status, and the
 * first failed step ends the run.
 */
#include "engine/runner/batteryhelper/BatteryRegistration.h"

#include <unistd.h>

#include <cctype>
#include <nlohmann/json.hpp>
#include <system_error>

#include "base/Fd.h"
#include "engine/common/EventWriter.h"
#include "engine/common/ExitStatus.h"
#include "engine/runner/relay/Relay.h"

namespace tovra::engine {
namespace {

namespace fs = std::filesystem;

// A user name as the system's tools accept one; anything else never reaches usermod.
bool plainUserName(const std::string& name) {
    // A leading '-' could be read as an option. So "anna.b" passes, while "-x", "a:b", an empty
    // name and one of 33 characters do not.
    if (name.empty() || name.size() > 32 || name[0] == '-')
        return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.'))
            return false;
    return true;
}

}  // namespace

std::vector<fs::path> systemUnitFolders() {
    return {"/etc/systemd/system", "/run/systemd/system", "/usr/local/lib/systemd/system",
            "/usr/lib/systemd/system", "/lib/systemd/system"};
}

namespace {

// How a registration step tells what it did or why it failed, as events or as text.
class RegistrationReport {
  public:
    // Keeps a reference to `ctx`, which must outlive the report.
    explicit RegistrationReport(const BatteryRegistrationContext& ctx)
        : ctx_(ctx), events_(ctx.out, ctx.run, engineEventStyle()) {}

    void done(const std::string& detail) {
        if (!ctx_.events) {
            (void)base::writeAll(ctx_.out, "Battery helper: " + detail + "\n");
            return;
        }
        Fields f = Fields::object();
        f["id"] = "battery_helper";
        f["title"] = "Battery helper";
        f["state"] = "done";
        f["detail"] = detail;
        events_.emit("task", f);
    }
    // The reason goes to standard error in both modes, and to the event stream as well when events
    // are on. Returning the failure status lets a caller report and leave in one statement.
    int fail(const std::string& why) {
        if (ctx_.events) {
            Fields f = Fields::object();
            f["message"] = why;
            f["fatal"] = true;
            events_.emit("error", f);
        }
        (void)base::writeAll(STDERR_FILENO, why + "\n");
        return exit_status::failure;
    }

  private:
    const BatteryRegistrationContext& ctx_;
    EventWriter events_;
};

}  // namespace

int runBatteryRegistration(const BatteryRegistrationContext& ctx) {
    RegistrationReport out(ctx);
    const auto fail = [&](const std::string& why) { return out.fail(why); };
    bool installed = false;
    // With `ec`, a missing or unreadable folder counts as "not here" instead of throwing. Links
    // are followed, so a unit linked to /dev/null does not count as a regular file.
    for (const fs::path& folder : ctx.unitFolders) {
        std::error_code ec;
        installed = installed || fs::is_regular_file(folder / kBatteryHelperUnit, ec);
    }
    if (!installed)
        return fail(std::string("The battery helper's service (") + kBatteryHelperUnit +
                    ") is not installed on this system.");
    // Absolute paths are required, so none of the three is looked up through PATH. They are
    // checked together, before any of them has run.
    for (const std::string* program : {&ctx.groupadd, &ctx.usermod, &ctx.systemctl})
        if (program->empty() || program->front() != '/')
            return fail("Cannot find the system's groupadd, usermod or systemctl.");
    if (!plainUserName(ctx.user))
        return fail("Cannot tell which user to add to the \"tovra\" group.");
    // Rights are requested only after the checks above, so a request that cannot succeed asks for
    // no password. A missing `admin` is treated like refused rights.
    auto admin = ctx.admin();
    if (!admin || !admin->obtain())
        return fail(
            withoutRights("Installing the battery helper needs an administrator password."));
    std::string error;
    // The order matters: the group must exist before the user joins it, and systemd rereads its
    // units before one is enabled. `-f` lets groupadd succeed when the group already exists, and
    // `-a` keeps the user's other groups, which `-G` alone would replace. A failure skips the
    // later commands but does not undo the earlier ones.
    const bool done =
        admin->run({ctx.groupadd, "-f", "-r", kBatteryHelperGroup}, error) &&
        admin->run({ctx.usermod, "-a", "-G", kBatteryHelperGroup, "--", ctx.user}, error) &&
        admin->run({ctx.systemctl, "daemon-reload"}, error) &&
        admin->run({ctx.systemctl, "enable", "--now", kBatteryHelperUnit}, error);
    if (!done)
        return fail("Installing the battery helper failed: " + (error.empty() ? "sudo" : error));
    out.done("running; " + ctx.user + " is in the \"tovra\" group from the next login");
    return exit_status::ok;
}

// Needs only systemctl: the group, the user's membership and the unit file all stay in place.
int runBatteryUnregistration(const BatteryRegistrationContext& ctx) {
    RegistrationReport out(ctx);
    if (ctx.systemctl.empty() || ctx.systemctl.front() != '/')
        return out.fail("Cannot find the system's systemctl.");
    auto admin = ctx.admin();
    if (!admin || !admin->obtain())
        return out.fail(
            withoutRights("Removing the battery helper needs an administrator password."));
    std::string error;
    // `--now` also stops the running service; `disable` alone would only keep it from starting at
    // boot.
    if (!admin->run({ctx.systemctl, "disable", "--now", kBatteryHelperUnit}, error))
        return out.fail("Removing the battery helper failed: " + (error.empty() ? "sudo" : error));
    out.done("stopped and disabled");
    return exit_status::ok;
}

}  // namespace tovra::engine
