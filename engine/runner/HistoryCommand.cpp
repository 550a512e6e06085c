/*
 * Answers questions about past runs from the operations log, as a JSON document: the latest
 * sessions, the operations of one run, or the ids of runs that match a text. history() checks the
 * options and feeds the log line by line to a Reader, which assigns each operation to an open
 * session. Announced removals and trash moves wait in their session until a later line settles
 * them. settleTrashMoves() has to run after the last line and before the document is built,
 * because it still adds to the counts. runHistory() prints the document, or turns it into plain
 * text when --json is absent.
 */
#include "engine/runner/HistoryCommand.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "base/Fd.h"
#include "base/JsonText.h"
#include "engine/common/ExitStatus.h"
#include "engine/runner/OpLog.h"
#include "platform/Paths.h"
#include "platform/Trash.h"

namespace tovra::engine {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kRule = "# ========== ";
constexpr std::string_view kRuleEnd = " ==========";
// A run document lists at most this many operations; `truncated` tells the app.
constexpr std::size_t kMaxEntries = 10000;

// Thrown for a line that does not fit the log's form and caught for each line in history(), so one
// torn line costs only itself. The parsers finish their checks before they change a session, which
// keeps a refused line from leaving half its effect behind.
struct BadLine {
    std::string reason;
};

// False for empty text. It guards the std::stoi and std::stoll calls, which throw on text without
// a number; callers also limit the length, as 18 digits always fit into 64 bits.
bool isDigits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "yyyy-mm-dd hh:mm:ss", the only time form the log and the documents know.
bool isTimeText(std::string_view s) {
    if (s.size() != 19)
        return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // The character wanted at each position, where '0' stands for any digit: index 4 wants
        // '-', index 10 a space and index 13 ':'. Only the shape is checked.
        const char want = i == 4 || i == 7 ? '-' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : '0';
        if (want == '0' ? !(s[i] >= '0' && s[i] <= '9') : s[i] != want)
            return false;
    }
    return true;
}

// Bytes of a size text as the log writes it ("0B", "512KB", "1.23GB"); nothing for other text.
std::optional<std::int64_t> sizeBytes(std::string_view s) {
    // Decimal units, so "1.23GB" is 1230000000 bytes. "B" has to come last because the other units
    // end in it too: tried first, it would leave "512K" of "512KB", which is not a number.
    static const std::pair<std::string_view, double> units[] = {
        {"TB", 1e12}, {"GB", 1e9}, {"MB", 1e6}, {"KB", 1e3}, {"B", 1}};
    for (const auto& [unit, factor] : units) {
        if (s.size() <= unit.size() || s.substr(s.size() - unit.size()) != unit)
            continue;
        std::string_view number = s.substr(0, s.size() - unit.size());
        if (number.back() == ' ')
            number.remove_suffix(1);
        const auto dot = number.find('.');
        if (!isDigits(number.substr(0, dot)) ||
            (dot != std::string_view::npos && !isDigits(number.substr(dot + 1))))
            return std::nullopt;
        const double bytes = std::strtod(std::string(number).c_str(), nullptr) * factor;
        // Keeps the rounded value within 64 bits. A very long row of digits becomes infinity in
        // strtod and is turned away here as well.
        if (!(bytes < 9e18))
            return std::nullopt;
        return static_cast<std::int64_t>(std::llround(bytes));
    }
    return std::nullopt;
}

// Expects values of zero or more, which sizeBytes() and entryCount() give. Comparing with the room
// left avoids the overflow that adding first would cause; a sum too large stays at the maximum.
std::int64_t saturatedSum(std::int64_t a, std::int64_t b) {
    return b > INT64_MAX - a ? INT64_MAX : a + b;
}

// "12 entries" or "1 entry", the note of an edit; 0 for anything else.
std::int64_t entryCount(std::string_view detail) {
    const auto space = detail.find(' ');
    const std::string_view word = detail.substr(space == std::string_view::npos ? 0 : space + 1);
    if (space == std::string_view::npos || space > 18 || !isDigits(detail.substr(0, space)) ||
        (word != "entries" && word != "entry"))
        return 0;
    return std::stoll(std::string(detail.substr(0, space)));
}

