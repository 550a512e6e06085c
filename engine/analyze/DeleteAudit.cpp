/*
 * Writes the audit trail of a deletion run to two append-only text logs. A run calls begin(), then
 * intent() before and record() after each path, then end(), whose closing line carries the totals
 * that record() gathered. The lines share a run id, so a session can be picked out of the
 * operations log. Write failures do not stop the run: the first is kept and shows up through
 * warning().
 */
#include "engine/analyze/DeleteAudit.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "base/AtomicFile.h"
#include "base/KillPoint.h"
#include "engine/analyze/AnalyzeClock.h"
#include "engine/analyze/FileRules.h"
#include "platform/Paths.h"

namespace tovra::analyze {

namespace {

std::tm localNow() {
    std::time_t t = std::chrono::system_clock::to_time_t(analyzeNow());
    std::tm local{};
    ::localtime_r(&t, &local);
    return local;
}

std::string formatLocal(const char* fmt) {
    std::tm local = localNow();
    char buf[64];
    std::strftime(buf, sizeof buf, fmt, &local);
    return buf;
}

// Gives 15 random bits, 0 to 32767, or 0 when the system call does not fill both bytes. The run id
// also holds the time and process id, so a 0 here does not stop the run.
unsigned randomShort() {
    unsigned char b[2] = {0, 0};
    if (::getrandom(b, sizeof b, 0) != 2)
        return 0;
    return ((static_cast<unsigned>(b[0]) << 8) | b[1]) & 0x7fff;
}

const char* kSession = "analyze run=";

}  // namespace

bool operationsLogEnabled() {
    const char* v = std::getenv("TOVRA_NO_OPLOG");
    return !(v && std::string(v) == "1");
}

// An explicit folder in the environment wins, then the default under the home folder. With neither
// set there is no folder, and callers skip logging instead of failing.
std::optional<std::string> tovraLogDir() {
    if (const char* d = std::getenv("TOVRA_LOG_DIR"); d && *d)
        return std::string(d);
    if (const char* h = std::getenv("HOME"); h && *h) {
        return platform::mapMacPath("~/Library/Logs/Tovra").string();
    }
    return std::nullopt;
}

std::optional<std::string> operationsLogPath() {
    auto dir = tovraLogDir();
    if (!dir)
        return std::nullopt;
    return *dir + "/operations.log";
}

// This log has its own path override and does not depend on operationsLogEnabled(), so switching
// off the operations log leaves deletion lines being written.
std::optional<std::string> deletionsLogPath() {
    if (const char* p = std::getenv("TOVRA_DELETE_LOG"); p && *p)
        return std::string(p);
    auto dir = tovraLogDir();
    if (!dir)
        return std::nullopt;
    return *dir + "/deletions.log";
}

// Control characters become visible escapes, so tabs and newlines in a name cannot split a record:
// a tab turns into \t and byte 0x01 into \x01. Bytes from 0x80 up pass unchanged, which keeps
// UTF-8 names readable.
std::string escapeLogValue(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Decimal units in integer arithmetic, rounded half up: 1500 gives 2KB and 1250000 gives 1.3MB.
// Negative sizes print as 0B.
std::string logSizeText(std::int64_t size) {
    char buf[64];
    if (size < 1000) {
        std::snprintf(buf, sizeof buf, "%lldB", static_cast<long long>(size < 0 ? 0 : size));
    } else if (size < 1000000) {
        long long kb = (size + 500) / 1000;
        // Rounding can reach the next unit: 999600 becomes 1000 KB, which is written as 1.0MB.
        if (kb >= 1000)
            return "1.0MB";
        std::snprintf(buf, sizeof buf, "%lldKB", kb);
    } else if (size < 1000000000) {
        long long v = static_cast<long long>(size) * 10 + 500000;
        // The same carry one unit up: 999950000 would print as 1000.0MB, so it becomes 1.00GB.
        if (v / 1000000 > 9999)
            return "1.00GB";
        std::snprintf(buf, sizeof buf, "%lld.%01lldMB", v / 10000000, (v / 1000000) % 10);
    } else {
        // size × 100 can pass 2^63 near the top of the range; unsigned arithmetic holds it.
        unsigned long long v = static_cast<unsigned long long>(size) * 100 + 500000000ull;
        unsigned long long whole = v / 100000000000ull;
        std::snprintf(buf, sizeof buf, "%llu.%02lluGB", whole, v / 1000000000ull - whole * 100);
    }
    return buf;
}

// The message text is tested before the error code, so a protected path is reported as such even
// when the code is also a permission error.
std::string failureReason(const Error& error) {
    if (error.message.find("protected path") != std::string::npos)
        return "protected";
    if (error.message.find("timeout") != std::string::npos)
        return "removal timed out";
    if (isPermissionFailure(Err(error)))
        return "permission denied";
    return "trash-failed";
}

Err appendLogLines(const std::string& path, const std::vector<std::string>& lines) {
    std::string folder = parentPath(cleanPath(path));
    if (auto ok = base::ensurePrivateDirectory(folder); !ok) {
        return systemError(ok.error().code.value(), "create " + folder);
    }
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return systemError(errno, "open " + path);
    std::string text;
    for (const auto& l : lines)
        text += l + "\n";
    // The lines are joined first so that a single append carries them all. A partial write is
    // reported as an I/O error and not retried, since a second write could land after another
    // process's line.
    Err result;
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
        result = systemError(errno, "write " + path);
    } else if (static_cast<std::size_t>(n) != text.size()) {
        result = systemError(EIO, "short write " + path);
    }
    // A close failure is reported only when the write succeeded, so the earlier cause is not
    // overwritten.
    if (::close(fd) != 0 && !result)
        result = systemError(errno, "close " + path);
    return result;
}

DeleteAudit::DeleteAudit(std::map<std::string, std::int64_t> sizes) : sizes_(std::move(sizes)) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s-%d-%u-%u", formatLocal("%Y%m%d%H%M%S").c_str(),
                  static_cast<int>(::getpid()), randomShort(), randomShort());
    runID_ = buf;
}

