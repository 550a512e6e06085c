/*
 * Answers the `settings` command: prints the saved settings as one JSON document, replaces or
 * clears one list file, and makes or removes the `tovra` link in a folder. runSettings picks the
 * verb, and listNamed and listFile turn a list word into its file. New text is read and checked to
 * its end before writeList replaces anything, so a refused line leaves the old file as it was. In
 * engine.conf the lines this engine does not manage survive both a write and a reset. The link
 * commands ask linkState what stands in the folder before they touch it, and
 * applySavedEngineSettings carries the valid saved values into the environment for the other
 * commands.
 */
#include "engine/runner/SettingsCommand.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

#include "base/AtomicFile.h"
#include "base/EngineLists.h"
#include "base/Fd.h"
#include "base/Process.h"
#include "base/RunId.h"
#include "base/Utf8.h"
#include "engine/common/ExitStatus.h"
#include "engine/runner/CommandLinks.h"
#include "engine/runner/apply/ListFile.h"
#include "engine/runner/relay/ToolEnvironment.h"
#include "engine/runner/selfuninstall/UninstallTovra.h"
#include "engine/runner/system/AdminCommands.h"
#include "engine/runner/system/SystemPrograms.h"
#include "platform/Paths.h"

namespace tovra::engine {
namespace fs = std::filesystem;
namespace {

namespace lists = base::engine_lists;

// The seconds are the default, shown in the document when engine.conf saves no valid value for the
// key.
struct TimeLimit {
    const char* key;
    long long seconds;
};
// This table decides which time limit keys are accepted, which defaults are printed and which
// lines of engine.conf a write may replace. The array size has to match the rows: a larger one
// would add rows with a null key, which the comparisons cannot take.
constexpr std::array<TimeLimit, 8> kTimeLimits = {{
    {"TOVRA_TIMEOUT_QUICK_DETECT_SEC", 2},
    {"TOVRA_TIMEOUT_SHORT_QUERY_SEC", 5},
    {"TOVRA_TIMEOUT_MEDIUM_PROBE_SEC", 15},
    {"TOVRA_TIMEOUT_PKG_LIST_SEC", 30},
    {"TOVRA_TIMEOUT_PKG_CLEANUP_SEC", 300},
    {"TOVRA_TIMEOUT_DISK_VERIFY_SEC", 120},
    {"TOVRA_TIMEOUT_HINT_SCAN_SEC", 10},
    {"TOVRA_CLOUD_OFFICE_SECTION_BUDGET_SEC", 20},
}};
// The only value it can hold is 1. The activity log is switched back on by leaving the line out,
// not by writing 0.
constexpr const char* kNoOplog = "TOVRA_NO_OPLOG";

enum class List { clean, optimize, purge, conf };

struct ListInfo {
    List list;
    const char* word;
};
// The words a user types for each list. A new list needs a row here, a file in listFile, a rule in
// entryError and its word in listWords, which is written out by hand.
constexpr std::array<ListInfo, 4> kLists = {{{List::clean, "clean-list"},
                                             {List::optimize, "optimize-list"},
                                             {List::purge, "purge-paths"},
                                             {List::conf, "engine-conf"}}};

// The switch has no default, so a compiler can warn when a new list is left out. conf leaves the
// switch and takes the last return, which gives each path a value.
fs::path listFile(List list) {
    const fs::path config = platform::appSupportDir();
    switch (list) {
        case List::clean:
            return config / "protect" / "clean.list";
        case List::optimize:
            return config / "protect" / "optimize.list";
        case List::purge:
            return config / "purge-paths.list";
        case List::conf:
            break;
    }
    return config / "engine.conf";
}

// For input or a situation the command will not act on. It returns the status so that callers can
// report and leave in one statement.
int refuse(const std::string& sentence) {
    (void)base::writeAll(STDERR_FILENO, "tovra: " + sentence + "\n");
    return exit_status::refused;
}

// For a step that was allowed but went wrong, such as a file that could not be saved. It differs
// from refuse only in the exit status.
int fail(const std::string& sentence) {
    (void)base::writeAll(STDERR_FILENO, "tovra: " + sentence + "\n");
    return exit_status::failure;
}

// The match is exact, including case, and nothing comes back for another word.
std::optional<List> listNamed(const std::string& word) {
    for (const auto& l : kLists)
        if (word == l.word)
            return l.list;
    return std::nullopt;
}

std::string listWords() {
    return "clean-list, optimize-list, purge-paths or engine-conf";
}

// ---- reading the files ----

// A list file as every command reads it; a protect list with a line that cannot be read is
// unreadable as a whole, as clean and the other commands that obey it find it.
struct FileLines {
    // Starts as missing. The problem text is filled only when the list as a whole cannot be used,
    // and the entries are then empty.
    ListFile::State state = ListFile::State::missing;
    std::vector<std::string> entries;
    std::string problem;
};

// Braced values are evaluated left to right, so wholeListProblem is given `read` after its entries
// have been moved out.
FileLines readEntries(const fs::path& file) {
    ListFile read = readListFile(file);
    FileLines out{read.state, std::move(read.entries), wholeListProblem(read)};
    // The entries are cleared along with the change of state, so a list that the commands reject
    // is not shown as if part of it were in force.
    if (!out.problem.empty()) {
        out.state = ListFile::State::unreadable;
        out.entries.clear();
    }
    return out;
}

// The pointer refers to the constant table, so it stays valid for the whole run. Null means the
// key is not a time limit.
const TimeLimit* knownTimeLimit(std::string_view key) {
    for (const auto& t : kTimeLimits)
        if (key == t.key)
            return &t;
    return nullptr;
}

// The value `key=text` stands for, or a sentence saying what is wrong with it.
struct ConfValue {
    // Meaningful only while the error is empty. Each error return leaves it at 0.
    long long value = 0;
    std::string error;
};

// Accepts one to six ASCII digits and then checks the range. The length limit keeps the number at
// 999999 or below, so the conversion cannot overflow. "30" and "0030" both give 30, while "",
// "+5", "5s" and "3601" are turned down.
ConfValue parseConfValue(const std::string& key, std::string_view text) {
    long long v = 0;
    const bool digits =
        !text.empty() && text.size() <= 6 &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits)
        std::from_chars(text.data(), text.data() + text.size(), v);
    // Handled before the table lookup, because this key is not in the table and would otherwise be
    // reported as unknown.
    if (key == kNoOplog) {
        if (!digits || v != 1)
            return {0, std::string(kNoOplog) + " can only be set to 1"};
        return {1, {}};
    }
    if (!knownTimeLimit(key))
        return {0, "unknown engine setting: " + key};
    if (!digits || v < 1 || v > 3600)
        return {0, key + " must be a whole number of seconds from 1 to 3600"};
    return {v, {}};
}

// The key a line of engine.conf sets, as written before its "="; empty without one.
std::string confKey(const std::string& line) {
    // The first "=" splits the line, so a later one belongs to the value.
    const auto eq = line.find('=');
    if (eq == std::string::npos)
        return {};
    std::string key = line.substr(0, eq);
    // For a key made only of blanks the first search finds nothing and everything is erased. The
    // second search then gives npos, which wraps to 0 when 1 is added, and erasing from 0 in an
    // empty string is allowed.
    key.erase(0, key.find_first_not_of(" \t"));
    key.erase(key.find_last_not_of(" \t") + 1);
    return key;
}

// Decides which lines of engine.conf a write or a reset may drop, whatever value they hold.
bool managedKey(const std::string& key) {
    return key == kNoOplog || knownTimeLimit(key) != nullptr;
}

struct Conf {
    // Holds only values that parseConfValue accepted, so users of the map need no range check. The
    // map also keeps the keys sorted in the printed document.
    std::map<std::string, long long> values;
    // One sentence per line left out: the engine does not use it, and the others still count.
    std::vector<std::string> skipped;
};

// The saved settings; a line that is not a known key with a valid value is left out on its own.
Conf readConf() {
    // A file that cannot be read gives no values and one sentence, so the defaults apply instead
    // of the whole command failing.
    const ListFile file = readListFile(listFile(List::conf));
    Conf conf;
    if (file.state == ListFile::State::unreadable) {
        conf.skipped.push_back(listFile(List::conf).string() + " cannot be read: " + file.problem);
        return conf;
    }
    // Reported together before the loop, so these sentences come ahead of those for other lines,
    // whatever their line numbers.
    for (const std::size_t bad : file.badLines)
        conf.skipped.push_back(badLinesText({bad}));
    std::size_t number = 0;
    for (const std::string& raw : file.lines) {
        // Counted before any line is passed over, so the number agrees with badLines and with what
        // an editor shows.
        ++number;
        if (std::find(file.badLines.begin(), file.badLines.end(), number) != file.badLines.end())
            continue;
        std::string line = raw;
        // The carriage return is trimmed too, so a file with CRLF line ends is read like any
        // other.
        line.erase(0, line.find_first_not_of(" \t\r"));
        line.erase(line.find_last_not_of(" \t\r") + 1);
        if (line.empty() || line[0] == '#')
            continue;
        const std::string key = confKey(line);
        if (key.empty()) {
            conf.skipped.push_back("line " + std::to_string(number) + " is not KEY=VALUE");
            continue;
        }
        // A non-empty key proves there is an "=", so the search cannot fail here. Only blanks in
        // front are left to cut, as the end of the line was trimmed above:
        // `TOVRA_TIMEOUT_SHORT_QUERY_SEC = 8` gives the text "8".
        std::string_view text = std::string_view(line).substr(line.find('=') + 1);
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        // When a key appears twice the last valid line counts. A later line with a bad value is
        // reported and leaves the earlier value standing.
        auto v = parseConfValue(key, text);
        if (v.error.empty())
            conf.values[key] = v.value;
        else
            conf.skipped.push_back("line " + std::to_string(number) + ": " + v.error);
    }
    return conf;
}

// Finds the script a link should point to: the path the entry script passed, else `tovra` one
// level above the tool folder. An empty result means it could not be found, and the link code then
// treats no link as ours.
std::string router() {
    std::error_code ec;
    // The entry passes the path it was run by, which may go through linked folders.
    if (const char* r = std::getenv("TOVRA_ROUTER"); r && *r) {
        // canonical needs the path to exist. When it fails, the text from the environment is used
        // as it came rather than thrown away.
        const fs::path script = fs::canonical(r, ec);
        return ec ? std::string(r) : script.string();
    }
    const fs::path script = fs::canonical(fs::path(toolDir()) / ".." / "tovra", ec);
    return ec ? std::string() : script.string();
}

// A purge file without entries counts as the default, hence the flag. A protect list that exists
// but is empty is a choice to protect nothing extra, so it reads as custom.
const char* stateWord(ListFile::State s, bool emptyIsDefault, bool empty) {
    if (s == ListFile::State::unreadable)
        return "unreadable";
    if (s == ListFile::State::missing || (emptyIsDefault && empty))
        return "default";
    return "custom";
}

// Standard output gets exactly one line of JSON, with the keys in the order they are added here.
// Remarks about skipped lines go to standard error so they cannot break a parser.
int printDocument() {
    using Json = nlohmann::ordered_json;
    const auto clean = readEntries(listFile(List::clean));
    const auto optimize = readEntries(listFile(List::optimize));
    const auto purge = readEntries(listFile(List::purge));
    const Conf conf = readConf();

    Json timeouts = Json::object();
    // Shows the saved value or the built-in default for each key. A limit set only in the
    // environment does not appear here.
    for (const auto& t : kTimeLimits) {
        auto saved = conf.values.find(t.key);
        timeouts[t.key] = saved != conf.values.end() ? saved->second : t.seconds;
    }
    // Only the value 1 can reach the map, so finding the key at all means the activity log is off.
    const auto noOplog = conf.values.find(kNoOplog);
    // Keeps the printed paths in step with the state word: they are listed only when the file is
    // readable and holds some.
    const bool purgeCustom = purge.state == ListFile::State::readable && !purge.entries.empty();

    // Why a list is unreadable, for the one who fixes it; only where one is.
    const auto withProblem = [](Json list, const FileLines& read) {
        // The key is added only in this state, so a reader can take its presence as the sign of an
        // unreadable list.
        if (read.state == ListFile::State::unreadable)
            list["problem"] = read.problem;
        return list;
    };
    Json engineConf = {{"file", listFile(List::conf).string()}, {"values", Json(conf.values)}};
    if (!conf.skipped.empty())
        engineConf["skipped"] = conf.skipped;
    Json doc = {
        {"configDir", platform::appSupportDir().string()},
        {"logDir", platform::userLogDir().string()},
        {"cleanList", withProblem({{"file", listFile(List::clean).string()},
                                   {"state", stateWord(clean.state, false, clean.entries.empty())},
                                   {"patterns", clean.entries},
                                   {"defaults", lists::cleanDefaults}},
                                  clean)},
        {"optimizeList",
         withProblem({{"file", listFile(List::optimize).string()},
                      {"state", stateWord(optimize.state, false, optimize.entries.empty())},
                      {"ids", optimize.entries}},
                     optimize)},
        {"purgePaths",
         withProblem({{"file", listFile(List::purge).string()},
                      {"state", stateWord(purge.state, true, purge.entries.empty())},
                      {"paths", purgeCustom ? purge.entries : std::vector<std::string>{}},
                      {"defaults", lists::purgeDefaults}},
                     purge)},
        {"lastPreview", (platform::appCacheDir() / "previews").string()},
        {"engineConf", engineConf},
        {"timeouts", timeouts},
        {"activityLog", noOplog == conf.values.end() || noOplog->second != 1},
        {"router", router()},
    };
    // A person reading the document in a terminal hears of lines the engine leaves out.
    for (const std::string& skipped : conf.skipped)
        (void)base::writeAll(STDERR_FILENO, "tovra: engine.conf " + skipped + "; left out\n");
    // Paths on Linux may hold bytes that are not UTF-8, and a strict dump would throw on them.
    // With the replace handler they come out as replacement characters.
    const std::string text = doc.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    return base::writeAll(STDOUT_FILENO, text) ? exit_status::ok : exit_status::failure;
}

// ---- writing the files ----

bool isPathEntry(const std::string& e) {
    // "~" stands only for the user's own home here. `~/work` passes, while `~other/work` is turned
    // down because the character after "~" has to be a slash.
    return e.starts_with('/') || e == "~" || e.starts_with("~/");
}

// The checked entry, or a sentence saying why it cannot be stored.
std::string entryError(List list, const std::string& e) {
    // An empty result means the entry may be stored. Callers pass non-empty entries, since a task
    // id check over no characters would succeed.
    switch (list) {
        case List::clean:
            if (isPathEntry(e) || e == "$HOME" || e.starts_with("$HOME/") || e == "FINDER_METADATA")
                return {};
            return "a protected path must be absolute or start with ~/ or $HOME/: " + e;
        case List::optimize:
            // The ranges are spelled out so that the locale has no say in what counts as a letter.
            if (std::all_of(e.begin(), e.end(), [](char c) {
                    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
                }))
                return {};
            return "not a task id: " + e;
        case List::purge:
            if (isPathEntry(e))
                return {};
            return "a scan folder must be absolute or start with ~/: " + e;
        case List::conf:
            break;
    }
    const auto eq = e.find('=');
    if (eq == std::string::npos)
        return "an engine setting must read KEY=VALUE: " + e;
    // Nothing is trimmed here, unlike in readConf. `KEY =5` is refused because the key is taken
    // with its blank, so written lines always have the plain KEY=VALUE form.
    return parseConfValue(e.substr(0, eq), std::string_view(e).substr(eq + 1)).error;
}

// Nothing comes back both for a failed read and for text over the limit, which is why writeList
// names both in one sentence. Empty input is valid and gives an empty string.
std::optional<std::string> readInput(int fd) {
    std::string text;
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // A signal caught while waiting is not the end of the input, so the read is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return text;
        text.append(buf, static_cast<std::size_t>(n));
        // Checked after each piece, so input without end is given up at most one buffer past the
        // limit instead of filling memory.
        if (text.size() > kMaxListBytes)
            return std::nullopt;
    }
}