struct Tag {
    std::string command, run, source;
};

// "<command> run=<id>[ source=app|cli]"
Tag parseTag(std::string_view text) {
    // In "purge run=ab12 source=cli" the first space is at 5, "run=" fills 6 to 9 and the id
    // starts at 10, which is space + 5. The id may be empty, as in "purge run="; begin() then
    // treats the session as one without an id.
    const auto space = text.find(' ');
    if (space == 0 || space == std::string_view::npos || text.substr(space + 1, 4) != "run=")
        throw BadLine{"\"" + std::string(text) + "\" is not \"<command> run=<id>\""};
    Tag tag{std::string(text.substr(0, space)), "", ""};
    std::string_view rest = text.substr(space + 5);
    const auto next = rest.find(' ');
    tag.run = std::string(rest.substr(0, next));
    if (next != std::string_view::npos) {
        const std::string_view source = rest.substr(next + 1);
        if (source != "source=app" && source != "source=cli")
            throw BadLine{"unknown \"" + std::string(source) + "\" after the run id"};
        tag.source = std::string(source.substr(7));
    }
    return tag;
}

struct HistoryEntry {
    std::string timestamp, action, path, detail;
};

// One started block of the log. The status begins as interrupted and only a valid end line changes
// it, so a block without one reads as cut short with no further step.
struct Session {
    Tag tag;
    bool ambiguous = false;
    std::string status = "interrupted";
    std::string startedAt, endedAt;
    // Empty until the end line is read. sessionJson() takes this as the sign that totals must be
    // counted from the lines instead.
    std::optional<std::int64_t> footerItems;
    std::string footerSize;
    // handled counts removals, trash moves, uninstalls and edits, while operations counts every
    // settled line, skipped and failed ones included.
    std::int64_t handled = 0, bytes = 0, trashedBytes = 0, operations = 0;
    std::int64_t removed = 0, trashed = 0, skipped = 0, failed = 0, rebuilt = 0, other = 0;
    std::int64_t entriesCleared = 0;    // rows and keys edited out of files that stay
    bool matched = false;               // by the search text
    std::vector<HistoryEntry> entries;  // kept only for the run asked for
    std::size_t entriesSeen = 0;        // of those, including the ones not kept
    // Removals begun (a REMOVING line) that no later line of the session settled: in a session
    // that never ended, what may be partly gone.
    std::vector<HistoryEntry> begun;
    // Moves to the Trash announced (a TRASHING line) and not yet told done or not.
    std::vector<HistoryEntry> trashing;
};

enum class Mode { report, run, search };

// Sessions are only ever appended, and open_ and intents_ refer to them by index because a growing
// vector moves its elements. For the same reason a Session reference from openSession() must not
// be kept across a begin().
class Reader {
  public:
    // The search text is lowered once here and matches() lowers the other side, for ASCII letters
    // only. A run id is left as it is, since it must match exactly.
    Reader(Mode mode, std::string needle) : mode_(mode), needle_(std::move(needle)) {
        if (mode_ == Mode::search)
            needle_ = lower(needle_);
    }

    void line(std::string_view text) {
        if (text.empty())
            return;
        // Must come before the test for '#', which these lines also start with. The length check
        // stops both ends from claiming the same space: "# ========== ==========" has 23
        // characters where 24 are needed, so it passes as a remark.
        if (text.substr(0, kRule.size()) == kRule &&
            text.size() >= kRule.size() + kRuleEnd.size() &&
            text.substr(text.size() - kRuleEnd.size()) == kRuleEnd) {
            boundary(text.substr(kRule.size(), text.size() - kRule.size() - kRuleEnd.size()));
        } else if (text.front() == '#') {
            return;  // a remark someone wrote into the log
        } else if (text.front() == '[') {
            operation(text);
        } else {
            throw BadLine{"not an operation, start or end line"};
        }
    }

