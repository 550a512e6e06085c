/*
 * Finds the engine scripts that links named tovra lead to. The search gathers folders, reads the
 * link in each one, checks that its target is an engine's entry script and keeps each resolved
 * path once. The files on disk are only read.
 */
#include "engine/runner/CommandLinks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/Fd.h"
#include "platform/Paths.h"

namespace tovra::engine {
namespace fs = std::filesystem;

bool tovraEngineScript(const fs::path& script) {
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(script, ec);
    if (ec || real.filename() != "tovra")
        return false;
    // With the file gone only the path can be judged: /x/tovra/engine/tovra passes,
    // /x/engine/tovra does not.
    if (!fs::exists(fs::symlink_status(real, ec)))
        return real.parent_path().filename() == "engine" &&
               real.parent_path().parent_path().filename() == "tovra";
    // O_NONBLOCK keeps the open from hanging on a FIFO; fstat then turns down what is not a
    // regular file.
    base::UniqueFd fd(::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    std::string head(4096, '\0');
    const ssize_t n = ::read(fd.get(), head.data(), head.size());
    head.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    // The closing quote is part of the match, so a longer program name does not pass. The text has
    // to stand in the first 4096 bytes.
    return head.starts_with("#!") && head.find("/bin/tovra-engine\"") != std::string::npos &&
           fs::is_regular_file(real.parent_path() / "bin/tovra-engine", ec);
}

std::optional<fs::path> commandLinkTarget(const fs::path& dir) {
    std::error_code ec;
    const fs::path link = dir / "tovra";
    // symlink_status looks at the link itself, so a link whose target is gone still counts.
    if (!fs::is_symlink(fs::symlink_status(link, ec)))
        return std::nullopt;
    fs::path target = fs::read_symlink(link, ec);
    if (ec)
        return std::nullopt;
    if (target.is_relative())
        target = dir / target;
    return target.lexically_normal();
}

std::vector<fs::path> linkedEngines() {
    std::vector<fs::path> folders = {platform::homeDir() / ".local/bin", "/usr/local/bin"};
    if (const char* path = std::getenv("PATH")) {
        std::string_view rest = path;
        while (!rest.empty()) {
            const std::size_t colon = std::min(rest.find(':'), rest.size());
            if (const std::string_view part = rest.substr(0, colon); part.starts_with('/'))
                folders.emplace_back(part);
            // The last part has no colon, and the min then empties the rest and ends the loop.
            rest.remove_prefix(std::min(colon + 1, rest.size()));
        }
    }
    std::vector<fs::path> engines;
    for (const fs::path& folder : folders) {
        const auto target = commandLinkTarget(folder);
        if (!target || !tovraEngineScript(*target))
            continue;
        std::error_code ec;
        fs::path real = fs::weakly_canonical(*target, ec);
        if (ec)
            real = *target;
        // Two links to one script, or a folder listed twice, give one entry, at the place of the
        // first.
        if (std::find(engines.begin(), engines.end(), real) == engines.end())
            engines.push_back(real);
    }
    return engines;
}

}  // namespace tovra::engine
