// The catalog client against a loopback server that speaks the catalog's formats.

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <sys/stat.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "engine/store/core/Catalog.h"
#include "engine/store/core/StoreError.h"
#include "engine/store/core/TaskLocal.h"

namespace tovra::store {
namespace {

// Builds a small store page whose embedded JSON lists an iPhone entry before the Mac one, so a
// reader has to choose by heading and not by position. `macText` goes into the JSON unescaped and
// must hold no quotes, backslashes or control characters.
std::string page(const std::string& macText) {
    return R"(<html><head><script type="application/json" id="serialized-server-data">{"data":[{"data":{"shelfMapping":{"information":{"items":[{"title":"Size"},{"title":"Compatibility","items":[{"heading":"iPhone","text":"Requires iOS 15"},{"heading":"Mac","text":")" +
           macText + R"("}]}]}}}}]}</script></head><body><p>x</p></body></html>)";
}

// Answers by path and query; every request's path and query are kept in arrival order.
class CatalogServer {
  public:
    // The port is bound before the thread starts, so port_ is set and base() is usable once the
    // constructor returns.
    CatalogServer() {
        server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            // The target includes the query as sent, so an answer matches only when the parameters
            // have the same order and escaping.
            const std::string target = req.target;
            {
                // The server handles requests on several threads, so the list is guarded. answers_
                // is read without the lock: a test registers its answers while no request is
                // running.
                std::lock_guard lock(mutex_);
                requests_.push_back(target);
            }
            // This path gives no answer until the destructor sets release_, so the client has to
            // give up by its own time limit.
            if (req.path == "/slow") {
                std::unique_lock lock(mutex_);
                released_.wait(lock, [this] { return release_; });
                res.set_content("{}", "application/json");
                return;
            }
            const auto it = answers_.find(target);
            // An unregistered target gets a valid empty result and not an error. Tests therefore
            // list only the queries that find something, and a misspelled query shows up as an app
            // not found.
            if (it == answers_.end()) {
                res.set_content(R"({"resultCount":0,"results":[]})", "application/json");
                return;
            }
            res.status = it->second.status;
            if (!it->second.location.empty())
                res.set_header("Location", it->second.location);
            // The type is text/html for JSON answers as well, so the lookups here pass only if the
            // client does not go by the content type.
            res.set_content(it->second.body, "text/html");
        });
        // One request a connection: a connection kept open holds its worker, and the stop
        // that ends each test, for the 5 s the server waits for a next request on it.
        server_.set_keep_alive_max_count(1);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // A stop that comes before the accept loop runs would be lost: wait for the loop.
        while (!server_.is_running())
            std::this_thread::yield();
    }
    ~CatalogServer() {
        {
            // The flag changes under the mutex, so a handler between its check and its wait cannot
            // miss the notification. The release has to come before the stop and the join, because
            // a handler still parked on /slow would keep the server thread from ending.
            std::lock_guard lock(mutex_);
            release_ = true;
        }
        released_.notify_all();
        server_.stop();
        thread_.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // A second answer for the same target replaces the first. A `location` is sent as a header
    // only when it is not empty.
    void answer(const std::string& target, std::string body, int status = 200,
                std::string location = "") {
        answers_[target] = {status, std::move(body), std::move(location)};
    }
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    struct Answer {
        int status;
        std::string body, location;
    };
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::map<std::string, Answer> answers_;
    // Guards requests_ and release_, and is the mutex that released_ waits on.
    std::mutex mutex_;
    std::condition_variable released_;
    bool release_ = false;
    std::vector<std::string> requests_;
};

// Each test gets its own server and an environment pointed at it, bound to the test's thread for
// as long as the fixture lives.
class CatalogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FetchPolicy policy;
        // A minute is far more than loopback requests need, so a busy machine does not fail the
        // tests that are not about time.
        policy.timeLimit = std::chrono::milliseconds(60000);
        bind(policy);
    }
    void bind(FetchPolicy policy) {
        // Ending the old scope first restores the binding from before the test, so the new scope
        // saves that one and not the environment being replaced.
        scope_.reset();
        env_ = std::make_shared<Environment>(Environment::make(server_.base(), policy));
        scope_.emplace(TaskLocals{env_});
    }
    // A record as the open list returns it: it names a Mac among the devices but has no minimum
    // system version, which the client then takes from the page at trackViewUrl, here /app/<id> on
    // this server. The name is not escaped.
    std::string macObject(int id, const std::string& name) {
        return R"({"trackId":)" + std::to_string(id) + R"(,"trackName":")" + name +
               R"(","version":"1.0","supportedDevices":["iPhone","MacDesktop-MacDesktop"],"trackViewUrl":")" +
               server_.base() + "/app/" + std::to_string(id) + R"("})";
    }
    // The order of these members matters: they are destroyed from the last to the first, so the
    // binding ends before the environment goes, and the server stops last.
    CatalogServer server_;
    std::shared_ptr<Environment> env_;
    std::optional<TaskLocalScope> scope_;
};

