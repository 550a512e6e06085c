/*
 * Builds the process table, either from recorded ps text or from the stat files under a proc
 * folder, and reduces it to the busiest processes and the zombies. The ps parsers are
 * all-or-nothing, while the folder walk skips an entry it cannot read, since processes may end
 * while it runs. ProcReader::read turns two scans into processor percents: it matches processes by
 * pid and start time against previous_, then replaces previous_ with the new scan. Between scans
 * kept_ holds open descriptors, each stamped with the walk that last used it, so that scan can
 * close those of ended processes.
 */
#include "engine/status/Processes.h"
#include "engine/status/Trim.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace tovra::status {
namespace fs = std::filesystem;
namespace {

std::vector<std::string> fields(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string f; in >> f;)
        out.push_back(f);
    return out;
}

// The whole text must be the number: "12" passes, while "12a", an empty text and a value too large
// for T fail. On failure out may already have been written, so callers must go by the result.
template <typename T>
bool parseInt(std::string_view s, T& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

bool parseDouble(const std::string& s, double& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

// The command was split at blanks, so it is joined again with single spaces; runs of blanks inside
// it are not restored.
std::string joinFrom(const std::vector<std::string>& f, std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < f.size(); ++i)
        out += (i > from ? " " : "") + f[i];
    return out;
}

// Trimming the whole text first keeps a final newline from adding a blank row. A blank line in the
// middle stays as a row, and the strict parsers then refuse the table for having too few fields.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in{std::string(trim(text))};
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

// The pid settles ties, so the order does not depend on how the list was arranged as long as pids
// differ.
bool ranksBefore(const ProcessInfo& a, const ProcessInfo& b) {
    if (a.cpu != b.cpu)
        return a.cpu > b.cpu;
    if (a.memory != b.memory)
        return a.memory > b.memory;
    return a.pid < b.pid;
}

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

// The first letter is the state and the rest are flags, so "Ss+" passes and "Sq" does not. The
// parsers use this to notice columns that have shifted.
bool isProcessStateToken(const std::string& t) {
    if (t.empty() || std::string("?DIRSTUWZ").find(t[0]) == std::string::npos)
        return false;
    return std::all_of(t.begin() + 1, t.end(), [](char c) {
        return std::string("+<>AELNSsVWX").find(c) != std::string::npos;
    });
}

bool isZombieState(const std::string& t) {
    const std::string_view s = trim(t);
    return !s.empty() && s[0] == 'Z';
}

// Blanks stay part of the name here, unlike in processNameFromCommand, which cuts at the first
// blank after the last slash because arguments may follow.
std::string processNameFromComm(const std::string& text) {
    const auto slash = text.rfind('/');
    return std::string(trim(slash == std::string::npos ? text : text.substr(slash + 1)));
}

std::string processNameFromCommand(const std::string& text) {
    const auto slash = text.rfind('/');
    std::string rest = slash == std::string::npos ? text : text.substr(slash + 1);
    return rest.substr(0, rest.find(' '));
}

std::optional<std::vector<ProcessInfo>> parseProcessOutputStrict(const std::string& text,
                                                                 std::string& error) {
    const auto rows = lines(text);
    if (rows.empty() || (rows.size() == 1 && rows[0].empty())) {
        error = "empty ps process table";
        return std::nullopt;
    }
    std::vector<ProcessInfo> out;
    for (const std::string& row : rows) {
        const auto f = fields(row);
        ProcessInfo p;
        unsigned long long rss = 0;
        // Columns are pid, parent, state, processor percent, memory percent, resident KiB,
        // command. The count is tested first because the later tests index the fields. A parent of
        // 0 is allowed, a pid of 0 is not.
        if (f.size() < 7 || !isProcessStateToken(f[2]) || !parseInt(f[0], p.pid) || p.pid <= 0 ||
            !parseInt(f[1], p.ppid) || p.ppid < 0 || !parseDouble(f[3], p.cpu) ||
            !parseDouble(f[4], p.memory) || !parseInt(f[5], rss) || joinFrom(f, 6).empty()) {
            error = "unexpected ps process row";
            return std::nullopt;
        }
        p.state = f[2];
        p.command = joinFrom(f, 6);
        p.name = processNameFromComm(p.command);
        p.memory_bytes = rss * 1024;
        out.push_back(std::move(p));
    }
    return out;
}

std::optional<std::vector<ProcessInfo>> parsePsAuxOutputStrict(const std::string& text,
                                                               std::string& error) {
    const auto rows = lines(text);
    static const std::vector<std::string> header = {
        "USER", "PID", "%CPU", "%MEM", "VSZ", "RSS", "TT", "STAT", "STARTED", "TIME", "COMMAND"};
    // The header must match word for word, since the fields are then read by position. A header
    // with no process under it is refused as well.
    if (rows.size() < 2 || fields(rows[0]) != header) {
        error = "unexpected ps aux header";
        return std::nullopt;
    }
    std::vector<ProcessInfo> out;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const auto f = fields(rows[i]);
        ProcessInfo p;
        unsigned long long vsz = 0, rss = 0;
        // vsz is parsed just to check the column; its value is not kept. This layout has no parent
        // column, so ppid keeps its initial value, and the command starts at field 10.
        if (f.size() < 11 || !isProcessStateToken(f[7]) || !parseInt(f[1], p.pid) || p.pid <= 0 ||
            !parseDouble(f[2], p.cpu) || !parseDouble(f[3], p.memory) || !parseInt(f[4], vsz) ||
            !parseInt(f[5], rss) || joinFrom(f, 10).empty()) {
            error = "unexpected ps aux process row";
            return std::nullopt;
        }
        p.state = f[7];
        p.command = joinFrom(f, 10);
        p.name = processNameFromCommand(p.command);
        p.memory_bytes = rss * 1024;
        out.push_back(std::move(p));
    }
    return out;
}

