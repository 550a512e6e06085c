/*
 * Appends what a session does to two logs, a readable journal and a tab-separated list of
 * deletions. Building an OpLog opens the journal's block, operations add lines to it, and finish
 * closes it with the totals gathered so far. A caller announces an item with removing or trashing,
 * acts, then reports it with removed or trashed; both reports go through moved, which counts the
 * item and writes to both logs. Writes pass through append, whose failures surface in warning and
 * do not stop the session.
 */
#include "engine/runner/OpLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "base/Fd.h"
#include "base/KillPoint.h"
#include "engine/common/RemovedPaths.h"
#include "platform/Paths.h"

namespace tovra::engine {
namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string localTime(const char* format) {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, format, &tm);
    return buf;
}

}  // namespace

std::string logSizeText(std::int64_t size) {
    char buf[32];
    if (size < 1000) {
        std::snprintf(buf, sizeof buf, "%lldB", static_cast<long long>(size < 0 ? 0 : size));
    } else if (size < 1000000) {
        const long long kb = (size + 500) / 1000;
        // 999,500 bytes already round to 1000 KB, so the text moves up a unit and never reads
        // 1000KB.
        if (kb >= 1000)
            return "1.0MB";
        std::snprintf(buf, sizeof buf, "%lldKB", kb);
    } else if (size < 1000000000) {
        // Adding 500000 to ten times the size rounds at half a tenth of a megabyte: 1,250,000
        // gives 13,000,000, whose quotients 1 and 13 % 10 print 1.3MB.
        const long long v = size * 10 + 500000;
        if (v / 1000000 > 9999)
            return "1.00GB";
        std::snprintf(buf, sizeof buf, "%lld.%01lldMB", v / 10000000, (v / 1000000) % 10);
    } else {
        // The same in hundredths: 1,234,567,890 gives 123,956,789,000, so the whole part is 1 and
        // 123 - 100 leaves 23, printed as 1.23GB.
        const long long v = size * 100 + 500000000;
        std::snprintf(buf, sizeof buf, "%lld.%02lldGB", v / 100000000000,
                      v / 1000000000 - (v / 100000000000) * 100);
    }
    return buf;
}

std::string escapeLogValue(std::string_view text) {
    std::string out;
    // Read as unsigned so that UTF-8 bytes from 0x80 up pass unchanged; as negative signed values
    // they would fall below 0x20 and be escaped.
    for (unsigned char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c < 0x20 || c == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else
            out += static_cast<char>(c);
    }
    return out;
}

// The app starts the engine with TOVRA_BUNDLED=1; anything else was typed by a person.
OpLog::OpLog(std::string command, std::string run)
    : command_(std::move(command)),
      run_(std::move(run)),
      who_(command_ + " run=" + run_ +
           (env("TOVRA_BUNDLED") == "1" ? " source=app" : " source=cli")) {
    std::string dir = env("TOVRA_LOG_DIR");
    // The same folder the engine hands its tools.
    if (dir.empty())
        dir = platform::userLogDir().string();
    // With the journal off its path stays empty, which append takes as nothing to write; the
    // deletions log is still kept.
    if (env("TOVRA_NO_OPLOG") != "1")
        opLog_ = dir + "/operations.log";
    deleteLog_ = env("TOVRA_DELETE_LOG").empty() ? dir + "/deletions.log" : env("TOVRA_DELETE_LOG");
    append(opLog_, "\n# ========== " + who_ + " session started at " +
                       localTime("%Y-%m-%d %H:%M:%S") + " ==========\n");
}

OpLog::~OpLog() {
    noteTouched();
}

void OpLog::noteTouched() {
    noteRemovedPaths(touched_);
    // Emptied so that the destructor, running after finish, does not hand over the same paths
    // twice.
    touched_.clear();
}

void OpLog::removing(const std::string& path) {
    // Noted before the removal starts, so the path is passed on even if no result follows.
    touched(path);
    append(opLog_, "[" + localTime("%Y-%m-%d %H:%M:%S") + "] [" + who_ + "] REMOVING " +
                       escapeLogValue(path) + "\n");
}

void OpLog::removed(const std::string& path, std::int64_t bytes) {
    moved("REMOVED", "delete", path, bytes);
}

void OpLog::trashing(const std::string& path, std::int64_t bytes) {
    std::string line =
        "[" + localTime("%Y-%m-%d %H:%M:%S") + "] [" + who_ + "] TRASHING " + escapeLogValue(path);
    if (bytes >= 1)
        line += " (" + logSizeText(bytes) + ")";
    append(opLog_, line + "\n");
}

void OpLog::trashed(const std::string& path, std::int64_t bytes) {
    moved("TRASHED", "trash", path, bytes);
}

void OpLog::moved(const char* action, const char* deletionWord, const std::string& path,
                  std::int64_t bytes) {
    base::killPoint(std::string("log:") + action);
    touched(path);
    ++items_;
    bytes_ += bytes;
    std::string line = "[" + localTime("%Y-%m-%d %H:%M:%S") + "] [" + who_ + "] " + action + " " +
                       escapeLogValue(path);
    if (bytes >= 1)
        line += " (" + logSizeText(bytes) + ")";
    append(opLog_, line + "\n");
    // The size here is in KiB, rounded up: 1 byte gives 1, 1025 bytes give 2.
    append(deleteLog_, localTime("%Y-%m-%dT%H:%M:%S%z") + "\t" + deletionWord + "\t" +
                           std::to_string((bytes + 1023) / 1024) + "\tok\t" + escapeLogValue(path) +
                           "\n");
}

void OpLog::edited(const std::string& path, std::int64_t entries) {
    touched(path);
    // One item whatever the number of entries; the byte total stays as it was.
    ++items_;
    note("EDITED", path, std::to_string(entries) + (entries == 1 ? " entry" : " entries"));
}

void OpLog::note(std::string_view action, const std::string& path, const std::string& detail) {
    std::string line = "[" + localTime("%Y-%m-%d %H:%M:%S") + "] [" + who_ + "] " +
                       std::string(action) + " " + escapeLogValue(path);
    if (!detail.empty())
        line += " (" + escapeLogValue(detail) + ")";
    append(opLog_, line + "\n");
}

void OpLog::finish(bool cancelled) {
    noteTouched();
    append(opLog_, "# ========== " + who_ + " session ended at " + localTime("%Y-%m-%d %H:%M:%S") +
                       ", " + std::to_string(items_) + " items, " + logSizeText(bytes_) +
                       (cancelled ? ", cancelled" : "") + " ==========\n");
}

// Each log stays open for the session: a removal writes two lines, and a clean of many small
// files would spend more on opening the logs than on removing.
void OpLog::append(const std::string& file, const std::string& lines) {
    if (file.empty())
        return;
    // The descriptor is chosen by the argument's address, so callers must pass opLog_ or
    // deleteLog_ itself; a copy of the journal's path would select the deletions log's descriptor.
    base::UniqueFd& fd = &file == &opLog_ ? opFd_ : deleteFd_;
    if (!fd.valid()) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
        fd.reset(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    }
    if (!fd.valid() || !base::writeAll(fd.get(), lines))
        failed_ = true;
}

}  // namespace tovra::engine