    std::vector<Session>& sessions() { return sessions_; }

  private:
    static std::string lower(std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return s;
    }

    bool matches(std::string_view text) const {
        return lower(std::string(text)).find(needle_) != std::string::npos;
    }

    void boundary(std::string_view inner) {
        static constexpr std::string_view started = " session started at ";
        static constexpr std::string_view ended = " session ended at ";
        if (const auto at = inner.find(started); at != std::string_view::npos) {
            const std::string_view time = inner.substr(at + started.size());
            if (!isTimeText(time))
                throw BadLine{"start time \"" + std::string(time) +
                              "\" is not yyyy-mm-dd hh:mm:ss"};
            begin(parseTag(inner.substr(0, at)), std::string(time));
        } else if (const auto end = inner.find(ended); end != std::string_view::npos) {
            finish(parseTag(inner.substr(0, end)), inner.substr(end + ended.size()));
        } else {
            throw BadLine{"neither the start nor the end of a session"};
        }
    }

    void begin(Tag tag, std::string time) {
        // A run id names one session: its earlier block, still open, was cut short.
        std::vector<std::size_t> same;
        for (std::size_t i : open_)
            if (sessions_[i].tag.command == tag.command && sessions_[i].tag.run == tag.run)
                same.push_back(i);
        // With an id, the older open block is closed to further lines and stays interrupted.
        // Without one, it stays open and both it and the new session are marked ambiguous.
        if (!tag.run.empty()) {
            std::erase_if(open_, [&](std::size_t i) {
                return std::find(same.begin(), same.end(), i) != same.end();
            });
        } else if (!same.empty()) {
            // Without ids, lines of overlapping sessions of one command cannot be told apart.
            for (std::size_t i : same)
                sessions_[i].ambiguous = true;
        }
        Session s;
        // tag is emptied by this move, so the lines below read s.tag.
        s.tag = std::move(tag);
        s.ambiguous = !s.tag.run.empty() ? false : !same.empty();
        s.startedAt = std::move(time);
        s.matched = mode_ == Mode::search && (matches(s.tag.command) || matches(s.tag.run));
        // The size before the append is the index that the new session is about to get.
        open_.push_back(sessions_.size());
        sessions_.push_back(std::move(s));
    }