std::vector<ProcessInfo> topProcesses(const std::vector<ProcessInfo>& list, int limit) {
    if (limit < 1 || list.empty())
        return {};
    // A heap whose front ranks last keeps only the `limit` best in one pass.
    auto worseFirst = [](const ProcessInfo& a, const ProcessInfo& b) { return ranksBefore(a, b); };
    std::vector<ProcessInfo> heap;
    for (const ProcessInfo& p : list) {
        // With limit 2 and processor use 10, 50, 30: the heap fills with 10 and 50, its front is
        // 10, and 30 replaces it, giving 50, 30 after the sort. pop_heap moves the front to the
        // back, where it is overwritten.
        if (static_cast<int>(heap.size()) < limit) {
            heap.push_back(p);
            std::push_heap(heap.begin(), heap.end(), worseFirst);
        } else if (ranksBefore(p, heap.front())) {
            std::pop_heap(heap.begin(), heap.end(), worseFirst);
            heap.back() = p;
            std::push_heap(heap.begin(), heap.end(), worseFirst);
        }
    }
    std::sort(heap.begin(), heap.end(), ranksBefore);
    return heap;
}

ZombieSummary summarizeZombies(const std::vector<ProcessInfo>& list, int maxParents,
                               bool parentsAvailable) {
    ZombieSummary z;
    z.complete = parentsAvailable;
    std::map<int, std::string> names;
    std::map<int, int> counts;
    for (const ProcessInfo& p : list) {
        if (!isZombieState(p.state))
            continue;
        ++z.count;
        if (!parentsAvailable)
            continue;
        // The pid-to-name table is built at the first zombie, so a list without zombies costs no
        // more than one pass.
        if (names.empty())
            for (const ProcessInfo& q : list)
                names.emplace(q.pid, q.name);
        // A zombie whose parent is not in the list still counts in z.count, but has no parent
        // entry, so the summary is marked incomplete.
        if (p.ppid > 0 && names.count(p.ppid))
            ++counts[p.ppid];
        else
            z.complete = false;
    }
    for (const auto& [pid, count] : counts)
        z.parents.push_back({pid, names[pid], count});
    std::sort(z.parents.begin(), z.parents.end(), [](const ZombieParent& a, const ZombieParent& b) {
        if (a.count != b.count)
            return a.count > b.count;
        if (a.name != b.name)
            return a.name < b.name;
        return a.pid < b.pid;
    });
    // Cutting the parent list also makes it incomplete. With parents holding 3 and 2 zombies and
    // maxParents 1, the first stays, count is still 5 and complete is false.
    if (maxParents <= 0) {
        if (!z.parents.empty())
            z.complete = false;
        z.parents.clear();
    } else if (static_cast<int>(z.parents.size()) > maxParents) {
        z.parents.resize(static_cast<std::size_t>(maxParents));
        z.complete = false;
    }
    return z;
}