TEST_F(CatalogTest, LooksUpByIdInTheRegionsStorefront) {
    // Region MC is expected to query the FR storefront; under any other country this answer would
    // not match. The second record checks that the first one is taken.
    server_.answer(
        "/lookup?id=123&entity=desktopSoftware&media=software&country=FR",
        R"({"resultCount":2,"results":[{"trackId":123,"trackName":"Tool","version":"2.0","minimumOsVersion":"12.0"},{"trackId":9}]})");
    const CatalogApp app = lookup(AppID::adamID(123), appStoreRegion("MC"));
    EXPECT_EQ(app.adamID, 123u);
    EXPECT_EQ(app.version, "2.0");
    EXPECT_EQ(app.minimumOSVersion, "12.0");
    // The keys come out in alphabetical order, not in the order of the server's record.
    EXPECT_EQ(app.description(),
              R"({"adamID":123,"minimumOSVersion":"12.0","name":"Tool","version":"2.0"})");
    // The first answer had results: no second request.
    EXPECT_EQ(server_.requests().size(), 1u);
    // Codes without a substitute storefront come back unchanged, numeric ones included.
    EXPECT_EQ(appStoreRegion("DE"), "DE");
    EXPECT_EQ(appStoreRegion("419"), "419");
}

TEST_F(CatalogTest, LooksUpByBundleIdThroughTheStorePage) {
    // Only the query without `entity` is registered, so the desktop query gets the empty default
    // and the client has to go on to the open one.
    server_.answer("/lookup?bundleId=com.example.App&media=software&country=US",
                   R"({"results":[)" + macObject(7, "App") + "]}");
    server_.answer("/app/7", page("Requires macOS 11.0 or later."));
    const CatalogApp app = lookup(AppID::bundleID("com.example.App"), "US");
    EXPECT_EQ(app.adamID, 7u);
    EXPECT_EQ(app.minimumOSVersion, "11.0");
    EXPECT_NE(app.description().find(R"("minimumOSVersion":"11.0","name":"App")"),
              std::string::npos)
        << app.description();
    // The whole sequence is compared: desktop query, open query, then the store page. An extra,
    // missing or reordered request fails the test.
    EXPECT_EQ(
        server_.requests(),
        (std::vector<std::string>{
            "/lookup?bundleId=com.example.App&entity=desktopSoftware&media=software&country=US",
            "/lookup?bundleId=com.example.App&media=software&country=US", "/app/7"}));
}

TEST_F(CatalogTest, StorePageReadings) {
    const std::string url = "https://apps.apple.com/app/1";
    EXPECT_EQ(storePageMacRequirement(page("Requires macOS 11.0 or later."), url), "11.0");
    // The version runs up to the next white space, so a full stop right after it stays: "12.0."
    // and not "12.0".
    EXPECT_EQ(storePageMacRequirement(page("Requires macOS 12.0."), url), "12.0.");
    EXPECT_EQ(storePageMacRequirement(page("macOS13.5"), url), "13.5");
    // Text outside the serialized data does not count, even when it names macOS.
    EXPECT_EQ(storePageMacRequirement("<html><body>macOS 11</body></html>", url), std::nullopt);
    // An element with the right id but broken JSON gives no version and throws nothing.
    EXPECT_EQ(
        storePageMacRequirement(R"(<div id="serialized-server-data">not json macOS 11</div>)", url),
        std::nullopt);
    EXPECT_EQ(storePageMacRequirement(page("Requires iPadOS"), url), std::nullopt);
}

TEST_F(CatalogTest, UnknownAppsAndIPhoneOnlyAppsAreNotFound) {
    // The page would show a Mac requirement: only the device list keeps the app out.
    server_.answer(
        "/lookup?id=5&media=software&country=US",
        R"({"results":[{"trackId":5,"supportedDevices":["iPhone","iPad"],"trackViewUrl":")" +
            server_.base() + R"(/app/5"}]})");
    server_.answer("/app/5", page("Requires macOS 11.0 or later."));
    // App 5 exists without a Mac device and app 6 gets the empty default; both have to end in the
    // same error text.
    for (const AppID& id : {AppID::adamID(5), AppID::adamID(6)}) {
        try {
            lookup(id, "US");
            // Reached only when lookup() returns, so a missing exception fails the test too.
            ADD_FAILURE();
        } catch (const StoreError& e) {
            EXPECT_EQ(e.description(),
                      "Failed to find app in the App Store with " + id.description());
        }
    }
    for (const std::string& r : server_.requests())
        EXPECT_EQ(r.find("/app/"), std::string::npos) << r;
}

