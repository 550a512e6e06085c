// Plays the app in end-to-end runs of the helper: serves the askpass socket with the app's own
// peer check, starts an "engine" (a shell) whose child tells of itself over the run's channel and
// then becomes the fake sudo, which runs the helper. In mode "untold" that child becomes sudo
// without telling, as a program the engine runs could.
//
//   tovra-app <answer|skip|unrecorded|untold|noserver> <password> <prompt>
//
// FIXTURE_ASKPASS names another helper for sudo to run. FIXTURE_SUDO names a real sudo to use
// in place of the stand-in: the engine then runs "sudo -A -k -p <prompt> /usr/bin/id -u".
// Prints the engine's standard output, reports what the server saw on standard error and exits
// with the engine's status.

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/askpass/core/AskpassServer.h"
#include "app/askpass/core/HelperCheck.h"
#include "app/askpass/core/SecretMemory.h"
#include "base/Process.h"

using namespace tovra;
using namespace tovra::askpass;

static std::string env(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v ? v : fallback;
}

int main(int argc, char** argv) {
    if (argc != 4)
        return 64;
    const std::string mode = argv[1];
    const std::string password = argv[2];
    const std::string prompt = argv[3];

    auto own = ProcessTree::live().path(::getpid());
    if (!own)
        return 70;
    // As the app does: the helper then cannot read this process's image.
    if (!makeUndumpable())
        return 70;
    std::string bundle = std::filesystem::path(*own).parent_path().parent_path().string();
    const char* realSudo = std::getenv("FIXTURE_SUDO");
    const std::string sudo = realSudo ? realSudo : TOVRA_FAKE_SUDO;
    AskpassPolicy policy(bundle, ProcessTree::live(), sudo);
    RunRegistry runs;

    auto verify = helperCheck(policy, runs);
    AskpassServer server(
        AskpassWire::defaultSocketPath(), std::chrono::seconds(20),
        [&](const AskpassWire::Peer& peer) {
            bool ok = verify(peer);
            std::fprintf(stderr, "verify:%s\n", ok ? "accepted" : "refused");
            return ok;
        },
        [&](AskpassServer::Request request, std::shared_ptr<AskpassReply> reply) {
            std::fprintf(stderr, "prompt:%s\n", request.prompt.c_str());
            if (mode == "answer") {
                std::vector<std::uint8_t> bytes(password.begin(), password.end());
                reply->sendPassword(bytes);
            } else {
                reply->sendSkip();
            }
        });
    if (mode != "noserver" && !server.start())
        return 71;

    // The engine waits for the word "go" so that it is recorded before it can reach sudo; its
    // child tells of itself on descriptor 3 and waits for the answer before it becomes sudo.
    int channel[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0)
        return 72;
    base::SpawnOptions engine;
    const std::string sudoWords =
        realSudo ? "\"$0\" -A -k -p \"$1\" /usr/bin/id -u" : "\"$0\" \"$1\"";
    const std::string script =
        "read go; if [ \"$2\" = untold ]; then ( exec " + sudoWords +
        " ); exit $?; fi; ( echo \"sudo $BASHPID\" >&3; read -r word <&3; exec " + sudoWords +
        " ); exit $?";
    engine.argv = {"/bin/bash", "-c", script, sudo, prompt, mode};
    engine.in = base::Stdio::pipe;
    engine.err = base::Stdio::inherit;
    engine.passFds[channel[1]] = 3;
    engine.environment = std::vector<std::string>{
        "PATH=/usr/bin:/bin", "SUDO_ASKPASS=" + env("FIXTURE_ASKPASS", policy.helperPath().c_str()),
        "XDG_RUNTIME_DIR=" + env("XDG_RUNTIME_DIR", ""), "HOME=" + env("HOME", "/")};
    auto child = base::Child::spawn(engine);
    ::close(channel[1]);
    if (!child)
        return 72;
    auto run = RunRegistry::of(child->pid());
    if (!run)
        return 73;
    if (mode != "unrecorded")
        runs.record(*run);
    if (::write(child->stdinFd(), "go\n", 3) != 3)
        return 74;
    child->closeStdin();
    if (mode != "untold") {
        std::string line;
        for (char c = 0; ::read(channel[0], &c, 1) == 1 && c != '\n';)
            line.push_back(c);
        const pid_t told = line.rfind("sudo ", 0) == 0 ? std::atoi(line.c_str() + 5) : 0;
        const auto sudoRun = told > 0 ? RunRegistry::childOf(*run, told) : std::nullopt;
        const bool recorded = sudoRun && runs.recordSudo(*run, *run, *sudoRun);
        if (::write(channel[0], recorded ? "1\n" : "0\n", 2) != 2)
            return 74;
    }
    ::close(channel[0]);

    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(child->stdoutFd(), buf, sizeof buf)) > 0)
        out.append(buf, n);
    auto status = child->wait();
    std::fwrite(out.data(), 1, out.size(), stdout);
    return status && status->exited() ? status->code : 75;
}