std::string formatProcessLabel(const ProcessInfo& p) {
    if (!p.name.empty())
        return p.name + " (" + std::to_string(p.pid) + ")";
    return "pid " + std::to_string(p.pid);
}

std::vector<ProcReader::Raw> ProcReader::scan() {
    // Read every second by a watch: one descriptor for the folder, a stack buffer per process
    // and no per-field strings, so that sampling costs little more than the kernel's own work.
    std::vector<Raw> out;
    const int dirFd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return out;
    // From here the directory stream owns dirFd, and closedir closes both. Only when fdopendir
    // fails must the descriptor be closed by hand.
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return out;
    }
    out.reserve(lastCount_ + 16);
    char buf[4096];
    ++walk_;
    while (const dirent* e = ::readdir(dir)) {
        Raw r;
        const std::string_view name(e->d_name);
        if (!parseInt(name, r.info.pid) || r.info.pid <= 0 || name.size() > 20)
            continue;
        // Nothing read mostly means that the process ended after it was listed, so it is passed
        // over rather than failing the scan.
        const ssize_t n = readStat(dirFd, r.info.pid, e->d_name, buf, sizeof buf);
        if (n <= 0)
            continue;
        const std::string_view stat(buf, static_cast<std::size_t>(n));
        // The name may hold spaces and ")": the fields start after the last ")".
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string_view::npos || close == std::string_view::npos || close < open)
            continue;
        // f[0] is the state, field 3 in the numbering of proc(5), so f[n] is field n + 3: f[1]
        // parent, f[11] and f[12] user and system ticks, f[17] threads, f[19] start time, f[21]
        // resident pages. Later fields are not needed.
        std::string_view f[22];
        std::size_t count = 0;
        for (std::size_t i = close + 1; i < stat.size() && count < 22;) {
            while (i < stat.size() && (stat[i] == ' ' || stat[i] == '\n'))
                ++i;
            const std::size_t b = i;
            while (i < stat.size() && stat[i] != ' ' && stat[i] != '\n')
                ++i;
            if (i > b)
                f[count++] = stat.substr(b, i - b);
        }
        if (count < 22)
            continue;
        r.info.state = std::string(f[0]);
        std::uint64_t utime = 0, stime = 0;
        if (!parseInt(f[1], r.info.ppid) || !parseInt(f[11], utime) || !parseInt(f[12], stime) ||
            !parseInt(f[17], r.threads) || !parseInt(f[19], r.startTime) ||
            !parseInt(f[21], r.rssPages))
            continue;
        // Each process's own reading time: a walk of a long table takes a while itself.
        r.readAt = std::chrono::steady_clock::now();
        r.cpuTicks = utime + stime;
        // The program's short name, as `ps -c` prints it; the argument list can run to
        // kilobytes and may hold what its user would not want shown.
        r.info.name = std::string(stat.substr(open + 1, close - open - 1));
        r.info.command = r.info.name;
        out.push_back(std::move(r));
    }
    ::closedir(dir);
    // readStat stamped each descriptor it used with this walk's number. One with an older number
    // belongs to a process that was not read this time; without this sweep, descriptors of ended
    // processes would pile up.
    for (auto it = kept_.begin(); it != kept_.end();) {
        if (it->second.walk == walk_) {
            ++it;
            continue;
        }
        ::close(it->second.fd);  // gone from the listing: ended
        it = kept_.erase(it);
    }
    lastCount_ = out.size();
    return out;
}

