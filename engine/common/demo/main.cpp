// Shows what an engine run looks like from the app's side: the event lines a tool writes while
// it looks at a folder. Reads only; changes nothing.

#include <sys/statvfs.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "engine/common/EventWriter.h"
#include "engine/common/ExitStatus.h"
#include "engine/common/StopSignals.h"

namespace fs = std::filesystem;
using namespace tovra::engine;

// Emits start and section, one item per readable entry of the folder itself without descending,
// then section_end and summary. A stop or a listing error ends the loop early but still reaches
// the closing events, so a reader of the lines gets the totals so far.
int main(int argc, char** argv) {
    const char* home = std::getenv("HOME");
    fs::path folder = argc > 1 ? argv[1] : (home ? home : ".");
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        std::fprintf(stderr, "tovra-events-demo: %s is not a folder\n", folder.c_str());
        return exit_status::usage;
    }

    auto& stop = StopSignals::install();
    auto events = EventWriter::fromEnvironment();
    // Stays null in the start event when statvfs fails, so an unknown amount is not mistaken for 0
    // bytes free.
    Fields freeBytes = nullptr;
    if (struct statvfs st{}; ::statvfs(folder.c_str(), &st) == 0) {
        freeBytes = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
    }
    events.emit("start", {{"command", "demo"}, {"dryRun", true}, {"freeBytes", freeBytes}});
    events.emit("section", {{"section", "demo"}, {"title", folder.string()}});

    std::int64_t items = 0, bytes = 0, skipped = 0;
    // Opening and stepping both report through ec instead of throwing; an error ends the loop and
    // becomes the warning event after it.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (stop.stopRequested()) break;
        // Separate from ec, so one entry whose size cannot be read is counted as skipped without
        // ending the listing.
        std::error_code sizeEc;
        bool isDir = it->is_directory(sizeEc);
        std::int64_t size = isDir ? 0 : static_cast<std::int64_t>(it->file_size(sizeEc));
        if (sizeEc) {
            ++skipped;
            continue;
        }
        ++items;
        bytes += size;
        events.emit("item", {{"section", "demo"},
                             {"path", it->path().string()},
                             {"bytes", size},
                             {"isDir", isDir}});
    }
    if (ec) events.emit("warning", {{"section", "demo"}, {"message", ec.message()}});
    events.emit("section_end", {{"section", "demo"}});
    events.emit("summary", {{"bytes", bytes},
                            {"items", items},
                            {"skipped", skipped},
                            {"failed", 0},
                            {"cancelled", stop.stopRequested()}});
    return stop.stopRequested() ? exit_status::interrupted : exit_status::ok;
}
