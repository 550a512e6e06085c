/*
 * Handles what a run shows and leaves behind: events, the preview list, the plan file, and the
 * scan result as JSON or a table. The run id ties a scan to a later apply, since savePreview puts
 * it in the list's file name and readPlan takes it from the plan to find that list again. Both
 * sides must therefore resolve to the same cache folder. readPlan checks the plan's shape, kind,
 * run id and age before it opens the list.
 */
#include "engine/privacy/privacy/Output.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "base/AtomicFile.h"
#include "base/Fd.h"
#include "base/RunId.h"
#include "base/Utf8.h"
#include "engine/common/IsoTime.h"
#include "platform/Paths.h"

namespace tovra::privacy {
namespace {

bool runIdOk(const std::string& id) {
    return id.size() <= 66 && base::isValidRunId(id);
}

// Counts the bytes that do not continue a UTF-8 sequence, that is, those not of the form 10xxxxxx.
// A two-byte letter such as C3 A9 counts once.
std::size_t codePoints(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

// Pads by code points, because byte lengths would shift the columns after accented labels. Text
// that is already wide enough is returned uncut.
std::string padded(const std::string& s, std::size_t width) {
    const std::size_t n = codePoints(s);
    return n >= width ? s : s + std::string(width - n, ' ');
}

// The plan's time form, with an optional fraction of a second after the seconds.
std::optional<std::int64_t> planTime(std::string text) {
    // For a text ending in "05.678Z", 24 characters long, the digits are the 3 characters from
    // index 20, and the text becomes "05Z" at its end. The fraction is cut off, not rounded. A dot
    // with no digits after it is refused.
    if (text.size() > 20 && text[19] == '.' && text.back() == 'Z') {
        const std::string digits = text.substr(20, text.size() - 21);
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        text = text.substr(0, 19) + "Z";
    }
    return engine::parseIsoTime(text);
}

// The key must be given in lower case: "createdat" finds "createdAt". If several spellings are
// present the last one visited wins, and as the object is sorted with capitals first, "run" beats
// "Run". The pointer leads into obj and is valid only as long as obj is.
const nlohmann::json* member(const nlohmann::json& obj, const std::string& key) {
    const nlohmann::json* found = nullptr;
    for (const auto& [k, v] : obj.items())
        if (base::asciiLower(k) == key)
            found = &v;
    return found;
}

}  // namespace

void Output::setupEvents(bool enabled, const std::string& run) {
    // The writer exists only when events are enabled. Until then emit does nothing and fatal
    // writes only to standard error.
    if (enabled)
        writer_.emplace(engine::eventsOutputFd(), run,
                        engine::EventStyle{base::JsonEscaping::htmlSafe, false});
}

void Output::emit(const std::string& type, const Fields& fields) {
    if (writer_)
        writer_->emit(type, fields);
}

void Output::fatal(int status, const std::string& message) {
    if (writer_) {
        Fields f = Fields::object();
        f["fatal"] = true;
        f["message"] = message;
        f["section"] = nullptr;
        writer_->emit("error", f);
    }
    (void)base::writeAll(STDERR_FILENO, message + "\n");
    // Does not return, and std::exit does not run the destructors of the callers' local objects.
    std::exit(status);
}

std::string newRun() {
    // An id that fails the check is replaced by a new one without any message.
    const char* v = std::getenv("TOVRA_EVENTS_RUN");
    // The run id becomes part of a file name: only the one safe form is taken.
    if (v && runIdOk(v))
        return v;
    return base::newRunId();
}

std::string cacheDir(const defs::Env& env) {
    // An empty variable counts as unset, so the cache never ends up at "/previews".
    if (const char* v = std::getenv("TOVRA_CACHE_DIR"); v && *v)
        return v;
    return platform::mapMacPathUnder(env.Home, "~/Library/Caches/app.corvane.tovra").string();
}

std::string previewFile(const defs::Env& env, const std::string& run) {
    return cacheDir(env) + "/previews/privacy-" + run + ".list";
}

// Failures here are silent. Their effect shows later, when readPlan finds no list for the run and
// refuses the plan.
void savePreview(const defs::Env& env, const std::string& run,
                 const std::vector<std::string>& paths) {
    const std::string folder = cacheDir(env) + "/previews";
    if (!base::ensurePrivateDirectory(folder))
        return;
    if (DIR* d = ::opendir(folder.c_str())) {
        const std::int64_t now = engine::nowSeconds();
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name.rfind("privacy-", 0) != 0)
                continue;
            struct stat st {};
            const std::string p = folder + "/" + name;
            // Removes lists untouched for more than an hour, which is longer than the default plan
            // age of 900 seconds. lstat judges a link by its own time, not its target's.
            if (::lstat(p.c_str(), &st) == 0 && now - st.st_mtime > 3600)
                ::unlink(p.c_str());
        }
        ::closedir(d);
    }
    std::string bytes;
    for (const auto& p : paths) {
        bytes += p;
        // A path can contain a newline but never a NUL, so NUL is the separator that cannot be
        // mistaken for part of a name.
        bytes += '\0';
    }
    (void)base::writeFileAtomically(previewFile(env, run), bytes, 0600);
}

