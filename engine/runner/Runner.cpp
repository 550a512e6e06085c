#include "engine/runner/Runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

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
#include "engine/runner/slim/Slim.h"
#include "engine/runner/system/SystemPrograms.h"
#include "engine/runner/system/ToolRecord.h"
#include "engine/runner/touchid/TouchId.h"
#include "engine/runner/uninstall/Uninstall.h"
#include "engine/runner/updates/UpdatesCommand.h"
#include "platform/Paths.h"

extern char** environ;

namespace tovra::engine {
namespace fs = std::filesystem;
namespace {

volatile sig_atomic_t gInterrupted = 0;
volatile sig_atomic_t gChild = 0;

void onInterrupt(int) {
    gInterrupted = 1;
    if (gChild > 0)
        ::kill(static_cast<pid_t>(gChild), SIGINT);
}

std::string engineVersion() {
    const char* v = std::getenv("TOVRA_ENGINE_VERSION");
    return v && *v ? v : "unknown";
}

[[noreturn]] void usageError(const std::string& message) {
    (void)base::writeAll(STDERR_FILENO, "tovra: " + message + "\n");
    std::exit(exit_status::usage);
}

// The tool's path, or nothing (with the user's sentence on stderr) when this build lacks it.
}  // namespace

bool interrupted() {
    return gInterrupted != 0;
}
EventStyle engineEventStyle() {
    return {base::JsonEscaping::htmlSafe, false};
}
std::string engineVersionText() {
    return engineVersion();
}

std::optional<std::string> toolPath(const std::string& command, const std::string& tool) {
    const std::string path = toolDir() + "/" + tool;
    if (::access(path.c_str(), X_OK) != 0) {
        (void)base::writeAll(STDERR_FILENO,
                             "tovra: " + command + " is not available in this build\n");
        return std::nullopt;
    }
    return path;
}

std::vector<char*> cArgs(std::vector<std::string>& words) {
    std::vector<char*> out;
    for (auto& w : words)
        out.push_back(w.data());
    out.push_back(nullptr);
    return out;
}

std::vector<std::string> currentEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        env.push_back(*e);
    return env;
}

namespace {

std::string toolOrExit(const std::string& command, const std::string& tool) {
    auto path = toolPath(command, tool);
    if (!path)
        std::exit(exit_status::failure);
    return *path;
}

// Hands the process over to the tool: signals, stdout and the exit status are the tool's.
[[noreturn]] void execTool(const std::string& path, std::vector<std::string> args,
                           std::vector<std::string> env) {
    args.insert(args.begin(), path);
    auto argv = cArgs(args);
    auto envp = cArgs(env);
    ::execve(path.c_str(), argv.data(), envp.data());
    (void)base::writeAll(STDERR_FILENO,
                         "tovra: cannot start " + path + ": " + std::strerror(errno) + "\n");
    std::exit(exit_status::failure);
}

std::string uname(int field) {
    utsname u{};
    if (::uname(&u) != 0)
        return "";
    return field == 0 ? u.machine : u.release;
}

// Forwards whole lines from the tool's event pipe to our stdout, one write per line, so that
// nothing else written to stdout can land inside a long line.
class LineRelay {
  public:
    LineRelay(int out, std::set<std::string>* skippedPaths)
        : out_(out), skippedPaths_(skippedPaths) {}
    void feed(const char* data, std::size_t n) {
        buffer_.append(data, n);
        std::size_t start = 0;
        for (std::size_t nl; (nl = buffer_.find('\n', start)) != std::string::npos; start = nl + 1)
            forward(std::string_view(buffer_).substr(start, nl + 1 - start));
        buffer_.erase(0, start);
    }
    void finish() {
        if (!buffer_.empty())
            forward(buffer_ + "\n");
        buffer_.clear();
    }
    bool sawSummary() const { return sawSummary_; }
    // The summary is held back until the tool has ended: only then is it known whether the
    // run was stopped, and a stopped run's summary must say so whatever the tool managed to write.
    std::optional<std::string> takeSummary() { return std::exchange(summary_, std::nullopt); }

