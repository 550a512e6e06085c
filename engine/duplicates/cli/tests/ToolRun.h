#pragma once

// Runs the real tovra-duplicates binary as a child, the way the engine script does, and
// collects its data stream (standard output), standard error and event descriptor 3.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/Process.h"

namespace tovra::duplicates::testing {

struct ToolResult {
    int status = -1;
    std::string out;
    std::string err;
    std::string fd3;  // what the tool wrote to descriptor 3, when one was given
};

struct ToolRun {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;  // on top of the test's own environment
    std::vector<std::string> unset;
    bool withFd3 = false;
    // Root reads any folder whatever its mode; a user does not. Run as root, the tool then goes
    // without root's rights to read and search past the modes, as a user would.
    bool asAUserReads = false;
};

// The test's environment with the run's changes, as "KEY=VALUE" entries.
inline std::vector<std::string> environmentFor(const ToolRun& run) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        auto eq = kv.find('=');
        if (eq != std::string::npos)
            env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto& name : run.unset)
        env.erase(name);
    for (const auto& [k, v] : run.env)
        env[k] = v;
    std::vector<std::string> list;
    for (const auto& [k, v] : env)
        list.push_back(k + "=" + v);
    return list;
}

inline ToolResult runTool(const ToolRun& run) {
    base::RunOptions options;
    if (run.asAUserReads && ::geteuid() == 0)
        options.spawn.argv = {"/usr/bin/setpriv", "--inh-caps=-dac_override,-dac_read_search",
                              "--bounding-set=-dac_override,-dac_read_search", "--"};
    options.spawn.argv.push_back(TOVRA_DUPLICATES_BIN);
    options.spawn.argv.insert(options.spawn.argv.end(), run.args.begin(), run.args.end());
    options.spawn.environment = environmentFor(run);

    char name[] = "/tmp/tovra-fd3-XXXXXX";
    int fd3 = -1;
    if (run.withFd3) {
        fd3 = ::mkstemp(name);
        ::unlink(name);
        options.spawn.passFds[fd3] = 3;
    }
    ToolResult result;
    auto r = base::runProcess(options);
    if (r) {
        result.status = r->status.exited() ? r->status.code : 128 + r->status.signal;
        result.out = std::move(r->out);
        result.err = std::move(r->err);
    }
    if (fd3 >= 0) {
        char buf[65536];
        ssize_t n;
        off_t offset = 0;
        while ((n = ::pread(fd3, buf, sizeof buf, offset)) > 0) {
            result.fd3.append(buf, static_cast<std::size_t>(n));
            offset += n;
        }
        ::close(fd3);
    }
    return result;
}

// Waits until the tool has written `marker` on its data stream (so its interrupt handler is in
// place), lets it work a little longer, interrupts it and collects the rest of its output.
inline ToolResult interruptWhenStarted(const ToolRun& run, std::string_view marker) {
    base::SpawnOptions spawn;
    spawn.argv = {TOVRA_DUPLICATES_BIN};
    spawn.argv.insert(spawn.argv.end(), run.args.begin(), run.args.end());
    spawn.environment = environmentFor(run);
    ToolResult result;
    auto child = base::Child::spawn(spawn);
    if (!child)
        return result;
    char buf[4096];
    ssize_t n;
    bool signalled = false;
    while ((n = ::read(child->stdoutFd(), buf, sizeof buf)) > 0) {
        result.out.append(buf, static_cast<std::size_t>(n));
        if (!signalled && result.out.find(marker) != std::string::npos) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            child->signal(SIGINT);
            signalled = true;
        }
    }
    while ((n = ::read(child->stderrFd(), buf, sizeof buf)) > 0) {
        result.err.append(buf, static_cast<std::size_t>(n));
    }
    auto status = child->wait();
    if (status)
        result.status = status->exited() ? status->code : 128 + status->signal;
    return result;
}

}  // namespace tovra::duplicates::testing
