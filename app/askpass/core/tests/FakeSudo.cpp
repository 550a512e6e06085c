// Stands in for sudo in end-to-end runs of the helper: runs $SUDO_ASKPASS with the prompt as
// its only argument, as sudo does, passes the helper's standard output on and exits with the
// helper's status.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

int main(int argc, char** argv) {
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
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