  private:
    void forward(std::string_view line) {
        if (line.find("\"type\":\"summary\"") != std::string_view::npos) {
            sawSummary_ = true;
            summary_ = std::string(line);
            return;
        }
        if (skippedPaths_ && line.find("\"type\":\"skipped\"") != std::string_view::npos) {
            const auto doc = nlohmann::json::parse(line, nullptr, false);
            if (doc.is_object() && doc.contains("path") && doc["path"].is_string())
                skippedPaths_->insert(doc["path"].get<std::string>());
        }
        (void)base::writeAllNoSigpipe(out_, line);
    }
    int out_;
    std::set<std::string>* skippedPaths_;
    std::string buffer_;
    bool sawSummary_ = false;
    std::optional<std::string> summary_;
};

// Human text never belongs among event lines: a tool's stdout goes to our stderr unless it is
// captured.
}  // namespace

ChildResult runRelayed(const std::string& path, std::vector<std::string> args,
                       const std::vector<std::string>& env, const RelayOptions& options) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {};
    base::UniqueFd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
    int outFds[2] = {-1, -1};
    if (options.capturedStdout && ::pipe2(outFds, O_CLOEXEC) != 0)
        return {};
    base::UniqueFd outRead(outFds[0]), outWrite(outFds[1]);
    // A tool that runs the engine's sudo waits until the app has been told of it.
    int goFds[2] = {-1, -1};
    if (options.runsSudoForEngine && ::pipe2(goFds, O_CLOEXEC) != 0)
        return {};
    base::UniqueFd goRead(goFds[0]), goWrite(goFds[1]);
    args.insert(args.begin(), path);
    auto argv = cArgs(args);
    std::vector<std::string> envCopy = env;
    auto envp = cArgs(envCopy);
    // A stop that lands between our start event and the fork must not be lost: SIGINT stays
    // blocked until the child's pid is known, so the handler always has someone to forward to.
    sigset_t intOnly, previous;
    sigemptyset(&intOnly);
    sigaddset(&intOnly, SIGINT);
    sigaddset(&intOnly, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &intOnly, &previous);
    if (gInterrupted) {
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        return {exit_status::interrupted, false};
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        return {};
    }
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGPIPE, SIG_DFL);
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        if (goRead.valid()) {
            char go = 0;
            ssize_t n;
            while ((n = ::read(goRead.get(), &go, 1)) < 0 && errno == EINTR) {
            }
            if (n != 1)
                ::_exit(127);
        }
        const int devNull = ::open("/dev/null", O_RDWR);
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(outWrite.valid()        ? outWrite.get()
               : options.discardStdout ? devNull
                                       : STDERR_FILENO,
               STDOUT_FILENO);
        ::dup2(writeEnd.get(), 3);  // dup2 clears close-on-exec on the copy
        ::execve(path.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    gChild = pid;
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    writeEnd.reset();
    outWrite.reset();
    if (goWrite.valid()) {
        goRead.reset();
        // Recorded or not, the tool runs: without the record its sudo simply gets no password.
        (void)recordToolWithApp(pid);
        (void)base::writeAllNoSigpipe(goWrite.get(), "1");
        goWrite.reset();
    }
    using Clock = std::chrono::steady_clock;
    const std::optional<Clock::time_point> deadline =
        options.timeLimit ? std::optional(Clock::now() + *options.timeLimit) : std::nullopt;
    bool timedOut = false;
    LineRelay relay(STDOUT_FILENO, options.skippedPaths);
    char buf[65536];
    // Events and records are read together, so neither pipe can fill up and stall the tool.
    bool eventsOpen = true, recordsOpen = outRead.valid();
    while (eventsOpen || recordsOpen) {
        int wait = -1;
        if (deadline) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (left <= 0) {
                // Killed, and whatever it left holding the pipes is not waited for.
                ::kill(pid, SIGKILL);
                timedOut = true;
                break;
            }
            wait = static_cast<int>(std::min<long long>(left, 60'000));
        }
        pollfd fds[2] = {{eventsOpen ? readEnd.get() : -1, POLLIN, 0},
                         {recordsOpen ? outRead.get() : -1, POLLIN, 0}};
        if (::poll(fds, 2, wait) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents) {
            const ssize_t n = ::read(readEnd.get(), buf, sizeof buf);
            if (n > 0)
                relay.feed(buf, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR)
                eventsOpen = false;
        }
        if (fds[1].revents) {
            const ssize_t n = ::read(outRead.get(), buf, sizeof buf);
            if (n > 0)
                options.capturedStdout->append(buf, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR)
                recordsOpen = false;
        }
    }
    relay.finish();
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    gChild = 0;
    ChildResult r;
    r.timedOut = timedOut;
    r.sawSummary = relay.sawSummary();
    // A stop sent to the whole process group may reach the tool first.
    const bool stopped =
        WIFSIGNALED(status) && (WTERMSIG(status) == SIGINT || WTERMSIG(status) == SIGTERM);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status)
               : stopped         ? exit_status::interrupted
                                 : exit_status::failure;
    if (auto summary = relay.takeSummary()) {
        if (r.status == exit_status::interrupted) {
            try {
                auto doc = nlohmann::ordered_json::parse(*summary);
                doc["partial"] = true;
                doc["cancelled"] = true;
                *summary = doc.dump() + "\n";
            } catch (const std::exception&) {
            }
        }
        (void)base::writeAllNoSigpipe(STDOUT_FILENO, *summary);
    }
    return r;
}

