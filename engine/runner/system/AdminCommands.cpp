#include "engine/runner/system/AdminCommands.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "base/Process.h"
#include "engine/runner/system/SystemPrograms.h"
#include "engine/runner/system/ToolRecord.h"

namespace tovra::engine {
namespace {

// The last line a command wrote on its errors says why it failed.
std::string lastErrorLine(std::string err) {
    while (!err.empty() && err.back() == '\n')
        err.pop_back();
    const auto nl = err.rfind('\n');
    return err.empty() ? "failed" : err.substr(nl == std::string::npos ? 0 : nl + 1);
}

class SudoAdminCommands : public AdminCommands {
  public:
    SudoAdminCommands(std::string sudo, std::string prompt)
        : sudo_(std::move(sudo)), prompt_(std::move(prompt)) {}

    bool cached() override { return sudo(false, {"--", "/bin/true"}, nullptr); }
    bool obtain() override { return cached() || (askpass() && sudo(true, {"-v"}, nullptr)); }
    bool run(const std::vector<std::string>& argv, std::string& error) override {
        return runWithInput(-1, argv, error);
    }
    bool runWithInput(int input, const std::vector<std::string>& argv,
                      std::string& error) override {
        // The last guard of what root runs: only a program that root alone could have put
        // there. A stand-in sudo of a test run is no root, and runs the test's own programs.
        if (argv.empty() || (rootOnlyPath(sudo_) && !rootOnlyPath(argv[0]))) {
            error = (argv.empty() ? std::string("nothing") : argv[0]) +
                    " is not a system program of root's";
            return false;
        }
        std::vector<std::string> words = {"--"};
        words.insert(words.end(), argv.begin(), argv.end());
        return sudo(askpass(), words, &error, input);
    }

  private:
    static bool askpass() {
        const std::string a = askpassHelper();
        return !a.empty() && ::access(a.c_str(), X_OK) == 0;
    }
    // `ask`: the password may be asked for through the askpass helper; otherwise only rights
    // already granted count. sudo never gets a terminal or a shell.
    bool sudo(bool ask, const std::vector<std::string>& words, std::string* error,
              int input = -1) const {
        if (sudo_.empty()) {
            if (error)
                *error = sudoMissing();
            return false;
        }
        base::RunOptions o;
        o.spawn.argv = {sudo_};
        if (ask)
            o.spawn.argv.insert(o.spawn.argv.end(), {"-A", "-p", prompt_});
        else
            o.spawn.argv.push_back("-n");
        o.spawn.argv.insert(o.spawn.argv.end(), words.begin(), words.end());
        o.spawn.environment = environmentWithAskpass(ask ? askpassHelper() : "");
        o.spawn.in = base::Stdio::null;
        if (input >= 0)
            o.spawn.passFds[input] = STDIN_FILENO;
        // The app answers this sudo only: it is told of before it becomes sudo.
        if (ask)
            o.spawn.beforeExec = tellAppOfSudo();
        o.timeLimit = std::chrono::seconds(300);
        auto r = base::runProcess(o);
        if (!r) {
            if (error)
                *error = "cannot start sudo";
            return false;
        }
        if (!r.value().status.success() && error)
            *error = lastErrorLine(r.value().err);
        return r.value().status.success();
    }

    std::string sudo_, prompt_;
};

// Root's own: nothing to ask, and the same last guard of what runs as sudo's.
class RootAdminCommands : public AdminCommands {
  public:
    bool cached() override { return true; }
    bool obtain() override { return true; }
    bool run(const std::vector<std::string>& argv, std::string& error) override {
        return runWithInput(-1, argv, error);
    }
    bool runWithInput(int input, const std::vector<std::string>& argv,
                      std::string& error) override {
        return runAsRootHere(input, argv, error);
    }
};

}  // namespace

bool runsAsRoot() {
    if (testMode()) {
        const char* as = std::getenv("TOVRA_TEST_AS");
        if (as && std::string_view(as) == "user")
            return false;
        if (as && std::string_view(as) == "root")
            return true;
        if (auto standIn = testHook("TOVRA_SUDO"); standIn && ::access(standIn->c_str(), X_OK) == 0)
            return false;
    }
    return ::geteuid() == 0;
}

bool runAsRootHere(int input, const std::vector<std::string>& argv, std::string& error) {
    // A test run that only stages root runs the test's own programs as its user.
    if (argv.empty() || (::geteuid() == 0 && !rootOnlyPath(argv[0]))) {
        error = (argv.empty() ? std::string("nothing") : argv[0]) +
                " is not a system program of root's";
        return false;
    }
    base::RunOptions o;
    o.spawn.argv = argv;
    // What sudo would give it: none of the caller's variables, the system's folders on PATH.
    o.spawn.environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C.UTF-8"};
    o.spawn.in = base::Stdio::null;
    if (input >= 0)
        o.spawn.passFds[input] = STDIN_FILENO;
    o.timeLimit = std::chrono::seconds(300);
    auto r = base::runProcess(o);
    if (!r) {
        error = "cannot start " + argv[0];
        return false;
    }
    if (!r.value().status.success()) {
        error = lastErrorLine(r.value().err);
        return false;
    }
    return true;
}

std::unique_ptr<AdminCommands> adminCommands(std::string prompt) {
    if (runsAsRoot())
        return std::make_unique<RootAdminCommands>();
    return sudoAdminCommands(sudoProgram(), std::move(prompt));
}

std::string sudoProgram() {
    if (auto standIn = testHook("TOVRA_SUDO"))
        return ::access(standIn->c_str(), X_OK) == 0 ? *standIn : "";
    return systemProgram("sudo", systemProgramFolders());
}

std::string sudoMissing() {
    if (runsAsRoot() || !sudoProgram().empty())
        return "";
    return "sudo is not installed. To get it, as root: apt install sudo, then usermod -aG sudo " +
           currentUserName() + ", and log in again";
}

std::string withoutRights(const std::string& why) {
    std::string missing = sudoMissing();
    return missing.empty() ? why : missing;
}

std::string cleanSystemRoot() {
    return testHook("TOVRA_SYSTEM_ROOT").value_or("");
}

std::unique_ptr<AdminCommands> sudoAdminCommands(std::string sudoPath, std::string prompt) {
    return std::make_unique<SudoAdminCommands>(std::move(sudoPath), std::move(prompt));
}

}  // namespace tovra::engine