ssize_t ProcReader::readStat(int dirFd, int pid, const char* name, char* buf, std::size_t size) {
    // Past this many, the rest are opened for each reading: the descriptor limit is shared.
    constexpr std::size_t keepAtMost = 512;
    // Reading at offset 0 gives a fresh copy of the file without a seek. When the old descriptor
    // answers nothing, it is dropped and the path is opened again below, which finds the new
    // process if the pid was reused.
    if (const auto it = kept_.find(pid); it != kept_.end()) {
        const ssize_t n = ::pread(it->second.fd, buf, size, 0);
        if (n > 0) {
            it->second.walk = walk_;
            return n;
        }
        ::close(it->second.fd);
        kept_.erase(it);
    }
    char path[64];
    std::snprintf(path, sizeof path, "%s/stat", name);
    const int fd = ::openat(dirFd, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const ssize_t n = ::pread(fd, buf, size, 0);
    // The entry is stamped with the current walk; otherwise the sweep at the end of this same scan
    // would close it. A descriptor that is not kept must be closed here, as nobody else knows of
    // it.
    if (n > 0 && kept_.size() < keepAtMost)
        kept_[pid] = {fd, walk_};
    else
        ::close(fd);
    return n;
}

ProcReader::~ProcReader() {
    for (const auto& [pid, kept] : kept_)
        ::close(kept.fd);
}

std::optional<ProcessTable> ProcReader::read(std::string& error) {
    const double ticksPerSecond = static_cast<double>(::sysconf(_SC_CLK_TCK));
    const double pageSize = static_cast<double>(::sysconf(_SC_PAGESIZE));
    // Percents need two readings, so the first call takes one, waits 100 ms and goes on to the
    // second. Later calls measure against the scan of the call before and do not wait.
    if (previous_.empty()) {
        for (const Raw& r : scan())
            previous_[r.info.pid] = {r.startTime, r.cpuTicks, r.readAt};
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::vector<Raw> raw = scan();
    if (raw.empty()) {
        error = "cannot read the process table under " + root_.string();
        return std::nullopt;
    }
    double memTotal = 0;
    {
        std::istringstream meminfo(readAll(root_ / "meminfo"));
        // Each round takes a key, its number and the rest of the line. If MemTotal is not found,
        // memTotal stays 0 and the memory percents are left unset.
        for (std::string key, unit; meminfo >> key;) {
            double kb = 0;
            meminfo >> kb;
            std::getline(meminfo, unit);
            if (key == "MemTotal:") {
                memTotal = kb * 1024;
                break;
            }
        }
    }
    ProcessTable table;
    table.parentsAvailable = true;
    std::map<int, Seen> next;
    for (Raw& r : raw) {
        auto it = previous_.find(r.info.pid);
        // A different start time means that the pid was reused. The tick check keeps the unsigned
        // subtraction below from wrapping. A process without a usable earlier reading keeps its
        // initial cpu value until the next call.
        if (it != previous_.end() && it->second.startTime == r.startTime &&
            r.cpuTicks >= it->second.cpuTicks) {
            // At 100 ticks per second, 11 ticks over 0.1 s come to 110 %; with one thread that is
            // cut to 100. The floor of 1 ms keeps the division away from zero.
            const double seconds =
                std::max(1e-3, std::chrono::duration<double>(r.readAt - it->second.at).count());
            // Clock ticks are coarse against a short interval: no more than its threads can do.
            r.info.cpu =
                std::min(static_cast<double>(r.cpuTicks - it->second.cpuTicks) / ticksPerSecond /
                             seconds * 100,
                         100.0 * static_cast<double>(std::max<std::uint64_t>(r.threads, 1)));
        }
        r.info.memory_bytes =
            static_cast<std::uint64_t>(static_cast<double>(r.rssPages) * pageSize);
        if (memTotal > 0)
            r.info.memory = static_cast<double>(r.info.memory_bytes) / memTotal * 100;
        // This must come before the move below, which takes r.info away. Ended processes drop out
        // because next holds just this scan.
        next[r.info.pid] = {r.startTime, r.cpuTicks, r.readAt};
        table.processes.push_back(std::move(r.info));
    }
    previous_ = std::move(next);
    return table;
}

}  // namespace tovra::status