namespace {

std::int64_t freeBytes(const fs::path& folder) {
    struct statvfs st {};
    if (::statvfs(folder.c_str(), &st) != 0)
        return 0;
    return static_cast<std::int64_t>(st.f_bavail) * static_cast<std::int64_t>(st.f_frsize);
}

int delegate(const Invocation& inv, const std::string& tool, std::vector<std::string> toolArgs) {
    auto path = toolPath(inv.command, tool);
    if (!path)
        return exit_status::failure;
    const std::string run = base::runIdFromEnvironment();
    std::vector<std::string> env = toolEnvironment(currentEnvironment(), run, true, inv.command);
    EventWriter events(STDOUT_FILENO, run, engineEventStyle());
    if (inv.events && inv.command == "duplicates") {
        const bool dry = std::find(inv.args.begin(), inv.args.end(), "--dry-run") != inv.args.end();
        Fields start = Fields::object();
        start["command"] = inv.command;
        start["dryRun"] = dry;
        start["platform"] = "linux";
        start["engineVersion"] = engineVersion();
        start["arch"] = uname(0);
        start["freeBytes"] = freeBytes(platform::homeDir());
        events.emit("start", start);
        env.push_back("TOVRA_EV_STARTED=1");
    }
    ChildResult r = runRelayed(*path, std::move(toolArgs), env, nullptr);
    // A tool that finished before the stop reached it ends as it ended.
    if (gInterrupted && r.status == exit_status::interrupted) {
        // An honest end even when the tool died before it could say so.
        if (inv.events && !r.sawSummary && inv.command != "battery") {
            Fields summary = Fields::object();
            summary["bytes"] = 0;
            summary["items"] = 0;
            summary["skipped"] = 0;
            summary["failed"] = 0;
            summary["partial"] = true;
            summary["cancelled"] = true;
            events.emit("summary", summary);
        }
        return exit_status::interrupted;
    }
    return mapToolExit(inv.command, r.status);
}

}  // namespace

