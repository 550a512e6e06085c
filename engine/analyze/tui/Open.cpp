/*
 * Hands a checked path, or the folder that holds it, to the desktop's opener as a child process
 * and turns each bad end of the run into an Err; an empty one means success.
 */
#include "engine/analyze/tui/Open.h"

#include <cerrno>

#include "base/Process.h"
#include "engine/analyze/ProtectedPaths.h"
#include "platform/SystemPrograms.h"

namespace tovra::analyze::tui {

Err safeOpen(const std::string& path, bool reveal, std::chrono::milliseconds limit) {
    if (Err err = validatePath(path))
        return err;
    std::string target = path;
    if (reveal) {
        const auto slash = path.find_last_of('/');
        // For "/a" the last slash is at 0 and the prefix would be empty, so the target is "/";
        // "/a/b" gives "/a".
        target = slash == 0 ? "/" : path.substr(0, slash);
    }
    const std::string opener = platform::systemProgram("xdg-open");
    if (opener.empty())
        return systemError(ENOENT, "xdg-open");
    base::RunOptions o;
    o.spawn.argv = {opener, target};
    o.spawn.out = base::Stdio::null;
    o.spawn.err = base::Stdio::null;
    o.timeLimit = limit;
    o.killAfter = std::chrono::seconds(1);
    auto run = base::runProcess(o);
    if (!run)
        return systemError(run.error().value(), "xdg-open");
    // Tested before the status, so an opener stopped at the limit reads as a deadline and not as a
    // failed exit.
    if (run.value().timedOut)
        return deadlineError();
    if (!run.value().status.success()) {
        const base::ExitStatus& st = run.value().status;
        return plainError("xdg-open failed for " + target + " (" +
                          (st.signal ? "signal " + std::to_string(st.signal)
                                     : "exit status " + std::to_string(st.code)) +
                          ")");
    }
    return std::nullopt;
}

Err safePreview(const std::string& path, std::chrono::milliseconds limit) {
    return safeOpen(path, false, limit);
}

}  // namespace tovra::analyze::tui
