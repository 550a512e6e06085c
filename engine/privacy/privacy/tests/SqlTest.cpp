/*
 * Runs probeSQL and applySQL on generated Chromium and Firefox profiles and reads the databases
 * back with plain queries. A probe counts what a command would remove, and the apply that follows
 * must report the same number. Some commands consult a companion file in the same profile: history
 * keeps what is bookmarked, and favicons keep what is still in the history, so history has to be
 * cleaned before favicons. The closing tests cover opening addresses and table lookups.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/tests/TempDir.h"
#include "engine/privacy/privacy/Sql.h"
#include "engine/privacy/privacy/tests/BrowserProfiles.h"

namespace tovra::privacy {
namespace {
namespace fs = std::filesystem;
using testing::makeChromiumProfile;
using testing::makeFirefoxProfile;
using testing::query;
using testing::rows;

bool intact(const fs::path& db) {
    return query(db, "pragma integrity_check") == "ok";
}

// Holds only the paths; each test creates the profile it needs, and may then remove or damage
// parts of it before running a command.
class BrowserDatabases : public ::testing::Test {
  protected:
    base::TempDir tmp;
    fs::path chrome = tmp.path() / "chromium/Default";
    fs::path fox = tmp.path() / "firefox/x.default";
};

TEST_F(BrowserDatabases, ChromiumHistoryKeepsBookmarkedUrls) {
    makeChromiumProfile(chrome);
    const std::string history = (chrome / "History").string();
    const Probe p = probeSQL("chrome.history", history);
    EXPECT_TRUE(p.found);
    EXPECT_EQ(p.rows, 8 + 1);  // ten URLs less two bookmarked, plus one download

    auto removed = applySQL("chrome.history", history);
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_EQ(*removed, 9);
    EXPECT_TRUE(intact(chrome / "History"));
    // In query results columns are joined by "|" and rows by ";". The two bookmarked URLs survive,
    // but their visit counters and times are reset, so they no longer tell of a visit.
    EXPECT_EQ(query(chrome / "History",
                    "select url, visit_count, typed_count, last_visit_time from urls order by url"),
              "http://site1.test/|0|0|0;http://site2.test/|0|0|0");
    for (const char* t : {"visits", "visit_source", "keyword_search_terms", "downloads",
                          "downloads_url_chains", "segments", "segment_usage"})
        EXPECT_EQ(rows(chrome / "History", t), 0) << t;
    // The two bookmarked rows are still in urls, yet they must not count as something left to
    // clean.
    EXPECT_FALSE(probeSQL("chrome.history", history).found);
}

TEST_F(BrowserDatabases, ChromiumHistoryWithoutBookmarksOrDownloadsTable) {
    makeChromiumProfile(chrome);
    fs::remove(chrome / "Bookmarks");
    testing::sql(chrome / "History", "drop table downloads;");
    // With no bookmarks all ten URLs count, and the dropped downloads table adds nothing instead
    // of making the probe fail: 10 + 0.
    EXPECT_EQ(probeSQL("chrome.history", (chrome / "History").string()).rows, 10);
    // A Bookmarks file that cannot be parsed protects nothing, as if it were absent; the command
    // still succeeds and removes all ten.
    base::writeFile(chrome / "Bookmarks", "{not json");
    auto removed = applySQL("chrome.history", (chrome / "History").string());
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_EQ(*removed, 10);
    EXPECT_EQ(rows(chrome / "History", "urls"), 0);
    EXPECT_EQ(rows(chrome / "History", "visits"), 0);
}

TEST_F(BrowserDatabases, ChromiumFaviconsAndAutofill) {
    makeChromiumProfile(chrome);
    const std::string favicons = (chrome / "Favicons").string();
    EXPECT_TRUE(probeSQL("chrome.favicons", favicons).found);
    // Has to come first: the favicons command compares its pages with the URLs left in History, so
    // before this step there would be more pages to keep.
    ASSERT_TRUE(applySQL("chrome.history", (chrome / "History").string()));
    auto r = applySQL("chrome.favicons", favicons);
    ASSERT_TRUE(r) << r.error();
    // Only the icons of pages still in the history (the bookmarked ones) stay.
    EXPECT_EQ(query(chrome / "Favicons", "select page_url from icon_mapping"),
              "http://site1.test/");
    EXPECT_EQ(query(chrome / "Favicons", "select url from favicons"),
              "http://site1.test/favicon.ico");
    EXPECT_EQ(rows(chrome / "Favicons", "favicon_bitmaps"), 1);
    EXPECT_TRUE(intact(chrome / "Favicons"));

    const std::string webData = (chrome / "Web Data").string();
    EXPECT_EQ(probeSQL("chrome.autofill", webData).rows, 2);
    r = applySQL("chrome.autofill", webData);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, 2);
    EXPECT_TRUE(intact(chrome / "Web Data"));

    // Without the History companion nothing changes and nothing fails.
    fs::remove(chrome / "History");
    // This page is in no history, so a run with the companion present would drop it. Here it stays
    // beside site1, which makes two rows.
    testing::sql(chrome / "Favicons", "insert into icon_mapping(page_url,icon_id) values('x',1);");
    r = applySQL("chrome.favicons", favicons);
    ASSERT_TRUE(r);
    EXPECT_EQ(rows(chrome / "Favicons", "icon_mapping"), 2);
}

TEST_F(BrowserDatabases, FirefoxPlacesKeepBookmarksAndTheirIcons) {
    makeFirefoxProfile(fox);
    const std::string places = (fox / "places.sqlite").string();
    // The profile has three places and one of them is bookmarked, which leaves two to remove.
    EXPECT_EQ(probeSQL("mozilla.url.history", places).rows, 2);
    auto r = applySQL("mozilla.url.history", places);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, 2);
    // The bookmarked place stays, with its visit count, frecency and last visit date reset.
    EXPECT_EQ(query(fox / "places.sqlite",
                    "select url, visit_count, frecency, last_visit_date from moz_places"),
              "https://www.mozilla.org/about/|0|-1|NULL");
    EXPECT_EQ(rows(fox / "places.sqlite", "moz_historyvisits"), 0);
    EXPECT_EQ(rows(fox / "places.sqlite", "moz_inputhistory"), 0);
    EXPECT_EQ(query(fox / "places.sqlite", "select place_id from moz_annos"), "3");
    EXPECT_EQ(query(fox / "places.sqlite", "select host, frecency from moz_origins"),
              "www.mozilla.org|-1");
    // The table is cleaned selectively: a row whose key has nothing to do with the history is left
    // alone.
    EXPECT_EQ(query(fox / "places.sqlite", "select key from moz_meta"), "other");
    EXPECT_EQ(rows(fox / "places.sqlite", "moz_bookmarks"), 2);
    EXPECT_TRUE(intact(fox / "places.sqlite"));

    // Runs after the places were cleaned, because the pages to keep are those still found in
    // places.sqlite beside it.
    r = applySQL("mozilla.favicons", (fox / "favicons.sqlite").string());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(query(fox / "favicons.sqlite", "select page_url from moz_pages_w_icons"),
              "https://www.mozilla.org/about/");
    // Root icons stay whatever maps to them.
    EXPECT_EQ(query(fox / "favicons.sqlite", "select id from moz_icons order by id"), "2;3");
    EXPECT_TRUE(intact(fox / "favicons.sqlite"));
}

TEST_F(BrowserDatabases, FirefoxWithoutBookmarksTableLosesEveryPlace) {
    makeFirefoxProfile(fox);
    testing::sql(fox / "places.sqlite", "drop table moz_bookmarks;");
    // Without the table no place is known to be bookmarked, so the count rises from two to three;
    // the missing table is not an error.
    EXPECT_EQ(probeSQL("mozilla.url.history", (fox / "places.sqlite").string()).rows, 3);
    ASSERT_TRUE(applySQL("mozilla.url.history", (fox / "places.sqlite").string()));
    EXPECT_EQ(rows(fox / "places.sqlite", "moz_places"), 0);
}

TEST_F(BrowserDatabases, BusyDatabaseFailsAndRollsBack) {
    makeChromiumProfile(chrome);
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open((chrome / "Web Data").c_str(), &holder), SQLITE_OK);
    // An exclusive transaction on a second connection shuts out readers and writers alike, so the
    // command cannot get in until the rollback.
    ASSERT_EQ(sqlite3_exec(holder, "begin exclusive", nullptr, nullptr, nullptr), SQLITE_OK);
    const auto start = std::chrono::steady_clock::now();
    auto r = applySQL("chrome.autofill", (chrome / "Web Data").string());
    // The command has to wait about three seconds for the lock before it gives up; the bound sits
    // slightly lower to allow for timer slack.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2900));
    // The lock is released before any assertion can end the test, and before the rows are counted,
    // since that query would be blocked as well.
    sqlite3_exec(holder, "rollback", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    ASSERT_FALSE(r);
    EXPECT_EQ(rows(chrome / "Web Data", "autofill"), 2);
}

TEST_F(BrowserDatabases, EmptyMissingAndForeignFiles) {
    fs::create_directories(chrome);
    // SQLite accepts a file of zero length as a valid database without tables, so this case needs
    // an error of its own.
    base::writeFile(chrome / "History", "");
    EXPECT_FALSE(probeSQL("chrome.history", (chrome / "History").string()).found);
    auto r = applySQL("chrome.history", (chrome / "History").string());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "empty database");
    // Plain text lacks the SQLite header: the probe just finds nothing, while apply has to report
    // a failure.
    base::writeFile(chrome / "Web Data", "this is not a database at all, only text......");
    EXPECT_FALSE(probeSQL("chrome.autofill", (chrome / "Web Data").string()).found);
    EXPECT_FALSE(applySQL("chrome.autofill", (chrome / "Web Data").string()));
    // A missing file is a failure too; it must not be created as a new database.
    EXPECT_FALSE(applySQL("chrome.autofill", (chrome / "none").string()));
    makeChromiumProfile(chrome / "x");
    // The database is a good one here, so the error can only come from the command's name.
    EXPECT_EQ(applySQL("drop.tables", (chrome / "x/History").string()).error(),
              "unknown command drop.tables");
}

TEST(SqliteURI, PercentEncodesTheUnsafeBytes) {
    // Left bare, "?" would start the query, "#" the fragment and "%" an escape. The letter é is
    // encoded as its two UTF-8 bytes, C3 and A9, while slashes stay as separators.
    EXPECT_EQ(sqliteURI("/h/My Profile/Web Data?#%é", true),
              "file:///h/My%20Profile/Web%20Data%3F%23%25%C3%A9?immutable=1&mode=ro");
    // Mode rw allows writing but, unlike rwc, does not create a missing file.
    EXPECT_EQ(sqliteURI("/h/x", false), "file:///h/x?mode=rw");
}

TEST(TableExists, OnlyTheTwoKnownSchemas) {
    base::TempDir tmp;
    testing::sql(tmp.path() / "d", "create table t(x);");
    auto db = openDB((tmp.path() / "d").string(), true);
    ASSERT_TRUE(db);
    EXPECT_TRUE(tableExists(db->get(), "main", "t"));
    EXPECT_FALSE(tableExists(db->get(), "main", "u"));
    // The table exists only in main, so each schema is looked up by itself.
    EXPECT_FALSE(tableExists(db->get(), "temp", "t"));
    // A schema name carrying SQL has to give false: pasted into a query, its "where 1=1" would
    // match every row.
    EXPECT_FALSE(tableExists(db->get(), "main.sqlite_master where 1=1 or name=? --", "t"));
}

}  // namespace
}  // namespace tovra::privacy
