/*
 * Runs commands as root through sudo, and picks the sudo program and the system root to use. Each
 * request ends in one private helper, which builds the argv, starts sudo with no input and turns a
 * failure into a one-line reason. The rights come from what sudo has cached or from a password
 * given through an askpass helper. The two environment overrides count in test mode alone.
 */
#include "engine/runner/CleanAdmin.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "base/Process.h"

namespace tovra::engine {
namespace {

class SudoAdminCommands : public AdminCommands {
  public:
    SudoAdminCommands(std::string sudo, std::string prompt)
        : sudo_(std::move(sudo)), prompt_(std::move(prompt)) {}

    bool cached() override { return sudo(false, {"--", "/bin/true"}, nullptr); }
    // Cached rights are tried first, so nobody is asked while they last; without a usable askpass
    // helper it stops there.
    bool obtain() override { return cached() || (askpass() && sudo(true, {"-v"}, nullptr)); }
    bool run(const std::vector<std::string>& argv, std::string& error) override {
        // The -- ends sudo's own options, so no word of argv is read as one.
        std::vector<std::string> words = {"--"};
        words.insert(words.end(), argv.begin(), argv.end());
        return sudo(askpass(), words, &error);
    }

  private:
    static bool askpass() {
        const char* a = std::getenv("SUDO_ASKPASS");
        return a && *a && ::access(a, X_OK) == 0;
    }
    // `ask`: the password may be asked for through the askpass helper; otherwise only rights
    // already granted count. sudo never gets a terminal or a shell.
    bool sudo(bool ask, const std::vector<std::string>& words, std::string* error) const {
        base::RunOptions o;
        o.spawn.argv = {sudo_};
        if (ask)
            o.spawn.argv.insert(o.spawn.argv.end(), {"-A", "-p", prompt_});
        else
            o.spawn.argv.push_back("-n");
        o.spawn.argv.insert(o.spawn.argv.end(), words.begin(), words.end());
        o.spawn.in = base::Stdio::null;
        // The limit covers the wait for the password as well as the command itself.
        o.timeLimit = std::chrono::seconds(300);
        auto r = base::runProcess(o);
        if (!r) {
            if (error)
                *error = "cannot start sudo";
            return false;
        }
        if (!r.value().status.success() && error) {
            // The last line sudo or the command wrote says why.
            std::string err = r.value().err;
            while (!err.empty() && err.back() == '\n')
                err.pop_back();
            // Of "a", newline, "b" this keeps "b"; text without a newline is taken whole.
            const auto nl = err.rfind('\n');
            *error = err.empty() ? "failed" : err.substr(nl == std::string::npos ? 0 : nl + 1);
        }
        return r.value().status.success();
    }

    std::string sudo_, prompt_;
};

}  // namespace

namespace {

std::optional<std::string> testHook(const char* name) {
    const char* mode = std::getenv("TOVRA_TEST_MODE");
    const char* value = std::getenv(name);
    // The test of the first character also drops an empty value, which starts with its terminator.
    if (!mode || std::string_view(mode) != "1" || !value || value[0] != '/')
        return std::nullopt;
    return std::string(value);
}

}  // namespace

std::string cleanSudoProgram() {
    return testHook("TOVRA_SUDO").value_or("/usr/bin/sudo");
}

std::string cleanSystemRoot() {
    return testHook("TOVRA_SYSTEM_ROOT").value_or("");
}

std::unique_ptr<AdminCommands> sudoAdminCommands(std::string sudoPath, std::string prompt) {
    return std::make_unique<SudoAdminCommands>(std::move(sudoPath), std::move(prompt));
}

}  // namespace tovra::engine
