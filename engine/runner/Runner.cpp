/*
 * Turns the command line into one run of one command and returns its exit status. runEngine first
 * sets up signal handling and takes over the two channels meant for the engine alone, then parses
 * the words, answers help and version, and loads the saved settings into the environment before
 * any command starts. From there a command goes one of three ways: a tool replaces this process
 * through execTool, a tool runs as a child through delegate, or an engine function runs with a
 * context filled in here. The run id read from the environment and the stop flag behind
 * interrupted() are what these ways share.
 */
#include "engine/runner/Runner.h"

#include <signal.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/Fd.h"
#include "base/RunId.h"
#include "engine/common/EventWriter.h"
#include "engine/common/ExitStatus.h"
#include "engine/runner/Commands.h"
#include "engine/runner/CompletionCommand.h"
#include "engine/runner/HistoryCommand.h"
#include "engine/runner/SettingsCommand.h"
#include "engine/runner/batteryhelper/BatteryRegistration.h"
#include "engine/runner/clean/Clean.h"
#include "engine/runner/duplicates/DuplicatesApply.h"
#include "engine/runner/installer/Installer.h"
#include "engine/runner/optimize/Optimize.h"
#include "engine/runner/privacy/PrivacyCommand.h"
#include "engine/runner/purge/Purge.h"
#include "engine/runner/relay/Relay.h"
#include "engine/runner/relay/ToolEnvironment.h"
#include "engine/runner/slim/Slim.h"
#include "engine/runner/system/SystemPrograms.h"
#include "engine/runner/system/ToolRecord.h"
#include "engine/runner/touchid/TouchId.h"
#include "engine/runner/uninstall/Uninstall.h"
#include "engine/runner/updates/UpdatesCommand.h"
#include "platform/DiskSpace.h"
#include "platform/Paths.h"

namespace tovra::engine {
namespace fs = std::filesystem;
namespace {

// Ends the process instead of returning, so runEngine can finish with a call to it and needs no
// return value after it.
[[noreturn]] void usageError(const std::string& message) {
    (void)base::writeAll(STDERR_FILENO, "tovra: " + message + "\n");
    std::exit(exit_status::usage);
}

// For calls that pass the path straight to execTool: a tool that is not found ends the process
// with the failure status here, so the caller has no empty optional to handle.
std::string toolOrExit(const std::string& command, const std::string& tool) {
    auto path = toolPath(command, tool);
    if (!path)
        std::exit(exit_status::failure);
    return *path;
}

// Field 0 gives the machine name, any other number the kernel release, and a failed system call an
// empty string. The call inside must stay written as ::uname, because the plain name would find
// this function.
std::string uname(int field) {
    utsname u{};
    if (::uname(&u) != 0)
        return "";
    return field == 0 ? u.machine : u.release;
}

// Gives 0 when the space cannot be read, so a reader of the start event cannot tell that from a
// full disk.
std::int64_t freeBytes(const fs::path& folder) {
    const auto space = platform::readDiskSpace(folder);
    return space ? static_cast<std::int64_t>(space->available) : 0;
}

// Runs a tool as a child and turns its end into this engine's exit status. A missing tool returns
// failure rather than ending the process, and that happens before any event is written, so no
// start line appears for a run that never began.
int delegate(const Invocation& inv, const std::string& tool, std::vector<std::string> toolArgs) {
    auto path = toolPath(inv.command, tool);
    if (!path)
        return exit_status::failure;
    const std::string run = base::runIdFromEnvironment();
    std::vector<std::string> env = toolEnvironment(currentEnvironment(), run, true, inv.command);
    // Uses the same run id that was just put into the tool's environment, so events written here
    // and events relayed from the tool carry one id.
    EventWriter events(STDOUT_FILENO, run, engineEventStyle());
    if (inv.events && inv.command == "duplicates") {
        // The tool's words are not parsed here. The flag is only looked for among the caller's own
        // words, so that the start event can report it before the tool runs.
        const bool dry = std::find(inv.args.begin(), inv.args.end(), "--dry-run") != inv.args.end();
        Fields start = Fields::object();
        start["command"] = inv.command;
        start["dryRun"] = dry;
        start["platform"] = "linux";
        start["engineVersion"] = engineVersionText();
        start["arch"] = uname(0);
        start["freeBytes"] = freeBytes(platform::homeDir());
        events.emit("start", start);
        // Added only when the start event was written above, so the tool can tell from its
        // environment whether one is already out.
        env.push_back("TOVRA_EV_STARTED=1");
    }
    // toolArgs is moved into the call and must not be read after it. The result carries the exit
    // status and whether a summary line passed through, and both are needed below.
    ChildResult r = runRelayed(*path, std::move(toolArgs), env, nullptr);
    // A tool that finished before the stop reached it ends as it ended.
    if (interrupted() && r.status == exit_status::interrupted) {
        // An honest end even when the tool died before it could say so.
        if (inv.events && !r.sawSummary && inv.command != "battery") {
            // The engine has no totals of its own for a tool that died. The zeros stand for
            // nothing reported, and the partial and cancelled marks keep a reader from taking them
            // for a finished run.
            Fields summary = Fields::object();
            summary["bytes"] = 0;
            summary["items"] = 0;
            summary["skipped"] = 0;
            summary["failed"] = 0;
            summary["partial"] = true;
            summary["cancelled"] = true;
            events.emit("summary", summary);
        }
        // Returned as it is, without mapToolExit, so a stop reads the same for each delegated
        // command.
        return exit_status::interrupted;
    }
    return mapToolExit(inv.command, r.status);
}

}  // namespace

// Sorts the words into options and paths, keeping the order within each group, then joins them
// with "--" between. For example `~/Downloads --json` becomes `--json -- ~/Downloads`.
std::vector<std::string> analyzeOptionsFirst(const std::vector<std::string>& args) {
    std::vector<std::string> options, paths;
    bool ended = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The size test comes before a[0] is read. It also makes an empty word and a lone "-"
        // count as paths, not options.
        if (ended || a.size() < 2 || a[0] != '-') {
            paths.push_back(a);
        } else if (a == "--") {
            // The caller's own "--" is dropped here because one is put back before the paths
            // below. `-- -x` therefore comes out unchanged, with -x still a path.
            ended = true;
        } else {
            // With `--depth 3 /tmp` the 3 has to follow its option into this group, or it would be
            // taken for a path and moved behind "--". A --depth at the very end has no value to
            // take and is passed on alone.
            options.push_back(a);
            // The one option with a value, when the value is not written after "=".
            if ((a == "--depth" || a == "-depth") && i + 1 < args.size())
                options.push_back(args[++i]);
        }
    }
    // Without a path nothing needs shielding, so the options go out with no "--" after them.
    if (!paths.empty())
        options.push_back("--");
    options.insert(options.end(), paths.begin(), paths.end());
    return options;
}