    // Searches from the newest start backwards, so among open sessions of one command without ids
    // the latest one receives the line. Throws if no session fits, which also covers lines that
    // come after their session's end.
    Session& openSession(const Tag& tag, const char* what) {
        for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
            Session& s = sessions_[*it];
            if (s.tag.command == tag.command && s.tag.run == tag.run)
                return s;
        }
        throw BadLine{std::string(what) + " of \"" + tag.command + " run=" + tag.run +
                      "\" outside a started session"};
    }

    // "<time>, <n> items, <size>[, cancelled]"
    void finish(const Tag& tag, std::string_view rest) {
        Session& s = openSession(tag, "the end");
        const auto bad = [&] {
            return BadLine{"end \"" + std::string(rest) +
                           "\" is not \"<time>, <n> items, <size>[, cancelled]\""};
        };
        // The time takes 19 characters and ", " two more. What follows, such as "12 items, 3MB,
        // cancelled", first loses its cancel mark; then " items, " is found at 2 and the size
        // starts at 2 + 8.
        if (rest.size() < 21 || !isTimeText(rest.substr(0, 19)) || rest.substr(19, 2) != ", ")
            throw bad();
        std::string_view tail = rest.substr(21);
        bool cancelled = false;
        static constexpr std::string_view cancelMark = ", cancelled";
        if (tail.size() > cancelMark.size() &&
            tail.substr(tail.size() - cancelMark.size()) == cancelMark) {
            cancelled = true;
            tail.remove_suffix(cancelMark.size());
        }
        const auto items = tail.find(" items, ");
        if (items == std::string_view::npos || !isDigits(tail.substr(0, items)) || items > 18)
            throw bad();
        const std::string_view size = tail.substr(items + 8);
        if (!sizeBytes(size))
            throw bad();
        // Nothing is stored before every part has been checked. A malformed end line therefore
        // leaves the session open and interrupted.
        s.status = cancelled ? "cancelled" : "completed";
        s.endedAt = std::string(rest.substr(0, 19));
        s.footerItems = std::stoll(std::string(tail.substr(0, items)));
        s.footerSize = std::string(size);
        // s refers to an element of sessions_, so its distance from the first element is the index
        // that open_ holds. Once that is erased, later lines with this tag no longer find the
        // session.
        const std::size_t index = static_cast<std::size_t>(&s - sessions_.data());
        std::erase(open_, index);
    }

    // "[<time>] [<tag>] <ACTION> <escaped path>[ (<detail>)]"
    void operation(std::string_view text) {
        if (text.size() < 23 || !isTimeText(text.substr(1, 19)) || text.substr(20, 3) != "] [")
            throw BadLine{"an operation line starts with \"[yyyy-mm-dd hh:mm:ss] [\""};
        const auto tagEnd = text.find("] ", 23);
        if (tagEnd == std::string_view::npos)
            throw BadLine{"an operation line without its session"};
        Session& s = openSession(parseTag(text.substr(23, tagEnd - 23)), "an operation");
        std::string_view rest = text.substr(tagEnd + 2);
        const auto space = rest.find(' ');
        const std::string_view action = rest.substr(0, space);
        if (action.empty() || !std::all_of(action.begin(), action.end(), [](char c) {
                return (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
            }))
            throw BadLine{"operation \"" + std::string(action) + "\" is not an upper-case word"};
        std::string_view path = space == std::string_view::npos ? "" : rest.substr(space + 1);
        // Only an announcement: it is not counted as an operation, and it waits in begun until a
        // later line names the same path. Its text after the action is taken whole as the path,
        // brackets included.
        if (action == "REMOVING") {
            s.begun.push_back(
                {std::string(text.substr(1, 19)), std::string(action), std::string(path), ""});
            if (mode_ == Mode::search && !s.matched)
                s.matched = matches(path);
            return;
        }
        std::string_view detail;
        const bool moved = action == "REMOVED" || action == "TRASHED" || action == "TRASHING";
        // The last " (" is tried as the start of the note. "REMOVED /tmp/a (1) (12KB)" gives the
        // path "/tmp/a (1)" and the note "12KB", whereas in "REMOVED /tmp/a (1)" the "1" is no
        // size and stays in the name.
        if (const auto open = path.rfind(" (");
            open != std::string_view::npos && path.back() == ')') {
            const std::string_view candidate = path.substr(open + 2, path.size() - open - 3);
            // A removal's note is its size; anything else in brackets belongs to the name.
            if (!moved || sizeBytes(candidate)) {
                detail = candidate;
                path = path.substr(0, open);
            }
        }
        // Stored under the action TRASHED, because that is how settleTrashMoves() counts it if the
        // move turns out to have happened. intents_ remembers the session by path, so that a later
        // run's line can withdraw the announcement.
        if (action == "TRASHING") {
            s.trashing.push_back({std::string(text.substr(1, 19)), "TRASHED", std::string(path),
                                  std::string(detail)});
            intents_[std::string(path)].push_back(static_cast<std::size_t>(&s - sessions_.data()));
            if (mode_ == Mode::search && !s.matched)
                s.matched = matches(path);
            return;
        }
        if (action == "TRASHED") {
            // Moved from its place by a later run: an earlier run's announced move never happened.
            if (auto it = intents_.find(std::string(path)); it != intents_.end()) {
                // This session's own announcement of the path is dropped here too; the TRASHED
                // line itself is counted below, so the move does not count twice.
                for (std::size_t i : it->second)
                    std::erase_if(sessions_[i].trashing,
                                  [&](const HistoryEntry& e) { return e.path == path; });
                intents_.erase(it);
            }
        }
        // Whatever the outcome, failed or skipped included, the line settles the newest pending
        // entry for its path in each list. Older entries for the same path stay.
        for (auto* list : {&s.begun, &s.trashing})
            for (auto it = list->rbegin(); it != list->rend(); ++it)
                if (it->path == path) {
                    // A reverse iterator's base() points one element further on, so it is advanced
                    // first to hit the matching entry. The erase invalidates the iterators, hence
                    // the break.
                    list->erase(std::next(it).base());
                    break;
                }
        count(s, action, path, detail, text.substr(1, 19));
    }

  public:
    // A session cut short between a move to the Trash and its line: the Trash tells whether the
    // move happened.
    void settleTrashMoves() {
        // Only interrupted sessions ask the Trash. In a session with an end line, announcements
        // still unsettled are dropped uncounted, and so are those whose file the Trash does not
        // show.
        for (Session& s : sessions_) {
            if (s.status == "interrupted")
                for (const HistoryEntry& e : s.trashing) {
                    std::string since = e.timestamp;
                    // Index 10 is the space between date and time; the lookup is given the form
                    // with a 'T' there.
                    since[10] = 'T';
                    if (platform::inTrashSince(e.path, since))
                        count(s, e.action, e.path, e.detail, e.timestamp);
                }
            s.trashing.clear();
        }
    }

  private:
    // Shared by log lines and by trash moves settled afterwards, so both reach the same totals.
    // EDITED and UNINSTALLED fall under other in the breakdown by action, yet still add to
    // handled.
    void count(Session& s, std::string_view action, std::string_view path, std::string_view detail,
               std::string_view timestamp) {
        const bool moved = action == "REMOVED" || action == "TRASHED";
        const bool edited = action == "EDITED";
        // A package its own manager removed: one item, of a size only the manager knew.
        const bool uninstalled = action == "UNINSTALLED";
        ++s.operations;
        if (action == "REMOVED")
            ++s.removed;
        else if (action == "TRASHED")
            ++s.trashed;
        else if (action == "SKIPPED")
            ++s.skipped;
        else if (action == "FAILED")
            ++s.failed;
        else if (action == "REBUILT")
            ++s.rebuilt;
        else
            ++s.other;
        if (moved) {
            ++s.handled;
            // A removal without a readable size adds no bytes but remains a handled item.
            const std::int64_t size = sizeBytes(detail).value_or(0);
            s.bytes = saturatedSum(s.bytes, size);
            if (action == "TRASHED")
                s.trashedBytes = saturatedSum(s.trashedBytes, size);
        } else if (uninstalled) {
            ++s.handled;
        } else if (edited) {
            ++s.handled;
            s.entriesCleared = saturatedSum(s.entriesCleared, entryCount(detail));
        }
        if (mode_ == Mode::search && !s.matched)
            s.matched = matches(action) || matches(path) || matches(detail);
        // Past the limit entries are no longer stored, but operations has already counted them, so
        // the document can still give the true total.
        if (mode_ == Mode::run && s.tag.run == needle_) {
            if (s.entriesSeen++ < kMaxEntries)
                s.entries.push_back({std::string(timestamp), std::string(action), std::string(path),
                                     std::string(detail)});
        }
    }

    Mode mode_;
    std::string needle_;
    std::vector<Session> sessions_;
    // Indexes of the sessions that can still receive lines, in the order they started.
    std::vector<std::size_t> open_;
    // The sessions that announced a move of each path to the Trash.
    std::map<std::string, std::vector<std::size_t>> intents_;
};

