/*
 * Runs the built duplicates tool as a child process and checks what a caller would see: exit
 * status, standard output, standard error and descriptor 3. A test builds its arguments and
 * environment with the fixture's run(), may change them, and hands them to runTool(). Event output
 * then goes through lines(), which turns it into JSON objects. Many expectations compare whole
 * messages, so a change of wording or field order in the tool shows up here. Tests that take away
 * a file's or folder's mode put it back before they assert on the results.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>

#include "base/tests/TempDir.h"
#include "engine/duplicates/cli/Args.h"
#include "engine/duplicates/cli/tests/ToolRun.h"

namespace tovra::duplicates {
namespace {
using testing::runTool;
using testing::ToolRun;
using Json = nlohmann::ordered_json;

// One JSON value per line. An empty line in the middle makes Json::parse throw, so stray output
// between events fails the test.
std::vector<Json> lines(const std::string& text) {
    std::vector<Json> out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        // On a last line without a newline, end is npos and the count is huge; substr cuts it at
        // the end of the text.
        out.push_back(Json::parse(text.substr(start, end - start)));
        // Stepping past the newline means a text of 10 characters that ends in one leaves start at
        // 10, and no empty last piece is parsed.
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

class ToolTest : public ::testing::Test {
  protected:
    ToolRun run(std::vector<std::string> args) {
        ToolRun r;
        r.args = std::move(args);
        r.env = {{"HOME", home.path().string()}, {"TOVRA_CACHE_DIR", cache.path().string()}};
        // environmentFor() erases these names before it applies env, so a test can still set one
        // of them in env and the tool gets that value, whatever the developer's shell holds.
        r.unset = {"TOVRA_EVENTS_RUN",        "TOVRA_EVENTS_FD_READY",  "TOVRA_EV_STARTED",
                   "TOVRA_FINDER_CONFIG_DIR", "TOVRA_FINDER_CACHE_DIR", "TOVRA_ENGINE_VERSION"};
        return r;
    }
    base::TempDir home, cache;
};

TEST_F(ToolTest, HelpGoesToStandardOutput) {
    for (const char* flag : {"-h", "--help"}) {
        // With --json in front, the help still comes out as plain text.
        auto r = runTool(run({"--json", flag}));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, help_text);
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(ToolTest, BadUsageEndsWithStatusTwoAndAHint) {
    const std::string hint = "\nRun tovra duplicates --help for the options.\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The first case shows that --help does not hide a later bad value. Two values for
    // --clone-swap are too few; with three it is satisfied, and the complaint is about --clone,
    // whose message carries its own advice instead of the hint.
    const Case cases[] = {
        {{"--help", "--kind", "pictures"}, "--kind takes files or images, not pictures." + hint},
        {{"--yes"}, "Unknown option: --yes." + hint},
        {{"--min-size", "10TB"}, "--min-size: cannot read 10TB (use KB, MB or GB)." + hint},
        {{"--clone-swap", "a", "b"}, "--clone-swap needs a value." + hint},
        {{"--clone"}, "--clone needs a plan; run tovra duplicates --yes --clone\n"},
        {{"--clone-swap", "a", "b", "c", "--clone"},
         "--clone needs a plan; run tovra duplicates --yes --clone\n"},
    };
    for (const auto& c : cases) {
        auto r = runTool(run(c.args));
        EXPECT_EQ(r.status, 2) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(ToolTest, AMissingFolderGivesOnlyAnErrorEvent) {
    ToolRun r = run({"--events", "--folder", "/no/such/folder"});
    r.env["TOVRA_EVENTS_RUN"] = "r_0a1b";
    auto result = runTool(r);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "Folder not found: /no/such/folder\n");
    auto events = lines(result.out);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["type"], "error");
    EXPECT_EQ(events[0]["run"], "r_0a1b");
    // The text is compared from "run" on because the timestamp before it differs between runs;
    // comparing text rather than values also pins the order of the fields.
    EXPECT_EQ(events[0].dump().substr(events[0].dump().find("\"run\"")),
              "\"run\":\"r_0a1b\",\"section\":null,\"message\":\"Folder not found: "
              "/no/such/folder\",\"fatal\":true}");

    // A file given as a folder; a run id the engine got wrong is replaced.
    std::ofstream(home.path() / "file.txt") << "x";
    // No shell is involved, so the tool itself has to expand the "~" from HOME, and its message
    // shows the full path.
    r = run({"--events", "~/file.txt"});
    r.env["TOVRA_EVENTS_RUN"] = "r_ABC";
    result = runTool(r);
    EXPECT_EQ(result.err, "Not a folder: " + (home.path() / "file.txt").string() + "\n");
    events = lines(result.out);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(
        std::regex_match(events[0]["run"].get<std::string>(), std::regex("r_[0-9a-f]{12}")));
}

// A folder the scan may not read is no folder without duplicates: it is named and counted once, as
// a folder not read (not as a file not compared), in the events, the JSON document and the table a
// person reads, in plain words.
TEST_F(ToolTest, AFolderThatCannotBeReadIsSkippedAndCountedOnce) {
    const auto docs = home.path() / "Documents";
    std::filesystem::create_directories(docs / "private");
    // Both files hold the same 5000 bytes, so they would form a group if the tool could read the
    // inner folder; the zero groups expected below depend on that.
    for (const char* name : {"a.bin", "private/b.bin"})
        std::ofstream(docs / name) << std::string(5000, 'd');
    ASSERT_EQ(::chmod((docs / "private").c_str(), 0), 0);
    ToolRun r = run({"--events", "--min-size", "1", "--folder", docs.string()});
    r.asAUserReads = true;
    auto result = runTool(r);
    // Only the arguments change, so the HOME and asAUserReads set above hold for the table and
    // JSON runs too.
    r.args = {"--min-size", "1", docs.string()};
    auto table = runTool(r);
    r.args = {"--json", "--min-size", "1", docs.string()};
    auto json = runTool(r);
    ::chmod((docs / "private").c_str(), 0700);
    // Asserting starts only after the mode is restored: a failed ASSERT returns at once and would
    // leave the folder at mode 0.
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<Json> skipped, warnings;
    // Stays null if no summary event arrives; the lookups below then give null and fail the
    // comparison.
    Json summary;
    for (const Json& e : lines(result.out)) {
        if (e["type"] == "skipped")
            skipped.push_back(e);
        if (e["type"] == "warning")
            warnings.push_back(e);
        if (e["type"] == "summary")
            summary = e;
    }
    ASSERT_EQ(skipped.size(), 1u) << result.out;
    EXPECT_EQ(skipped[0]["path"], (docs / "private").string());
    EXPECT_EQ(skipped[0]["reason"], "no_permission");
    EXPECT_EQ(summary["skipped"], 1);
    EXPECT_EQ(summary["groups"], 0);
    ASSERT_EQ(warnings.size(), 1u) << result.out;
    EXPECT_EQ(warnings[0]["message"], "~/Documents/private could not be read (no permission)");

    EXPECT_EQ(table.out,
              "Duplicate files in ~/Documents (files from 1 B)\n\n"
              "No duplicates in these folders.\n"
              "1 folder could not be read (no permission); nothing in them was "
              "compared:\n  ~/Documents/private\n");

    ASSERT_EQ(json.status, 0) << json.err;
    const Json doc = Json::parse(json.out);
    EXPECT_EQ(doc["skipped"], Json::parse(R"({"cloud":0,"unreadable":1,"notCompared":0})"));
    EXPECT_EQ(doc["warnings"],
              Json::array({"~/Documents/private could not be read (no permission)"}));
}

// What could not be compared is said in plain text: no direction marks around the names.
TEST_F(ToolTest, AFileThatCannotBeOpenedIsNamedInPlainText) {
    const auto docs = home.path() / "Documents";
    std::filesystem::create_directories(docs);
    for (const char* name : {"a.bin", "b.bin"})
        std::ofstream(docs / name) << std::string(5000, 'd');
    // Only the file loses its mode. Its folder can still be listed, so this counts under
    // notCompared, where the unreadable folder above counts under unreadable.
    ASSERT_EQ(::chmod((docs / "b.bin").c_str(), 0), 0);
    ToolRun r = run({"--min-size", "1", docs.string()});
    r.asAUserReads = true;
    auto table = runTool(r);
    r.args = {"--json", "--min-size", "1", docs.string()};
    auto json = runTool(r);
    ::chmod((docs / "b.bin").c_str(), 0600);
    ASSERT_EQ(table.status, 0) << table.err;
    // U+2068 and U+2069 are the Unicode marks that open and close a direction isolate; they are
    // invisible on screen, so only a search finds them.
    EXPECT_EQ(table.out.find("\u2068"), std::string::npos) << table.out;
    EXPECT_EQ(table.out.find("\u2069"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("1 file could not be compared:\n  "), std::string::npos) << table.out;
    EXPECT_NE(table.out.find((docs / "b.bin").string()), std::string::npos) << table.out;
    const Json doc = Json::parse(json.out);
    EXPECT_EQ(doc["skipped"]["notCompared"], 1);
    EXPECT_EQ(doc["skipped"]["unreadable"], 0);
    ASSERT_EQ(doc["warnings"].size(), 1u);
    EXPECT_EQ(doc["warnings"][0].get<std::string>().find("\u2068"), std::string::npos);
}

TEST_F(ToolTest, EventsUseDescriptorThreeOnlyWhenAnnounced) {
    struct Case {
        const char* ready;
        bool fd3Open;
        bool onFd3;
    };
    // Descriptor 3 is used only if the variable is exactly "1" and the descriptor is open.
    // Announced but not open, as in the second row, the events fall back to standard output.
    const Case cases[] = {
        {"1", true, true}, {"1", false, false}, {"true", true, false}, {"01", true, false}};
    for (const auto& c : cases) {
        ToolRun r = run({"--events", "/no/such/folder"});
        r.env["TOVRA_EVENTS_FD_READY"] = c.ready;
        r.withFd3 = c.fd3Open;
        auto result = runTool(r);
        EXPECT_EQ(result.status, 2);
        // The stream not chosen must stay empty, so an event written to both would fail. Without a
        // descriptor 3, result.fd3 is empty anyway.
        const std::string& events = c.onFd3 ? result.fd3 : result.out;
        const std::string& other = c.onFd3 ? result.out : result.fd3;
        EXPECT_TRUE(events.starts_with("{\"v\":1,\"type\":\"error\",\"ts\":\"")) << c.ready;
        EXPECT_EQ(other, "") << c.ready;
    }
}

}  // namespace
}  // namespace tovra::duplicates