// The first word other than --events is the command, and the rest keep their order as its
// arguments. --events is taken out wherever it stands, so `--events clean --dry-run` and `clean
// --dry-run --events` parse alike, and a branch whose tool needs the word has to put it back.
std::optional<Invocation> parseInvocation(const std::vector<std::string>& argv) {
    Invocation inv;
    bool haveCommand = false;
    for (const std::string& a : argv) {
        if (a == "--events") {
            inv.events = true;
        } else if (!haveCommand) {
            inv.command = a;
            haveCommand = true;
        } else {
            inv.args.push_back(a);
        }
    }
    if (!haveCommand)
        return std::nullopt;
    return inv;
}

// The tests run from top to bottom and the first branch that fits ends the run. argc must be at
// least 1, since the words are read from argv + 1.
int runEngine(int argc, char** argv) {
    // First of all: a stop from here on is a stop, never a death by the signal. A system
    // shutting down or a session ending sends SIGTERM; it ends a run as Ctrl-C does.
    struct sigaction sa {};
    // The flags stay zero, so SA_RESTART is not set and a blocking call cut short by a stop
    // returns EINTR instead of resuming. Ignoring SIGPIPE makes a write to a closed pipe fail with
    // EPIPE, and programs started by exec inherit that.
    sa.sa_handler = onInterrupt;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    // Before any program is started: the password sheet is for the engine's own sudo only.
    takeAskpassHelper();
    takeToolRecordChannel();
    auto inv = parseInvocation(std::vector<std::string>(argv + 1, argv + argc));
    // The result of the write is dropped, so help and version end with the ok status whether or
    // not anyone read the text.
    auto print = [](const std::string& text) {
        (void)base::writeAllNoSigpipe(STDOUT_FILENO, text);
        return exit_status::ok;
    };
    if (!inv || inv->command == "help" || inv->command == "--help" || inv->command == "-h") {
        // `tovra help clean` is `tovra clean --help`.
        if (!inv || inv->args.empty() || !findCommand(inv->args[0]))
            return print(commandListText());
        // Rewritten as the command with --help and left to run on into the tests below, so both
        // spellings share one path. Events are off because help is plain text.
        inv = Invocation{inv->args[0], false, {"--help"}};
    }
    if (inv->command == "--version" || inv->command == "version")
        return print("tovra " + engineVersionText() + "\n");
    // A null here does not end the run yet. The word is still compared with each branch, and the
    // pointer decides at the very end which message an unhandled word gets.
    const CommandInfo* known = findCommand(inv->command);
    // A command with an empty usage text goes on to its own branch, where slim, touchid, optimize
    // and uninstall test for help again.
    if (known && asksForHelp(inv->args) && !commandUsage(inv->command).empty())
        return print(commandUsage(inv->command));
    // Must come before a tool's environment is built or a command runs, since both take the saved
    // limits from this process's environment. Help and version have returned by now and do without
    // the file.
    applySavedEngineSettings();

    const std::string run = base::runIdFromEnvironment();
    // A function rather than a value, so the environment is built only on the branches that start
    // a tool, and after the saved settings are in place.
    const auto env = [&] {
        return toolEnvironment(currentEnvironment(), run, false, inv->command);
    };
    // The tools handed over to could not learn of a stop that came before them.
    const bool handedOver =
        inv->command == "analyze" || inv->command == "status" || inv->command == "sensors";
    // exec puts caught signals back to their default action and discards this process's memory, so
    // a stop noted in the flag would be lost once the tool takes over.
    if (handedOver && interrupted())
        return exit_status::interrupted;
    if (inv->command == "analyze") {
        auto path = toolPath(inv->command, "tovra-analyze");
        if (!path)
            return exit_status::failure;
        std::vector<std::string> args = inv->args;
        // With events the caller's order is passed on untouched behind the flag. Only a person's
        // words are rearranged.
        if (inv->events)
            args.insert(args.begin(), "--events");
        else
            args = analyzeOptionsFirst(args);
        execTool(*path, args, env());
    }
    if (inv->command == "status" || inv->command == "sensors") {
        // The tool's name is built from the command word, so `status` runs tovra-status. The
        // --events word that parseInvocation removed is not put back for these two.
        auto path = toolPath(inv->command, "tovra-" + inv->command);
        if (!path)
            return exit_status::failure;
        execTool(*path, inv->args, env());
    }
    if (inv->command == "duplicates") {
        // Tested before --apply-plan, so a command line holding both words scans and applies
        // afresh and does not reach applyDuplicates.
        if (std::find(inv->args.begin(), inv->args.end(), "--yes") != inv->args.end())
            return scanAndApplyDuplicates(*inv);
        if (std::find(inv->args.begin(), inv->args.end(), "--apply-plan") != inv->args.end())
            return applyDuplicates(*inv);
        // The engine's own words first: after the caller's, one could become the value of an
        // option the caller left without one.
        std::vector<std::string> args = inv->args;
        // With events the tool becomes a child, so its lines can be relayed and a stop can be
        // reported. Without them it replaces this process and talks to the terminal directly.
        if (inv->events)
            args.insert(args.begin(), "--events");
        else
            execTool(toolOrExit(inv->command, "tovra-duplicates"), args, env());
        return delegate(*inv, "tovra-duplicates", args);
    }
    if (inv->command == "battery") {
        // Putting the helper in service needs sudo and so the app's password sheet: the
        // engine's own step, not the tool's.
        const bool registering = inv->args == std::vector<std::string>{"register"};
        // The whole argument list is compared, so `register` counts only when it stands alone.
        // With another word beside it the command goes to the tool instead.
        if (registering || inv->args == std::vector<std::string>{"unregister"}) {
            BatteryRegistrationContext ctx;
            ctx.events = inv->events;
            ctx.run = run;
            ctx.user = currentUserName();
            ctx.unitFolders = systemUnitFolders();
            ctx.systemctl = systemProgram("systemctl");
            ctx.groupadd = systemProgram("groupadd");
            ctx.usermod = systemProgram("usermod");
            // A function, so the administrator object with its prompt is created only when the
            // registration code calls for it. The choice of prompt is captured by value.
            ctx.admin = [registering] {
                return adminCommands(
                    registering ? "Tovra needs your password to install its battery helper."
                                : "Tovra needs your password to remove its battery helper.");
            };
            return registering ? runBatteryRegistration(ctx) : runBatteryUnregistration(ctx);
        }
        std::vector<std::string> args = inv->args;
        // A person gets the tool's own text on its own streams, and its own exit status.
        if (!inv->events)
            execTool(toolOrExit(inv->command, "tovra-battery"), args, env());
        args.insert(args.begin(), "--events");
        return delegate(*inv, "tovra-battery", args);
    }
    if (inv->command == "clean") {
        // This local owns the object while the context holds a plain pointer to it, so it has to
        // stay alive until runClean returns.
        auto admin = adminCommands();
        const char* requested = std::getenv("TOVRA_REQUEST_ADMIN");
        CleanContext ctx;
        ctx.run = run;
        ctx.events = inv->events;
        ctx.engineVersion = engineVersionText();
        ctx.admin = admin.get();
        ctx.systemRoot = cleanSystemRoot();
        // Root asks nobody, so it needs no leave to.
        ctx.requestAdmin = (requested && std::string(requested) == "1") || runsAsRoot();
        ctx.events = inv->events;
        ctx.interrupted = [] { return interrupted(); };
        return runClean(inv->args, ctx);
    }
    if (inv->command == "installer" || inv->command == "purge") {
        CommandContext ctx;
        ctx.run = run;
        ctx.events = inv->events;
        ctx.engineVersion = engineVersionText();
        ctx.interrupted = [] { return interrupted(); };
        return inv->command == "purge" ? runPurge(inv->args, ctx) : runInstaller(inv->args, ctx);
    }
    if (inv->command == "slim")
        return asksForHelp(inv->args) ? print(slimUsage()) : runSlim(inv->args, STDERR_FILENO);
    if (inv->command == "touchid") {
        if (asksForHelp(inv->args))
            return print(touchIdUsage());
        TouchIdContext ctx;
        ctx.events = inv->events;
        ctx.run = run;
        ctx.user = currentUserName();
        ctx.admin = [](const std::string& prompt) { return adminCommands(prompt); };
        return runTouchId(inv->args, ctx);
    }
    if (inv->command == "optimize") {
        if (asksForHelp(inv->args))
            return print(optimizeUsage());
        OptimizeContext ctx;
        ctx.events = inv->events;
        ctx.run = run;
        ctx.env.home = platform::homeDir();
        ctx.env.dataHome = platform::dataHome();
        ctx.env.configHome = platform::configHome();
        ctx.env.cacheHome = platform::cacheHome();
        ctx.env.cleanerFolders = cleanerFolders();
        ctx.env.interrupted = [] { return interrupted(); };
        // Asked for once, when the first administrator task runs; never in a check.
        ctx.env.admin = [admin = std::shared_ptr<AdminCommands>(), asked = false]() mutable {
            if (!asked) {
                // Set before the password is asked for, so a refusal is remembered too. Later
                // tasks then get a null pointer at once instead of a second prompt.
                asked = true;
                auto sudo =
                    adminCommands("Tovra needs your password to run system optimization tasks.");
                if (sudo->obtain())
                    admin = std::move(sudo);
            }
            // The closure keeps ownership, so the pointer is good only while the closure or a copy
            // made after the password was granted still exists.
            return admin.get();
        };
        ctx.protectFile = platform::appSupportDir() / "protect/optimize.list";
        return runOptimize(inv->args, ctx);
    }
    if (inv->command == "uninstall") {
        if (asksForHelp(inv->args))
            return print(uninstallUsage());
        UninstallContext ctx;
        ctx.out = STDOUT_FILENO;
        ctx.in = STDIN_FILENO;
        ctx.events = inv->events;
        ctx.run = run;
        ctx.engineVersion = engineVersionText();
        // A test run may stand a fixture in for the system's folders, as Clean's does, so that
        // its apps are the fixture's whatever the machine has installed.
        const std::string systemRoot = cleanSystemRoot();
        // Filled by position: home, data, config, cache, state, then the system root, which is "/"
        // unless a test root is set. Swapping two of them would still compile.
        ctx.folders = {platform::homeDir(),    platform::dataHome(),
                       platform::configHome(), platform::cacheHome(),
                       platform::stateHome(),  systemRoot.empty() ? "/" : systemRoot};
        ctx.admin = [](const std::string& prompt) { return adminCommands(prompt); };
        ctx.interrupted = [] { return interrupted(); };
        return runUninstall(inv->args, ctx);
    }
    if (inv->command == "privacy")
        return runPrivacy(*inv, run);
    if (inv->command == "updates")
        return runUpdates(*inv, run);
    if (inv->command == "history")
        return runHistory(inv->args);
    if (inv->command == "settings")
        return runSettings(inv->args, STDIN_FILENO);
    if (inv->command == "completion")
        return runCompletion(inv->args, STDIN_FILENO);
    // Reached by a word the command list knows but no branch above takes. It gets the failure
    // status, while an unknown word gets the usage status.
    if (known) {
        (void)base::writeAll(STDERR_FILENO,
                             "tovra: " + inv->command + " is not available in this build\n");
        return exit_status::failure;
    }
    usageError("unknown command: " + inv->command + "; run tovra --help for the list");
}

}  // namespace tovra::engine
