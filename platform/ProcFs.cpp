/*
 * Reads facts about a process from its /proc files and turns them into plain values. The stat,
 * cmdline and status readers share readProcFile, which loads the whole text before parsing starts.
 * parentPid and processStartTime each read stat afresh through readProcStat, so a caller that
 * needs both values from one moment should call readProcStat once. Only parseProcStat and snapName
 * work on text alone, without a live process.
 */
#include "platform/ProcFs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <sstream>

namespace tovra::platform {
namespace {

std::string procPath(pid_t pid, const char* leaf) {
    return "/proc/" + std::to_string(pid) + "/" + leaf;
}

// /proc files report a size of 0, so they are read until end of file.
std::optional<std::string> readProcFile(pid_t pid, const char* leaf) {
    if (pid <= 0)
        return std::nullopt;
    int fd = ::open(procPath(pid, leaf).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        // A failure midway drops what was read so far, so the parsers do not see a cut-off text.
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

// The whole word must be a number that fits T: "12x", an empty word and an overflowing value are
// all refused.
template <typename T>
bool parseNumber(std::string_view word, T& out) {
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), out);
    return ec == std::errc() && end == word.data() + word.size();
}

}  // namespace

std::optional<ProcStat> parseProcStat(std::string_view text) {
    auto open = text.find('(');
    auto close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        return std::nullopt;
    }
    ProcStat stat;
    stat.name = std::string(text.substr(open + 1, close - open - 1));

    // Fields after the name, counted from 3 as proc(5) does: state is 3, ppid 4, starttime 22.
    std::vector<std::string_view> fields;
    std::string_view rest = text.substr(close + 1);
    while (!rest.empty()) {
        auto start = rest.find_first_not_of(" \n");
        if (start == std::string_view::npos)
            break;
        rest.remove_prefix(start);
        auto end = rest.find_first_of(" \n");
        // For the last word `end` is npos, and substr then takes everything that is left.
        fields.push_back(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    // Field n of proc(5) sits at index n - 3, so starttime, field 22, is fields[19] and at least
    // 20 entries are needed. The state must be a single letter.
    if (fields.size() < 20 || fields[0].size() != 1)
        return std::nullopt;
    stat.state = fields[0][0];
    if (!parseNumber(fields[1], stat.parent) || !parseNumber(fields[19], stat.startTime)) {
        return std::nullopt;
    }
    return stat;
}

std::optional<ProcStat> readProcStat(pid_t pid) {
    auto text = readProcFile(pid, "stat");
    if (!text)
        return std::nullopt;
    return parseProcStat(*text);
}

std::optional<pid_t> parentPid(pid_t pid) {
    auto stat = readProcStat(pid);
    if (!stat)
        return std::nullopt;
    return stat->parent;
}

std::optional<std::uint64_t> processStartTime(pid_t pid) {
    auto stat = readProcStat(pid);
    if (!stat)
        return std::nullopt;
    return stat->startTime;
}

std::optional<std::string> executablePath(pid_t pid) {
    if (pid <= 0)
        return std::nullopt;
    std::string link = procPath(pid, "exe");
    std::string target(4096, '\0');
    ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
    // readlink neither ends the text with a NUL nor reports a cut. A result that fills the buffer
    // may be cut short, so it is refused.
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size())
        return std::nullopt;
    target.resize(static_cast<std::size_t>(n));
    // The kernel marks an executable that was removed or replaced after exec; its path now names
    // another file or none.
    static constexpr std::string_view deleted = " (deleted)";
    if (target.size() > deleted.size() &&
        std::string_view(target).substr(target.size() - deleted.size()) == deleted) {
        return std::nullopt;
    }
    return target;
}

std::optional<std::vector<std::string>> processArguments(pid_t pid) {
    auto text = readProcFile(pid, "cmdline");
    if (!text)
        return std::nullopt;
    std::vector<std::string> args;
    std::size_t pos = 0;
    while (pos < text->size()) {
        // Each argument ends in a NUL, so "a\0\0b\0" gives "a", "" and "b", with no extra entry
        // for the last NUL. An empty file, as a kernel thread has, gives an empty list and not
        // nullopt.
        auto end = text->find('\0', pos);
        if (end == std::string::npos)
            end = text->size();
        args.push_back(text->substr(pos, end - pos));
        pos = end + 1;
    }
    return args;
}

std::optional<ProcIds> processIds(pid_t pid) {
    auto text = readProcFile(pid, "status");
    if (!text)
        return std::nullopt;
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("Uid:", 0) != 0)
            continue;
        std::istringstream words(line.substr(4));
        ProcIds ids;
        // The line goes on with a fourth id, the file-system one, which is left unread.
        if (words >> ids.real >> ids.effective >> ids.saved)
            return ids;
        return std::nullopt;
    }
    return std::nullopt;
}

std::string snapName(std::string_view exe) {
    constexpr std::string_view root = "/snap/";
    if (!exe.starts_with(root))
        return "";
    // "/snap/chromium/12/usr/chrome" leaves "chromium/12/usr/chrome" and gives "chromium".
    // "/snap/bin/chromium" has no second slash after the root and gives "".
    const std::string_view rest = exe.substr(root.size());
    const auto slash = rest.find('/');
    // A program inside a revision: the snap's own name, not a command of /snap/bin.
    if (slash == 0 || slash == std::string_view::npos ||
        rest.find('/', slash + 1) == std::string_view::npos || rest.substr(0, slash) == "bin")
        return "";
    return std::string(rest.substr(0, slash));
}

}  // namespace tovra::platform
