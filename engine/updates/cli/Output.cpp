/*
 * Formats the updates tool's output and writes it: event lines, the text table, the --json
 * documents and the words on what was checked. Out::setUp fills one process-wide state with the
 * run id and the descriptor for events, so it has to come before the first emit. The functions
 * outside Out mostly build strings or field lists and write nothing; the bytes leave through
 * Out::emit and Out::data, which share a lock, or through Out::error, which takes none.
 */
#include "engine/updates/cli/Output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <random>

#include "base/JsonText.h"
#include "engine/common/IsoTime.h"

namespace tovra::updates {
namespace {

// `lock` guards the writing, not the other fields: setUp changes those without taking it, so it
// must be done before other threads emit.
struct State {
    bool eventsOn = false;
    std::string run;
    int eventsFd = 1;
    std::mutex lock;
};

// A local static is built at first use, so callers do not depend on the order in which globals are
// initialised.
State& state() {
    static State s;
    return s;
}

// A single write may take just part of the bytes, so the loop goes on from `done`. An interrupted
// call is tried again; another error, or a write of nothing, ends the loop without telling the
// caller.
void writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

bool isHexRun(const std::string& id) {
    if (id.size() <= 2 || id.rfind("r_", 0) != 0)
        return false;
    for (std::size_t i = 2; i < id.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(id[i])))
            return false;
    return true;
}

// Counts characters by skipping UTF-8 continuation bytes, those of the form 10xxxxxx. "é" is C3
// A9: C3 counts, A9 does not, so the length is 1 and not 2.
std::u32string_view::size_type utf8Length(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

// The first `count` characters of a UTF-8 text.
std::string utf8Prefix(const std::string& s, std::size_t count) {
    std::size_t chars = 0, i = 0;
    for (; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            // Stops at the lead byte of the next character, so the last one kept has its
            // continuation bytes. For "aéb" and a count of 2 the loop breaks at byte 3 and returns
            // "aé", never half of the "é".
            if (chars == count)
                break;
            ++chars;
        }
    }
    return s.substr(0, i);
}

// An unknown source word is returned unchanged, so the table still shows something for it.
std::string sourceLabel(const std::string& source) {
    if (source == "sparkle")
        return "app's updater";
    if (source == "appstore")
        return "App Store";
    if (source == "brew")
        return "Homebrew";
    if (source == "deb")
        return "APT";
    if (source == "flatpak")
        return "Flatpak";
    return source;
}

// Gives null for an unset value and leaves the choice to the writer: eventLine drops a null "note"
// but writes a null "minimumOS".
nlohmann::ordered_json opt(const std::optional<std::string>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

}  // namespace

namespace Out {

void setUp(bool events, std::string run) {
    State& s = state();
    s.eventsOn = events;
    s.run = std::move(run);
    s.eventsFd = 1;
    const char* ready = std::getenv("TOVRA_EVENTS_FD_READY");
    // Descriptor 3 is used when events are on, the variable is exactly "1" and fcntl finds the
    // descriptor open. Otherwise events stay on standard output; writes to a closed descriptor
    // would fail and the lines would be lost.
    if (events && ready && std::string(ready) == "1" && ::fcntl(3, F_GETFD) != -1)
        s.eventsFd = 3;
}

bool eventsOn() {
    return state().eventsOn;
}
const std::string& run() {
    return state().run;
}

std::string json(const nlohmann::ordered_json& value) {
    std::string out;
    base::appendJson(out, value, base::JsonEscaping::standard);
    return out;
}

// The time is passed in and the run comes from the shared state, so the same fields, time and run
// give the same line. With null for both "note" and "icon", the line holds "icon":null and no
// "note" at all.
std::string eventLine(const std::string& type, const OutFields& fields, std::int64_t now) {
    static const std::set<std::string> omitWhenNil = {"current", "note", "detail"};
    std::string line = "{\"v\":1,\"type\":" + json(type) + ",\"ts\":" + json(engine::isoTime(now)) +
                       ",\"run\":" + json(state().run);
    for (const auto& [key, value] : fields) {
        if (value.is_null() && omitWhenNil.count(key))
            continue;
        line += "," + json(key) + ":" + json(value);
    }
    return line + "}\n";
}

void emit(const std::string& type, const OutFields& fields) {
    State& s = state();
    if (!s.eventsOn)
        return;
    const std::string line = eventLine(type, fields, engine::nowSeconds());
    // The line is built before the lock is taken; the lock covers the whole writeAll, so a line
    // that needs several writes is not split by a record from Out::data.
    std::lock_guard lock(s.lock);
    writeAll(s.eventsFd, line);
}

void error(const std::string& text) {
    writeAll(2, text + "\n");
}

void data(const std::string& bytes) {
    State& s = state();
    std::lock_guard lock(s.lock);
    writeAll(1, bytes);
}

}  // namespace Out

// Takes over the run id from the environment when it is "r_" and at least one hex digit; otherwise
// draws a 48-bit number. It is printed without leading zeros, so the id has 1 to 12 digits: 255
// gives "r_ff". Plans::read accepts ids of this form.
std::string newRun() {
    if (const char* r = std::getenv("TOVRA_EVENTS_RUN"); r && isHexRun(r))
        return r;
    std::random_device device;
    std::uniform_int_distribution<std::uint64_t> pick(0, (1ull << 48) - 1);
    char buf[32];
    std::snprintf(buf, sizeof buf, "r_%llx", static_cast<unsigned long long>(pick(device)));
    return buf;
}

// Sizes are not known for updates, hence null bytes with sizeKnown false. A candidate that cannot
// be selected is also not preselected, as both flags come from `selectable`.
OutFields item(const Candidate& c) {
    return {{"section", "updates"},
            {"id", c.id},
            {"label", c.name},
            {"path", c.path},
            {"bytes", nullptr},
            {"sizeKnown", false},
            {"count", 1},
            {"selectedByDefault", c.selectable},
            {"selectable", c.selectable},
            {"provisional", false},
            {"risk", "safe"},
            {"source", c.source},
            {"current", c.current},
            {"available", c.available},
            {"minimumOS", opt(c.minimumOS)},
            {"releaseNotes", opt(c.releaseNotes)},
            {"running", c.running},
            {"needsAdmin", c.needsAdmin},
            {"icon", opt(c.icon)},
            {"note", opt(c.note)}};
}

std::string tableText(const std::vector<Candidate>& candidates) {
    // Only the apps asked about are known to be current: checkedText says which.
    if (candidates.empty())
        return "No app update found.\n";
    std::size_t width = 0;
    for (const Candidate& c : candidates)
        width = std::max(width, utf8Length(c.name));
    // The column is as wide as the longest name, but at most 32 characters. With names of 5 and 40
    // characters it is 32: the first gets 27 spaces, the second is cut to 31 characters and an
    // ellipsis.
    width = std::min<std::size_t>(width, 32);
    std::string out = "Updates available (" + std::to_string(candidates.size()) + ")\n\n";
    std::size_t selectable = 0;
    for (const Candidate& c : candidates) {
        std::string name = c.name;
        const std::size_t length = utf8Length(name);
        // Only possible when the width was capped at 32, so `width - 1` cannot wrap below zero.
        if (length > width)
            name = utf8Prefix(name, width - 1) + "…";
        else
            name += std::string(width - length, ' ');
        out += "  " + name + "  " + c.current + " → " + c.available + "  " + sourceLabel(c.source);
        if (c.running)
            out += "  (open)";
        if (c.note)
            out += "  (" + *c.note + ")";
        out += "\n";
        // The heading counts all candidates, the last line just the selectable ones, so the two
        // numbers can differ.
        if (c.selectable)
            ++selectable;
    }
    out += "\n" + std::to_string(selectable) + " " + (selectable == 1 ? "app" : "apps") +
           " can be updated.\n";
    return out;
}

void printTable(const std::vector<Candidate>& candidates) {
    Out::data(tableText(candidates));
}

namespace {

// Leaves out the build, team id, token, adamId and icon that toJson keeps for the preview. Unset
// values appear as null here, so each entry has the same keys.
nlohmann::ordered_json updatesList(const std::vector<Candidate>& candidates) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Candidate& c : candidates)
        list.push_back(nlohmann::ordered_json{{"id", c.id},
                                              {"name", c.name},
                                              {"path", c.path},
                                              {"source", c.source},
                                              {"current", c.current},
                                              {"available", c.available},
                                              {"minimumOS", opt(c.minimumOS)},
                                              {"running", c.running},
                                              {"needsAdmin", c.needsAdmin},
                                              {"selectable", c.selectable},
                                              {"note", opt(c.note)},
                                              {"releaseNotes", opt(c.releaseNotes)}});
    return list;
}

}  // namespace