std::vector<std::string> analyzeOptionsFirst(const std::vector<std::string>& args) {
    std::vector<std::string> options, paths;
    bool ended = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (ended || a.size() < 2 || a[0] != '-') {
            paths.push_back(a);
        } else if (a == "--") {
            ended = true;
        } else {
            options.push_back(a);
            // The one option with a value, when the value is not written after "=".
            if ((a == "--depth" || a == "-depth") && i + 1 < args.size())
                options.push_back(args[++i]);
        }
    }
    if (!paths.empty())
        options.push_back("--");
    options.insert(options.end(), paths.begin(), paths.end());
    return options;
}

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

std::string toolDir() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? "." : self.parent_path().string();
}

std::vector<std::string> toolEnvironment(const std::vector<std::string>& inherited,
                                         const std::string& run, bool relay,
                                         const std::string& command) {
    static const std::vector<std::string> replaced = {
        "TOVRA_EVENTS_RUN", "TOVRA_EVENTS_FD_READY", "TOVRA_ENGINE_VERSION", "TOVRA_CACHE_DIR",
        "TOVRA_CONFIG_DIR", "TOVRA_LOG_DIR",         "TOVRA_EV_STARTED"};
    std::vector<std::string> env;
    for (const std::string& e : inherited) {
        const std::string name = e.substr(0, e.find('='));
        if (std::find(replaced.begin(), replaced.end(), name) != replaced.end())
            continue;
        // The disk explorer names its folder in the arguments; an inherited path must not win.
        if (command == "analyze" && name == "TOVRA_ANALYZE_PATH")
            continue;
        env.push_back(e);
    }
    auto keep = [&](const char* name, const fs::path& fallback) {
        const char* v = std::getenv(name);
        env.push_back(std::string(name) + "=" + (v && *v ? std::string(v) : fallback.string()));
    };
    env.push_back("TOVRA_EVENTS_RUN=" + run);
    env.push_back("TOVRA_ENGINE_VERSION=" + engineVersion());
    keep("TOVRA_CACHE_DIR", platform::appCacheDir());
    keep("TOVRA_CONFIG_DIR", platform::appSupportDir());
    keep("TOVRA_LOG_DIR", platform::userLogDir());
    if (relay)
        env.push_back("TOVRA_EVENTS_FD_READY=1");
    return env;
}

int mapToolExit(const std::string& command, int toolStatus) {
    if (command == "battery" && toolStatus == 3)
        return 5;
    return toolStatus;
}