TEST_F(CatalogTest, SearchMergesTheMacAndOpenListsByNameSimilarity) {
    const std::string mac =
        R"({"results":[{"trackId":1,"trackName":"Tool"},{"trackId":2,"trackName":"Other thing"}]})";
    server_.answer("/search?term=Tool&entity=desktopSoftware&media=software&country=US", mac);
    // App 1 repeats an entry of the Mac list, and app 5 has the exact name but only an iPhone, so
    // it must be missing from the result despite its perfect match.
    server_.answer("/search?term=Tool&media=software&country=US",
                   R"({"results":[)" + macObject(1, "Tool") + "," + macObject(3, "Tool") + "," +
                       macObject(4, "Tools") +
                       R"(,{"trackId":5,"trackName":"Tool","supportedDevices":["iPhone"]}]})");
    server_.answer("/app/3", page("macOS 12.0"));
    server_.answer("/app/4", page("macOS 10.15"));
    // By similarity(), "Tool" scores 1 for apps 1 and 3, "Tools" scores 1 - 1 / 5 = 0.8 for app 4,
    // and "Other thing" comes last.
    const std::vector<CatalogApp> found = search("Tool", "US");
    std::vector<std::uint64_t> ids;
    for (const CatalogApp& a : found)
        ids.push_back(a.adamID);
    // Equal scores: the Mac list first; the duplicate listed once and its page never read.
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 3, 4, 2}));
    for (const std::string& r : server_.requests())
        EXPECT_NE(r, "/app/1");
    // Both queries get the empty default here: finding nothing is an empty list from search(), not
    // an exception.
    EXPECT_TRUE(search("nothing", "US").empty());
}

