/*
 * Measures one folder or the overview rows to the end, builds a single JSON text in memory and
 * writes it to standard output. runJSONMode drives the work: performScanForJSON fills a
 * JsonOutput, encodeJsonOutput turns it into text, and a write loop sends that text. In overview
 * mode performOverviewScanForJSONWithEntries prepares the rows and has overviewTotalSize add them
 * up, so that nested rows do not count twice. Scan and write failures are reported on standard
 * error, apart from the document.
 */
#include "engine/analyze/JsonMode.h"

#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "base/JsonText.h"
#include "engine/analyze/EventsMode.h"
#include "engine/analyze/FileRules.h"
#include "engine/analyze/FolderScan.h"
#include "engine/analyze/Overview.h"
#include "engine/analyze/Rfc3339.h"

namespace tovra::analyze {

namespace {

constexpr auto kJsonRowLimit = std::chrono::seconds(30);

void appendString(std::string& out, const std::string& s) {
    base::appendJsonString(out, s, base::JsonEscaping::htmlSafe);
}

// Keys written by hand: the document's key order is part of its format.
void key(std::string& out, int indent, const char* name, bool& first) {
    // The caller starts `first` as true for a new object, so a comma goes before a key that
    // follows another one and none trails after the last.
    if (!first)
        out += ",";
    first = false;
    out += "\n" + std::string(static_cast<std::size_t>(indent), ' ') + "\"" + name + "\": ";
}

}  // namespace

// Adds up the rows that no other row contains, comparing them pair by pair. With the home at /h
// and its library at /h/Library, rows of 100 for /h, 40 for /h/Library and 10 for /h/x give 140:
// /h covers /h/x but not the library.
std::int64_t overviewTotalSize(const std::vector<DirEntry>& rows) {
    std::string home = homeFolder();
    std::string homeLibrary = home.empty() ? "" : userLibraryPath(home);
    auto inside = [](const std::string& path, const std::string& folder) {
        // The closing slash keeps /a/bc from passing as inside /a/b. A folder that already ends in
        // one, such as /, is used as it is.
        std::string prefix = folder.size() && folder.back() == '/' ? folder : folder + "/";
        return path.rfind(prefix, 0) == 0;
    };
    std::int64_t total = 0;
    for (const auto& e : rows) {
        bool covered = false;
        for (const auto& o : rows) {
            // A row without a positive size covers nothing: when a parent came out at 0 or below,
            // the rows beneath it still count.
            if (o.Size <= 0 || o.Path == e.Path || !inside(e.Path, o.Path))
                continue;
            // The home row leaves its Library out, so it does not cover what lies there.
            if (!home.empty() && o.Path == home && !homeLibrary.empty() &&
                (e.Path == homeLibrary || inside(e.Path, homeLibrary))) {
                continue;
            }
            covered = true;
            break;
        }
        if (!covered && e.Size > 0)
            total += e.Size;
    }
    return total;
}

JsonOutput performOverviewScanForJSONWithEntries(const std::string& path,
                                                 const std::vector<DirEntry>& insights,
                                                 const std::vector<DirEntry>& rows) {
    JsonOutput doc;
    for (const auto& r : insights)
        doc.insightPaths.insert(r.Path);
    auto measured = measureOverviewEntriesWithLimit(rows, doc.insightPaths, kJsonRowLimit);
    std::vector<DirEntry> kept;
    bool partial = false;
    for (auto& m : measured) {
        DirEntry& r = m.row;
        // A finished row of 0 bytes is dropped. One of 0 bytes that did not finish stays and makes
        // the whole document partial.
        if (r.Size == 0 && r.State == ScanState::complete)
            continue;
        if (r.Size < 0 || r.State != ScanState::complete)
            partial = true;
        kept.push_back(std::move(r));
    }
    sortBySizePath(kept);
    doc.status = partial ? ScanState::partial : ScanState::complete;
    doc.path = path;
    doc.overview = true;
    // The total has to be taken before the next line moves the rows out of `kept`.
    doc.totalSize = overviewTotalSize(kept);
    doc.entries = std::move(kept);
    return doc;
}

// Only the folder branch can return nothing. In the overview, trouble with a row shows as a
// partial status instead.
std::optional<JsonOutput> performScanForJSON(const std::string& path, bool overview) {
    if (overview) {
        auto insights = createInsightEntries();
        return performOverviewScanForJSONWithEntries(path, insights,
                                                     createOverviewEntriesWithInsights(insights));
    }
    ScanProgress progress;
    ScanOutcome out = scanPathConcurrentWithOptions(Context::background(), path, progress, true, 0);
    if (out.err) {
        std::cerr << "failed to scan directory: " << out.err->message << "\n";
        return std::nullopt;
    }
    JsonOutput doc;
    doc.status = out.result.State;
    doc.path = path;
    doc.entries = std::move(out.result.Entries);
    doc.largeFiles = std::move(out.result.LargeFiles);
    doc.totalSize = out.result.TotalSize;
    doc.totalFiles = out.result.TotalFiles;
    return doc;
}

// Indents are fixed: 2 for the document's keys, 4 for the objects in a list, 6 for their keys.
// insight and cleanable are written only when true, last_access only when known, large_files only
// when there are some.
std::string encodeJsonOutput(const JsonOutput& doc) {
    std::string out = "{";
    bool first = true;
    key(out, 2, "scan_status", first);
    appendString(out, scanStateText(doc.status));
    key(out, 2, "path", first);
    appendString(out, doc.path);
    key(out, 2, "overview", first);
    out += doc.overview ? "true" : "false";
    key(out, 2, "entries", first);
    if (doc.entries.empty()) {
        out += "[]";
    } else {
        out += "[";
        for (std::size_t i = 0; i < doc.entries.size(); ++i) {
            const DirEntry& e = doc.entries[i];
            out += i ? ",\n    {" : "\n    {";
            // Each object needs its own flag: the outer one is already false and would put a comma
            // before the object's first key.
            bool f = true;
            key(out, 6, "scan_status", f);
            appendString(out, scanStateText(e.State));
            key(out, 6, "name", f);
            appendString(out, e.Name);
            key(out, 6, "path", f);
            appendString(out, e.Path);
            key(out, 6, "size", f);
            // The overview keeps rows with a negative size, so a negative number can appear here.
            out += std::to_string(e.Size);
            key(out, 6, "is_dir", f);
            out += e.IsDir ? "true" : "false";
            if (doc.overview && doc.insightPaths.count(e.Path)) {
                key(out, 6, "insight", f);
                out += "true";
            }
            if (e.IsDir && isCleanableDir(e.Path)) {
                key(out, 6, "cleanable", f);
                out += "true";
            }
            if (e.LastAccess) {
                key(out, 6, "last_access", f);
                appendString(out, formatRfc3339Utc(*e.LastAccess));
            }
            out += "\n    }";
        }
        out += "\n  ]";
    }
    if (!doc.largeFiles.empty()) {
        key(out, 2, "large_files", first);
        out += "[";
        for (std::size_t i = 0; i < doc.largeFiles.size(); ++i) {
            const FileEntry& fe = doc.largeFiles[i];
            out += i ? ",\n    {" : "\n    {";
            bool f = true;
            key(out, 6, "name", f);
            appendString(out, fe.Name);
            key(out, 6, "path", f);
            appendString(out, fe.Path);
            key(out, 6, "size", f);
            out += std::to_string(fe.Size);
            out += "\n    }";
        }
        out += "\n  ]";
    }
    key(out, 2, "total_size", first);
    out += std::to_string(doc.totalSize);
    // The overview sets no file count, so this key is absent there, as it is for a folder scan
    // that counted no files.
    if (doc.totalFiles != 0) {
        key(out, 2, "total_files", first);
        out += std::to_string(doc.totalFiles);
    }
    out += "\n}\n";
    return out;
}

int runJSONMode(const std::string& path, bool overview) {
    auto doc = performScanForJSON(path, overview);
    if (!doc)
        return 1;
    std::string text = encodeJsonOutput(*doc);
    std::string_view rest = text;
    // One write may take only part of the text: if 60 of 100 bytes go out, `rest` moves on to the
    // last 40. A call interrupted by a signal is repeated. `rest` is a view into `text`, which
    // must stay unchanged until the loop ends.
    while (!rest.empty()) {
        ssize_t n = ::write(STDOUT_FILENO, rest.data(), rest.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            std::cerr << "failed to encode JSON: " << systemError(errno, "write").message << "\n";
            return 1;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

}  // namespace tovra::analyze
