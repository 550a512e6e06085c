// Stands in for sudo in end-to-end runs of the helper. Two ways to call it:
// - `fake-sudo <prompt>`: runs $SUDO_ASKPASS with the prompt as its only argument, as sudo does,
//   passes the helper's standard output on and exits with the helper's status;
// - sudo's own words, as the engine calls sudo: `-n` (rights already granted, never ask) or
//   `-A -p <prompt>` (ask through $SUDO_ASKPASS), then `-v` or `-- <command…>`. As sudo does, it
//   asks up to three times while the answer is wrong. Each password the helper gives is added to
//   $TOVRA_FAKE_SUDO_STATE/answers and the last is in …/got; when it equals
//   $TOVRA_FAKE_SUDO_PASSWORD the rights are kept for later calls from the same parent process
//   (…/granted-<parent pid>), as sudo keeps them without a terminal. A granted command runs
//   with this process's own rights.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

int waitFor(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The helper's answer, or nothing when it failed.
bool askHelper(const char* askpass, const std::string& prompt, std::string& answer) {
    int out[2];
    if (::pipe(out) != 0)
        return false;
    pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execl(askpass, askpass, prompt.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    char buf[256];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) != 0;) {
        if (n > 0)
            answer.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    return waitFor(child) == 0;
}

int sudoWords(int argc, char** argv) {
    const char* state = std::getenv("TOVRA_FAKE_SUDO_STATE");
    if (!state)
        return 64;
    const std::string granted = std::string(state) + "/granted-" + std::to_string(::getppid());
    bool ask = false;
    std::string prompt;
    std::vector<char*> command;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "-n") {
            ask = false;
        } else if (word == "-A") {
            ask = true;
        } else if (word == "-p" && i + 1 < argc) {
            prompt = argv[++i];
        } else if (word == "-v") {
        } else if (word == "--") {
            ++i;
            break;
        } else {
            return 64;
        }
    }
    for (; i < argc; ++i)
        command.push_back(argv[i]);

    if (::access(granted.c_str(), F_OK) != 0) {
        const char* askpass = std::getenv("SUDO_ASKPASS");
        if (!ask || !askpass) {
            std::fputs("sudo: a password is required\n", stderr);
            return 1;
        }
        const char* password = std::getenv("TOVRA_FAKE_SUDO_PASSWORD");
        bool right = false;
        int tries = 0;
        while (!right && tries < 3) {
            ++tries;
            std::string answer;
            const bool answered = askHelper(askpass, prompt, answer);
            std::ofstream(std::string(state) + "/got") << answer;
            if (!answered)
                break;  // skipped or refused: sudo asks no more
            std::ofstream(std::string(state) + "/answers", std::ios::app) << answer;
            right = password && answer == std::string(password) + "\n";
        }
        if (!right) {
            std::fprintf(stderr, "sudo: %d incorrect password attempt%s\n", tries,
                         tries == 1 ? "" : "s");
            return 1;
        }
        std::ofstream(granted) << "yes\n";
    }
    if (command.empty())
        return 0;
    command.push_back(nullptr);
    pid_t child = ::fork();
    if (child < 0)
        return 71;
    if (child == 0) {
        ::execv(command[0], command.data());
        ::_exit(127);
    }
    return waitFor(child);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && argv[1][0] == '-')
        return sudoWords(argc, argv);
    const char* askpass = std::getenv("SUDO_ASKPASS");
    if (!askpass || argc < 2)
        return 64;
    pid_t child = ::fork();
    if (child < 0)
        return 71;
    if (child == 0) {
        ::execl(askpass, askpass, argv[1], static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return waitFor(child);
}