// The first use of each key fixes its place in the output, as the JSON type keeps insertion order.
// Totals from the end line win over those counted from the lines, and its size text is passed on
// as it was written.
Json sessionJson(const Session& s) {
    Json j;
    j["command"] = s.tag.command;
    j["run_id"] = s.tag.run;
    // Tells how surely the lines belong to this session: by run id, by command name alone, or
    // ambiguous when sessions of one command without ids overlapped.
    j["attribution"] = !s.tag.run.empty() ? "run" : s.ambiguous ? "ambiguous" : "command";
    j["source"] = s.tag.source.empty() ? "app" : s.tag.source;
    j["status"] = s.status;
    j["started_at"] = s.startedAt;
    j["ended_at"] = s.endedAt;
    // A block cut short has no totals of its own: they are counted from its lines.
    j["items"] = s.footerItems.value_or(s.handled);
    j["size"] = s.footerItems ? s.footerSize : logSizeText(s.bytes);
    j["operation_count"] = s.operations;
    j["failed_tasks"] = s.failed;
    j["actions"] = {{"removed", s.removed}, {"trashed", s.trashed}, {"skipped", s.skipped},
                    {"failed", s.failed},   {"rebuilt", s.rebuilt}, {"other", s.other}};
    // What went to the Trash still takes room, and an edit frees little but clears much: the
    // app tells both apart from what was freed.
    // A session that only moved things there moved its whole size: its lines' sizes are rounded
    // each and add up to a little more or less than its total.
    j["trashed_size"] = s.trashed > 0 && s.removed == 0 ? j["size"].get<std::string>()
                                                        : logSizeText(s.trashedBytes);
    j["entries_cleared"] = s.entriesCleared;
    // In a session that ended, removals left unsettled are not reported; only an interrupted one
    // may have left something half gone.
    if (s.status == "interrupted" && !s.begun.empty()) {
        j["partly_removed"] = Json::array();
        for (const HistoryEntry& e : s.begun)
            j["partly_removed"].push_back(e.path);
    }
    return j;
}