int runEngine(int argc, char** argv) {
    // First of all: a stop from here on is a stop, never a death by the signal. A system
    // shutting down or a session ending sends SIGTERM; it ends a run as Ctrl-C does.
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    // Before any program is started: the password sheet is for the engine's own sudo only.
    takeAskpassHelper();
    takeToolRecordChannel();
    auto inv = parseInvocation(std::vector<std::string>(argv + 1, argv + argc));
    auto print = [](const std::string& text) {
        (void)base::writeAllNoSigpipe(STDOUT_FILENO, text);
        return exit_status::ok;
    };
    if (!inv || inv->command == "help" || inv->command == "--help" || inv->command == "-h") {
        // `tovra help clean` is `tovra clean --help`.
        if (!inv || inv->args.empty() || !findCommand(inv->args[0]))
            return print(commandListText());
        inv = Invocation{inv->args[0], false, {"--help"}};
    }
    if (inv->command == "--version" || inv->command == "version")
        return print("tovra " + engineVersion() + "\n");
    const CommandInfo* known = findCommand(inv->command);
    if (known && asksForHelp(inv->args) && !commandUsage(inv->command).empty())
        return print(commandUsage(inv->command));
    applySavedEngineSettings();

    const std::string run = base::runIdFromEnvironment();
    const auto env = [&] {
        return toolEnvironment(currentEnvironment(), run, false, inv->command);
    };
    // The tools handed over to could not learn of a stop that came before them.
    const bool handedOver =
        inv->command == "analyze" || inv->command == "status" || inv->command == "sensors";
    if (handedOver && gInterrupted)
        return exit_status::interrupted;
    if (inv->command == "analyze") {
        auto path = toolPath(inv->command, "tovra-analyze");
        if (!path)
            return exit_status::failure;
        std::vector<std::string> args = inv->args;
        if (inv->events)
            args.insert(args.begin(), "--events");
        else
            args = analyzeOptionsFirst(args);
        execTool(*path, args, env());
    }
    if (inv->command == "status" || inv->command == "sensors") {
        auto path = toolPath(inv->command, "tovra-" + inv->command);
        if (!path)
            return exit_status::failure;
        execTool(*path, inv->args, env());
    }
    if (inv->command == "duplicates") {
        if (std::find(inv->args.begin(), inv->args.end(), "--yes") != inv->args.end())
            return scanAndApplyDuplicates(*inv);
        if (std::find(inv->args.begin(), inv->args.end(), "--apply-plan") != inv->args.end())
            return applyDuplicates(*inv);
        // The engine's own words first: after the caller's, one could become the value of an
        // option the caller left without one.
        std::vector<std::string> args = inv->args;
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
        if (registering || inv->args == std::vector<std::string>{"unregister"}) {
            BatteryRegistrationContext ctx;
            ctx.events = inv->events;
            ctx.run = run;
            ctx.user = currentUserName();
            ctx.unitFolders = systemUnitFolders();
            ctx.systemctl = systemProgram("systemctl");
            ctx.groupadd = systemProgram("groupadd");
            ctx.usermod = systemProgram("usermod");
            ctx.admin = [registering] {
                return sudoAdminCommands(
                    sudoProgram(), registering
                                       ? "Tovra needs your password to install its battery helper."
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
        auto admin = sudoAdminCommands(sudoProgram());
        const char* requested = std::getenv("TOVRA_REQUEST_ADMIN");
        CleanContext ctx;
        ctx.run = run;
        ctx.events = inv->events;
        ctx.engineVersion = engineVersion();
        ctx.admin = admin.get();
        ctx.systemRoot = cleanSystemRoot();
        ctx.requestAdmin = requested && std::string(requested) == "1";
        ctx.events = inv->events;
        ctx.interrupted = [] { return gInterrupted != 0; };
        return runClean(inv->args, ctx);
    }
    if (inv->command == "installer" || inv->command == "purge") {
        CommandContext ctx;
        ctx.run = run;
        ctx.events = inv->events;
        ctx.engineVersion = engineVersion();
        ctx.interrupted = [] { return gInterrupted != 0; };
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
        ctx.admin = [](const std::string& prompt) {
            return sudoAdminCommands(sudoProgram(), prompt);
        };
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
        ctx.env.interrupted = [] { return gInterrupted != 0; };
        // Asked for once, when the first administrator task runs; never in a check.
        ctx.env.admin = [admin = std::shared_ptr<AdminCommands>(), asked = false]() mutable {
            if (!asked) {
                asked = true;
                auto sudo = sudoAdminCommands(
                    sudoProgram(), "Tovra needs your password to run system optimization tasks.");
                if (sudo->obtain())
                    admin = std::move(sudo);
            }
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
        ctx.engineVersion = engineVersion();
        ctx.folders = {platform::homeDir(),   platform::dataHome(),  platform::configHome(),
                       platform::cacheHome(), platform::stateHome(), "/"};
        ctx.admin = [](const std::string& prompt) {
            return sudoAdminCommands(sudoProgram(), prompt);
        };
        ctx.interrupted = [] { return gInterrupted != 0; };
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
    if (known) {
        (void)base::writeAll(STDERR_FILENO,
                             "tovra: " + inv->command + " is not available in this build\n");
        return exit_status::failure;
    }
    usageError("unknown command: " + inv->command + "; run tovra --help for the list");
}

}  // namespace tovra::engine