// The lines of engine.conf that no edit of this engine's settings may drop: comments, keys it
// does not know (a newer engine's) and lines it cannot read, as they stand.
std::string keptConfLines() {
    // Given "# note", "TOVRA_NO_OPLOG=1" and "NEWER_KEY=3", it keeps the first and the third. A
    // commented-out setting stays as well, because its key then starts with "#" and is not a
    // managed one.
    const ListFile file = readListFile(listFile(List::conf));
    std::string kept;
    std::size_t number = 0;
    for (const std::string& line : file.lines) {
        ++number;
        const bool bad =
            std::find(file.badLines.begin(), file.badLines.end(), number) != file.badLines.end();
        // A line that cannot be read is kept before its key is looked at. Blank lines go, and so
        // does a managed key with an invalid value.
        if (!bad &&
            (line.find_first_not_of(" \t\r") == std::string::npos || managedKey(confKey(line))))
            continue;
        kept += line + "\n";
    }
    return kept;
}

// The input replaces the whole list rather than adding to it. Each refusal comes before the single
// write at the end, so the file holds either the old list or the complete new one.
int writeList(List list, const std::string& word, int input) {
    auto text = readInput(input);
    if (!text)
        return refuse("the new " + word + " could not be read or is larger than 1 MB");
    if (!base::isValidUtf8(*text))
        return refuse("the new " + word + " is not UTF-8 text");

    std::vector<std::string> entries;
    std::size_t start = 0;
    // The last line needs no line feed. For "a\nb" the first turn takes "a" and moves to 2, the
    // second finds no line feed, takes "b" up to the end and moves to 4, which stops the loop.
    while (start < text->size()) {
        std::size_t end = text->find('\n', start);
        if (end == std::string::npos)
            end = text->size();
        std::string e = text->substr(start, end - start);
        start = end + 1;
        if (e.empty())
            continue;  // a lone line feed is the empty list
        // The cast matters where char is signed: the bytes of a non-ASCII letter would be negative
        // and look smaller than 0x20. A carriage return is caught here, so text with CRLF line
        // ends is refused.
        if (std::any_of(e.begin(), e.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
            return refuse(word + " entries cannot hold control characters");
        // Blanks inside an entry are allowed, so `/srv/My Files` passes while `/srv/files ` with a
        // blank at its end does not.
        if (e.find_first_not_of(" \t") == std::string::npos || e.front() == ' ' ||
            e.back() == ' ' || e.front() == '\t' || e.back() == '\t')
            return refuse(word + " entries cannot begin or end with blanks: \"" + e + "\"");
        if (auto error = entryError(list, e); !error.empty())
            return refuse(error);
        entries.push_back(std::move(e));
    }

    std::string body;
    if (list == List::purge)
        body = lists::purgeHeader;
    if (list == List::optimize)
        body = lists::optimizeHeader;
    // The kept lines come first and the new settings follow in sorted order, so writing the same
    // settings again gives the same text.
    if (list == List::conf) {
        body = keptConfLines();
        std::sort(entries.begin(), entries.end());
        // Sorting makes it enough to compare neighbours: a line that falls between two starting
        // with the same `KEY=` must start with it too. Starting at 1 covers an empty list and a
        // single entry.
        for (std::size_t i = 1; i < entries.size(); ++i)
            if (entries[i].substr(0, entries[i].find('=')) ==
                entries[i - 1].substr(0, entries[i - 1].find('=')))
                return refuse("engine setting given twice: " +
                              entries[i].substr(0, entries[i].find('=')));
    }
    for (const auto& e : entries)
        body += e + "\n";
    // Written atomically, so a command reading the list meanwhile sees the old or the new file and
    // not half of one. Mode 0600 keeps it to the user.
    if (auto written = base::writeFileAtomically(listFile(list), body, 0600); !written)
        return fail("cannot save the " + word + ": " + written.error().message());
    return exit_status::ok;
}

// For three of the lists a reset means removing the file, after which its state reads as default.
// engine.conf is removed only when it holds nothing that has to be kept.
int resetList(List list, const std::string& word) {
    const fs::path file = listFile(list);
    if (list == List::conf) {
        // The saved values go; what this engine does not manage stays where it was.
        if (const std::string kept = keptConfLines(); !kept.empty()) {
            if (auto written = base::writeFileAtomically(file, kept, 0600); !written)
                return fail("cannot reset the " + word + ": " + written.error().message());
            return exit_status::ok;
        }
    }
    // A file that is already gone is the wanted result, so resetting twice succeeds both times.
    if (::unlink(file.c_str()) != 0 && errno != ENOENT)
        return fail("cannot reset the " + word + ": " + file.string() + ": " +
                    std::strerror(errno));
    return exit_status::ok;
}

// ---- the command-line link ----

// `engine`: a link to another Tovra engine's script, which a link to this one may replace.
enum class Link { ours, absent, other, engine };

// Decides what the link commands may touch. What cannot be examined counts as belonging to another
// program, so doubt leads to leaving it alone.
Link linkState(const fs::path& dir, const std::string& routerPath) {
    const fs::path link = dir / "tovra";
    struct stat st {};
    // lstat looks at the link itself, so a link whose target is gone still counts as present.
    // ENOTDIR means a part of the folder's path is not a folder, so no link can be there.
    if (::lstat(link.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? Link::absent : Link::other;
    const auto target = commandLinkTarget(dir);
    // With an unknown script path nothing can be recognised as ours, so an existing entry is
    // reported as other.
    if (!S_ISLNK(st.st_mode) || routerPath.empty() || !target)
        return Link::other;
    if (*target == fs::path(routerPath).lexically_normal())
        return Link::ours;
    return tovraEngineScript(*target) ? Link::engine : Link::other;
}

// The status document knows three words only. A link to another engine is shown as "other", and
// the difference matters to install and remove alone.
const char* linkWord(Link l) {
    switch (l) {
        case Link::ours:
            return "ours";
        case Link::absent:
            return "absent";
        case Link::other:
        case Link::engine:
            break;
    }
    return "other";
}

// The link is in place by the time this runs, so a failure status here means only that the
// sentence could not be written.
int linkSays(const std::string& sentence) {
    return base::writeAll(STDOUT_FILENO, sentence + "\n") ? exit_status::ok : exit_status::failure;
}

// Takes any number of folders, and with none it prints an empty list. The script's path is looked
// up once, so all the links are compared with the same one.
int cliStatus(const std::vector<std::string>& dirs) {
    const std::string r = router();
    nlohmann::ordered_json links = nlohmann::ordered_json::array();
    for (const auto& d : dirs)
        links.push_back({{"dir", d}, {"state", linkWord(linkState(d, r))}});
    nlohmann::ordered_json doc = {{"router", r}, {"links", links}};
    const std::string text =
        doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    return base::writeAll(STDOUT_FILENO, text) ? exit_status::ok : exit_status::failure;
}

// Runs a system program as root: through the askpass helper when there is one, else only with
// credentials sudo already holds. Never a terminal, never a shell.
int asAdmin(const fs::path& dir, const char* program, std::vector<std::string> args,
            const std::string& prompt) {
    // Root makes or removes the link by its path: only in a folder no user could redirect.
    if (!rootOnlyFolder(dir.string()))
        return refuse(dir.string() + " is neither yours nor a system folder of root's alone");
    const std::string path = systemProgram(program);
    if (path.empty())
        return fail(std::string("cannot find the system's ") + program);
    // The program is passed as the first element of an argument list, so a folder name with blanks
    // or quotes reaches it unchanged.
    args.insert(args.begin(), path);
    std::string why;
    if (sudoAdminCommands(sudoProgram(), prompt)->run(args, why))
        return exit_status::ok;
    return fail("administrator rights were not granted" + (why.empty() ? "" : ": " + why));
}

// Only a refusal for lack of rights is worth asking a password for. A missing folder or a
// read-only file system is left to the ordinary call, which reports the real error. errno is read
// last because it has meaning only once access has failed.
bool needsAdmin(const fs::path& dir) {
    return ::geteuid() != 0 && ::access(dir.c_str(), W_OK) != 0 && errno == EACCES;
}

// A folder others run programs from: root's (a system folder on everyone's search path, root's
// among them) or another user's. The nearest folder that exists decides for one not made yet.
bool sharedFolder(fs::path dir) {
    // For a ~/.local/bin not made yet, the loop climbs to ~/.local or the home folder and judges
    // by its owner. Reaching the top without finding any folder counts as shared, the stricter
    // answer.
    struct stat st {};
    while (::stat(dir.c_str(), &st) != 0) {
        if (dir == dir.parent_path())
            return true;
        dir = dir.parent_path();
    }
    // For an ordinary user the second test already covers root's folders. The first one matters
    // when root itself is asking.
    return st.st_uid == 0 || st.st_uid != ::geteuid();
}

// The first part of the engine that someone other than root could change: the script and every
// folder up to "/", then everything in the engine folder (links followed). Nothing when root
// alone can change what a `tovra` command of the script runs.
std::optional<std::string> changeableByOthers(const fs::path& script) {
    // The script and the folders above it are settled first, then the engine folder is walked with
    // a list of folders still to visit instead of recursion.
    if (!rootOnlyPath(script.string()))
        return script.string();
    // Links to folders are followed, so a link back to a parent would go on without end. Hitting
    // either limit counts as changeable, because what was not looked at cannot be vouched for.
    constexpr int kMaxDepth = 16;
    constexpr std::size_t kMaxEntries = 100000;
    std::vector<std::pair<fs::path, int>> folders = {{script.parent_path(), 0}};
    std::size_t entries = 0;
    while (!folders.empty()) {
        // A copy and not a reference, since pop_back destroys the element on the next line.
        const auto [folder, depth] = folders.back();
        folders.pop_back();
        if (!rootOnlyFolder(folder.string()) || depth > kMaxDepth)
            return folder.string();
        std::error_code ec;
        // A failed step ends the loop as well, so the error is tested again after it. Otherwise a
        // folder listed only in part would pass as fully checked.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            if (++entries > kMaxEntries)
                return folder.string();
            std::error_code kind;
            if (fs::is_directory(it->path(), kind))
                folders.emplace_back(it->path(), depth + 1);
            else if (!rootOnlyPath(it->path().string()))
                return it->path().string();
        }
        if (ec)
            return folder.string();
    }
    return std::nullopt;
}

// Looks at the existing link, then at who could change the engine, and only then creates the
// folder or the link. A refusal therefore leaves nothing behind.
int cliInstall(const fs::path& dir) {
    const std::string r = router();
    if (r.empty())
        return fail("cannot tell where the tovra script is");
    const fs::path link = dir / "tovra";
    std::optional<fs::path> before;  // another Tovra engine the link ran
    switch (linkState(dir, r)) {
        case Link::ours:
            return linkSays(link.string() + " already runs " + r);
        case Link::other:
            return refuse(link.string() + " belongs to another program; it was left as it is");
        case Link::engine:
            before = commandLinkTarget(dir);
            break;
        case Link::absent:
            break;
    }
    // Whoever runs `tovra` from the folder runs the script: from a shared folder other users and
    // root through sudo too, and root from any folder it links in. Those may run only an engine
    // nobody but root can change.
    const bool root = ::geteuid() == 0;
    if (root || sharedFolder(dir))
        if (auto open = changeableByOthers(r)) {
            const std::string engine = r + ", which others than root can change (" + *open + ")";
            if (root)
                return refuse(dir.string() + ": the tovra command there would run, as root, " +
                              engine + ": install the engine system-wide first");
            // The advice to use ~/.local/bin is dropped when that is the folder being refused.
            // Both paths are normalised so that a spelling with "." or ".." still matches.
            const bool ownBin =
                dir.lexically_normal() == (platform::homeDir() / ".local/bin").lexically_normal();
            return refuse(dir.string() + " is shared with other users and root, and the tovra " +
                          "command there would run " + engine +
                          ": install the engine system-wide first" +
                          (ownBin ? "" : ", or link the command into your own ~/.local/bin"));
        }
    const std::string done =
        before ? link.string() + " ran the Tovra engine " + before->string() + "; it now runs " + r
               : link.string() + " now runs " + r;
    std::error_code ec;
    // The folder is created with the caller's own rights and never through sudo, so a missing
    // folder in a place the user cannot write to ends in an error.
    if (!fs::is_directory(dir, ec)) {
        fs::create_directories(dir, ec);
        if (ec)
            return fail("cannot create " + dir.string() + ": " + ec.message());
    }
    // Asked after the folder exists, because a missing one gives ENOENT and would not count as
    // needing rights.
    if (needsAdmin(dir)) {
        // -T makes ln treat the last path as the link's own name, so a folder standing there does
        // not get a link placed inside it. Without -f, ln fails when the name has been taken since
        // it was checked, and -f is added only for replacing another engine's link.
        std::vector<std::string> ln = {"-s", "-T", "--", r, link.string()};
        if (before)
            ln.insert(ln.begin(), "-f");
        const int made =
            asAdmin(dir, "ln", ln, "Tovra needs your password to install the tovra command.");
        return made == exit_status::ok ? linkSays(done) : made;
    }
    if (before) {
        // Made aside and renamed over the old link, so the command is never missing.
        const fs::path aside = dir / (".tovra-link-" + std::to_string(::getpid()));
        (void)::unlink(aside.c_str());
        // The temporary name lies in the same folder because rename cannot cross file systems, and
        // the process id keeps two runs apart. A leftover of that name is removed first, since
        // symlink fails on an existing name.
        if (::symlink(r.c_str(), aside.c_str()) != 0)
            return fail("cannot create " + aside.string() + ": " + std::strerror(errno));
        if (::rename(aside.c_str(), link.c_str()) != 0) {
            // Saved at once, because the unlink that follows may overwrite errno before the
            // message is built.
            const int err = errno;
            (void)::unlink(aside.c_str());
            return fail("cannot replace " + link.string() + ": " + std::strerror(err));
        }
        return linkSays(done);
    }
    if (::symlink(r.c_str(), link.c_str()) != 0) {
        // symlink does not overwrite, so something that appeared after linkState looked is noticed
        // here and gets the same refusal as another program's file.
        if (errno == EEXIST)
            return refuse(link.string() + " belongs to another program; it was left as it is");
        return fail("cannot create " + link.string() + ": " + std::strerror(errno));
    }
    return linkSays(done);
}

// Only a link to this script is removed. An absent one counts as done, which lets the removal be
// repeated and lets uninstall-tovra rely on the status.
int cliRemove(const fs::path& dir) {
    const fs::path link = dir / "tovra";
    switch (linkState(dir, router())) {
        case Link::absent:
            return exit_status::ok;
        case Link::other:
            return refuse(link.string() + " belongs to another program; it was left as it is");
        case Link::engine:
            return refuse(link.string() + " runs another Tovra engine, " +
                          commandLinkTarget(dir).value_or(fs::path()).string() +
                          "; it was left as it is");
        case Link::ours:
            break;
    }
    if (needsAdmin(dir))
        return asAdmin(dir, "rm", {"--", link.string()},
                       "Tovra needs your password to remove the tovra command.");
    // A link that vanished since the check is the result that was wanted, so ENOENT is not an
    // error.
    if (::unlink(link.c_str()) != 0 && errno != ENOENT)
        return fail("cannot remove " + link.string() + ": " + std::strerror(errno));
    return exit_status::ok;
}

// The first argument is the verb itself, so a size of two means exactly one folder.
int linkCommand(const std::string& verb, const std::vector<std::string>& args) {
    if (args.size() != 2)
        return refuse("settings " + verb + " needs exactly one folder");
    const fs::path dir = args[1];
    // A relative folder would depend on where the command was started, and the checks on parent
    // folders need a path that leads up to "/".
    if (!dir.is_absolute())
        return refuse("settings " + verb + " needs an absolute folder: " + args[1]);
    return verb == "cli-install" ? cliInstall(dir) : cliRemove(dir);
}

}  // namespace

// The last argument 0 keeps a variable that is already set, so the caller's environment wins over
// the file: with 8 saved and 12 in the environment, 12 stays. Skipped lines are not reported here.
// The loop may use the temporary Conf because it binds directly to a member, which keeps the whole
// object alive.
void applySavedEngineSettings() {
    for (const auto& [key, value] : readConf().values)
        ::setenv(key.c_str(), std::to_string(value).c_str(), 0);
}

// Only `write` reads from the input descriptor. An empty command line gives an empty verb, which
// no branch takes, so it reaches the last refusal and gets its own sentence.
int runSettings(const std::vector<std::string>& args, int input) {
    const std::string verb = args.empty() ? "" : args[0];
    if (verb == "--json")
        return args.size() == 1 ? printDocument() : refuse("settings --json takes no other words");
    if (verb == "write" || verb == "reset") {
        if (args.size() != 2)
            return refuse("settings " + verb + " needs one list: " + listWords());
        auto list = listNamed(args[1]);
        if (!list)
            return refuse("unknown settings list: " + args[1] + " (use " + listWords() + ")");
        return verb == "write" ? writeList(*list, args[1], input) : resetList(*list, args[1]);
    }
    // The verb matched, so there is at least one argument and begin() + 1 is within the list.
    if (verb == "cli-status")
        return cliStatus({args.begin() + 1, args.end()});
    if (verb == "cli-install" || verb == "cli-remove")
        return linkCommand(verb, args);
    if (verb == "uninstall-tovra") {
        UninstallTovraContext ctx;
        ctx.out = STDOUT_FILENO;
        ctx.err = STDERR_FILENO;
        ctx.run = base::runIdFromEnvironment();
        // These reuse the checks of the link commands, so uninstalling follows the same rule: a
        // link to another engine or program is neither claimed nor removed.
        ctx.links.ours = [](const fs::path& dir) { return linkState(dir, router()) == Link::ours; };
        ctx.links.remove = [](const fs::path& dir) { return cliRemove(dir) == exit_status::ok; };
        return runUninstallTovra({args.begin() + 1, args.end()}, ctx);
    }
    return refuse(verb.empty() ? "settings needs a command: --json, write, reset, cli-status, "
                                 "cli-install or cli-remove; run tovra settings --help for them"
                               : "unknown settings command " + verb +
                                     "; run tovra settings --help for the commands");
}

}  // namespace tovra::engine
