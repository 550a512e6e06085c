/*
 * Counts the local snapshots of one volume. The platform's list is counted as it stands when its
 * names are btrfs ones; otherwise the names are joined into a listing and filtered by pattern, so
 * platform names and printed output obey one rule.
 */
#include "engine/analyze/LocalSnapshots.h"

#include <regex>
#include <sstream>

#include "platform/LocalSnapshots.h"

namespace tovra::analyze {

base::Expected<int, Error> runLocalSnapshotCommand(const Context& ctx, const std::string& volume) {
    if (ctx.ended())
        return base::unexpected(*ctx.err());
    auto list = platform::listLocalSnapshots(volume);
    if (!list)
        return base::unexpected(systemError(list.error().value(), "list local snapshots"));
    if (list.value().naming == platform::LocalSnapshotList::Naming::btrfs)
        return static_cast<int>(list.value().names.size());
    std::string listing;
    for (const auto& name : list.value().names)
        listing += name + "\n";
    return parseLocalSnapshotCount(listing);
}

int parseLocalSnapshotCount(const std::string& output) {
    // At least one dot must join the parts, so headings with spaces or a colon fail.
    static const std::regex snapshotLike("^[A-Za-z0-9_-]+(\\.[A-Za-z0-9_-]+)+$");
    static const std::regex timeMachine(
        "^com\\.apple\\.TimeMachine\\.[0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{6}");
    std::istringstream lines(output);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        const auto first = line.find_first_not_of(" \t\r\v\f");
        if (first == std::string::npos)
            continue;
        line = line.substr(first, line.find_last_not_of(" \t\r\v\f") - first + 1);
        if (!std::regex_match(line, snapshotLike))
            continue;
        // The search leaves the end open, so a Time Machine name may carry a suffix such as
        // ".local".
        if (std::regex_search(line, timeMachine) || line.rfind("com.apple.", 0) != 0)
            ++count;
    }
    return count;
}

}  // namespace tovra::analyze
