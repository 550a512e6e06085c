/*
 * Runs `tovra privacy` as a scan relayed from the tool or as an apply of a saved plan. An apply
 * takes the apply lock, copies the plan, asks about open apps, and has the tool edit data and
 * write a record stream. It then reads that stream back and walks it app by app, reporting edits
 * and skips and removing the listed paths through one Removal. The plan copy and the run's folder
 * share one private state directory, and both are named after the run. Events go to the app as
 * they happen, while a person gets text collected by PrivacyText.
 */
#include "engine/runner/privacy/PrivacyCommand.h"

#include <dirent.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include "base/AtomicFile.h"
#include "base/Fd.h"
#include "base/Utf8.h"
#include "engine/common/ExitStatus.h"
#include "engine/common/IsoTime.h"
#include "engine/privacy/defs/Definitions.h"
#include "engine/privacy/privacy/Records.h"
#include "engine/privacy/privacy/Scanner.h"
#include "engine/runner/Commands.h"
#include "engine/runner/TextOutput.h"
#include "engine/runner/apply/ApplyCore.h"
#include "engine/runner/relay/Relay.h"
#include "engine/runner/relay/ToolEnvironment.h"
#include "engine/runner/system/AdminCommands.h"
#include "platform/Paths.h"

namespace tovra::engine {
namespace fs = std::filesystem;
namespace {

constexpr const char* kTool = "tovra-privacy";
constexpr int kBackupDays = 1;

// Accepts both "--plan-out FILE" and "--plan-out=FILE", and the first match wins. An option that
// stands last with no value gives "", just like one that is absent.
std::string valueOf(const std::vector<std::string>& args, const std::string& option) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == option && i + 1 < args.size())
            return args[i + 1];
        if (args[i].rfind(option + "=", 0) == 0)
            return args[i].substr(option.size() + 1);
    }
    return "";
}

// The tool's test hooks (other definitions, a stand-in preference program, a made-up process
// list) reach it only in a test run; anywhere else they could steer what it edits.
std::vector<std::string> privacyToolEnvironment(const std::string& run, bool relay) {
    auto env = toolEnvironment(currentEnvironment(), run, relay, "privacy");
    if (!testMode()) {
        std::erase_if(env, [](const std::string& e) {
            return e.rfind("TOVRA_PRIVACY_DEFS=", 0) == 0 || e.rfind("TOVRA_DEFAULTS=", 0) == 0 ||
                   e.rfind("TOVRA_PRIVACY_RUNNING=", 0) == 0;
        });
    }
    return env;
}

// groupFor resolves links in the folders it works on, so the home they are compared with must be
// resolved too. If realpath fails, the path is used as it stands.
std::string realHome() {
    char buf[PATH_MAX];
    const std::string home = platform::homeDir().string();
    return ::realpath(home.c_str(), buf) ? std::string(buf) : home;
}

