#pragma once

// Root rights for tests: notes every command and, unless told otherwise, runs it as the test
// runs (as root in the suite), the way sudo would run it, standard input included.

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/Process.h"
#include "engine/runner/system/AdminCommands.h"

namespace tovra::engine::testing {

class TestAdmin : public AdminCommands {
  public:
    bool granted = true;
    bool execute = true;
    std::string failOn;  // the name of a program that fails when run
    std::vector<std::vector<std::string>> ran;
    std::function<void()> beforeEach = [] {};

    bool cached() override { return false; }
    bool obtain() override { return granted; }
    bool run(const std::vector<std::string>& argv, std::string& error) override {
        return runWithInput(-1, argv, error);
    }
    bool runWithInput(int input, const std::vector<std::string>& argv,
                      std::string& error) override {
        beforeEach();
        ran.push_back(argv);
        if (std::filesystem::path(argv[0]).filename() == failOn) {
            error = "refused";
            return false;
        }
        if (!execute)
            return true;
        base::RunOptions o;
        o.spawn.argv = argv;
        if (input >= 0)
            o.spawn.passFds[input] = STDIN_FILENO;
        auto r = base::runProcess(o);
        if (!r.hasValue() || !r.value().status.success()) {
            error = r.hasValue() ? r.value().err : "cannot start";
            return false;
        }
        return true;
    }
};

}  // namespace tovra::engine::testing
