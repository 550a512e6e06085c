/*
 * Runs the maintenance tasks, or for a dry run only their checks and the health hints. runOptimize
 * reads the options and the user's protect list, builds an ordered list of steps, then carries
 * them out and passes each outcome to OptimizeReport and the operations log. OptimizeReport writes
 * either plain text or events, as the context asks, and counts outcomes for the summary. A
 * protected task is neither checked nor run in any mode. Interruptions are looked for between
 * tasks, while a task that is running must watch for them itself.
 */
#include "engine/runner/optimize/Optimize.h"

#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "base/AtomicFile.h"
#include "base/Fd.h"
#include "engine/common/EventWriter.h"
#include "engine/common/ExitStatus.h"
#include "engine/runner/OpLog.h"
#include "engine/runner/relay/Relay.h"

namespace tovra::engine {
namespace fs = std::filesystem;
namespace {

// Any newline the app's own reader splits on.
std::vector<std::string> protectLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    // Ends the current line: blanks at both ends are cut, and the rest is kept unless it is empty
    // or starts with #. A # further on stays part of the line.
    auto flush = [&] {
        const auto b = line.find_first_not_of(" \t");
        const auto e = line.find_last_not_of(" \t");
        if (b != std::string::npos && line[b] != '#')
            lines.push_back(line.substr(b, e - b + 1));
        line.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // A carriage return with a newline after it ends two lines, but the second is empty and
        // dropped.
        if (c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            flush();
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) == 0x85) {
            // These two bytes are U+0085, the next-line character, in UTF-8; the index steps over
            // the second.
            flush();
            ++i;
        } else if (c == 0xE2 && i + 2 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            // The line and paragraph separators, U+2028 and U+2029, take three bytes in UTF-8, so
            // two more are stepped over.
            flush();
            i += 2;
        } else {
            line += static_cast<char>(c);
        }
    }
    // The last line need not end in a newline, so what remains is closed here.
    flush();
    return lines;
}

class OptimizeReport {
  public:
    // The context is kept by reference and must outlive the report.
    explicit OptimizeReport(const OptimizeContext& ctx)
        : ctx_(ctx), events_(ctx.out, ctx.run, engineEventStyle()) {}

    void task(const std::string& id, const std::string& title, const TaskOutcome& o) {
        // Counted in both modes, though only the events summary shows the numbers. Any other state
        // is counted nowhere.
        if (o.state == "applied")
            ++applied;
        else if (o.state == "failed")
            ++failed;
        else if (o.state == "skipped")
            ++skipped;
        if (!ctx_.events) {
            // Padded to 12 characters so that titles line up: "applied" gets five blanks. The
            // words in hint fill the same column.
            std::string word = o.state;
            word.resize(12, ' ');
            (void)base::writeAll(
                ctx_.out, "  " + word + title + (o.detail.empty() ? "" : ": " + o.detail) + "\n");
            return;
        }
        Fields f = Fields::object();
        f["id"] = id;
        f["title"] = title;
        f["state"] = o.state;
        f["detail"] = o.detail;
        events_.emit("task", f);
    }
    void hint(const Diagnosis& d) {
        if (!ctx_.events) {
            (void)base::writeAll(
                ctx_.out,
                (d.action == "diag_ok" ? "  ok          " : "  warning     ") + d.text + "\n");
            return;
        }
        Fields f = Fields::object();
        f["section"] = "optimize";
        f["text"] = d.text;
        f["action"] = d.action;
        events_.emit("hint", f);
    }
    // Headings are for a reader at a terminal; in events mode they would break up the event
    // stream.
    void text(const std::string& line) {
        if (!ctx_.events)
            (void)base::writeAll(ctx_.out, line);
    }
    void summary(bool cancelled) {
        if (!ctx_.events) {
            if (cancelled)
                (void)base::writeAll(ctx_.out, "Stopped.\n");
            return;
        }
        Fields f = Fields::object();
        // Task outcomes carry sizes only inside their text, so no byte total is known here.
        f["bytes"] = 0;
        f["items"] = applied;
        f["skipped"] = skipped;
        f["failed"] = failed;
        f["partial"] = cancelled;
        f["cancelled"] = cancelled;
        events_.emit("summary", f);
    }
    int applied = 0, failed = 0, skipped = 0;

  private:
    const OptimizeContext& ctx_;
    EventWriter events_;
};

const TaskOutcome kProtected{"skipped", "protected"};

// Other states leave no line, so a task that found nothing to do is absent from the log.
void logOutcome(OpLog& log, const std::string& id, const TaskOutcome& o) {
    if (o.state == "applied")
        log.note("REBUILT", id, o.detail);
    else if (o.state == "failed")
        log.note("FAILED", id, o.detail);
    else if (o.state == "skipped")
        log.note("SKIPPED", id, o.detail);
}

}  // namespace

// When the file cannot be read the list is empty, and no task is then protected.
std::vector<std::string> readOptimizeProtectList(const fs::path& file) {
    auto text = base::readRegularFile(file, 1 << 20);
    return text ? protectLines(text.value()) : std::vector<std::string>{};
}