std::string jsonDocument(const std::vector<Candidate>& candidates) {
    return Out::json(nlohmann::ordered_json{{"updates", updatesList(candidates)}}) + "\n";
}

namespace {

// How the checked line names the apps of a source: "2 from Debian packages".
const char* checkedWords(const std::string& source, std::int64_t n) {
    if (source == "sparkle")
        return n == 1 ? "with its own update feed" : "with their own update feed";
    if (source == "appstore")
        return "from the App Store";
    if (source == "brew")
        return "from Homebrew";
    if (source == "deb")
        return "from Debian packages";
    if (source == "flatpak")
        return "from Flatpak";
    return "of another source";
}

// Only exactly 1 takes the singular; 0 takes the plural.
std::string plural(std::int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

OutFields reportItem(const std::string& section, const std::string& id, const std::string& label,
                     const std::string& source, std::int64_t count) {
    return {{"section", section},
            {"id", id},
            {"label", label},
            {"bytes", nullptr},
            {"sizeKnown", false},
            {"count", count},
            {"selectedByDefault", false},
            {"selectable", false},
            {"provisional", false},
            {"risk", "safe"},
            {"source", source}};
}

}  // namespace

std::string checkedText(const ScanReport& report, std::int64_t at) {
    const std::time_t t = static_cast<std::time_t>(at);
    std::tm local{};
    ::localtime_r(&t, &local);
    char time[16];
    std::strftime(time, sizeof time, "%H:%M", &local);
    std::string out;
    if (report.apps() == 0) {
        out = "Checked at " + std::string(time) + ": no app here has a source to check.\n";
    } else {
        std::string parts;
        // Sources with no apps are left out of the sentence. Counts of sparkle 1, brew 0 and deb 2
        // give "Checked 3 apps at 14:05: 1 with its own update feed, 2 from Debian packages."
        for (const auto& [source, n] : report.checked)
            if (n > 0)
                parts +=
                    (parts.empty() ? "" : ", ") + std::to_string(n) + " " + checkedWords(source, n);
        out = "Checked " + plural(report.apps(), "app", "apps") + " at " + time + ": " + parts +
              ".\n";
    }
    if (report.systemUpdates && *report.systemUpdates > 0)
        out += plural(*report.systemUpdates, "system package has an update",
                      "system packages "
                      "have updates") +
               " that no app comes from: Tovra leaves " +
               (*report.systemUpdates == 1 ? "it" : "them") +
               " to your system's updater (sudo apt upgrade).\n";
    return out;
}

// Unlike checkedText, this keeps sources with a count of 0. The system packages item also appears
// for a count of 0, and is missing only when they were not counted.
std::vector<OutFields> reportItems(const ScanReport& report) {
    std::vector<OutFields> out;
    for (const auto& [source, n] : report.checked)
        out.push_back(reportItem("updates_checked", source, sourceLabel(source), source, n));
    if (report.systemUpdates)
        out.push_back(reportItem("updates_elsewhere", "system_packages", "System packages", "deb",
                                 *report.systemUpdates));
    return out;
}

std::string jsonDocument(const std::vector<Candidate>& candidates, const ScanReport& report,
                         std::int64_t at) {
    nlohmann::ordered_json doc = {{"updates", updatesList(candidates)}};
    nlohmann::ordered_json checked = nlohmann::ordered_json::object();
    for (const auto& [source, n] : report.checked)
        checked[source] = n;
    doc["checked"] = checked;
    doc["checkedAt"] = engine::isoTime(at);
    // Null says the system packages were not looked at; 0 says they were and none had an update.
    doc["systemPackageUpdates"] = report.systemUpdates
                                      ? nlohmann::ordered_json(*report.systemUpdates)
                                      : nlohmann::ordered_json(nullptr);
    return Out::json(doc) + "\n";
}

void emitSection() {
    Out::emit("section",
              {{"id", "updates"}, {"title", "Updates"}, {"needsAdmin", false}, {"group", "user"}});
}

}  // namespace tovra::updates
