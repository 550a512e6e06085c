/*
 * Answers questions about a process from the platform's /proc readers and builds the chain of
 * ancestors from them. ancestors goes through the virtual parent, so a subclass that overrides
 * parent also changes the chain. path runs its result through resolved, so it compares equal to
 * other paths resolved the same way.
 */
#include "app/askpass/core/ProcessTree.h"

#include <stdlib.h>

namespace tovra::askpass {

std::optional<std::string> ProcessTree::path(pid_t pid) const {
    auto exe = platform::executablePath(pid);
    if (!exe)
        return std::nullopt;
    return resolved(*exe);
}

std::optional<pid_t> ProcessTree::parent(pid_t pid) const {
    return platform::parentPid(pid);
}

std::optional<std::uint64_t> ProcessTree::startTime(pid_t pid) const {
    return platform::processStartTime(pid);
}

std::optional<platform::ProcIds> ProcessTree::ids(pid_t pid) const {
    return platform::processIds(pid);
}

std::optional<std::string> ProcessTree::name(pid_t pid) const {
    auto stat = platform::readProcStat(pid);
    if (!stat)
        return std::nullopt;
    return stat->name;
}

std::vector<pid_t> ProcessTree::ancestors(pid_t pid, std::size_t limit) const {
    std::vector<pid_t> chain;
    pid_t current = pid;
    // The limit also ends the walk should the parents ever form a loop; a limit of 0 gives an
    // empty chain. With 500 below 40 below 1, ancestors(500, 8) is {40, 1}.
    while (chain.size() < limit) {
        auto up = parent(current);
        if (!up || *up <= 0 || *up == current)
            break;
        chain.push_back(*up);
        if (*up == 1)
            break;
        current = *up;
    }
    return chain;
}

std::string ProcessTree::resolved(const std::string& path) {
    // Given a null buffer, realpath allocates the result, which must be freed once it is copied.
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return path;
    std::string result(real);
    ::free(real);
    return result;
}

const ProcessTree& ProcessTree::live() {
    static const ProcessTree tree;
    return tree;
}

}  // namespace tovra::askpass
