/*
 * Turns scan results into the analyzer's event lines and passes them to an EventWriter. The start
 * and summary lines are built as objects, while entry rows go out as a flat list of fields. Sizes
 * that are not known are written as null, which a reader can tell apart from a measured 0. Two
 * helpers feed the start line: one looks for the engine version in a script near the executable,
 * the other reads the free space of a volume.
 */
#include "engine/analyze/AnalyzeEvents.h"

#include <unistd.h>

#include <climits>
#include <fstream>
#include <sstream>

#include "engine/analyze/Overview.h"
#include "engine/common/IsoTime.h"
#include "platform/DiskSpace.h"

namespace tovra::analyze {

using engine::Fields;

namespace {

Fields nullable(std::optional<std::int64_t> v) {
    return v ? Fields(*v) : Fields(nullptr);
}

}  // namespace

void AnalyzeEvents::start(bool dryRun, const std::string& path) {
    Fields f = Fields::object();
    f["command"] = "analyze";
    f["dryRun"] = dryRun;
    f["platform"] = "macos";
    f["engineVersion"] = engineVersion();
    f["arch"] = "amd64";
    f["freeBytes"] = nullable(freeBytes(path));
    w_.emit("start", f);
}

void AnalyzeEvents::summary(std::int64_t bytes, std::int64_t items, std::int64_t skipped,
                            std::int64_t failed, std::optional<std::int64_t> freeBefore,
                            std::optional<std::int64_t> freeAfter, bool partial, bool cancelled) {
    Fields f = Fields::object();
    // Negative totals are written as 0, while skipped and failed go out as given.
    f["bytes"] = bytes < 0 ? 0 : bytes;
    f["items"] = items < 0 ? 0 : items;
    f["skipped"] = skipped;
    f["failed"] = failed;
    f["freeBefore"] = nullable(freeBefore);
    f["freeAfter"] = nullable(freeAfter);
    f["partial"] = partial;
    f["cancelled"] = cancelled;
    f["planFile"] = nullptr;
    w_.emit("summary", f);
}

void AnalyzeEvents::emitEntry(std::string_view list, std::string_view parent, int depth,
                              bool provisional, const DirEntry& e,
                              std::span<const engine::Field> extra, std::int64_t skipped) {
    using engine::Field;
    // Sent for every row of a folder, so written from a field list, not from a built object.
    Field f[16];
    // An entry has at most 12 fields of its own: nine fixed ones, then cleanable, mount and
    // lastAccess. That leaves four slots for the extra fields and the skipped count. The fields
    // hold views of the entry's strings, so the entry must outlive the emit call.
    std::size_t n = 0;
    f[n++] = {"list", list};
    f[n++] = {"path", std::string_view(e.Path)};
    f[n++] = {"name", std::string_view(e.Name)};
    f[n++] = {"parent", parent.empty() ? Field::Value(nullptr) : Field::Value(parent)};
    f[n++] = {"depth", std::int64_t{depth}};
    // An unavailable folder with size 0 gets null, since nothing in it was measured, but a size
    // above 0 is still reported. In the other states 0 is a real size and only a negative one
    // means unknown.
    const bool sized = e.State == ScanState::unavailable ? e.Size > 0 : e.Size >= 0;
    f[n++] = {"bytes", sized ? Field::Value(e.Size) : Field::Value(nullptr)};
    f[n++] = {"state", std::string_view(e.State == ScanState::partial       ? "partial"
                                        : e.State == ScanState::unavailable ? "unavailable"
                                                                            : "complete")};
    f[n++] = {"isDir", e.IsDir};
    f[n++] = {"provisional", provisional || e.Size < 0};
    if (e.IsDir && list != "large" && isCleanableDir(e.Path))
        f[n++] = {"cleanable", true};
    if (e.IsMount)
        f[n++] = {"mount", true};
    // Declared outside the block so that the formatted time still exists when the line is emitted.
    engine::IsoTimeBuffer stamp;
    if (e.LastAccess) {
        // Rounds towards the earlier second also for times before 1970: half a second before the
        // epoch gives -1, where a plain cast would give 0.
        auto secs =
            std::chrono::floor<std::chrono::seconds>(e.LastAccess->time_since_epoch()).count();
        f[n++] = {"lastAccess", engine::formatIsoTime(secs, stamp)};
    }
    std::vector<Field> more;
    std::span<const Field> fields(f, n);
    const Field below{"skipped", skipped};
    const std::size_t tail = skipped > 0 ? 1 : 0;
    if (!extra.empty() || tail) {
        // With 12 own fields, three extras and a skipped count make exactly 16 and fit; a fourth
        // extra makes 17 and moves everything to the vector.
        if (n + extra.size() + tail <= std::size(f)) {
            std::copy(extra.begin(), extra.end(), f + n);
            if (tail)
                f[n + extra.size()] = below;
            fields = std::span<const Field>(f, n + extra.size() + tail);
        } else {
            more.assign(f, f + n);
            more.insert(more.end(), extra.begin(), extra.end());
            if (tail)
                more.push_back(below);
            fields = more;
        }
    }
    w_.emitFlat("entry", fields);
}

std::optional<std::string> versionFromScript(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Only a match at the very start of the line counts, so an indented assignment is passed
        // over.
        if (line.rfind("VERSION=\"", 0) != 0)
            continue;
        // The prefix is nine characters long, so the value starts at index 9. In VERSION="1.4.2"
        // the closing quote is at 14 and five characters are taken; an empty value has it at 9 and
        // the search goes on.
        auto close = line.find('"', 9);
        if (close == std::string::npos || close == 9)
            continue;
        return line.substr(9, close - 9);
    }
    return std::nullopt;
}

std::string engineVersion() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return "unknown";
    // readlink adds no terminating zero, so the string is built from the returned length.
    std::string exe(buf, static_cast<std::size_t>(n));
    std::string dir = exe.substr(0, exe.rfind('/'));
    for (const std::string& candidate : {dir + "/../tovra", dir + "/tovra"}) {
        std::ifstream in(candidate, std::ios::binary);
        if (!in)
            continue;
        std::stringstream ss;
        ss << in.rdbuf();
        if (!in.good() && !in.eof())
            continue;
        if (auto v = versionFromScript(ss.str()))
            return *v;
    }
    return "unknown";
}

std::optional<std::int64_t> freeBytes(const std::string& path) {
    const auto space = platform::readDiskSpace(path);
    if (!space)
        return std::nullopt;
    return static_cast<std::int64_t>(space->available);
}

}  // namespace tovra::analyze