// Returns an empty string on success and the error text otherwise. The keys written here are the
// ones readPlan looks up, there in lower case.
std::string writePlan(const std::string& path, const std::string& run,
                      const std::vector<std::string>& ids) {
    nlohmann::ordered_json doc = nlohmann::ordered_json::object();
    doc["v"] = 1;
    doc["command"] = "privacy";
    doc["run"] = run;
    doc["createdAt"] = engine::isoTime(engine::nowSeconds());
    const char* version = std::getenv("TOVRA_ENGINE_VERSION");
    doc["engineVersion"] = version ? version : "";
    doc["selected"] = nlohmann::ordered_json::array();
    for (const auto& id : ids)
        doc["selected"].push_back({{"id", id}});
    std::string text;
    base::appendJson(text, doc, base::JsonEscaping::htmlSafe);
    text += '\n';
    if (auto r = base::writeFileAtomically(path, text, 0600); !r)
        return r.error().message();
    return "";
}

base::Expected<ReadPlan, std::string> readPlan(const defs::Env& env, const std::string& path,
                                               std::int64_t now) {
    auto text = base::readRegularFile(path, 16 * 1024 * 1024);
    if (!text)
        return base::unexpected("plan refused: " + text.error().code.message());
    // With exceptions turned off, a failed parse gives a discarded value, which is not an object
    // and so falls into the same refusal.
    const auto doc = nlohmann::json::parse(*text, nullptr, false);
    const auto notPlan = base::unexpected(std::string("plan refused: not a plan"));
    if (!doc.is_object())
        return notPlan;
    ReadPlan out;
    plan& p = out.p;
    // A missing or null member passes and leaves the field as it was; only a wrong type fails.
    // Required values are enforced further down.
    auto str = [&](const char* key, std::string& into) {
        const auto* v = member(doc, key);
        if (!v || v->is_null())
            return true;
        if (!v->is_string())
            return false;
        into = v->get<std::string>();
        return true;
    };
    if (const auto* v = member(doc, "v"); v && !v->is_null()) {
        if (!v->is_number_integer())
            return notPlan;
        p.v = v->get<int>();
    }
    if (!str("command", p.command) || !str("run", p.run) || !str("createdat", p.createdAt) ||
        !str("engineversion", p.engineVersion))
        return notPlan;
    if (const auto* s = member(doc, "selected"); s && !s->is_null()) {
        if (!s->is_array())
            return notPlan;
        for (const auto& e : *s) {
            if (!e.is_object())
                return notPlan;
            sel one;
            if (const auto* id = member(e, "id"); id && !id->is_null()) {
                if (!id->is_string())
                    return notPlan;
                one.id = id->get<std::string>();
            }
            p.selected.push_back(one);
        }
    }
    // Catches what the type checks let through, such as an absent command. The run id must pass
    // here because it becomes part of a file name below.
    if (p.v != 1 || p.command != "privacy" || !runIdOk(p.run))
        return base::unexpected(std::string("plan refused: not a privacy plan"));
    const auto created = planTime(p.createdAt);
    if (!created)
        return base::unexpected(std::string("plan refused: no date"));
    // The override must be a whole number of at least 1. For "60s" the parse stops at the s, so
    // the limit stays at 900.
    std::int64_t maxAge = 900;
    if (const char* m = std::getenv("TOVRA_PLAN_MAX_AGE_SEC"); m && *m) {
        char* end = nullptr;
        const long long v = std::strtoll(m, &end, 10);
        if (end && !*end && v >= 1)
            maxAge = v;
    }
    // The limit itself is still accepted: at 900 seconds the plan passes, at 901 it is refused.
    if (now - *created > maxAge)
        return base::unexpected(std::string("plan refused: older than 15 minutes; scan again"));
    // A plan dated ahead of this clock would never grow old: the age limit could not keep it
    // from being applied long after its scan, to traces that are no longer what it chose. A
    // minute covers clocks that differ a little; the engine's own plans are held the same way.
    if (*created - now > 60)
        return base::unexpected(std::string("plan refused: dated in the future; scan again"));
    auto preview = base::readRegularFile(previewFile(env, p.run), 1024u * 1024 * 1024);
    if (!preview)
        return base::unexpected(std::string("plan refused: no scan for this run; scan again"));
    // For "/a", NUL, "/b", NUL the separators are at 2 and 5, so start goes 0, 3, 6 and the loop
    // ends at the size. A last entry without a NUL is still taken, and empty entries are skipped.
    std::size_t start = 0;
    const std::string& bytes = *preview;
    while (start < bytes.size()) {
        auto nul = bytes.find('\0', start);
        if (nul == std::string::npos)
            nul = bytes.size();
        if (nul > start)
            out.preview.insert(bytes.substr(start, nul - start));
        start = nul + 1;
    }
    return out;
}