std::string document(const Json& j) {
    // A path that is not UTF-8 still yields a valid document: readable, with its exact bytes
    // beside it.
    std::string out;
    base::appendJson(out, j, base::JsonEscaping::standard);
    return out + "\n";
}

HistoryResult usage(const std::string& message) {
    // The reason comes last: the app shows the last line.
    return {exit_status::usage, "",
            "tovra: " + message + "; run tovra history --help for the options"};
}

}  // namespace

// Needs --json and exactly one of --limit, --run and --search, in any order. Failures come back as
// a status and a message without a document; lines that could not be read do not count as a
// failure.
HistoryResult history(const std::vector<std::string>& args, const std::string& operationsLog) {
    bool json = false;
    std::optional<std::pair<std::string, std::string>> ask;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--json") {
            json = true;
        } else if (args[i] == "--limit" || args[i] == "--run" || args[i] == "--search") {
            if (ask)
                return usage("give only one of --limit, --run and --search");
            if (i + 1 == args.size())
                return usage(args[i] + " needs a value");
            // The next argument is the value whatever it looks like, so "--search --run" looks for
            // the text "--run".
            ask.emplace(args[i], args[i + 1]);
            ++i;
        } else {
            return usage("unknown option " + args[i]);
        }
    }
    if (!json)
        return usage("history prints JSON only: add --json");
    if (!ask)
        return usage("give one of --limit, --run and --search");
    const auto& [option, value] = *ask;
    int limit = 0;
    if (option == "--limit") {
        // The length is checked before the conversion, which keeps std::stoi within its range. "1"
        // and "200" pass; "0", "201" and "1000" do not.
        if (!isDigits(value) || value.size() > 3 || (limit = std::stoi(value)) < 1 || limit > 200)
            return usage("--limit takes a whole number from 1 to 200, not \"" + value + "\"");
    }
    // An empty id would match every session that was logged without one, and those are not a
    // single run.
    if (option == "--run" && value.empty())
        return usage("--run needs a run id");

    const Mode mode = option == "--limit" ? Mode::report
                      : option == "--run" ? Mode::run
                                          : Mode::search;
    Reader reader(mode, mode == Mode::report ? "" : value);
    base::UniqueFd fd(::open(operationsLog.c_str(), O_RDONLY | O_CLOEXEC));
    // A log that does not exist yet reads as an empty one: the descriptor stays invalid, the read
    // loop is passed over and the document has no sessions.
    if (!fd.valid() && errno != ENOENT)
        return {exit_status::failure, "",
                "tovra: cannot read the history in " + operationsLog + ": " + std::strerror(errno)};
    std::size_t number = 0, unreadable = 0;
    std::string firstBad;
    {
        // Holds the unfinished line between two reads. If a block ends in "abc\nde", the reader
        // gets "abc" and "de" waits for the rest.
        std::string pending;
        char buf[65536];
        ssize_t n = 0;
        while (fd.valid() && (n = ::read(fd.get(), buf, sizeof buf)) != 0) {
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return {exit_status::failure, "",
                        "tovra: cannot read the history in " + operationsLog + ": " +
                            std::strerror(errno)};
            pending.append(buf, static_cast<std::size_t>(n));
            std::size_t from = 0;
            for (std::size_t nl; (nl = pending.find('\n', from)) != std::string::npos;
                 from = nl + 1) {
                ++number;
                // A crash or a short write leaves a torn line; the rest of the log still counts.
                try {
                    // The view points into pending, which is cut after this loop, so the reader
                    // has to copy whatever it keeps.
                    reader.line(std::string_view(pending).substr(from, nl - from));
                } catch (const BadLine& bad) {
                    // Only the first reason is kept for the message, while all bad lines are
                    // counted. The number includes blank lines and remarks, so it matches the
                    // line's place in the log.
                    if (unreadable++ == 0)
                        firstBad = "line " + std::to_string(number) + ": " + bad.reason;
                }
            }
            pending.erase(0, from);
        }
        // Writers end every line; text after the last newline is a line still being written.
    }

    reader.settleTrashMoves();
    const auto& sessions = reader.sessions();
    Json doc;
    if (mode == Mode::report) {
        doc["limit"] = limit;
        doc["sessions"] = Json::array();
        // Newest first.
        for (auto it = sessions.rbegin();
             it != sessions.rend() && doc["sessions"].size() < static_cast<std::size_t>(limit);
             ++it)
            doc["sessions"].push_back(sessionJson(*it));
        if (unreadable > 0)
            doc["unreadable_lines"] = unreadable;
    } else if (mode == Mode::run) {
        // Several blocks may carry the same run id. Their operations are joined in log order, and
        // the first block supplies the command.
        const Session* first = nullptr;
        std::size_t total = 0, listed = 0;
        Json entries = Json::array();
        for (const Session& s : sessions) {
            if (s.tag.run != value)
                continue;
            first = first ? first : &s;
            // Removals begun but never settled are listed after the session's own entries, with
            // the action REMOVING. They were not counted as operations, so the total adds them
            // separately.
            std::vector<HistoryEntry> unsettled;
            if (s.status == "interrupted")
                unsettled = s.begun;
            total += static_cast<std::size_t>(s.operations) + unsettled.size();
            for (const std::vector<HistoryEntry>* list :
                 {&s.entries, static_cast<const std::vector<HistoryEntry>*>(&unsettled)})
                for (const HistoryEntry& e : *list) {
                    // The limit holds across all blocks of the run, not for each. A run with 12000
                    // operations lists 10000, gives a total of 12000 and is marked truncated.
                    if (listed++ >= kMaxEntries)
                        break;
                    entries.push_back({{"timestamp", e.timestamp},
                                       {"action", e.action},
                                       {"path", e.path},
                                       {"detail", e.detail}});
                }
        }
        if (!first)
            return {exit_status::refused, "", "tovra: no run \"" + value + "\" in the history"};
        doc["run_id"] = value;
        doc["command"] = first->tag.command;
        doc["total"] = total;
        doc["truncated"] = entries.size() < total;
        doc["entries"] = std::move(entries);
    } else {
        doc["search"] = value;
        doc["runs"] = Json::array();
        std::vector<std::string> seen;
        for (auto it = sessions.rbegin(); it != sessions.rend(); ++it) {
            // Newest run first and each id once. Sessions without an id are left out, because
            // --run could not ask for them.
            if (!it->matched || it->tag.run.empty() ||
                std::find(seen.begin(), seen.end(), it->tag.run) != seen.end())
                continue;
            seen.push_back(it->tag.run);
            doc["runs"].push_back(it->tag.run);
        }
    }
    HistoryResult result{exit_status::ok, document(doc), ""};
    // The status stays ok with this message, so a caller can receive a document and a warning
    // together.
    if (unreadable > 0)
        result.err = "tovra: " + std::to_string(unreadable) + " line" +
                     (unreadable == 1 ? "" : "s") + " of " + operationsLog +
                     " could not be read and were left out (first: " + firstBad + ")";
    return result;
}

