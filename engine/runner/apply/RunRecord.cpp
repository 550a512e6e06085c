/*
 * Keeps the record of a scan as a compact byte stream, written piece by piece during the scan or
 * at once from a Record, and read back before an apply. After the mark come tops, steps down and
 * up the folders, and entries, then one header per group and an end line. Inode numbers, times and
 * top paths are stored as differences from the one before, so writer and reader carry the same
 * running state and have to reset it at the same points. The calls go open, then top and entry,
 * then commit, which alone gives the file its final name.
 */
#include "engine/runner/apply/RunRecord.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "base/Fd.h"
#include "base/RunId.h"
#include "engine/runner/PlanFile.h"
#include "platform/Paths.h"

namespace tovra::engine {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kRecordMagic = "TVRREC2\n";

// Entry kinds; the high bits say which optional fields follow.
enum : unsigned char {
    kEntryFile = 1,
    kEntryLink = 2,
    kEntryDir = 3,
    kTop = 4,
    kDown = 5,
    kUp = 6,
    kGroup = 7,
    kEnd = 8,
    // The low five bits hold the kind and the three flags sit above them. Only the entry kinds
    // carry flags, so the reader compares the other kinds with the whole byte.
    kKindMask = 0x1f,
    kOwnDev = 0x80,     // the entry's device differs from its top's
    kOddBytes = 0x40,   // bytes not a whole number of 512-byte blocks
    kPathWhole = 0x20,  // the path does not lie below the top: written whole
};

// Seven bits a byte, lowest first, the high bit set while more follow: 300 becomes 0xac 0x02.
void putVarint(std::string& out, std::uint64_t v) {
    while (v >= 0x80) {
        out += static_cast<char>((v & 0x7f) | 0x80);
        v >>= 7;
    }
    out += static_cast<char>(v);
}
// Folds the sign into the lowest bit so that small negative numbers stay short too: 0, -1, 1, -2
// become 0, 1, 2, 3.
void putSigned(std::string& out, std::int64_t v) {
    putVarint(out, (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63));
}
void putText(std::string& out, std::string_view s) {
    putVarint(out, s.size());
    out.append(s);
}
// After /home/u/a, the path /home/u/bc is stored as 8 and bc. The count is in bytes and may split
// a character, which the reader joins again.
void putShared(std::string& out, std::string_view last, std::string_view s) {
    std::size_t common = 0;
    while (common < last.size() && common < s.size() && last[common] == s[common])
        ++common;
    putVarint(out, common);
    putText(out, s.substr(common));
}

// Takes the pieces back in the order they were written. A text that runs out or a bad number
// throws, and decodeRecord turns that into no record, so the calls in between need no checks of
// their own.
class RecordReader {
  public:
    explicit RecordReader(std::string_view text) : t_(text) {}
    bool done() const { return at_ >= t_.size(); }
    unsigned char byte() {
        if (at_ >= t_.size())
            throw std::runtime_error("cut");
        return static_cast<unsigned char>(t_[at_++]);
    }
    std::uint64_t varint() {
        std::uint64_t v = 0;
        // Ten bytes at most, enough for 64 bits; a number that still goes on after them is
        // refused.
        for (int shift = 0; shift < 64; shift += 7) {
            const unsigned char b = byte();
            v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
            if (!(b & 0x80))
                return v;
        }
        throw std::runtime_error("varint");
    }
    std::int64_t signedVarint() {
        const std::uint64_t v = varint();
        return static_cast<std::int64_t>((v >> 1) ^ (~(v & 1) + 1));
    }
    std::string shared(const std::string& last) {
        const std::uint64_t common = varint();
        if (common > last.size())
            throw std::runtime_error("shared");
        return last.substr(0, common) + text();
    }
    std::string text() {
        const std::uint64_t n = varint();
        // Compared with what is left instead of adding n to at_, which a huge n could overflow.
        if (n > t_.size() - at_)
            throw std::runtime_error("cut");
        std::string s(t_.substr(at_, n));
        at_ += n;
        return s;
    }

