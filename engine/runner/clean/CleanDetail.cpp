/*
 * Lists the top entries of one recorded group, from the record of an earlier scan and without
 * measuring anything again. detail loads the record by run id, sums entry sizes and file counts
 * per top, emits one item for each top and closes with a summary. For Trash entries it asks
 * trashItemLabel, which reads the item's info file to show the original name and place.
 */
#include "engine/runner/clean/CleanParts.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <stdexcept>

#include "base/AtomicFile.h"
#include "base/Fd.h"
#include "engine/common/EventWriter.h"
#include "engine/common/ExitStatus.h"
#include "engine/common/IsoTime.h"
#include "engine/runner/ApplyLock.h"
#include "engine/runner/AsideRemoval.h"
#include "engine/runner/OpLog.h"
#include "engine/runner/PathSet.h"
#include "engine/runner/PlanFile.h"
#include "engine/runner/apply/ApplyCore.h"
#include "engine/runner/apply/FolderPrefetch.h"
#include "engine/runner/apply/LastClean.h"
#include "engine/runner/apply/TreeWalk.h"
#include "engine/runner/clean/CleanCatalogue.h"
#include "engine/runner/clean/CleanRecord.h"
#include "engine/runner/clean/CleanText.h"
#include "engine/runner/clean/TrashLabel.h"
#include "platform/Paths.h"
#include "platform/Trash.h"

namespace tovra::engine::clean {
namespace fs = std::filesystem;

// For Trash/files/a.txt the info file is Trash/info/a.txt.trashinfo; if that says
// Path=/home/u/Docs/a.txt and the home is /home/u, the label is "a.txt (from ~/Docs)". A top that
// lies in the info folder itself is a record left without its item and is labelled as such.
std::string trashItemLabel(const std::string& top) {
    const fs::path item(top);
    const fs::path trash = item.parent_path().parent_path();
    const bool recordOnly = item.parent_path().filename() == "info";
    const std::string name = item.filename().string();
    const fs::path info = recordOnly ? item : trash / "info" / (name + ".trashinfo");
    std::string original;
    // The user's own small text file, never through a link: a record is a few lines.
    base::UniqueFd fd(::open(info.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // Checks the opened descriptor, not the path, so the file tested is the one read. O_NONBLOCK
    // above keeps the open from hanging on a pipe before this test can reject it.
    struct stat st {};
    if (fd.valid() && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_size <= 64 * 1024) {
        std::string text(static_cast<std::size_t>(st.st_size), '\0');
        const ssize_t n = ::pread(fd.get(), text.data(), text.size(), 0);
        // Cuts the buffer to what was really read; a failed read leaves no text and so no original
        // path.
        text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find('\n', at);
            // The last line may lack its newline.
            if (end == std::string::npos)
                end = text.size();
            const std::string_view line(text.data() + at, end - at);
            if (line.starts_with("Path="))
                original = platform::percentDecoded(line.substr(5));
            at = end + 1;
        }
    }
    if (recordOnly)
        return fs::path(name).stem().string() + " (a Trash record whose item is gone)";
    // No readable info file or no Path line: the name inside the Trash is the best there is.
    if (original.empty())
        return name;
    // On another volume the path is relative to the volume's top folder.
    fs::path from = original.front() == '/' ? fs::path(original) : trash.parent_path() / original;
    std::string place = from.parent_path().string();
    const std::string home = platform::homeDir().string();
    if (place == home)
        place = "~";
    else if (place.starts_with(home + "/"))
        place = "~" + place.substr(home.size());
    return from.filename().string() + " (from " + place + ")";
}

// A group id that matches nothing is no error: only a summary of zeros is emitted. A missing
// record, or one that is not the user's, is refused.
int detail(const Args& a, const CleanContext& ctx, CleanText* text) {
    Reporter out = reporterFor(ctx, text);
    bool notYours = false;
    auto record = loadRecord(a.run, &notYours);
    if (!record) {
        out.refuse(notYours ? "the record of this scan is not yours; scan again"
                            : "no scan for this run; scan again");
        return exit_status::refused;
    }
    std::int64_t items = 0, bytes = 0;
    for (const Group& g : record->groups) {
        if (g.id != a.detailGroup)
            continue;
        // Entry::top is an index into g.tops, so both sums run parallel to it. Folders add their
        // bytes but not to the file count.
        std::vector<std::int64_t> topBytes(g.tops.size()), topFiles(g.tops.size());
        for (const Entry& e : g.entries) {
            topBytes[e.top] += e.bytes;
            topFiles[e.top] += e.type != 'd';
        }
        // Collected before the loop, since a covering top may come later in the list.
        std::set<std::string> listed;
        for (const Top& t : g.tops)
            listed.insert(t.path);
        for (std::size_t i = 0; i < g.tops.size(); ++i) {
            const Top& t = g.tops[i];
            Fields f = Fields::object();
            f["section"] = g.section;
            // The top's position in the record makes the id, such as "group:0" for the first one.
            f["id"] = g.id + ":" + std::to_string(i);
            const bool trash = g.section == "trash";
            f["label"] = trash ? trashItemLabel(t.path) : fs::path(t.path).filename().string();
            f["sizeKnown"] = true;
            f["count"] = trash ? std::int64_t{1} : topFiles[i];
            f["selectedByDefault"] = g.selectedByDefault;
            f["selectable"] = true;
            f["provisional"] = false;
            f["risk"] = g.risk;
            f["path"] = t.path;
            f["bytes"] = topBytes[i];
            // Climbs from the parent towards the root and stops at the nearest listed folder: with
            // /a and /a/b both listed, /a/b/c is covered by /a/b.
            for (fs::path p = fs::path(t.path).parent_path(); p.has_relative_path();
                 p = p.parent_path())
                if (listed.count(p.string())) {
                    f["coveredBy"] = p.string();
                    break;
                }
            f["modified"] = isoTime(t.mtime);
            f["parent"] = g.id;
            out.emit("item", f);
            ++items;
            // An entry counts for its one top, so adding up the tops does not count a covered one
            // twice.
            bytes += topBytes[i];
        }
    }
    Fields summary = Fields::object();
    summary["bytes"] = bytes;
    summary["items"] = items;
    // Nothing is removed in this run, so these stay fixed.
    summary["skipped"] = 0;
    summary["failed"] = 0;
    summary["partial"] = false;
    summary["cancelled"] = false;
    out.emit("summary", summary);
    return exit_status::ok;
}

}  // namespace tovra::engine::clean
