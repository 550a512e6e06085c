#include "engine/runner/apply/RunRecord.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "base/Fd.h"
#include "base/RunId.h"
#include "engine/runner/PlanFile.h"
#include "platform/Paths.h"

namespace tovra::engine {
namespace fs = std::filesystem;
namespace {

std::string esc(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

std::vector<std::string> splitFields(std::string_view line) {
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '\t') {
            fields.emplace_back();
        } else if (c == '\\' && i + 1 < line.size()) {
            char n = line[++i];
            fields.back() += n == 't' ? '\t' : n == 'n' ? '\n' : n;
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// Beside the target and renamed over it, without the flush to disk an atomic write of lasting
// data gets: a record lives an hour, a lost one only means scanning again, and the end line
// tells a cut one.
base::Expected<void, base::FileError> writeRecord(const fs::path& file, const std::string& text) {
    const fs::path temp = file.string() + ".part";
    base::UniqueFd fd(
        ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid() || !base::writeAll(fd.get(), text) || !fd.close() ||
        ::rename(temp.c_str(), file.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return base::unexpected(
            base::FileError{file, std::error_code(err, std::generic_category())});
    }
    return {};
}

fs::path runsDir() {
    return platform::stateHome() / "tovra" / "runs";
}
fs::path recordFile(const std::string& run, const std::string& command) {
    return runsDir() / run / (command + ".rec");
}

}  // namespace

std::string encodeRecord(const Record& r) {
    std::string out;
    for (const RecordGroup& g : r.groups) {
        out += "G\t" + esc(g.section) + "\t" + esc(g.id) + "\t" + esc(g.label) + "\t" +
               (g.selectedByDefault ? "1" : "0") + "\t" + esc(g.risk) + "\t" + esc(g.root) + "\n";
        for (const RecordTop& t : g.tops)
            out += "T\t" + esc(t.base) + "\t" + esc(t.path) + "\t" + std::to_string(t.mtime) + "\n";
        for (const RecordEntry& e : g.entries) {
            out += "E\t";
            out += e.type;
            for (std::uint64_t n : {e.dev, e.ino})
                out.append("\t").append(std::to_string(n));
            for (std::int64_t n : {e.size, e.mtimeNs, e.bytes})
                out.append("\t").append(std::to_string(n));
            out.append("\t").append(std::to_string(e.top)).append("\t");
            out.append(esc(e.path)).append("\n");
        }
    }
    // A record cut short (a crash while writing it) must not read as a smaller scan.
    return out + "Z\t" + std::to_string(r.groups.size()) + "\n";
}

std::optional<Record> decodeRecord(std::string_view text) {
    Record r;
    bool complete = false;
    try {
        std::size_t start = 0;
        while (start < text.size() && !complete) {
            std::size_t nl = text.find('\n', start);
            if (nl == std::string_view::npos)
                return std::nullopt;
            auto f = splitFields(text.substr(start, nl - start));
            start = nl + 1;
            if (f[0] == "G" && f.size() == 7) {
                RecordGroup g;
                g.section = f[1], g.id = f[2], g.label = f[3];
                g.selectedByDefault = f[4] == "1";
                g.risk = f[5];
                g.root = f[6];
                r.groups.push_back(std::move(g));
            } else if (f[0] == "T" && f.size() == 4 && !r.groups.empty()) {
                r.groups.back().tops.push_back({f[1], f[2], std::stoll(f[3])});
            } else if (f[0] == "E" && f.size() == 9 && !r.groups.empty()) {
                RecordEntry e;
                e.type = f[1].empty() ? '?' : f[1][0];
                e.dev = std::stoull(f[2]), e.ino = std::stoull(f[3]);
                e.size = std::stoll(f[4]), e.mtimeNs = std::stoll(f[5]), e.bytes = std::stoll(f[6]);
                e.top = std::stoull(f[7]);
                e.path = f[8];
                RecordGroup& g = r.groups.back();
                if (e.top >= g.tops.size())
                    return std::nullopt;
                g.bytes += e.bytes;
                g.files += e.type != 'd';
                g.entries.push_back(std::move(e));
            } else if (f[0] == "Z" && f.size() == 2 && start == text.size()) {
                complete = std::stoull(f[1]) == r.groups.size();
            } else {
                return std::nullopt;
            }
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!complete)
        return std::nullopt;
    return r;
}

base::Expected<void, base::FileError> saveRecord(const std::string& run, const Record& r,
                                                 const std::string& command) {
    auto dir = base::ensurePrivateDirectory(runsDir() / run);
    if (!dir)
        return dir;
    return writeRecord(recordFile(run, command), encodeRecord(r));
}

// Records are only for applying soon after a scan: an hour at most, and only the newest few,
// since a record lists every file of its scan.
void dropOldRecords() {
    std::error_code ec;
    const auto limit = fs::file_time_type::clock::now() - std::chrono::hours(1);
    std::vector<std::pair<fs::file_time_type, fs::path>> recent;
    for (fs::directory_iterator it(runsDir(), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        if (!it->is_directory(e2) || it->is_symlink(e2) ||
            !base::isValidRunId(it->path().filename().string()))
            continue;
        const auto time = fs::last_write_time(it->path(), e2);
        if (e2)
            continue;
        if (time < limit)
            fs::remove_all(it->path(), e2);
        else
            recent.emplace_back(time, it->path());
    }
    // The scan about to be recorded counts as one of the few.
    if (recent.size() >= kKeptRecords) {
        std::sort(recent.begin(), recent.end(), std::greater<>());
        for (std::size_t i = kKeptRecords - 1; i < recent.size(); ++i) {
            std::error_code e2;
            fs::remove_all(recent[i].second, e2);
        }
    }
}

std::optional<Record> loadRecord(const std::string& run, bool* notYours,
                                 const std::string& command) {
    if (notYours)
        *notYours = false;
    if (!base::isValidRunId(run))
        return std::nullopt;
    base::UniqueFd folder(
        ::open(platform::stateHome().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const std::string& name : {std::string("tovra"), std::string("runs"), run}) {
        if (!folder.valid())
            return std::nullopt;
        folder.reset(
            ::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder.valid() && !isOwnAndPrivate(folder.get())) {
            if (notYours)
                *notYours = true;
            return std::nullopt;
        }
    }
    if (!folder.valid())
        return std::nullopt;
    OwnFile text = readOwnFile(folder.get(), command + ".rec", std::size_t(1) << 31);
    if (notYours)
        *notYours = text.notYours;
    if (!text.text)
        return std::nullopt;
    return decodeRecord(*text.text);
}

}  // namespace tovra::engine