void DeleteAudit::keep(const Err& err) {
    if (err && !writeError_)
        writeError_ = err;
}

// A disabled log or a missing folder counts as a choice, not a failure: nothing is written and
// warning() stays empty.
void DeleteAudit::appendOperation(const std::vector<std::string>& lines) {
    if (!operationsLogEnabled())
        return;
    auto path = operationsLogPath();
    if (!path)
        return;
    keep(appendLogLines(*path, lines));
}

void DeleteAudit::begin() {
    appendOperation({"", "# ========== " + std::string(kSession) + runID_ + " session started at " +
                             formatLocal("%Y-%m-%d %H:%M:%S") + " =========="});
}

void DeleteAudit::intent(const std::string& path) {
    const auto it = sizes_.find(path);
    const std::int64_t size = it == sizes_.end() ? 0 : it->second;
    std::string line = "[" + formatLocal("%Y-%m-%d %H:%M:%S") + "] [" + kSession + runID_ +
                       "] TRASHING " + escapeLogValue(path);
    // An unknown path and one of size 0 look alike here: both are logged without a size.
    if (size >= 1)
        line += " (" + logSizeText(size) + ")";
    appendOperation({line});
}

void DeleteAudit::record(const std::string& path, const Err& error) {
    std::string time = formatLocal("%Y-%m-%d %H:%M:%S");
    std::string prefix = "[" + time + "] [" + kSession + runID_ + "] ";
    // Nothing was deleted, but the run was asked to and found nothing there: History tells so.
    if (isNotExist(error)) {
        appendOperation({prefix + "SKIPPED " + escapeLogValue(path) + " (no longer there)"});
        return;
    }
    auto it = sizes_.find(path);
    std::int64_t size = it == sizes_.end() ? 0 : it->second;
    std::int64_t counted = size < 0 ? 0 : size;
    std::string line, status;
    if (error) {
        line = prefix + "FAILED " + escapeLogValue(path) + " (" + failureReason(*error) + ")";
        status = "trash-failed";
    } else {
        base::killPoint("log:TRASHED");
        line = prefix + "TRASHED " + escapeLogValue(path);
        if (size >= 1)
            line += " (" + logSizeText(size) + ")";
        // Only successful moves count, so the totals in end() leave out failed and skipped paths.
        ++items_;
        bytes_ += counted;
        status = "ok";
    }
    appendOperation({line});
    if (auto deletions = deletionsLogPath()) {
        // Failures get a line here too, told apart by the status field. The size is in KiB rounded
        // up: 1 byte gives 1, 1025 bytes give 2, and 0 stays 0.
        std::string record = formatLocal("%Y-%m-%dT%H:%M:%S%z") + "\ttrash\t" +
                             std::to_string((counted + 1023) / 1024) + "\t" + status + "\t" +
                             escapeLogValue(path);
        keep(appendLogLines(*deletions, {record}));
    }
}

void DeleteAudit::end() {
    appendOperation({"# ========== " + std::string(kSession) + runID_ + " session ended at " +
                     formatLocal("%Y-%m-%d %H:%M:%S") + ", " + std::to_string(items_) + " items, " +
                     logSizeText(bytes_) + " =========="});
}

std::string DeleteAudit::warning() const {
    return writeError_ ? "audit log unavailable" : "";
}

}  // namespace tovra::analyze