namespace {

// The documents as a person reads them.
std::string historyText(const Json& doc) {
    // The key present tells which question was asked: sessions for --limit, entries for --run, and
    // otherwise the runs of a search.
    std::string out;
    if (doc.contains("sessions")) {
        if (doc["sessions"].empty())
            return "No runs recorded yet.\n";
        for (const Json& s : doc["sessions"]) {
            std::string command = s["command"].get<std::string>();
            // Pads the command to 18 characters; max() keeps a longer name from being cut.
            command.resize(std::max<std::size_t>(command.size(), 18), ' ');
            std::string size = s["size"].get<std::string>();
            // Right-aligns the size in 8 columns: "1.23GB" gets two spaces in front. The test for
            // longer text prevents the unsigned subtraction from wrapping.
            size.insert(0, size.size() < 8 ? 8 - size.size() : 0, ' ');
            out += s["started_at"].get<std::string>() + "  " + command + size + "  " +
                   std::to_string(s["items"].get<std::int64_t>()) + " items  " +
                   s["status"].get<std::string>() + "  " + s["run_id"].get<std::string>() + "\n";
        }
        return out + "Run tovra history --run RUN for what one run did.\n";
    }
    if (doc.contains("entries")) {
        for (const Json& e : doc["entries"]) {
            const std::string detail = e["detail"].get<std::string>();
            out += e["timestamp"].get<std::string>() + "  " + e["action"].get<std::string>() +
                   "  " + escapeLogValue(e["path"].get<std::string>()) +
                   (detail.empty() ? "" : " (" + detail + ")") + "\n";
        }
        if (doc["truncated"].get<bool>())
            out += "(only the first " + std::to_string(doc["entries"].size()) + " shown)\n";
        return out.empty() ? "That run left no record of any file.\n" : out;
    }
    for (const Json& run : doc["runs"])
        out += run.get<std::string>() + "\n";
    return out.empty() ? "No run touched such a path.\n" : out;
}

}  // namespace