std::string human(std::int64_t bytes) {
    if (bytes < 1000)
        return std::to_string(bytes) + " B";
    // Units are powers of 1000, so 1500000 becomes 1500 KB and then 1.5 MB. At least one division
    // happens, as smaller values have already returned, which moves u from -1 to a valid index. GB
    // is the last unit, so larger sizes just get more digits, such as "5000.0 GB".
    double v = static_cast<double>(bytes);
    static const char* units[] = {"KB", "MB", "GB"};
    int u = -1;
    while (v >= 1000 && u < 2) {
        v /= 1000;
        ++u;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f %s", v, units[u]);
    return buf;
}

std::string jsonDocument(const std::vector<App>& apps, const Selection& selection) {
    nlohmann::ordered_json doc = nlohmann::ordered_json::object();
    doc["apps"] = nlohmann::ordered_json::array();
    for (const auto& a : apps) {
        nlohmann::ordered_json ja = nlohmann::ordered_json::object();
        ja["id"] = a.Cleaner->ID;
        ja["label"] = a.Cleaner->Label;
        ja["running"] = a.Running;
        ja["options"] = nlohmann::ordered_json::array();
        for (const auto& o : a.Options) {
            nlohmann::ordered_json jo = nlohmann::ordered_json::object();
            jo["id"] = o.ID;
            jo["label"] = o.Label;
            jo["description"] = o.Description;
            jo["count"] = o.Count;
            jo["rows"] = o.Rows;
            jo["bytes"] = o.Bytes;
            // Uses the same Picks call as tableText, so both forms show the same options as
            // ticked.
            jo["selected"] = selection.Picks(a.Cleaner->ID, o);
            jo["risk"] = o.Risk;
            ja["options"].push_back(jo);
        }
        doc["apps"].push_back(ja);
    }
    // Invalid UTF-8 in a string is replaced with U+FFFD. The default handler would throw and lose
    // the whole document.
    return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// The totals are printed as the caller gives them and are not checked against the listed apps.
std::string tableText(const std::vector<App>& apps, std::size_t ticked, std::int64_t items,
                      std::int64_t rows, const Selection& selection) {
    if (apps.empty())
        return "No traces found.\n";
    std::string out;
    for (const auto& a : apps) {
        out += a.Cleaner->Label;
        if (a.Running)
            out += "  (open: quit it to remove)";
        out += '\n';
        for (const auto& o : a.Options) {
            // Rows take precedence over the item count: 12 rows and 1500 bytes read "12 entries,
            // 1.5 KB", even if Count is 1.
            std::string detail = o.Rows >= 1 ? std::to_string(o.Rows) + " entries"
                                             : std::to_string(o.Count) + " items";
            if (o.Bytes > 0)
                detail += ", " + human(o.Bytes);
            out += "  ";
            out += selection.Picks(a.Cleaner->ID, o) ? "[x]" : "[ ]";
            // A label over 24 or a detail over 20 characters is kept whole and pushes the id to
            // the right.
            out += ' ' + padded(o.Label, 24) + ' ' + padded(detail, 20) + ' ' + o.ID + '\n';
        }
    }
    out += "\nBookmarks, passwords and the Keychain are never touched.\n";
    out += std::to_string(ticked) + " options ticked: " + std::to_string(items) + " items";
    if (rows > 0)
        out += ", " + std::to_string(rows) + " entries";
    out += ".\n";
    return out;
}

}  // namespace tovra::privacy