// Where one apply keeps its record stream and backups; earlier runs' folders go after a day.
base::Expected<std::string, std::string> runFolder(const std::string& run) {
    const fs::path root = platform::stateHome() / "tovra" / "privacy";
    if (auto r = base::ensurePrivateDirectory(root); !r)
        return base::unexpected(r.error().message());
    const auto now = std::chrono::system_clock::now();
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(root, ec)) {
        struct stat st {};
        // Only real folders are swept. The plan copies lying in this same directory are regular
        // files and are passed over, so the copy applyPlan has just written survives this call.
        if (::lstat(e.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        // The age comes from the folder's own modification time, so a folder last changed 25 hours
        // ago goes and one changed 23 hours ago stays.
        const auto age = now - std::chrono::system_clock::from_time_t(st.st_mtime);
        if (age > std::chrono::hours(24 * kBackupDays))
            fs::remove_all(e.path(), ec);
    }
    const fs::path folder = root / run;
    // mkdir fails on an existing name, so a leftover folder of the same run is cleared first. Mode
    // 0700 keeps the backups readable by their owner only.
    fs::remove_all(folder, ec);
    if (::mkdir(folder.c_str(), 0700) != 0)
        return base::unexpected(folder.string() + ": " + std::strerror(errno));
    return folder.string();
}

// One answer line for the `need` with this id; "skip" on end of input, a line that is not an
// answer, or five minutes without one.
std::string waitForAnswer(const std::string& id) {
    std::string buffer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    for (;;) {
        // Lines already received are used up before waiting again, since one read can bring
        // several. An answer with another id is dropped and the next line is tried.
        for (std::size_t nl; (nl = buffer.find('\n')) != std::string::npos;) {
            // With exceptions turned off, broken JSON gives a discarded value that is not an
            // object, so it ends in "skip" below.
            const auto doc = nlohmann::json::parse(buffer.substr(0, nl), nullptr, false);
            buffer.erase(0, nl + 1);
            if (!doc.is_object() || !doc.contains("answer") || !doc["answer"].is_string())
                return "skip";
            if (doc.contains("id") && doc["id"] == id)
                return doc["answer"].get<std::string>();
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || interrupted())
            return "skip";
        pollfd p{STDIN_FILENO, POLLIN, 0};
        // Each wait lasts at most one second even with minutes left, so that interrupted() is
        // looked at regularly. A timeout or a signal just goes round the loop again.
        const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (n < 0 && errno != EINTR)
            return "skip";
        if (n <= 0)
            continue;
        char buf[4096];
        const ssize_t got = ::read(STDIN_FILENO, buf, sizeof buf);
        // Zero is end of input: nobody can answer any more, so waiting out the deadline would be
        // pointless.
        if (got <= 0)
            return "skip";
        buffer.append(buf, static_cast<std::size_t>(got));
    }
}

struct OpenApp {
    std::string id, label;
};

// Reads lines of id, tab and label: "firefox\tFirefox\n" gives the id "firefox" and the label
// "Firefox". A line without a tab is ignored, and so is a last line that has no newline.
std::vector<OpenApp> parseOpen(const std::string& out) {
    std::vector<OpenApp> apps;
    std::size_t start = 0;
    for (std::size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1) {
        const std::string line = out.substr(start, nl - start);
        const auto tab = line.find('\t');
        if (tab != std::string::npos)
            apps.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    return apps;
}

// The apps of a plan, as the tool matches them (trimmed, lower case).
std::vector<std::string> planApps(const std::string& planFile) {
    std::vector<std::string> apps;
    // An unreadable plan, or one over 16 MiB, gives no apps instead of an error.
    auto text = base::readRegularFile(planFile, 16 * 1024 * 1024);
    if (!text)
        return apps;
    const auto doc = nlohmann::json::parse(*text, nullptr, false);
    if (!doc.is_object())
        return apps;
    for (const auto& [key, value] : doc.items()) {
        // The key is compared without regard to case, so "Selected" and "selected" are both read.
        if (base::asciiLower(key) != "selected" || !value.is_array())
            continue;
        for (const auto& s : value)
            if (s.is_object() && s.contains("id") && s["id"].is_string()) {
                const std::string id = privacy::lowerID(s["id"].get<std::string>());
                // An option id starts with its app: "firefox.cache" becomes "firefox", and an id
                // without a dot is kept whole. An app with several ticked options appears several
                // times, which does no harm as the list is only searched.
                apps.push_back(id.substr(0, id.find('.')));
            }
    }
    return apps;
}

std::vector<std::string> cleanerFoldersOf(const std::string& toolFile) {
    // Only a test points the definitions elsewhere than the installed ones.
    if (!testMode())
        ::unsetenv("TOVRA_PRIVACY_DEFS");
    return privacy::DefaultDirs(toolFile);
}

// Definitions that fail to load give an empty list. applyPlan then matches no app, so no section
// is reported and no path is removed.
std::vector<privacy::defs::Cleaner> loadCleaners(const std::string& toolFile) {
    auto loaded = privacy::defs::Load(privacy::defs::Current(), cleanerFoldersOf(toolFile));
    return loaded ? *loaded : std::vector<privacy::defs::Cleaner>{};
}

// A path to delete as the removal core wants it: the real folder it lies in (links resolved up
// to there, never in its own name), and every entry below it, folders after their content.
std::optional<RecordGroup> groupFor(const std::string& section, const std::string& path,
                                    const std::string& home) {
    const fs::path p(path);
    char parent[PATH_MAX];
    // If the parent folder does not resolve there is no group; applyPlan later finds none for this
    // record and reports the path as skipped.
    if (!::realpath(p.parent_path().c_str(), parent))
        return std::nullopt;
    // Say ~/.cache is a link to /data/cache: the path ~/.cache/x then becomes /data/cache/x.
    // applyPlan sees that this real place is outside the home folder and leaves it alone.
    const std::string real = std::string(parent) + "/" + p.filename().string();
    RecordGroup g;
    g.section = section;
    g.id = path;
    g.root = real;
    // The base is the resolved home, the one value that the allowedBase check in applyPlan
    // accepts.
    g.tops.push_back({home, real, 0});
    std::vector<std::string> stack;
    struct stat st {};
    if (::lstat(real.c_str(), &st) != 0)
        return g;  // gone already: nothing to remove
    // Depth first, folders after their content.
    std::function<void(const std::string&, const struct stat&)> add = [&](const std::string& at,
                                                                          const struct stat& s) {
        // The details come from lstat, so a link to a folder is recorded as a link and its target
        // is never walked.
        if (S_ISDIR(s.st_mode)) {
            if (DIR* d = ::opendir(at.c_str())) {
                std::vector<std::string> names;
                while (const dirent* e = ::readdir(d))
                    if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                        names.emplace_back(e->d_name);
                ::closedir(d);
                // Sorted so that the same tree always gives the same order of entries.
                std::sort(names.begin(), names.end());
                for (const auto& n : names) {
                    struct stat cs {};
                    const std::string child = at + "/" + n;
                    // An entry on another device than its folder is left out together with
                    // everything below it, so a disk mounted inside the tree is not emptied.
                    if (::lstat(child.c_str(), &cs) == 0 && cs.st_dev == s.st_dev)
                        add(child, cs);
                }
            }
        }
        g.entries.push_back(recordEntryOf(at, s, 0));
    };
    add(real, st);
    return g;
}

// Turns the event stream into the text a person reads. Lines gather per section, and a title is
// kept only if its section had something to say. Nothing is printed before the summary event,
// which writes it all at once.
class PrivacyText {
  public:
    void event(std::string_view type, const Fields& f) {
        if (type == "section") {
            title_ = f.value("title", "");
        } else if (type == "removed") {
            const std::string to = f.value("to", "");
            // "edited" marks a file that stays but lost entries, hence "cleaned"; other values
            // mean that the path itself went.
            lines_ += "  " + std::string(to == "edited" ? "cleaned " : "removed ") +
                      f.value("path", "") + "\n";
        } else if (type == "skipped") {
            lines_ += "  left alone " + f.value("path", "") + " (" + f.value("reason", "") +
                      (f.value("detail", "").empty() ? "" : ": " + f.value("detail", "")) + ")\n";
        } else if (type == "section_end") {
            if (!lines_.empty())
                out_ += title_ + "\n" + lines_;
            lines_.clear();
        } else if (type == "summary") {
            out_ += "\n" + countText(f.value("items", 0), "item", "items") + " removed";
            if (f.value("bytes", 0) > 0)
                out_ += ", " + sizeText(f.value("bytes", std::int64_t{0})) + " freed";
            if (f.value("rows", 0) > 0)
                out_ += ", " + countText(f.value("rows", 0), "entry", "entries") + " cleared";
            out_ += ".\n";
            (void)base::writeAll(STDOUT_FILENO, out_);
            out_.clear();
        } else if (type == "error") {
            // The message also goes to standard error.
        }
    }

  private:
    std::string title_, lines_, out_;
};

// The order matters: the lock comes before anything is written, open apps are settled before the
// tool edits their data, and the record stream is read in full before the first deletion. A
// refusal gives `refused`, a stop gives `interrupted`, and other breakdowns give `failure`.
int applyPlan(const Invocation& inv, const std::string& run, const std::string& toolFile,
              const std::string& givenPlan) {
    PrivacyText text;
    RunReporter out(STDOUT_FILENO, run,
                    inv.events ? RunReporter::TextSink()
                               : RunReporter::TextSink([&](std::string_view t, const Fields& f) {
                                     text.event(t, f);
                                 }));
    ApplyLock lock = takeApplyLock(!inv.events, [] { return interrupted(); });
    if (lock.outcome == ApplyLock::Outcome::stopped)
        return exit_status::interrupted;
    if (lock.outcome != ApplyLock::Outcome::taken) {
        out.refuse(lock.outcome == ApplyLock::Outcome::busy ? kAnotherApplyRunning : lock.error);
        // A busy lock is a refusal the user can retry later, while an error in taking the lock is
        // a failure.
        return lock.outcome == ApplyLock::Outcome::busy ? exit_status::refused
                                                        : exit_status::failure;
    }
    // Only the user's own plan chooses what goes, as for every apply; the tool then reads the
    // very bytes checked here, from a private copy no one can swap meanwhile.
    const OwnFile given = readPlanFile(givenPlan);
    if (!given.text) {
        out.refuse(planFileRefusal(given, givenPlan));
        return exit_status::refused;
    }
    const fs::path copies = platform::stateHome() / "tovra" / "privacy";
    const std::string planFile = (copies / (run + ".plan.json")).string();
    if (auto made = base::ensurePrivateDirectory(copies); !made) {
        out.refuse("cannot keep the plan: " + made.error().message());
        return exit_status::failure;
    }
    if (auto written = base::writeFileAtomically(planFile, *given.text, 0600); !written) {
        out.refuse("cannot keep the plan: " + written.error().message());
        return exit_status::failure;
    }
    // The destructor deletes the plan copy on every return from here on, early ones included.
    struct RemoveCopy {
        std::string file;
        ~RemoveCopy() { ::unlink(file.c_str()); }
    } removeCopy{planFile};

    // Open apps first: the app is asked to close each, and "retry" checks again.
    std::map<std::string, int> asked;
    // Each round asks the tool afresh which apps are open, and another round follows only if some
    // app was answered with "retry".
    for (;;) {
        std::string listed;
        const ChildResult check = runRelayed(toolFile, {"--running", planFile},
                                             privacyToolEnvironment(run, true), &listed);
        if (check.status == exit_status::refused)
            return exit_status::refused;
        if (check.status != 0)
            return check.status == exit_status::interrupted ? check.status : exit_status::failure;
        bool again = false;
        for (const OpenApp& app : parseOpen(listed)) {
            if (!inv.events) {
                // A person is told once per app and the run goes on. `again` stays false here, so
                // text mode makes a single pass.
                if (asked[app.id]++ == 0)
                    (void)base::writeAll(STDERR_FILENO, app.label +
                                                            " is open; its traces are left "
                                                            "alone. Quit it and run again.\n");
                continue;
            }
            // An app is asked about three times at most. Answering "retry" each time brings the
            // count to 3, and any other answer sets it to 3 at once, so the loop must end.
            if (asked[app.id] >= 3)
                continue;
            ++asked[app.id];
            Fields need = Fields::object();
            need["kind"] = "close_app";
            need["id"] = "privacy_" + app.id;
            need["detail"] = app.label;
            out.emit("need", need);
            // The id has to be the very one sent in the `need`, because waitForAnswer drops
            // answers to other ids.
            if (waitForAnswer("privacy_" + app.id) == "retry")
                again = true;
            else
                asked[app.id] = 3;
        }
        if (!again)
            break;
    }

    auto folder = runFolder(run);
    if (!folder) {
        out.refuse("cannot keep the backups: " + folder.error());
        return exit_status::failure;
    }
    const std::string records = *folder + "/records", backups = *folder + "/backups";
    // Measured before the tool starts, so that space freed by its edits shows in the summary's
    // before and after figures.
    const std::int64_t freeBefore = freeBytesAt(platform::homeDir().string());
    const ChildResult applied = runRelayed(
        toolFile, {"--apply-plan", planFile, "--records", records, "--backup-dir", backups},
        privacyToolEnvironment(run, true), nullptr);
    // After a refusal the run's folder is dropped. Other failures below keep it, because the
    // message points the user to the backups in it.
    if (applied.status == exit_status::refused) {
        std::error_code ec;
        fs::remove_all(*folder, ec);
        return exit_status::refused;
    }
    if (applied.status != 0) {
        out.refuse("the privacy tool failed; backups are kept in " + backups);
        return applied.status == exit_status::interrupted ? applied.status : exit_status::failure;
    }
    // The stream is read whole, up to 512 MiB. An unreadable file and a malformed one end in the
    // same refusal.
    auto bytes = base::readRegularFile(records, 512u * 1024 * 1024);
    auto stream = bytes ? privacy::readRecords(*bytes)
                        : base::Expected<std::vector<privacy::Record>, std::string>(
                              base::unexpected(bytes.error().message()));
    if (!stream) {
        out.refuse("the privacy tool's record of its work is damaged (" + stream.error() +
                   "); nothing was removed");
        return exit_status::failure;
    }

    const auto cleaners = loadCleaners(toolFile);
    const auto wanted = planApps(planFile);
    std::vector<const privacy::defs::Cleaner*> apps;
    // Apps follow the order of the definitions, not of the plan, and one named in the plan without
    // a definition is left out. Both sides are lower-cased before they are compared.
    for (const auto& c : cleaners)
        if (std::find(wanted.begin(), wanted.end(), privacy::lowerID(c.ID)) != wanted.end())
            apps.push_back(&c);

    const std::string home = realHome();
    OpLog log("privacy", run);
    // History lists what the run left alone or failed to change beside what it changed.
    out.logSkipsTo(&log);
    RemovalOptions options;
    // A group is accepted only if its base is exactly the resolved home, which is what groupFor
    // fills in.
    options.allowedBase = [home](const std::string& base) { return base == home; };
    options.protect = protectedPaths({});
    options.interrupted = [] { return interrupted(); };
    Removal removal(out, log, options);
    // Each app's records and the folders behind its deletions, gathered first so that progress
    // counts against the whole run: every entry walked and every edit.
    struct AppWork {
        const privacy::defs::Cleaner* cleaner;
        // These point into `*stream`, and `groups` uses the same pointers as keys, so the stream
        // must not change or go away while `work` is in use.
        std::vector<const privacy::Record*> records;
        std::map<const privacy::Record*, RecordGroup> groups;
    };
    std::vector<AppWork> work;
    for (const auto* c : apps) {
        AppWork w{c, {}, {}};
        for (const auto& r : *stream) {
            // The dot ends the app's name: without it, options of "chromium.cache" would also
            // match an app called "chrom". Records with the letter B are passed over before their
            // fields are looked at.
            if (r.letter == 'B' ||
                privacy::lowerID(r.fields[0]).rfind(privacy::lowerID(c->ID) + ".", 0) != 0)
                continue;
            w.records.push_back(&r);
            if (r.letter == 'E') {
                // One edit counts as one step and a deletion as one per entry: an edit plus a
                // folder with three files gives 1 + 4 = 5.
                ++removal.total;
            } else if (r.letter == 'D') {
                if (auto g = groupFor("privacy_" + c->ID, r.fields[1], home)) {
                    removal.total += static_cast<std::int64_t>(g->entries.size());
                    w.groups.emplace(&r, std::move(*g));
                }
            }
        }
        work.push_back(std::move(w));
    }
    std::int64_t edited = 0, rows = 0, editFailures = 0;
    for (const AppWork& w : work) {
        const auto* c = w.cleaner;
        const std::string section = "privacy_" + c->ID;
        Fields s = Fields::object();
        s["id"] = section;
        s["title"] = c->Label;
        s["needsAdmin"] = false;
        s["group"] = "privacy";
        out.emit("section", s);
        for (const privacy::Record* rp : w.records) {
            const privacy::Record& r = *rp;
            // Stopping ends this app's records, but section_end is still sent below, so that every
            // section opened is also closed.
            if (removal.stopped)
                break;
            // The record's option: what the screen listed and ticked.
            out.setItem(r.fields[0]);
            if (r.letter == 'S') {
                // Failed edits arrive as skip records; counting them here lets the summary move
                // them from "skipped" to "failed".
                if (r.fields[2] == "failed")
                    ++editFailures;
                out.skipped(section, r.fields[1], r.fields[2], r.fields[3]);
            } else if (r.letter == 'E') {
                Fields f = Fields::object();
                f["section"] = section;
                f["path"] = r.fields[1];
                f["to"] = "edited";
                out.emit("removed", f);
                ++edited;
                ++removal.done;
                const std::int64_t entries = std::stoll(r.fields[2]);
                rows += entries;
                log.edited(r.fields[1], entries);
            } else if (r.letter == 'D') {
                const auto g = w.groups.find(rp);
                // Three cases are turned away: no group because the parent did not resolve, a real
                // place outside the home folder, and the home folder itself.
                if (g == w.groups.end() || !within(g->second.root, home) ||
                    g->second.root == home) {
                    out.skipped(section, r.fields[1], "protected", "outside the home folder");
                    // These entries were counted in the total, so they are marked as done even
                    // though they stay; otherwise progress could not reach its end.
                    if (g != w.groups.end())
                        removal.done += static_cast<std::int64_t>(g->second.entries.size());
                    continue;
                }
                removal.group(g->second);
            }
        }
        // Clears the current option, so that later events are not tied to the last record's.
        out.setItem({});
        Fields end = Fields::object();
        end["id"] = section;
        out.emit("section_end", end);
        removal.progress(section);
    }
    // The closing line carries the summary's own figures: files and edited files, not lines.
    log.found(removal.items + edited, removal.bytes);
    log.finish(removal.stopped);
    Fields summary = Fields::object();
    summary["bytes"] = removal.bytes;
    summary["items"] = removal.items + edited;
    summary["rows"] = rows;
    // Failures are part of the skipped count and are taken out again: 10 skips with 2 failed
    // removals and 1 failed edit give 7 skipped and 3 failed.
    summary["skipped"] = out.skippedCount - removal.failed - editFailures;
    summary["failed"] = removal.failed + editFailures;
    summary["partial"] = removal.stopped;
    summary["cancelled"] = removal.stopped;
    summary["freeBefore"] = freeBefore;
    summary["freeAfter"] = freeBytesAt(platform::homeDir().string());
    out.emit("summary", summary);
    // The backups served this run; a stopped or failed one keeps them for a day.
    if (!removal.stopped && editFailures == 0) {
        std::error_code ec;
        fs::remove_all(*folder, ec);
    }
    return removal.stopped ? exit_status::interrupted : exit_status::ok;
}

}  // namespace

// Builds the tool's path without running it, so callers get the folders that loadCleaners would
// read.
std::vector<std::string> cleanerFolders() {
    return cleanerFoldersOf(toolDir() + "/" + kTool);
}

// Goes one of three ways: apply a given plan, relay a scan as events, or print the tool's table
// for a person. --apply-plan is looked at first, so it wins over the other options.
int runPrivacy(const Invocation& inv, const std::string& run) {
    auto tool = toolPath(inv.command, kTool);
    if (!tool)
        return exit_status::failure;
    std::vector<std::string> args = inv.args;
    const bool yes = hasArgument(args, "--yes") || hasArgument(args, "-y");
    // --yes belongs to this command and is taken out before the arguments go on to the tool.
    std::erase_if(args, [](const std::string& a) { return a == "--yes" || a == "-y"; });
    const std::string planFile = valueOf(args, "--apply-plan");
    if (!planFile.empty())
        return applyPlan(inv, run, *tool, planFile);

    if (inv.events) {
        args.insert(args.begin(), "--events");
        ChildResult r = runRelayed(*tool, args, privacyToolEnvironment(run, true), nullptr);
        return r.status;
    }
    // A person: the tool's table, and a plan of the ticked options to apply.
    std::string planOut = valueOf(args, "--plan-out");
    // These options only print something, so no plan file is asked for and the run ends after the
    // output.
    const bool listing = hasArgument(args, "--json") || hasArgument(args, "--list-apps") ||
                         hasArgument(args, "--help") || hasArgument(args, "-h");
    // The default plan file is used only if the user named none. Its folder has to exist before
    // the tool is told to write there.
    if (planOut.empty() && !listing) {
        planOut = (platform::plansDir() / "cli-privacy.json").string();
        if (auto made = base::ensurePrivateDirectory(platform::plansDir()); !made) {
            (void)base::writeAll(STDERR_FILENO, "tovra: " + made.error().message() + "\n");
            return exit_status::failure;
        }
        args.push_back("--plan-out");
        args.push_back(planOut);
    }
    std::string printed;
    ChildResult r = runRelayed(*tool, args, privacyToolEnvironment(run, false), &printed);
    (void)base::writeAll(STDOUT_FILENO, printed);
    // A failed scan returns its status here, so --yes never goes on to apply after one.
    if (r.status != 0 || listing)
        return r.status;
    if (yes) {
        Invocation apply = inv;
        // planOut is never empty here: it is the user's file or the default set above, as listings
        // have already returned.
        return applyPlan(apply, run, *tool, planOut);
    }
    (void)base::writeAll(
        STDOUT_FILENO,
        "\nTo remove the ticked options: tovra privacy --apply-plan " + planOut + "\n");
    return exit_status::ok;
}

}  // namespace tovra::engine
