/*
 * Tests the way from Homebrew's JSON to an update: decoding single casks, matching them to apps in
 * the repository, and running the checker operation on top. The decoding tests use tables of JSON
 * fragments. The repository tests call ready() by hand to control when loading ends, while the
 * checker tests load through a shell script that takes the place of brew. Answers arrive
 * asynchronously, so the helpers wait with a limit of 60 seconds.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <nlohmann/json.hpp>

#include "base/tests/TempDir.h"
#include "engine/updates/core/UpdateRepository.h"

namespace tovra::updates {
namespace {

using nlohmann::json;
using Set = std::set<std::string>;
using namespace std::chrono_literals;

// Builds a cask that decodes, so a test can vary one part at a time. The extra "name" key shows
// that keys the decoder does not need do no harm.
json cask(json artifacts, json dependsOn = json::object()) {
    return {{"token", "viewer"},
            {"version", "1.2.3,456"},
            {"artifacts", std::move(artifacts)},
            {"depends_on", std::move(dependsOn)},
            {"name", {"ignored"}}};
}

TEST(CaskRecordTest, ArtifactsTable) {
    struct Case {
        const char* what;
        json artifacts;
        Set names, ids;
    };
    // Both sets are compared whole, so an unexpected extra name or identifier fails as well. The
    // identifier rows expect the value and also the value without its last dotted part: a.b.c
    // gives a.b.c and a.b.
    const Case cases[] = {
        {"app string", json::parse(R"([{"app":["Viewer.app"]}])"), {"Viewer.app"}, {}},
        {"app string and target",
         json::parse(R"([{"app":["Viewer.app",{"target":"Viewer Pro.app"}]}])"),
         {"Viewer.app", "Viewer Pro.app"},
         {}},
        {"app with a number: falls back, nothing else",
         json::parse(R"([{"app":["Viewer.app",3]}])"),
         {},
         {}},
        {"zap trash",
         json::parse(R"([{"zap":[{"trash":"~/Library/Preferences/a.b.c.plist"}]}])"),
         {},
         {"a.b.c.plist", "a.b.c"}},
        {"zap trash folder without extension",
         json::parse(R"([{"zap":[{"trash":["~/Library/Caches/Viewer"]}]}])"),
         {},
         {}},
        {"uninstall quit and delete",
         json::parse(
             R"([{"uninstall":[{"quit":"a.b.c","delete":["/Applications/Viewer.app","/Library/Support"]}]}])"),
         {"Viewer.app"},
         {"a.b.c", "a.b"}},
        {"second zap and uninstall objects ignored",
         json::parse(
             R"([{"zap":[{"trash":"x"},{"trash":"p.q.r"}],"uninstall":[{},{"quit":"s.t"}]}])"),
         {},
         {}},
        {"two artifacts naming one app",
         json::parse(R"([{"app":["Viewer.app"]},{"app":["Viewer.app"]}])"),
         {"Viewer.app"},
         {}},
        {"elements that are no object are skipped",
         json::parse(R"(["x", 4, {"app":["Viewer.app"]}])"),
         {"Viewer.app"},
         {}},
        {"app not an array falls back to uninstall",
         json::parse(R"([{"app":"Viewer.app","uninstall":[{"pkgutil":["com.x.pkg"]}]}])"),
         {},
         {"com.x.pkg", "com.x"}},
    };
    for (const Case& c : cases) {
        auto e = decodeCaskEntry(cask(c.artifacts));
        // Ends the test on a failed decode, since the lines below read through e.
        ASSERT_TRUE(e) << c.what << ": " << e.error();
        EXPECT_EQ(e->names, c.names) << c.what;
        EXPECT_EQ(e->bundleIdentifiers, c.ids) << c.what;
        EXPECT_EQ(e->rawVersion, "1.2.3,456");
        EXPECT_EQ(e->token, "viewer");
    }
}

TEST(CaskRecordTest, MinimumSystemAndRequiredKeys) {
    struct Case {
        const char* what;
        json dependsOn;
        bool reads;
        std::optional<OperatingSystemVersion> minimum;
    };
    // Separates a cask that sets no minimum, which still decodes, from one whose requirement
    // cannot be read, which fails as a whole. Of the list ["11","12"] the first item is expected,
    // as 11.0.0.
    const Case cases[] = {
        {"empty", json::object(), true, std::nullopt},
        {"other comparison only", json::parse(R"({"macos":{"==":["12"]}})"), true, std::nullopt},
        {"null macos", json::parse(R"({"macos":null})"), true, std::nullopt},
        {"at least", json::parse(R"({"macos":{">=":["11","12"]}})"), true,
         OperatingSystemVersion{11, 0, 0}},
        {"empty list", json::parse(R"({"macos":{">=":[]}})"), true, std::nullopt},
        {"no digits", json::parse(R"({"macos":{">=":["big sur"]}})"), false, std::nullopt},
        {"macos of the wrong type", json::parse(R"({"macos":"11"})"), false, std::nullopt},
        {"depends_on of the wrong type", json("x"), false, std::nullopt},
    };
    for (const Case& c : cases) {
        auto e = decodeCaskEntry(cask(json::array(), c.dependsOn));
        ASSERT_EQ(bool(e), c.reads) << c.what;
        if (e)
            EXPECT_EQ(e->minimumOSVersion, c.minimum) << c.what;
    }
    // An empty depends_on is accepted in the table above, but leaving the key out is an error.
    json noDepends = cask(json::array());
    noDepends.erase("depends_on");
    EXPECT_FALSE(decodeCaskEntry(noDepends));
    for (const char* key : {"token", "version", "artifacts"}) {
        json j = cask(json::array());
        j.erase(key);
        EXPECT_FALSE(decodeCaskEntry(j)) << key;
        // Puts the erased key back with a number, so each required key is tried both missing and
        // with the wrong type.
        j[key] = 5;
        EXPECT_FALSE(decodeCaskEntry(j)) << key;
    }
}

// The name is the file name up to its first dot, so Viewer.app is called Viewer; the checker test
// below expects that text as the label.
std::shared_ptr<const App::Bundle> bundle(const std::string& file, const std::string& id) {
    auto b = std::make_shared<App::Bundle>();
    b->fileURL = b->identifier = "/Applications/" + file;
    b->bundleIdentifier = id;
    b->name = file.substr(0, file.find('.'));
    return b;
}

CaskEntry entry(Set names, Set ids, std::string version = "2.0,77") {
    return {std::move(names), std::move(ids), std::move(version), "t", std::nullopt};
}

struct Answer {
    std::shared_ptr<const App::Bundle> bundle;
    std::optional<Version> version;
};

// Asks and waits (bounded) for the one answer.
Answer ask(UpdateRepository& repo, std::shared_ptr<const App::Bundle> b) {
    // The handler refers to this local promise, so the function must not return before the answer
    // is in; get() at the end waits for it. A second set_value would throw, which ties the helper
    // to handlers that run once.
    std::promise<Answer> p;
    repo.updateInfo(b, [&](const auto& got, std::optional<Version> v, auto) {
        p.set_value({got, std::move(v)});
    });
    auto f = p.get_future();
    EXPECT_EQ(f.wait_for(60s), std::future_status::ready);
    return f.get();
}

TEST(UpdateRepositoryTest, Matching) {
    auto repo = UpdateRepository::create();
    // Twin.app appears twice with different identifiers and Both.app twice with the same one, to
    // make the name alone ambiguous. Gone.app has a fitting name, but its app is looked up with
    // the identifier listed as unsupported.
    repo->ready(
        {entry({"Viewer.app"}, {"other.id"}, "1.2.3,456"), entry({"Twin.app"}, {"com.a"}, "1"),
         entry({"Twin.app"}, {"com.b"}, "2"), entry({"Both.app"}, {"com.c"}),
         entry({"Both.app"}, {"com.c"}), entry({"Gone.app"}, {})},
        {"com.unsupported"});
    struct Case {
        std::string file, id;
        std::optional<std::string> version, build;
    };
    // A single name match is enough even though x.y differs from other.id. With two candidates the
    // identifier has to leave exactly one: com.b picks version 2, com.z leaves none and com.c
    // leaves two.
    const Case cases[] = {
        {"viewer.APP", "x.y", "1.2.3", "456"},  // one name candidate, case ignored
        {"Twin.app", "com.b", "2", std::nullopt},
        {"Twin.app", "com.z", std::nullopt, std::nullopt},  // neither: no record
        {"Both.app", "com.c", std::nullopt, std::nullopt},  // both: no record
        {"Gone.app", "com.unsupported", std::nullopt, std::nullopt},
        {"Nothing.app", "n", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        auto b = bundle(c.file, c.id);
        const Answer a = ask(*repo, b);
        EXPECT_EQ(a.bundle, b);  // the very object
        EXPECT_EQ(a.version.has_value(), c.version.has_value()) << c.file << " " << c.id;
        // The line above does not stop the test on a mismatch, so both sides are checked before
        // they are read.
        if (a.version && c.version) {
            EXPECT_EQ(a.version->versionNumber, c.version);
            EXPECT_EQ(a.version->buildNumber, c.build);
        }
    }
}

// Queues three requests before ready() and expects the answers in the order of asking. Each is
// recorded as the file name with + for a match or - for none, so one list checks order and result
// together.
TEST(UpdateRepositoryTest, RequestsWaitForLoadingAndKeepTheirOrder) {
    auto repo = UpdateRepository::create();
    std::mutex m;
    std::vector<std::string> order;
    std::promise<void> all;
    for (const char* file : {"A.app", "B.app", "C.app"})
        repo->updateInfo(bundle(file, "id"), [&](const auto& b, auto v, auto) {
            std::lock_guard lock(m);
            order.push_back(b->fileURL.filename().string() + (v ? "+" : "-"));
            // The third answer releases the waiting test. Setting the promise happens before the
            // wait returns, which is why order can be read below without the lock.
            if (order.size() == 3)
                all.set_value();
        });
    {
        std::lock_guard lock(m);
        EXPECT_TRUE(order.empty());
    }
    repo->ready({entry({"B.app"}, {})}, {});
    ASSERT_EQ(all.get_future().wait_for(60s), std::future_status::ready);
    EXPECT_EQ(order, (std::vector<std::string>{"A.app-", "B.app+", "C.app-"}));
}

// A stand-in `brew` that prints a fixture and checks the arguments it is given.
class Brew {
  public:
    // The script exits with 9 on any other arguments, so a changed command line shows up as a
    // failing brew. The mode is set because TOVRA_BREW is accepted only when it is executable.
    explicit Brew(const std::string& output, int status = 0) {
        base::writeFile(dir_.path() / "out.json", output);
        base::writeFile(dir_.path() / "brew",
                        "#!/bin/sh\n"
                        "[ \"$*\" = 'info --cask --installed --json=v2' ] || exit 9\n"
                        "cat '" +
                            (dir_.path() / "out.json").string() + "'\nexit " +
                            std::to_string(status) + "\n");
        ::chmod((dir_.path() / "brew").c_str(), 0755);
        ::setenv("TOVRA_BREW", (dir_.path() / "brew").c_str(), 1);
    }
    // The variable belongs to the whole process, so two of these objects must not overlap: the
    // first one destroyed would unset it for the other.
    ~Brew() { ::unsetenv("TOVRA_BREW"); }

  private:
    base::TempDir dir_;
};

// Runs one operation to its end and returns what the completion delivered; an empty result means
// it was never called. Finding nothing must not count as an error, which is checked here for all
// callers. The finished flag is for callers that need to tell a missing answer from an operation
// that did not end.
std::optional<CheckResult> runHomebrewCheck(std::shared_ptr<UpdateRepository> repo,
                                            std::shared_ptr<const App::Bundle> b,
                                            bool* finished = nullptr) {
    std::optional<CheckResult> got;
    auto op = std::make_shared<HomebrewCheckerOperation>(b, repo, [&](CheckResult r) { got = r; });
    OperationQueue queue(1);
    queue.addOperation(op);
    const bool ended = op->waitUntilFinished(60s);
    EXPECT_TRUE(ended);
    if (finished)
        *finished = ended;
    EXPECT_FALSE(op->error());
    return got;
}

TEST(HomebrewCheckerTest, CaskFromHomebrewGivesAnUpdateNamedAfterTheApp) {
    // The second cask has no version and no depends_on; it must be left out without losing the
    // first.
    Brew brew(R"({"formulae":[],"casks":[
        {"token":"viewer","version":"3.1,900","artifacts":[{"app":["Viewer.app"]}],
         "depends_on":{"macos":{">=":["12.0"]}}},
        {"token":"broken","artifacts":[]}]})");
    auto got = runHomebrewCheck(UpdateRepository::loadFromHomebrew(),
                                bundle("Viewer.app", "com.example.viewer"));
    ASSERT_TRUE(got);
    const auto& u = std::get<App::Update>(*got);
    EXPECT_EQ(u.remoteVersion.versionNumber, "3.1");
    EXPECT_EQ(u.remoteVersion.buildNumber, "900");
    EXPECT_EQ(u.source, App::Source::homebrew);
    EXPECT_EQ(u.minimumOSVersion, (OperatingSystemVersion{12, 0, 0}));
    // The token is "viewer" in lower case, so the capital letter proves that the label comes from
    // the bundle.
    EXPECT_EQ(std::get<App::Update::Action::External>(u.updateAction.value).label, "Viewer");
    EXPECT_FALSE(u.date);
    EXPECT_FALSE(u.releaseNotes);
}

TEST(HomebrewCheckerTest, NoRepositoryNoMatchOrFailingBrewGiveNothing) {
    EXPECT_FALSE(runHomebrewCheck(nullptr, bundle("Viewer.app", "x")));
    {
        // Homebrew works here but has just another app, and the inner scope unsets the variable
        // before the next script is installed.
        Brew brew(R"({"casks":[{"token":"o","version":"1","artifacts":[{"app":["Other.app"]}],
                     "depends_on":{}}]})");
        EXPECT_FALSE(
            runHomebrewCheck(UpdateRepository::loadFromHomebrew(), bundle("Viewer.app", "x")));
    }
    // Covers text that is not JSON, JSON that is not an object, and readable output with a failing
    // exit status.
    for (const auto& [output, status] :
         std::vector<std::pair<std::string, int>>{{"not json", 0}, {"[]", 0}, {"{}", 1}}) {
        Brew brew(output, status);
        bool finished = false;
        EXPECT_FALSE(runHomebrewCheck(UpdateRepository::loadFromHomebrew(),
                                      bundle("Viewer.app", "x"), &finished));
        EXPECT_TRUE(finished) << output;
    }
    ::setenv("TOVRA_BREW", "/nonexistent/brew", 1);
    // A path that is set but not executable gives no program at all, with no fallback to PATH.
    EXPECT_FALSE(brewProgram());
    ::unsetenv("TOVRA_BREW");
}

}  // namespace
}  // namespace tovra::updates
