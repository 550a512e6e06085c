#include "engine/runner/CleanAdmin.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "base/Process.h"

namespace tovra::engine {
namespace {

class SudoAdminCommands : public AdminCommands {
  public:
    bool cached() override { return sudo({"-n", "--", "/bin/true"}, nullptr); }
    bool obtain() override { return cached() || (askpass() && sudo({"-v"}, nullptr)); }
    bool run(const std::vector<std::string>& argv, std::string& error) override {
        std::vector<std::string> words = {"--"};
        words.insert(words.end(), argv.begin(), argv.end());
        return sudo(words, &error);
    }

  private:
    static bool askpass() {
        const char* a = std::getenv("SUDO_ASKPASS");
        return a && *a && ::access(a, X_OK) == 0;
    }
    static bool sudo(const std::vector<std::string>& words, std::string* error) {
        base::RunOptions o;
        o.spawn.argv = {"/usr/bin/sudo"};
        if (askpass())
            o.spawn.argv.insert(o.spawn.argv.end(),
                                {"-A", "-p", "Tovra wants to clean system files"});
        else
            o.spawn.argv.push_back("-n");
        o.spawn.argv.insert(o.spawn.argv.end(), words.begin(), words.end());
        o.spawn.in = base::Stdio::null;
        o.timeLimit = std::chrono::seconds(300);
        auto r = base::runProcess(o);
        if (!r) {
            if (error)
                *error = "cannot start sudo";
            return false;
        }
        if (!r.value().status.success() && error) {
            const std::string& err = r.value().err;
            auto end = err.find_last_not_of("\n");
            auto start = end == std::string::npos ? std::string::npos : err.rfind('\n', end);
            *error = end == std::string::npos
                         ? "failed"
                         : err.substr(start == std::string::npos ? 0 : start + 1,
                                      end - (start == std::string::npos ? 0 : start + 1) + 1);
        }
        return r.value().status.success();
    }
};

}  // namespace

std::unique_ptr<AdminCommands> sudoAdminCommands() {
    return std::make_unique<SudoAdminCommands>();
}

}  // namespace tovra::engine