TEST_F(CatalogTest, TransportAndFormatFailuresAreClearErrors) {
    // Plain text and, below, JSON cut off in the middle are both format errors, so they surface as
    // JsonError and not as TransportError.
    server_.answer("/lookup?id=1&entity=desktopSoftware&media=software&country=US",
                   "Internal Server Error", 500);
    server_.answer("/lookup?id=2&entity=desktopSoftware&media=software&country=US",
                   R"({"resultCount":1,"results":[{"trackId":2,)");
    // The first request is allowed and only the redirect target is not, so these two cases check
    // that the rules hold again for each address a redirect leads to.
    server_.answer("/lookup?id=3&entity=desktopSoftware&media=software&country=US", "", 302,
                   "file:///etc/passwd");
    server_.answer("/lookup?id=4&entity=desktopSoftware&media=software&country=US", "", 302,
                   "https://elsewhere.example/lookup");
    server_.answer("/lookup?id=8&entity=desktopSoftware&media=software&country=US",
                   R"({"results":[{"trackId":8}]})", 500);
    EXPECT_THROW(lookup(AppID::adamID(1), "US"), JsonError);
    EXPECT_THROW(lookup(AppID::adamID(2), "US"), JsonError);
    // A 500 with a catalog body is read like any answer: the status is not looked at.
    EXPECT_EQ(lookup(AppID::adamID(8), "US").adamID, 8u);
    // Looks for a part of the message only, so the text around the stated reason may change
    // without breaking the test.
    const auto refused = [&](int id, const std::string& words) {
        try {
            lookup(AppID::adamID(static_cast<std::uint64_t>(id)), "US");
            ADD_FAILURE() << id;
        } catch (const TransportError& e) {
            EXPECT_NE(std::string(e.what()).find(words), std::string::npos) << e.what();
        }
    };
    refused(3, "only https addresses are fetched (file is not)");
    refused(4, "the host elsewhere.example is not one of the store's");
    FetchPolicy policy;
    // store.localhost is on the host list on purpose: the host rule lets it pass, so only the
    // scheme rule can refuse it further down.
    policy.hosts = {"127.0.0.1", "example.com", "store.localhost"};
    EXPECT_THROW(fetch("file:///etc/passwd", policy), TransportError);
    // The host is a listed one, so the scheme alone causes the refusal.
    EXPECT_THROW(fetch("ftp://127.0.0.1/x", policy), TransportError);
    // A name that reaches this very server (*.localhost is loopback to the HTTP client) but is
    // no loopback address: http to it is refused, and the refusal is why nothing was fetched.
    const std::string port = server_.base().substr(server_.base().rfind(':'));
    const std::size_t before = server_.requests().size();
    try {
        fetch("http://store.localhost" + port + "/lookup", policy);
        ADD_FAILURE() << "http to a name that is not a loopback address";
    } catch (const TransportError& e) {
        EXPECT_NE(std::string(e.what()).find("only https addresses are fetched (http is not)"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(server_.requests().size(), before);
}

TEST_F(CatalogTest, AnswersAreCutOffAtTheBodyLimit) {
    FetchPolicy policy;
    policy.maxBodyBytes = 1000;
    bind(policy);
    // The name alone takes 2000 bytes, twice the limit of 1000 bound above.
    server_.answer(
        "/lookup?id=1&entity=desktopSoftware&media=software&country=US",
        R"({"results":[{"trackId":1,"trackName":")" + std::string(2000, 'x') + R"("}]})");
    try {
        lookup(AppID::adamID(1), "US");
        ADD_FAILURE();
    } catch (const TransportError& e) {
        EXPECT_NE(std::string(e.what()).find("is larger than the limit of 1000 bytes"),
                  std::string::npos)
            << e.what();
    }
    // A store page past the limit only makes the app no Mac app.
    server_.answer("/lookup?id=2&media=software&country=US",
                   R"({"results":[)" + macObject(2, "App") + "]}");
    // The spaces come after a complete page that does state a version, so nothing but the size
    // makes it unusable. The lookup then ends as app not found and not as a transport error.
    server_.answer("/app/2", page("macOS 11.0") + std::string(2000, ' '));
    EXPECT_THROW(lookup(AppID::adamID(2), "US"), StoreError);
    // The default is 4 MiB, or 4194304 bytes; this fails if someone changes it unnoticed.
    EXPECT_EQ(FetchPolicy{}.maxBodyBytes, 4u * 1024 * 1024);
}

TEST_F(CatalogTest, AHugeCompatibilityTextIsReadInOnePass) {
    // A version text megabytes long: a matcher that recursed once a character overflowed here.
    const std::string huge(2 * 1024 * 1024, '1');
    EXPECT_EQ(storePageMacRequirement(page("Requires macOS " + huge), "https://apps.apple.com/a"),
              huge);
    // An empty `version` means that no version may be found in the text.
    struct Case {
        const char* text;
        std::optional<std::string> version;
    };
    // The first macOS followed by a word wins, and the word need not be a number: "macOS  and
    // macOS 9" gives "and". The space before the version may be missing, as in "macOS13.5", but
    // not one inside the name: "mac OS 11" gives nothing. Bytes that are not valid UTF-8 count as
    // part of the word and are returned unchanged.
    for (const Case& c :
         {Case{"Requires macOS 11.0 or later.", "11.0"}, Case{"macOS13.5", "13.5"},
          Case{"macOS \t\n 10.15", "10.15"}, Case{"macOS   ", std::nullopt},
          Case{"macOS  and macOS 9", "and"}, Case{"mac OS 11", std::nullopt},
          Case{"", std::nullopt},
          // White space as Unicode counts it: no-break, em and ideographic spaces.
          Case{"Requires macOS\u00a011.0 or later.", "11.0"},
          Case{"macOS\u2003\u300012.1\u00a0or later", "12.1"}, Case{"macOS 14.0\u2028", "14.0"},
          Case{"macOS\u00a0", std::nullopt}, Case{"macOS 11.0\xff\xfe", "11.0\xff\xfe"}})
        EXPECT_EQ(macOSVersionIn(c.text), c.version) << c.text;
}

TEST_F(CatalogTest, ASlowServerHitsTheTimeLimit) {
    FetchPolicy policy;
    policy.timeLimit = std::chrono::milliseconds(150);
    bind(policy);
    try {
        // Calls the environment's fetch directly, so the error is seen as thrown, with no lookup
        // code in between. The limit of 150 ms has to appear in its text.
        env_->dataFrom(server_.base() + "/slow");
        ADD_FAILURE();
    } catch (const TransportError& e) {
        EXPECT_NE(std::string(e.what()).find("timed out after 150 ms"), std::string::npos)
            << e.what();
    }
}

TEST_F(CatalogTest, BatchLookupKeepsOrderAndCountsFailures) {
    server_.answer("/lookup?id=123&entity=desktopSoftware&media=software&country=US",
                   R"({"results":[{"trackId":123}]})");
    server_.answer("/lookup?id=9&entity=desktopSoftware&media=software&country=US",
                   R"({"results":[)");
    // Replaces the environment's lookup with one fixed to US, so the queries match the registered
    // answers whatever region the machine has.
    env_->lookupAppFromAppID = [](const AppID& id) { return lookup(id, "US"); };
    // Two pipes stand in for standard error and standard output, so the test can read what the
    // printer wrote to each.
    int fds[2], outFds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::pipe(outFds), 0);
    const Printer printer(outFds[1], fds[1]);
    // App 123 is asked for twice and must come back twice, since the batch does not merge
    // duplicates. The unknown bundle ID and the cut-off answer for 9 are counted as errors without
    // stopping the rest.
    const std::vector<CatalogApp> apps = catalogApps(
        {AppID::adamID(123), AppID::bundleID("com.unknown"), AppID::adamID(9), AppID::adamID(123)},
        printer);
    ::close(fds[1]);
    std::string err;
    char buffer[4096];
    // The loop ends when read() returns 0, which needs the write end closed first. Nothing drains
    // the pipe while the batch runs, so the messages have to fit into its buffer.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        err.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    ::close(outFds[1]);
    // A malformed answer yields no record and nothing on standard output.
    EXPECT_EQ(::read(outFds[0], buffer, sizeof buffer), 0);
    ::close(outFds[0]);
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[0].adamID, 123u);
    EXPECT_EQ(apps[1].adamID, 123u);
    // One error for the unknown bundle ID and one for the malformed answer.
    EXPECT_EQ(printer.errorCount(), 2u);
    EXPECT_NE(err.find("Error: Failed to find app in the App Store with bundle ID com.unknown\n"),
              std::string::npos)
        << err;
    // A failure other than "not found" gets a line naming the app, with the cause on the next
    // line; the not-found error above is printed with its own text alone.
    EXPECT_NE(err.find("Error: Failed to lookup app for ADAM ID 9\nThe data is not valid JSON"),
              std::string::npos)
        << err;
}

// Uses a small shell script as the opener, so no browser starts and the address it was given can
// be read back.
TEST(UrlTest, OpensThroughTheDesktopsOpener) {
    char dir[] = "/tmp/store-open-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string opener = std::string(dir) + "/opener", seen = std::string(dir) + "/seen";
    {
        std::FILE* f = std::fopen(opener.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fprintf(f,
                     "#!/bin/sh\nprintf '%%s' \"$1\" > '%s'\n[ \"$1\" != https://fail.example/ ]\n",
                     seen.c_str());
        std::fclose(f);
    }
    ::chmod(opener.c_str(), 0700);
    openURL("https://apps.apple.com/app/id1", opener);
    char buffer[256] = {};
    // The file is read right after openURL() returns, so the call has to wait for the opener to
    // finish.
    std::FILE* f = std::fopen(seen.c_str(), "r");
    ASSERT_NE(f, nullptr);
    // Reading one byte less than the zeroed buffer holds keeps a terminator for the string
    // comparison.
    std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    EXPECT_STREQ(buffer, "https://apps.apple.com/app/id1");
    try {
        openURL("https://fail.example/", opener);
        ADD_FAILURE();
    } catch (const StoreError& e) {
        // The script prints nothing, so the message ends after the status line.
        EXPECT_EQ(e.description(), "Failed to open https://fail.example/\nExit status: exited(1)");
    }
    // An opener that does not exist has to surface as StoreError too, so callers handle one type.
    EXPECT_THROW(openURL("https://x/", std::string(dir) + "/missing"), StoreError);
    std::filesystem::remove_all(dir);
}

TEST(UrlTest, FilePaths) {
    // Trailing slashes are dropped, but the root keeps its own, and an empty path becomes the
    // root. A file URL loses its scheme and its percent escapes.
    EXPECT_EQ(filePath("/a/b//"), "/a/b");
    EXPECT_EQ(filePath("/"), "/");
    EXPECT_EQ(filePath(""), "/");
    EXPECT_EQ(filePath("file:///a%20b/c"), "/a b/c");
    // The address already has a query, so the new item is joined with "&". The "&" inside the
    // value becomes %26, or it would start another parameter.
    EXPECT_EQ(withQueryItems("https://h/search?x=1", {{"term", "a b&c"}}),
              "https://h/search?x=1&term=a%20b%26c");
}

}  // namespace
}  // namespace tovra::store