  private:
    std::string_view t_;
    std::size_t at_ = 0;
};

// Beside the target and renamed over it, without the flush to disk an atomic write of lasting
// data gets: a record lives an hour, a lost one only means scanning again, and the end line
// tells a cut one.
base::Expected<void, base::FileError> writeRecord(const fs::path& file, const std::string& text) {
    const fs::path temp = file.string() + ".part";
    base::UniqueFd fd(
        ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    // The chain stops at the first step that fails, so the target is replaced only once all bytes
    // were written and the close reported no error.
    if (!fd.valid() || !base::writeAll(fd.get(), text) || !fd.close() ||
        ::rename(temp.c_str(), file.c_str()) != 0) {
        // Saved before unlink can change it.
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

RecordWriter::~RecordWriter() {
    // After a commit fd_ is -1, so this acts only on a writer that was opened and then abandoned,
    // whose unfinished file goes.
    if (fd_ >= 0) {
        ::close(fd_);
        if (!committed_)
            ::unlink(part_.c_str());
    }
}

base::Expected<void, base::FileError> RecordWriter::open(const std::string& run,
                                                         const std::string& command) {
    auto dir = base::ensurePrivateDirectory(runsDir() / run);
    if (!dir)
        return dir;
    path_ = recordFile(run, command).string();
    part_ = path_ + ".part";
    fd_ = ::open(part_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0)
        return base::unexpected(
            base::FileError{path_, std::error_code(errno, std::generic_category())});
    return {};
}

// Without an open file the buffer simply keeps growing, which is how encodeRecord gets its text.
// The first write error is remembered and later text thrown away, so the scan can go on and commit
// reports the error.
void RecordWriter::flush() {
    if (fd_ < 0 || buf_.empty())
        return;
    if (error_ == 0 && !base::writeAll(fd_, buf_))
        error_ = errno ? errno : EIO;
    buf_.clear();
}

// Only remembers the top; it is written with its first entry, so a top without entries leaves
// nothing in the record. The group has to stay alive until commit, which reads its header fields
// through the pointer.
void RecordWriter::top(RecordGroup& g, const RecordTop& t) {
    group_ = &g;
    top_ = t;
    topWritten_ = false;
}

void RecordWriter::entry(const RecordEntry& e) {
    if (!group_)
        return;
    if (!started_) {
        buf_.append(kRecordMagic);
        started_ = true;
    }
    if (!topWritten_) {
        // A group gets the next free number when its first entry arrives, and the reader counts on
        // new numbers appearing in this order.
        auto [it, added] = index_.emplace(group_, groups_.size());
        if (added)
            groups_.push_back(group_);
        buf_ += static_cast<char>(kTop);
        putVarint(buf_, it->second);
        // Tops follow one another in the same folders: each text as what it shares with the
        // last one's and the rest.
        putShared(buf_, lastBase_, top_.base);
        putShared(buf_, lastTopPath_, top_.path);
        lastBase_ = top_.base;
        lastTopPath_ = top_.path;
        putSigned(buf_, top_.mtime);
        // The first entry's device stands for the whole top; entries on another device carry their
        // own.
        putVarint(buf_, e.dev);
        dev_ = e.dev;
        // No steps up are written for this, since the reader empties its own stack at each top.
        stack_.clear();
        lastIno_ = 0, lastMtime_ = 0;
        topWritten_ = true;
    }
    unsigned char kind = e.type == 'd' ? kEntryDir : e.type == 'l' ? kEntryLink : kEntryFile;
    const std::string& top = top_.path;
    // The separator test keeps /a/bc from counting as below /a/b. With / as top it would look one
    // character too far, hence the special case.
    const bool below = e.path == top || (e.path.size() > top.size() && e.path.starts_with(top) &&
                                         (top == "/" || e.path[top.size()] == '/'));
    std::string_view name;
    if (!below) {
        kind |= kPathWhole;
    } else if (e.path != top) {
        // Down to the entry's folder from where the last entry left off.
        std::string_view rel = std::string_view(e.path).substr(top == "/" ? 1 : top.size() + 1);
        // Folders shared with the last entry cost nothing. With a and b on the stack and a/c/f
        // next, a matches, b is left by one step up, c is entered, and f remains as the name.
        std::size_t depth = 0, start = 0;
        for (std::size_t slash; (slash = rel.find('/', start)) != std::string_view::npos;
             start = slash + 1) {
            const std::string_view part = rel.substr(start, slash - start);
            if (depth < stack_.size() && stack_[depth] == part) {
                ++depth;
                continue;
            }
            while (stack_.size() > depth) {
                buf_ += static_cast<char>(kUp);
                stack_.pop_back();
            }
            buf_ += static_cast<char>(kDown);
            putText(buf_, part);
            stack_.emplace_back(part);
            ++depth;
        }
        while (stack_.size() > depth) {
            buf_ += static_cast<char>(kUp);
            stack_.pop_back();
        }
        name = rel.substr(start);
    } else {
        // The top itself is written with an empty name, which the reader accepts only while its
        // stack is empty.
        while (!stack_.empty()) {
            buf_ += static_cast<char>(kUp);
            stack_.pop_back();
        }
    }
    if (e.dev != dev_)
        kind |= kOwnDev;
    if (e.bytes % 512 != 0 || e.bytes < 0)
        kind |= kOddBytes;
    buf_ += static_cast<char>(kind);
    putText(buf_, below ? name : std::string_view(e.path));
    if (kind & kOwnDev)
        putVarint(buf_, e.dev);
    // The unsigned difference wraps and is read as signed, so going from 1000 to 998 stores -2, a
    // single byte.
    putSigned(buf_, static_cast<std::int64_t>(e.ino - lastIno_));
    putSigned(buf_, e.size);
    putSigned(buf_, e.mtimeNs - lastMtime_);
    // Whole blocks are stored as their number, 4096 bytes as 8; the flag tells the reader which
    // form it gets.
    putSigned(buf_, (kind & kOddBytes) ? e.bytes : e.bytes / 512);
    lastIno_ = e.ino, lastMtime_ = e.mtimeNs;
    // The totals go into the caller's own group. Directories count in recorded but not in files.
    group_->bytes += e.bytes;
    group_->files += e.type != 'd';
    ++group_->recorded;
    if (buf_.size() >= (1 << 18))
        flush();
}

base::Expected<void, base::FileError> RecordWriter::commit() {
    // A scan that found nothing still becomes a valid record: the mark, the end and a count of 0.
    if (!started_)
        buf_.append(kRecordMagic);
    started_ = true;
    // Headers last: a group's path is final only now.
    for (std::size_t i = 0; i < groups_.size(); ++i) {
        const RecordGroup& g = *groups_[i];
        buf_ += static_cast<char>(kGroup);
        putVarint(buf_, i);
        for (const std::string* s : {&g.section, &g.id, &g.label, &g.risk, &g.root})
            putText(buf_, *s);
        buf_ += g.selectedByDefault ? '1' : '0';
    }
    // A record cut short (a crash while writing it) must not read as a smaller scan.
    buf_ += static_cast<char>(kEnd);
    putVarint(buf_, groups_.size());
    committed_ = true;
    if (fd_ < 0)
        return {};
    flush();
    const int fd = fd_;
    fd_ = -1;
    // The close can be the one to report a failed write, so the rename waits for it; if any step
    // before the rename failed, an older record of that name stays.
    if (::close(fd) != 0 && error_ == 0)
        error_ = errno;
    if (error_ == 0 && ::rename(part_.c_str(), path_.c_str()) != 0)
        error_ = errno;
    if (error_ != 0) {
        ::unlink(part_.c_str());
        return base::unexpected(
            base::FileError{path_, std::error_code(error_, std::generic_category())});
    }
    return {};
}

// Plays the entries through a RecordWriter that has no file, so both ways of writing share one
// format. Groups and tops without entries do not come out again.
std::string encodeRecord(const Record& r) {
    RecordWriter w;
    // The writer totals into the groups it is given: headers of its own.
    std::deque<RecordGroup> headers;
    for (const RecordGroup& g : r.groups) {
        RecordGroup& h = headers.emplace_back();
        h.section = g.section, h.id = g.id, h.label = g.label, h.risk = g.risk, h.root = g.root;
        h.selectedByDefault = g.selectedByDefault;
        std::size_t t = SIZE_MAX;
        for (const RecordEntry& e : g.entries) {
            // Entries have to stand together by top: returning to an earlier one writes that top
            // again, and the reader then makes two of it.
            if (e.top != t) {
                t = e.top;
                w.top(h, t < g.tops.size() ? g.tops[t] : RecordTop{});
            }
            w.entry(e);
        }
    }
    (void)w.commit();
    return w.text();
}

// Mirrors what entry and commit write, with the same running values reset at each top. One broken
// rule refuses the whole text, since a part of a scan must not pass for all of it.
std::optional<Record> decodeRecord(std::string_view text) {
    if (!text.starts_with(kRecordMagic))
        return std::nullopt;
    Record r;
    std::vector<bool> named;
    try {
        RecordReader in(text.substr(kRecordMagic.size()));
        RecordGroup* g = nullptr;
        std::string top;
        std::vector<std::string> stack;
        std::string lastBase, lastTop;
        std::uint64_t dev = 0, ino = 0;
        std::int64_t mtime = 0;
        for (;;) {
            const unsigned char c = in.byte();
            if (c == kTop) {
                const std::uint64_t index = in.varint();
                // An index may name a known group or be exactly the next one: with 2 groups read,
                // 0 to 2 are accepted and 3 is refused.
                if (index > r.groups.size())
                    return std::nullopt;
                if (index == r.groups.size())
                    r.groups.emplace_back(), named.push_back(false);
                g = &r.groups[index];
                RecordTop t;
                t.base = in.shared(lastBase);
                t.path = in.shared(lastTop);
                lastBase = t.base;
                lastTop = t.path;
                t.mtime = in.signedVarint();
                dev = in.varint();
                top = t.path;
                g->tops.push_back(std::move(t));
                stack.clear();
                ino = 0, mtime = 0;
            } else if (c == kDown) {
                stack.push_back(in.text());
            } else if (c == kUp) {
                if (stack.empty())
                    return std::nullopt;
                stack.pop_back();
            } else if (c == kGroup) {
                const std::uint64_t index = in.varint();
                // A header for a group that no top has named is refused, and so is a second one
                // for the same group.
                if (index >= r.groups.size() || named[index])
                    return std::nullopt;
                RecordGroup& h = r.groups[index];
                h.section = in.text(), h.id = in.text(), h.label = in.text();
                h.risk = in.text(), h.root = in.text();
                const unsigned char flag = in.byte();
                if (flag != '0' && flag != '1')
                    return std::nullopt;
                h.selectedByDefault = flag == '1';
                named[index] = true;
            } else if (c == kEnd) {
                // The count has to match the groups read, and nothing may follow it.
                if (in.varint() != r.groups.size() || !in.done())
                    return std::nullopt;
                break;
            } else {
                const unsigned char kind = c & kKindMask;
                if (!g || (kind != kEntryFile && kind != kEntryLink && kind != kEntryDir))
                    return std::nullopt;
                RecordEntry e;
                e.type = kind == kEntryDir ? 'd' : kind == kEntryLink ? 'l' : 'f';
                const std::string name = in.text();
                if (c & kPathWhole) {
                    e.path = name;
                } else if (name.empty()) {
                    if (!stack.empty())
                        return std::nullopt;
                    e.path = top;
                } else {
                    // With / as top, an empty start avoids a double slash: etc on the stack and
                    // the name hosts give /etc/hosts.
                    e.path = top == "/" ? "" : top;
                    for (const std::string& part : stack)
                        e.path.append("/").append(part);
                    e.path.append("/").append(name);
                }
                e.dev = (c & kOwnDev) ? in.varint() : dev;
                ino += static_cast<std::uint64_t>(in.signedVarint());
                e.ino = ino;
                e.size = in.signedVarint();
                mtime += in.signedVarint();
                e.mtimeNs = mtime;
                const std::int64_t b = in.signedVarint();
                e.bytes = (c & kOddBytes) ? b : b * 512;
                e.top = g->tops.size() - 1;
                // The totals are not in the text; they are added up again from the entries.
                g->bytes += e.bytes;
                g->files += e.type != 'd';
                ++g->recorded;
                g->entries.push_back(std::move(e));
            }
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // A group whose header never came has no id or root to be matched by.
    for (bool n : named)
        if (!n)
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
        // An error code of its own, so that trouble with one folder does not end the loop, as an
        // error in ec does.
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
        // Newest first, this index is the first to go: with a limit of 5, four stay and the coming
        // scan makes the fifth.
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
    // The run becomes a folder name below, so it is checked before anything is opened.
    if (!base::isValidRunId(run))
        return std::nullopt;
    base::UniqueFd folder(
        ::open(platform::stateHome().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const std::string& name : {std::string("tovra"), std::string("runs"), run}) {
        if (!folder.valid())
            return std::nullopt;
        // Each folder is opened from the one before it and not through a link. The argument is
        // evaluated before reset closes the old descriptor, so the old one is still open when
        // openat uses it.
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