int runHistory(const std::vector<std::string>& args) {
    const char* dir = std::getenv("TOVRA_LOG_DIR");
    // A variable set to an empty string counts as not set.
    const std::string folder = dir && *dir ? std::string(dir) : platform::userLogDir().string();
    // Without --json a person reads it: the same document, as lines, the last 20 runs unless
    // asked otherwise.
    const bool json = std::find(args.begin(), args.end(), "--json") != args.end();
    std::vector<std::string> asked = args;
    if (!json) {
        // Goes in front, because a trailing "--run" without its value would otherwise take
        // "--json" as the run id instead of being refused.
        asked.insert(asked.begin(), "--json");
        if (std::none_of(args.begin(), args.end(), [](const std::string& a) {
                return a == "--limit" || a == "--run" || a == "--search";
            }))
            asked.insert(asked.end(), {"--limit", "20"});
    }
    HistoryResult r = history(asked, folder + "/operations.log");
    // Only a successful result holds a document to parse; in the other cases the output is empty
    // and the message goes to standard error.
    if (!json && r.status == exit_status::ok)
        r.out = historyText(Json::parse(r.out));
    (void)base::writeAll(STDOUT_FILENO, r.out);
    if (!r.err.empty())
        (void)base::writeAll(STDERR_FILENO, r.err + "\n");
    return r.status;
}

}  // namespace tovra::engine