std::string optimizeUsage() {
    std::string tasks;
    for (const OptimizeTask& t : optimizeTasks()) {
        std::string id = t.id;
        // Two blanks and 32 characters make 34, the column to which wrapped lines are indented.
        id.resize(32, ' ');
        // Titles wrap under themselves: the list stays within an 80-column terminal.
        std::string line = "  " + id;
        std::size_t width = line.size();
        std::istringstream words(std::string(t.title) + (t.needsAdmin ? " (administrator)" : ""));
        bool first = true;
        for (std::string word; words >> word; first = false) {
            // The 1 is the blank before the word: at width 75 a word of four letters ends at 80
            // and stays, while one of five moves to a new line.
            if (!first && width + 1 + word.size() > 80) {
                line += "\n" + std::string(34, ' ');
                width = 34;
            } else if (!first) {
                line += ' ';
                ++width;
            }
            line += word;
            width += word.size();
        }
        tasks += line + "\n";
    }
    return "Usage: tovra optimize --dry-run\n"
           "       tovra optimize --only TASK[,TASK...]\n"
           "       tovra optimize\n"
           "\n"
           "Maintenance tasks. --dry-run checks what each task would do now and changes\n"
           "nothing; --only runs the tasks named; with no option every task the check\n"
           "recommends runs. Tasks in your optimize list (tovra settings --json shows it)\n"
           "never run. Tasks marked administrator ask for your password through the askpass\n"
           "helper, or use rights sudo already holds.\n"
           "\n"
           "Options:\n"
           "  --dry-run          Check every task; change nothing\n"
           "  --only TASKS       Run these tasks, separated by commas\n"
           "  -h, --help         Show this help\n"
           "\n"
           "Tasks:\n" +
           tasks +
           "\n"
           "Examples:\n"
           "  tovra optimize --dry-run\n"
           "  tovra optimize --only cache_refresh,shared_file_list_repair\n";
}

int runOptimize(const std::vector<std::string>& args, const OptimizeContext& ctx) {
    bool dryRun = false;
    // No value means --only was not given, which differs from an empty list: that one runs
    // nothing.
    std::optional<std::vector<std::string>> only;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--dry-run") {
            dryRun = true;
        } else if (args[i] == "--only" && i + 1 < args.size()) {
            only.emplace();
            // The added comma closes the last name, and empty names are dropped, so "a,,b" gives a
            // and b. An --only without a value after it ends in the usage error below.
            std::string list = args[++i] + ",";
            for (std::size_t start = 0, comma; (comma = list.find(',', start)) != std::string::npos;
                 start = comma + 1)
                if (comma > start)
                    only->push_back(list.substr(start, comma - start));
        } else {
            (void)base::writeAll(STDERR_FILENO, "tovra: optimize does not take " + args[i] +
                                                    "; run tovra optimize --help\n");
            return exit_status::usage;
        }
    }
    if (dryRun && only) {
        (void)base::writeAll(STDERR_FILENO,
                             "tovra: optimize takes --dry-run or --only, not both\n");
        return exit_status::usage;
    }
    const std::vector<std::string> protectedIds = readOptimizeProtectList(ctx.protectFile);
    auto isProtected = [&](const std::string& id) {
        return std::find(protectedIds.begin(), protectedIds.end(), id) != protectedIds.end();
    };
    OptimizeReport report(ctx);

    if (dryRun) {
        report.text("What each maintenance task would do now (nothing is changed):\n");
        for (const OptimizeTask& t : optimizeTasks()) {
            // Stopping here also leaves out the health hints.
            if (ctx.env.interrupted()) {
                report.summary(true);
                return exit_status::interrupted;
            }
            report.task(t.id, t.title, isProtected(t.id) ? kProtected : t.check(ctx.env));
        }
        report.text("\nHealth:\n");
        for (const Diagnosis& d : ctx.diagnose(ctx.env))
            report.hint(d);
        report.summary(false);
        return exit_status::ok;
    }

    // The tasks to run, with a check's outcome for those a bare run leaves alone.
    struct Step {
        std::string id;
        const OptimizeTask* task;
        // When set, the task is not run and this outcome is reported in its place.
        std::optional<TaskOutcome> instead;
    };
    std::vector<Step> steps;
    if (only) {
        // Named tasks are not checked first; their run decides whether there is work. An unknown
        // name gives a null task, reported as skipped below.
        for (const std::string& id : *only)
            steps.push_back({id, findOptimizeTask(id), std::nullopt});
    } else {
        // All checks finish before the first task runs, so what one task does cannot change
        // whether a later one is chosen.
        for (const OptimizeTask& t : optimizeTasks()) {
            std::optional<TaskOutcome> instead;
            if (!isProtected(t.id)) {
                TaskOutcome c = t.check(ctx.env);
                if (c.state != "applied")
                    instead = c;
            }
            steps.push_back({t.id, &t, instead});
        }
    }
    OpLog log("optimize", ctx.run);
    // The context is const, so the environment is copied to attach the log. The tasks use that
    // pointer, so the log must live until the loop ends.
    OptimizeEnv env = ctx.env;
    env.log = &log;
    bool stopped = false;
    for (const Step& s : steps) {
        if (env.interrupted()) {
            stopped = true;
            break;
        }
        TaskOutcome o;
        // The order matters: the null task comes first because the last branch dereferences it,
        // and protection comes before the run so that it also holds for tasks named with --only.
        if (!s.task)
            o = {"skipped", "unknown task"};
        else if (isProtected(s.id))
            o = kProtected;
        else if (s.instead)
            o = *s.instead;
        else
            o = s.task->run(env);
        report.task(s.id, s.task ? s.task->title : s.id, o);
        logOutcome(log, s.id, o);
    }
    log.finish(stopped);
    report.summary(stopped);
    // A failed task does not change the exit status; it shows in the report and the log.
    return stopped ? exit_status::interrupted : exit_status::ok;
}

}  // namespace tovra::engine
