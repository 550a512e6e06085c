// The tasks that run a system program as root: the DNS cache, the file-name index and the
// periodic clean-up.

#include "engine/runner/optimize/TaskFamilies.h"

#include "engine/runner/optimize/TaskKit.h"
#include "engine/runner/system/AdminCommands.h"
#include "engine/runner/system/SystemPrograms.h"

namespace tovra::engine::optimize {
namespace fs = std::filesystem;

namespace {

// ---- administrator work ----

TaskOutcome asAdmin(const OptimizeEnv& env, const std::vector<std::vector<std::string>>& commands,
                    const std::string& done) {
    // Rights are obtained only here, so the check functions do without them; a task that gets none
    // counts as skipped, not failed.
    AdminCommands* admin = env.admin ? env.admin() : nullptr;
    if (!admin)
        return {"skipped", withoutRights("needs administrator")};
    // Commands run in order and the first failure ends the list; what ran before it stays done.
    for (const auto& argv : commands) {
        if (env.interrupted())
            return {"skipped", "stopped"};
        std::string error;
        if (!admin->run(argv, error))
            return failedWith(fs::path(argv[0]).filename().string() + ": " + error);
    }
    return applied(done);
}

// Judged by the service's runtime folder, since resolvectl may be installed while systemd-resolved
// does not run.
bool resolvedRunning(const OptimizeEnv& env) {
    return isDir(env.root / "run/systemd/resolve");
}

}  // namespace

// In a check, "applied" means there is work to do: with no option given, runOptimize runs only
// tasks whose check says so.
TaskOutcome dnsCheck(const OptimizeEnv& env) {
    if (systemProgram("resolvectl").empty() || !resolvedRunning(env))
        return unavailable("systemd-resolved does not run here, so there is no DNS cache to clear");
    return applied("clears the DNS cache of systemd-resolved");
}

// Tests again, because a task named with --only runs without its check.
TaskOutcome dnsRun(const OptimizeEnv& env) {
    const std::string p = systemProgram("resolvectl");
    if (p.empty() || !resolvedRunning(env))
        return unavailable("systemd-resolved does not run here, so there is no DNS cache to clear");
    return asAdmin(env, {{p, "flush-caches"}}, "cleared the DNS cache");
}

TaskOutcome locateCheck(const OptimizeEnv&) {
    if (systemProgram("updatedb").empty())
        return unavailable("plocate or mlocate is not installed");
    return applied("rebuilds the file-name index of locate");
}

TaskOutcome locateRun(const OptimizeEnv& env) {
    const std::string p = systemProgram("updatedb");
    if (p.empty())
        return unavailable("plocate or mlocate is not installed");
    // Without arguments updatedb follows its own configuration on what to index.
    return asAdmin(env, {{p}}, "rebuilt the file-name index");
}

namespace {

// The check and the run both build their list here, so they choose programs by the same rules.
// Each entry is one argument list with the program first.
std::vector<std::vector<std::string>> periodicCommands(const OptimizeEnv& env) {
    std::vector<std::vector<std::string>> out;
    if (auto p = systemProgram("systemd-tmpfiles"); !p.empty())
        out.push_back({p, "--clean"});
    // logrotate needs its configuration file as an argument, so it is left out when that file is
    // missing.
    if (auto p = systemProgram("logrotate"); !p.empty() && isFile(env.root / "etc/logrotate.conf"))
        out.push_back({p, (env.root / "etc/logrotate.conf").string()});
    // fstrim is used only where its systemd timer is installed; the two paths cover systems with
    // and without a merged /usr.
    const bool trimTimer = isFile(env.root / "usr/lib/systemd/system/fstrim.timer") ||
                           isFile(env.root / "lib/systemd/system/fstrim.timer");
    if (auto p = systemProgram("fstrim"); !p.empty() && trimTimer)
        out.push_back({p, "--all"});
    return out;
}

// Gives bare program names, for example "systemd-tmpfiles, fstrim".
std::string periodicWords(const std::vector<std::vector<std::string>>& commands) {
    std::string out;
    for (const auto& c : commands)
        out += (out.empty() ? "" : ", ") + fs::path(c[0]).filename().string();
    return out;
}

}  // namespace

TaskOutcome periodicCheck(const OptimizeEnv& env) {
    const auto c = periodicCommands(env);
    if (c.empty())
        return unavailable("systemd-tmpfiles, logrotate and fstrim are not installed");
    return applied("runs " + periodicWords(c));
}

TaskOutcome periodicRun(const OptimizeEnv& env) {
    const auto c = periodicCommands(env);
    // An empty list must end here, or asAdmin could report success with nothing run.
    if (c.empty())
        return unavailable("systemd-tmpfiles, logrotate and fstrim are not installed");
    return asAdmin(env, c, "ran " + periodicWords(c));
}

}  // namespace tovra::engine::optimize
