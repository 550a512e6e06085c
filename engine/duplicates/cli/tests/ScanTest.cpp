/*
 * Runs the built tool as a child process on a small made-up home folder and checks what comes out:
 * table, JSON, event stream, plan file and exit status. ScanTest creates the folders, put and
 * makeTree fill them, and tool() prepares a command whose environment keeps the tool inside them.
 * The command then goes to runTool, to runAtATerminal for the progress line, or to
 * interruptWhenStarted. One test follows the whole path: scan, plan, verification, move to the
 * Trash and a second scan that finds nothing.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "base/JsonText.h"
#include "base/Process.h"
#include "base/tests/ScopedEnv.h"
#include "engine/duplicates/cli/Plan.h"
#include "engine/duplicates/cli/Rules.h"
#include "engine/duplicates/cli/tests/ToolRun.h"
#include "platform/Trash.h"

namespace tovra::duplicates {
namespace {
namespace fs = std::filesystem;
using testing::runTool;
using testing::ToolRun;

// Fixed dates keep the expected reports the same from run to run. May is what put uses by default;
// April marks a copy as the older one.
constexpr time_t kMay1 = 1682899200;    // 2023-05-01
constexpr time_t kApril1 = 1680307200;  // 2023-04-01

// The fixture must not lie in a transient place such as /tmp, which would change which copy is
// kept: the test's working folder (the build folder) when it is not in one, else the home
// folder's cache.
fs::path fixtureParent() {
    // This is the home of whoever runs the tests, not the made-up one that the tool is given
    // later.
    const char* homeEnv = ::getenv("HOME");
    fs::path home = homeEnv ? homeEnv : "/root";
    if (!tovra::duplicates::rules::in_transient_place(fs::current_path(), home)) {
        return fs::current_path();
    }
    fs::path fallback = home / ".cache" / "tovra-test-fixtures";
    fs::create_directories(fallback);
    return fallback;
}

class ScanTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fixtureParent() / "tovra-scan-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable string. The result is
        // resolved because the tests compare full paths with the tool's output, and a link on the
        // way would make them differ.
        root = fs::canonical(::mkdtemp(tmpl.data()));
        home = root / "home";
        cache = root / "cache";
        fs::create_directories(home);
        fs::create_directories(cache);
    }
    // Takes the Trash along too, since tool() and the move to the Trash both place the data folder
    // below root.
    void TearDown() override { fs::remove_all(root); }

    // The stream is a temporary that closes at the end of its statement, before the time is set; a
    // later write would replace the date.
    void put(const fs::path& relative, const std::string& content, time_t mtime = kMay1) {
        fs::path p = home / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
        struct utimbuf t {
            mtime, mtime
        };
        ::utime(p.c_str(), &t);
    }
    ToolRun tool(std::vector<std::string> args) {
        ToolRun r;
        r.args = std::move(args);
        // Home, cache and Trash all point below root, so a run cannot touch the real ones. The
        // version 9.9 and the run r_5ca9 come back in the plan, the events and the name of the
        // preview list.
        r.env = {{"HOME", home.string()},
                 {"TOVRA_CACHE_DIR", cache.string()},
                 {"TOVRA_ENGINE_VERSION", "9.9"},
                 {"TOVRA_EVENTS_RUN", "r_5ca9"},
                 {"XDG_DATA_HOME", (root / "data").string()}};
        // Removed so that settings in the shell running the tests cannot change the outcome.
        // TMPDIR is among them because it names a transient place, which affects the copy that is
        // kept.
        r.unset = {"TOVRA_EVENTS_FD_READY",  "TOVRA_EV_STARTED",       "TOVRA_FINDER_CONFIG_DIR",
                   "TOVRA_FINDER_CACHE_DIR", "TOVRA_PLAN_MAX_AGE_SEC", "TMPDIR"};
        return r;
    }
    void makeTree() {
        // Both sizes are above the default limit of 1.0 MB, and they differ so that the groups
        // have a predictable order.
        const std::string photo(1'200'000, 'p'), report(1'500'000, 'r');
        put("Pictures/IMG_0001.jpg", photo);
        put("Downloads/IMG_0001.jpg", photo, kApril1);  // older, but in a transient place
        // This copy and the one in .hidden have the same content as the photo but lie in places
        // the scan leaves out, so the reports must count two copies, not four.
        put("Projects/app/node_modules/IMG_0001.jpg", photo);
        put(".hidden/IMG_0001.jpg", photo);
        put("Documents/report.pdf", report);
        put("Documents/Old/report.pdf", report);
        // Real duplicates, but at 500 bytes they show up only when the size limit is lowered.
        put("small/one.txt", std::string(500, 's'));
        put("small/two.txt", std::string(500, 's'));
    }

    fs::path root, home, cache;
};

TEST_F(ScanTest, TableReportOfADryRun) {
    makeTree();
    auto r = runTool(tool({}));
    EXPECT_EQ(r.status, 0) << r.err;
    // The group that frees more comes first. The photo in Pictures is kept although the one in
    // Downloads is older, because Downloads is a transient place. The total is 1.5 MB plus 1.2 MB.
    EXPECT_EQ(r.out,
              "Duplicate files in ~ (files from 1.0 MB)\n\n"
              "report.pdf \u00b7 2 copies \u00b7 1.5 MB   can free 1.5 MB\n"
              "  keep  ~/Documents/report.pdf  2023-05-01  1.5 MB\n"
              "    \u2713   ~/Documents/Old/report.pdf  2023-05-01  1.5 MB\n"
              "\n"
              "IMG_0001.jpg \u00b7 2 copies \u00b7 1.2 MB   can free 1.2 MB\n"
              "  keep  ~/Pictures/IMG_0001.jpg  2023-05-01  1.2 MB\n"
              "    \u2713   ~/Downloads/IMG_0001.jpg  2023-04-01  1.2 MB\n"
              "\n"
              "2 copies \u00b7 2.7 MB can go to the Trash. One copy of each file always stays.\n");
    // Nothing was removed.
    EXPECT_TRUE(fs::exists(home / "Downloads/IMG_0001.jpg"));

    // The same folder is scanned with a lower limit and then with the default one, which shows
    // that the size limit alone hides the pair.
    r = runTool(tool({"~/small", "--min-size", "100"}));
    EXPECT_NE(r.out.find("one.txt \u00b7 2 copies \u00b7 500 B   can free 500 B\n"),
              std::string::npos)
        << r.out;
    r = runTool(tool({"~/small"}));
    EXPECT_EQ(r.out,
              "Duplicate files in ~/small (files from 1.0 MB)\n\n"
              "No duplicates in these folders.\n");
}

// What a real tree holds besides plain copies: a copy with another hard link outside the scan,
// a name with a line break, and a named folder that is never searched.
TEST_F(ScanTest, LinksOddNamesAndFoldersNeverSearchedAreSaidNotHidden) {
    const std::string data(2000, 'd');
    put("d/a.bin", data);
    put("d/b.bin", data);
    put("d/c.bin", data);
    fs::create_directories(home / "elsewhere");
    // The second link lies outside the scanned folder, so the scan can learn of it only from the
    // file's link count.
    fs::create_hard_link(home / "d/b.bin", home / "elsewhere/b-link.bin");
    put("d/x\ny.bin", data);

    auto r = runTool(tool({"~/d", "/usr/share", "--min-size", "100"}));
    EXPECT_EQ(r.status, 0) << r.err;
    // The copy with a line break cannot be offered, so one of the others is kept; of the two
    // left the hard-linked one frees nothing.
    EXPECT_NE(r.out.find("a.bin \u00b7 4 copies \u00b7 2.0 KB   can free 2.0 KB (1 copy has "
                         "other hard links; removing it frees no space)\n"
                         "  keep  ~/d/a.bin  2023-05-01  2.0 KB\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\n        ~/d/x\\ny.bin  2023-05-01  2.0 KB\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("/usr/share was left out: a system or app-data folder, never searched "
                         "for duplicates.\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("1 copy has a line break in the name; shown, but not offered"),
              std::string::npos)
        << r.out;
    // Both b.bin and c.bin are picked, but b.bin frees nothing, so the total is the 2000 bytes of
    // c.bin.
    EXPECT_NE(r.out.find("2 copies \u00b7 2.0 KB can go to the Trash."), std::string::npos)
        << r.out;

    ToolRun events = tool({"--events", "~/d", "/usr/share", "--min-size", "100"});
    events.env["TOVRA_EV_STARTED"] = "1";
    r = runTool(events);
    EXPECT_EQ(r.status, 0) << r.err;
    std::size_t warnings = 0;
    // The step past each match is needed, or find would return the same place again.
    for (std::size_t at = 0; (at = r.out.find("\"type\":\"warning\"", at)) != std::string::npos;
         ++at)
        ++warnings;
    // The folder left out is the one warning; the name with a line break does not add another.
    EXPECT_EQ(warnings, 1u) << r.out;
    EXPECT_NE(r.out.find("\"message\":\"/usr/share was left out: "), std::string::npos);
    // The summary event has to agree with the table: two copies, yet 2000 bytes.
    EXPECT_NE(r.out.find("\"bytes\":2000,\"items\":2,"), std::string::npos) << r.out;

    r = runTool(tool({"/usr/share"}));
    // With its one folder left out, the report must not claim that there are no duplicates.
    EXPECT_EQ(r.out,
              "Duplicate files in /usr/share (files from 1.0 MB)\n\n"
              "/usr/share was left out: a system or app-data folder, never searched for "
              "duplicates.\n");
}

// Standard error on a terminal (a pseudo-terminal here), standard output a pipe.
testing::ToolResult runAtATerminal(const ToolRun& run) {
    testing::ToolResult result;
    int master = -1, slave = -1, out[2];
    // If the terminal or the pipe cannot be set up, an untouched result is returned and the
    // caller's checks fail.
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 || ::pipe(out) != 0)
        return result;
    std::vector<std::string> args = {TOVRA_DUPLICATES_BIN};
    args.insert(args.end(), run.args.begin(), run.args.end());
    std::vector<std::string> env = testing::environmentFor(run);
    // These hold pointers into the strings of args and env, so neither vector may change until the
    // child has started. They are filled before the fork, which leaves the child with nothing but
    // system calls to make.
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back(a.data());
    for (auto& e : env)
        envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    // The child gets the pipe as standard output and the terminal as standard error, and ends with
    // 127 if the tool cannot be started. The parent closes its copies of the writing ends; while
    // it held them, the reads below would never reach an end.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(slave, 2);
        ::close(out[0]);
        ::close(out[1]);
        ::close(master);
        ::close(slave);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(slave);
    // Both outputs are read side by side. Draining one first could leave the child blocked on the
    // other once its buffer is full, and neither side would get further.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {master, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    for (int open = 2; open > 0;) {
        // Gives up on an error or after 30 seconds without output.
        if (::poll(fds, 2, 30'000) <= 0)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buf[4096];
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else {  // end of the pipe; EIO once the terminal's last writer is gone
                ::close(fds[i].fd);
                // poll skips entries with a negative descriptor, so the finished output is no
                // longer watched while the other goes on.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and is reported as -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TEST_F(ScanTest, AtATerminalProgressIsOneLineOnStandardErrorAndTheReportStaysTheSame) {
    makeTree();
    // The same command with both outputs captured by runTool gives the reference: an identical
    // report, and nothing on standard error.
    auto plain = runTool(tool({}));
    auto r = runAtATerminal(tool({}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, plain.out);
    EXPECT_EQ(plain.err, "");
    // The carriage return goes back to the start of the line and the escape sequence clears it, so
    // each update overwrites the one before.
    EXPECT_NE(r.err.find("\r\033[KLooking through folders: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\r\033[KComparing "), std::string::npos) << r.err;
    // The line is cleared at the end and nothing else is printed.
    EXPECT_TRUE(r.err.ends_with("\r\033[K")) << r.err;
    EXPECT_EQ(r.err.find('\n'), std::string::npos) << r.err;

    // Events or not, the app's runs never get the line.
    auto events = runAtATerminal(tool({"--events"}));
    EXPECT_EQ(events.status, 0);
    EXPECT_EQ(events.err, "");
}

// A name is bytes: copies whose names hold a bad byte, a real U+FFFD, a line break or a trailing
// space are all found; the events and the plan carry each by its exact bytes, and the bad byte's
// copy is never taken for the one whose name holds U+FFFD.
TEST_F(ScanTest, CopiesAreFoundAndPlannedByTheirNamesExactBytes) {
    const std::string data(2000, 'n');
    const std::vector<std::string> names = {"raw\xe9 name.txt", "raw\xef\xbf\xbd name.txt",
                                            "two\nlines", "space "};
    // The older date makes this the kept copy, which leaves the four odd names as candidates for
    // removal.
    put("d/a keep.txt", data, kApril1);
    for (const auto& n : names)
        put("d/" + n, data);
    const fs::path planFile = cache / "plan.json";
    ToolRun scan = tool({"--events", "~/d", "--min-size", "100", "--plan-out", planFile.string()});
    scan.env["TOVRA_EV_STARTED"] = "1";
    auto r = runTool(scan);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> listed;
    // Each event is one line of JSON with line breaks in names escaped, so the output can be split
    // at raw newlines.
    for (std::size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1) {
        const auto line = nlohmann::json::parse(r.out.substr(at, end - at));
        if (line["type"] != "item")
            continue;
        std::string path = line["path"];
        // The exact twin is present when the name is not valid text, and then it counts: the
        // readable path holds U+FFFD and would be mistaken for the other file.
        if (line.contains("pathB64"))
            path = base::fromBase64(line["pathB64"].get<std::string>()).value();
        listed.push_back(fs::path(path).filename().string());
    }
    // Sorted because the order of the copies is not the point here. Strings compare as unsigned
    // bytes, so \xe9 comes before \xef.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed,
              (std::vector<std::string>{"a keep.txt", "raw\xe9 name.txt",
                                        "raw\xef\xbf\xbd name.txt", "space ", "two\nlines"}));

    // The version has to be the one the tool was given through TOVRA_ENGINE_VERSION, or the plan
    // would be refused as coming from another engine.
    auto plan = plan::read_plan(planFile, "9.9", 900);
    ASSERT_TRUE(plan) << plan.error();
    std::vector<std::string> planned;
    for (const auto& e : plan->remove)
        planned.push_back(fs::path(e.path).filename().string());
    // The copy with a line break is shown, never offered.
    std::sort(planned.begin(), planned.end());
    EXPECT_EQ(planned,
              (std::vector<std::string>{"raw\xe9 name.txt", "raw\xef\xbf\xbd name.txt", "space "}));
    ASSERT_EQ(plan->keep.size(), 1u);
    EXPECT_EQ(plan->keep[0].path, (home / "d/a keep.txt").string());

    // The report for scripts names it so too.
    r = runTool(tool({"--json", "~/d", "--min-size", "100"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"path\": \"" + (home / "d/raw\xef\xbf\xbd name.txt").string() +
                         "\",\n          \"pathB64\": \"" +
                         base::toBase64((home / "d/raw\xe9 name.txt").string()) + "\""),
              std::string::npos)
        << r.out;
}

// Takes out what differs from run to run, namely the timestamps, the free space and the progress
// lines, so that the rest of the stream can be compared as one exact text.
std::string normalised(std::string events) {
    events = std::regex_replace(events, std::regex("\"ts\":\"[^\"]*\""), "\"ts\":\"T\"");
    events = std::regex_replace(events, std::regex("\"freeBefore\":[0-9]+"), "\"freeBefore\":N");
    // Progress depends on timing; its own test looks at it.
    return std::regex_replace(events, std::regex("[^\n]*\"type\":\"progress\"[^\n]*\n"), "");
}

TEST_F(ScanTest, EventStreamPlanAndVerificationUpToTheTrash) {
    makeTree();
    ToolRun scan =
        tool({"--events", "--json", "--plan-out", (cache / "plans/duplicates.json").string()});
    scan.env["TOVRA_EV_STARTED"] = "1";
    auto r = runTool(scan);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string head = "{\"v\":1,\"type\":";
    const std::string env = ",\"ts\":\"T\",\"run\":\"r_5ca9\",";
    // Builds the line expected for one copy. In this tree a copy is either kept or preselected, so
    // `keep` alone settles the two selection fields as well.
    auto item = [&](const std::string& id, const std::string& group, const std::string& rel,
                    const char* bytes, const char* date, bool keep) {
        return head + "\"item\"" + env + "\"section\":\"duplicates_files\",\"id\":\"" + id +
               "\",\"group\":\"" + group + "\",\"label\":\"" + fs::path(rel).filename().string() +
               "\",\"path\":\"" + (home / rel).string() + "\",\"bytes\":" + bytes +
               ",\"sizeKnown\":true,\"count\":1,\"modified\":\"" + date +
               "\",\"keep\":" + (keep ? "true" : "false") +
               ",\"selectedByDefault\":" + (keep ? "false" : "true") +
               ",\"selectable\":" + (keep ? "false" : "true") +
               ",\"provisional\":false,\"risk\":\"review\"}\n";
    };
    std::smatch ids;
    const std::string events = normalised(r.out);
    // The group ids are read from the output instead of being written into the test. Each group
    // has two copies, so the second group's first line comes two lines after that of the first;
    // the pattern relies on this. The matches point into `events`, which therefore has to be a
    // named string that stays alive.
    ASSERT_TRUE(std::regex_search(events, ids,
                                  std::regex("\"id\":\"(g_[0-9a-f]{8})/0\"[^\n]*"
                                             "\n[^\n]*\n[^\n]*\"id\":\"(g_[0-9a-f]{8})/0\"")))
        << events;
    const std::string g1 = ids[1], g2 = ids[2];
    // Covers the full order of the stream: the section, its items group by group with the kept
    // copy first, the end of the section, then the summary. Its 2700000 bytes are the two picked
    // copies, 1500000 and 1200000.
    EXPECT_EQ(
        events,
        head + "\"section\"" + env +
            "\"id\":\"duplicates_files\",\"title\":\"Duplicate files\",\"needsAdmin\":false,"
            "\"group\":\"user\"}\n" +
            item(g1 + "/0", g1, "Documents/report.pdf", "1500000", "2023-05-01T00:00:00Z", true) +
            item(g1 + "/1", g1, "Documents/Old/report.pdf", "1500000", "2023-05-01T00:00:00Z",
                 false) +
            item(g2 + "/0", g2, "Pictures/IMG_0001.jpg", "1200000", "2023-05-01T00:00:00Z", true) +
            item(g2 + "/1", g2, "Downloads/IMG_0001.jpg", "1200000", "2023-04-01T00:00:00Z",
                 false) +
            head + "\"section_end\"" + env + "\"id\":\"duplicates_files\"}\n" + head +
            "\"summary\"" + env +
            "\"bytes\":2700000,\"items\":2,\"groups\":2,\"skipped\":0,\"failed\":0,"
            "\"freeBefore\":N,\"freeAfter\":null,\"partial\":false,\"cancelled\":false,"
            "\"planFile\":\"" +
            (cache / "plans/duplicates.json").string() + "\"}\n");
    EXPECT_TRUE(fs::exists(cache / "previews/duplicates-r_5ca9.list"));
    // Progress comes between the section and the first item, in the app's shape.
    const std::regex progress(
        "\\{\"v\":1,\"type\":\"progress\",\"ts\":\"[^\"]+\",\"run\":\"r_5ca9\",\"section\":"
        "\"duplicates_files\",\"stage\":\"(walk|prehash|hash)\",\"done\":[0-9]+,\"total\":"
        "([0-9]+|null)\\}");
    std::size_t progressLines = 0;
    // Goes through the raw output, because normalised() has dropped the progress lines.
    for (std::size_t i = 0; i < r.out.size();) {
        auto end = r.out.find('\n', i);
        std::string text = r.out.substr(i, end - i);
        if (text.find("\"type\":\"progress\"") != std::string::npos) {
            EXPECT_TRUE(std::regex_match(text, progress)) << text;
            ++progressLines;
        }
        i = end + 1;
    }
    EXPECT_GE(progressLines, 1u);
    // The last progress line has to come before the first item, so the app never sees progress
    // after results.
    EXPECT_LT(r.out.rfind("\"type\":\"progress\""), r.out.find("\"type\":\"item\""));

    // The user keeps the choice; the verification passes both copies, the engine moves them.
    r = runTool(tool({"--verify-plan", (cache / "plans/duplicates.json").string()}));
    ASSERT_EQ(r.status, 0) << r.err;
    // The count for people goes to standard error, which leaves standard output to the records
    // alone.
    EXPECT_EQ(r.err, "2 copies checked, 0 left in place\n");
    std::vector<std::string> fields;
    for (std::size_t i = 0; i < r.out.size();) {
        // Fields end in a NUL byte, the one character besides the slash that a file name cannot
        // contain, so names need no escaping.
        auto end = r.out.find('\0', i);
        fields.push_back(r.out.substr(i, end - i));
        i = end + 1;
    }
    // Two opening fields, five for each of the two copies and two closing ones make 14. The copies
    // thus start at 2 and 7 with "P", and the closing "S" is at 12.
    ASSERT_EQ(fields.size(), 14u);
    EXPECT_EQ(fields[2], "P");
    EXPECT_EQ(fields[3], (home / "Documents/Old/report.pdf").string());
    EXPECT_EQ(fields[6], (home / "Documents/report.pdf").string());  // its kept copy
    EXPECT_EQ(fields[7], "P");
    EXPECT_EQ(fields[8], (home / "Downloads/IMG_0001.jpg").string());
    EXPECT_EQ(fields[12], "S");
    {
        // The move happens in the test's own process, which does not have the environment given to
        // the tool. Without this the files would land in the real Trash of whoever runs the test.
        base::ScopedEnv data("XDG_DATA_HOME", (root / "data").string());
        for (std::size_t i : {3u, 8u}) {
            auto trashed = platform::moveToTrash(fields[i]);
            ASSERT_TRUE(trashed) << trashed.error().message;
        }
    }

    // Each file has one scanned copy left. The Trash lies outside the made-up home, so the moved
    // copies are not found again.
    r = runTool(tool({}));
    EXPECT_EQ(r.out,
              "Duplicate files in ~ (files from 1.0 MB)\n\nNo duplicates in these folders.\n");
    EXPECT_TRUE(fs::exists(home / "Pictures/IMG_0001.jpg"));
    EXPECT_TRUE(fs::exists(home / "Documents/report.pdf"));
}

// An uncompressed 24-bit BMP of one picture at any resolution: look-alike images to order.
void writeBmp(const fs::path& p, int w, int h, bool inverted) {
    // A BMP row is padded to a multiple of four bytes: a width of 5 needs 15 bytes and takes 16, a
    // width of 200 needs exactly 600.
    const int row = (w * 3 + 3) / 4 * 4;
    // The headers take 54 bytes. At 400 by 300 the file has 360054 bytes, at 200 by 150 it has
    // 90054, which gives the 360 KB and 90.1 KB in the report.
    const std::uint32_t size = 54 + static_cast<std::uint32_t>(row * h);
    std::string bmp(size, '\0');
    // BMP numbers are little-endian, so the lowest byte goes first whatever the machine's own
    // order is.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bmp[at + i] = static_cast<char>(v >> (8 * i));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    // File size, start of the pixels, size of the second header, width and height; after them one
    // plane and 24 bits per pixel. Fields not set stay zero from the string's initial fill.
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(w));
    put32(22, static_cast<std::uint32_t>(h));
    bmp[26] = 1;
    bmp[28] = 24;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Positions are fractions of the picture, not pixels, so each resolution shows the
            // same image.
            double u = static_cast<double>(x) / w, v = static_cast<double>(y) / h;
            // A board of four by three fields in two brightness levels, darkened towards the left.
            // The top left field starts at 40 times 0.5, which is 20; the next one begins at 200
            // times 0.625, which is 125.
            int value = ((static_cast<int>(u * 4) + static_cast<int>(v * 3)) % 2) ? 200 : 40;
            value = static_cast<int>(value * (0.5 + u / 2));
            if (inverted)
                value = 255 - value;
            // The same value in all three colours gives a grey picture.
            for (int c = 0; c < 3; ++c)
                bmp[54 + y * row + x * 3 + c] = static_cast<char>(value);
        }
    }
    std::ofstream(p, std::ios::binary) << bmp;
    struct utimbuf t {
        kMay1, kMay1
    };
    ::utime(p.c_str(), &t);
}

TEST_F(ScanTest, LookAlikePhotosKeepTheLargestAndPickNone) {
    fs::create_directories(home / "photos");
    writeBmp(home / "photos" / "big.bmp", 400, 300, false);
    writeBmp(home / "photos" / "small.bmp", 200, 150, false);
    // Same size and pattern but inverted, so it must stay out of the group even at the loosest
    // comparison used here.
    writeBmp(home / "photos" / "other.bmp", 400, 300, true);
    auto r = runTool(tool({"~/photos", "--kind", "photos", "--similarity", "low"}));
    EXPECT_EQ(r.status, 0) << r.err;
    // The larger picture is kept. The smaller one carries no tick, yet it counts towards what
    // could be freed.
    EXPECT_EQ(r.out,
              "Similar photos in ~/photos (files from 50.0 KB)\n\n"
              "big.bmp \u00b7 2 photos \u00b7 360 KB   can free 90.1 KB\n"
              "  keep  ~/photos/big.bmp  2023-05-01  360 KB  400\u00d7300\n"
              "        ~/photos/small.bmp  2023-05-01  90.1 KB  200\u00d7150\n"
              "\n"
              "Similar photos are not the same file, so none is picked for you.\n");

    // The other spelling of the same kind, with an equals sign, and without a similarity setting;
    // the two pictures must still be grouped.
    r = runTool(tool({"~/photos", "--kind=images", "--events"}));
    EXPECT_NE(r.out.find("\"group\":\"s_1\",\"label\":\"small.bmp\""), std::string::npos);
    EXPECT_NE(r.out.find("\"selectedByDefault\":false,\"selectable\":true,\"provisional\":false,"
                         "\"risk\":\"review\",\"width\":200,\"height\":150,\"similarity\":"),
              std::string::npos)
        << r.out;
    // The group is counted, but as no photo is picked the summary has nothing to remove.
    EXPECT_NE(r.out.find("\"bytes\":0,\"items\":0,\"groups\":1,"), std::string::npos);
}

// Huge sparse twins keep the full-content pass busy long enough to interrupt it.
TEST_F(ScanTest, AnInterruptEndsTheScanWithWhatWasFound) {
    fs::create_directories(home / "big");
    for (const char* name : {"a.img", "b.img"}) {
        std::ofstream(home / "big" / name);
        // 4 GiB of zeros without writing them. The two files have equal size and content, so no
        // early check can tell them apart and both have to be read in full.
        fs::resize_file(home / "big" / name, std::uintmax_t{4} << 30);
    }
    // The interrupt is sent once the section event has appeared, so the scan is known to be under
    // way.
    auto r = testing::interruptWhenStarted(tool({"~/big", "--events"}), "\"type\":\"section\"");
    // 130 is 128 plus 2, the number of SIGINT, as shells report it. The stream still ends with a
    // proper summary, marked partial and cancelled; no plan was asked for, so its file is null.
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_NE(r.out.find("\"partial\":true,\"cancelled\":true,\"planFile\":null}\n"),
              std::string::npos)
        << r.out;
}

}  // namespace
}  // namespace tovra::duplicates
