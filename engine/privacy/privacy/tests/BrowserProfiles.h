/*
 * Builds small browser profiles on disk and reads them back as text, so tests can compare database
 * content with plain strings. The two profile builders pass table scripts and rows to a helper
 * that opens the database, runs the script and closes it; the read helpers open their own
 * connection for each call. Nothing is shared but the files. The rows are tied together by ids and
 * URLs across tables and files, and tests expect exact counts from them, so a change to one row
 * can need changes elsewhere.
 */
#pragma once

// Browser databases for tests, with the table layouts that Chromium and Firefox ESR create
// (taken from profiles the browsers made on this system), filled with a few rows.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace tovra::privacy::testing {

// Creates the database when the file is missing, but not its folder. No transaction surrounds the
// script, so when a statement fails, those before it stay in the file and the exception carries
// SQLite's message.
inline void sql(const std::filesystem::path& db, const std::string& statements) {
    sqlite3* h = nullptr;
    if (sqlite3_open(db.c_str(), &h) != SQLITE_OK)
        throw std::runtime_error("open " + db.string());
    char* err = nullptr;
    const int rc = sqlite3_exec(h, statements.c_str(), nullptr, nullptr, &err);
    // The message belongs to SQLite and has to be copied before it is freed. It is null when all
    // went well, and sqlite3_free accepts null. The handle is closed before the throw, so a failed
    // script does not leave the database open.
    std::string message = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(h);
    if (rc != SQLITE_OK)
        throw std::runtime_error(db.string() + ": " + message);
}

// Joins the result into one string, with a bar between columns and a semicolon between rows: two
// rows of two columns give "a|b;c|d". The connection is read-only, so a mistyped path does not
// leave a new empty database behind.
inline std::string query(const std::filesystem::path& db, const std::string& q) {
    sqlite3* h = nullptr;
    sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr);
    std::string out;
    // The lambda captures nothing, so that it can convert to the C function pointer SQLite
    // expects; the output string travels through the untyped argument instead. It is called once
    // for a row.
    sqlite3_exec(
        h, q.c_str(),
        [](void* o, int n, char** values, char**) {
            auto* s = static_cast<std::string*>(o);
            for (int i = 0; i < n; ++i) {
                // The separator goes before the first column of a later row, so the text neither
                // starts nor ends with one.
                if (!s->empty() && i == 0)
                    *s += ';';
                if (i)
                    *s += '|';
                *s += values[i] ? values[i] : "NULL";
            }
            // Zero tells SQLite to go on; another value would stop the query after this row.
            return 0;
        },
        &out, nullptr);
    sqlite3_close(h);
    return out;
}

// A count query gives one row with one number, so the text converts directly. If the table does
// not exist the text is empty and stoll throws, which fails the test instead of passing for a
// count of zero. The table name is pasted into the statement as it stands.
inline std::int64_t rows(const std::filesystem::path& db, const std::string& table) {
    return std::stoll(query(db, "select count(*) from " + table));
}

// Tables without rows; makeChromiumProfile appends the inserts. Some of those name no columns and
// must then give a value for each one, in this order, so adding a column here breaks them until
// they are extended too.
inline const char* const kChromiumHistory = R"(
CREATE TABLE meta(key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, value LONGVARCHAR);
CREATE TABLE urls(id INTEGER PRIMARY KEY AUTOINCREMENT,url LONGVARCHAR,title LONGVARCHAR,visit_count INTEGER DEFAULT 0 NOT NULL,typed_count INTEGER DEFAULT 0 NOT NULL,last_visit_time INTEGER NOT NULL,hidden INTEGER DEFAULT 0 NOT NULL);
CREATE INDEX urls_url_index ON urls (url);
CREATE TABLE visits(id INTEGER PRIMARY KEY AUTOINCREMENT,url INTEGER NOT NULL,visit_time INTEGER NOT NULL,from_visit INTEGER,external_referrer_url TEXT,transition INTEGER DEFAULT 0 NOT NULL,segment_id INTEGER,visit_duration INTEGER DEFAULT 0 NOT NULL,incremented_omnibox_typed_score BOOLEAN DEFAULT FALSE NOT NULL,opener_visit INTEGER,originator_cache_guid TEXT,originator_visit_id INTEGER,originator_from_visit INTEGER,originator_opener_visit INTEGER,is_known_to_sync BOOLEAN DEFAULT FALSE NOT NULL,consider_for_ntp_most_visited BOOLEAN DEFAULT FALSE NOT NULL,visited_link_id INTEGER DEFAULT 0 NOT NULL,app_id TEXT);
CREATE INDEX visits_url_index ON visits (url);
CREATE TABLE visit_source(id INTEGER PRIMARY KEY,source INTEGER NOT NULL);
CREATE TABLE keyword_search_terms (keyword_id INTEGER NOT NULL,url_id INTEGER NOT NULL,term LONGVARCHAR NOT NULL,normalized_term LONGVARCHAR NOT NULL);
CREATE TABLE downloads (id INTEGER PRIMARY KEY,guid VARCHAR NOT NULL,current_path LONGVARCHAR NOT NULL,target_path LONGVARCHAR NOT NULL,start_time INTEGER NOT NULL,received_bytes INTEGER NOT NULL,total_bytes INTEGER NOT NULL,state INTEGER NOT NULL,danger_type INTEGER NOT NULL,interrupt_reason INTEGER NOT NULL,hash BLOB NOT NULL,end_time INTEGER NOT NULL,opened INTEGER NOT NULL,last_access_time INTEGER NOT NULL,transient INTEGER NOT NULL,referrer VARCHAR NOT NULL,site_url VARCHAR NOT NULL,embedder_download_data VARCHAR NOT NULL,tab_url VARCHAR NOT NULL,tab_referrer_url VARCHAR NOT NULL,http_method VARCHAR NOT NULL,by_ext_id VARCHAR NOT NULL,by_ext_name VARCHAR NOT NULL,by_web_app_id VARCHAR NOT NULL,etag VARCHAR NOT NULL,last_modified VARCHAR NOT NULL,mime_type VARCHAR(255) NOT NULL,original_mime_type VARCHAR(255) NOT NULL);
CREATE TABLE downloads_url_chains (id INTEGER NOT NULL,chain_index INTEGER NOT NULL,url LONGVARCHAR NOT NULL, PRIMARY KEY (id, chain_index) );
CREATE TABLE segments (id INTEGER PRIMARY KEY,name VARCHAR,url_id INTEGER NON NULL);
CREATE TABLE segment_usage (id INTEGER PRIMARY KEY,segment_id INTEGER NOT NULL,time_slot INTEGER NOT NULL,visit_count INTEGER DEFAULT 0 NOT NULL);
)";

// Both icon_mapping and favicon_bitmaps refer to an icon by icon_id, so removing an icon concerns
// three tables.
inline const char* const kChromiumFavicons = R"(
CREATE TABLE meta(key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, value LONGVARCHAR);
CREATE TABLE icon_mapping(id INTEGER PRIMARY KEY,page_url LONGVARCHAR NOT NULL,icon_id INTEGER,page_url_type INTEGER DEFAULT 0);
CREATE TABLE favicons(id INTEGER PRIMARY KEY,url LONGVARCHAR NOT NULL,icon_type INTEGER DEFAULT 1);
CREATE TABLE favicon_bitmaps(id INTEGER PRIMARY KEY,icon_id INTEGER NOT NULL,last_updated INTEGER DEFAULT 0,image_data BLOB,width INTEGER DEFAULT 0,height INTEGER DEFAULT 0,last_requested INTEGER DEFAULT 0);
)";

// Name and value together form the key, so seeded entries must differ in at least one of them.
inline const char* const kChromiumWebData = R"(
CREATE TABLE autofill (name VARCHAR, value VARCHAR, value_lower VARCHAR, date_created INTEGER DEFAULT 0, date_last_used INTEGER DEFAULT 0, count INTEGER DEFAULT 1, PRIMARY KEY (name, value));
)";

// Complete with its one row, so the builder runs it unchanged. The insert lists no columns and has
// to match the table in number and order.
inline const char* const kChromiumCookies = R"(
CREATE TABLE cookies(creation_utc INTEGER NOT NULL,host_key TEXT NOT NULL,top_frame_site_key TEXT NOT NULL,name TEXT NOT NULL,value TEXT NOT NULL,encrypted_value BLOB NOT NULL,path TEXT NOT NULL,expires_utc INTEGER NOT NULL,is_secure INTEGER NOT NULL,is_httponly INTEGER NOT NULL,last_access_utc INTEGER NOT NULL,has_expires INTEGER NOT NULL,is_persistent INTEGER NOT NULL,priority INTEGER NOT NULL,samesite INTEGER NOT NULL,source_scheme INTEGER NOT NULL,source_port INTEGER NOT NULL,last_update_utc INTEGER NOT NULL,source_type INTEGER NOT NULL,has_cross_site_ancestor INTEGER NOT NULL);
INSERT INTO cookies VALUES(1,'127.0.0.1','','visited','yes',x'',  '/',2,0,0,1,1,1,1,0,1,8765,1,0,0);
)";

// WAL mode is stored in the database file, so connections opened later use it as well; the apply
// test needs that to get a -wal file. Places 1 and 2 have visits and no bookmark, while place 3
// has a bookmark and no visit. That makes two places to remove, and the about page must survive.
// Annotations exist for places 1 and 3, so one of them belongs to a page that stays. Origin 1
// serves the two visited pages alone, and origin 2 the bookmarked one.
inline const char* const kFirefoxPlaces = R"(
PRAGMA journal_mode=WAL;
CREATE TABLE moz_origins ( id INTEGER PRIMARY KEY, prefix TEXT NOT NULL, host TEXT NOT NULL, frecency INTEGER NOT NULL, recalc_frecency INTEGER NOT NULL DEFAULT 0, alt_frecency INTEGER, recalc_alt_frecency INTEGER NOT NULL DEFAULT 0, block_until_ms INTEGER, block_pages_until_ms INTEGER, UNIQUE (prefix, host) );
CREATE TABLE moz_places (   id INTEGER PRIMARY KEY, url LONGVARCHAR, title LONGVARCHAR, rev_host LONGVARCHAR, visit_count INTEGER DEFAULT 0, hidden INTEGER DEFAULT 0 NOT NULL, typed INTEGER DEFAULT 0 NOT NULL, frecency INTEGER DEFAULT -1 NOT NULL, last_visit_date INTEGER , guid TEXT, foreign_count INTEGER DEFAULT 0 NOT NULL, url_hash INTEGER DEFAULT 0 NOT NULL , description TEXT, preview_image_url TEXT, site_name TEXT, origin_id INTEGER REFERENCES moz_origins(id), recalc_frecency INTEGER NOT NULL DEFAULT 0, alt_frecency INTEGER, recalc_alt_frecency INTEGER NOT NULL DEFAULT 0);
CREATE TABLE moz_historyvisits (  id INTEGER PRIMARY KEY, from_visit INTEGER, place_id INTEGER, visit_date INTEGER, visit_type INTEGER, session INTEGER, source INTEGER DEFAULT 0 NOT NULL, triggeringPlaceId INTEGER);
CREATE TABLE moz_bookmarks (  id INTEGER PRIMARY KEY, type INTEGER, fk INTEGER DEFAULT NULL, parent INTEGER, position INTEGER, title LONGVARCHAR, keyword_id INTEGER, folder_type TEXT, dateAdded INTEGER, lastModified INTEGER, guid TEXT, syncStatus INTEGER NOT NULL DEFAULT 0, syncChangeCounter INTEGER NOT NULL DEFAULT 1);
CREATE TABLE moz_annos (  id INTEGER PRIMARY KEY, place_id INTEGER NOT NULL, anno_attribute_id INTEGER, content LONGVARCHAR, flags INTEGER DEFAULT 0, expiration INTEGER DEFAULT 0, type INTEGER DEFAULT 0, dateAdded INTEGER DEFAULT 0, lastModified INTEGER DEFAULT 0);
CREATE TABLE moz_inputhistory (  place_id INTEGER NOT NULL, input LONGVARCHAR NOT NULL, use_count INTEGER, PRIMARY KEY (place_id, input));
CREATE TABLE moz_meta (key TEXT PRIMARY KEY, value NOT NULL) WITHOUT ROWID ;
INSERT INTO moz_origins VALUES(1,'http://','127.0.0.1',100,0,NULL,0,NULL,NULL),(2,'https://','www.mozilla.org',50,0,NULL,0,NULL,NULL);
INSERT INTO moz_places(id,url,title,visit_count,frecency,last_visit_date,url_hash,origin_id) VALUES
  (1,'http://127.0.0.1:8765/index.html','Local',3,2000,1700000000000000,11,1),
  (2,'http://127.0.0.1:8765/page2.html','Two',1,100,1700000000000000,12,1),
  (3,'https://www.mozilla.org/about/','About',0,1,NULL,13,2);
INSERT INTO moz_historyvisits(id,place_id,visit_date,visit_type) VALUES(1,1,1,1),(2,1,2,1),(3,2,3,1);
INSERT INTO moz_bookmarks(id,type,fk,parent,title) VALUES(1,2,NULL,0,'root'),(2,1,3,1,'About');
INSERT INTO moz_annos(place_id,content) VALUES(1,'a'),(3,'b');
INSERT INTO moz_inputhistory VALUES(1,'loc',1);
INSERT INTO moz_meta VALUES('origin_frecency_count',2),('other',1);
)";

// Icon 1 belongs to a visited page and icon 2 to the bookmarked one; icon 3 is marked root and has
// no page linked to it. The page hashes 11 and 13 are the url_hash values of the same pages in the
// places script, so the two must be changed together.
inline const char* const kFirefoxFavicons = R"(
CREATE TABLE moz_icons ( id INTEGER PRIMARY KEY, icon_url TEXT NOT NULL, fixed_icon_url_hash INTEGER NOT NULL, width INTEGER NOT NULL DEFAULT 0, root INTEGER NOT NULL DEFAULT 0, color INTEGER, expire_ms INTEGER NOT NULL DEFAULT 0, flags INTEGER NOT NULL DEFAULT 0, data BLOB );
CREATE TABLE moz_pages_w_icons ( id INTEGER PRIMARY KEY, page_url TEXT NOT NULL, page_url_hash INTEGER NOT NULL );
CREATE TABLE moz_icons_to_pages ( page_id INTEGER NOT NULL, icon_id INTEGER NOT NULL, expire_ms INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (page_id, icon_id), FOREIGN KEY (page_id) REFERENCES moz_pages_w_icons ON DELETE CASCADE, FOREIGN KEY (icon_id) REFERENCES moz_icons ON DELETE CASCADE ) WITHOUT ROWID ;
INSERT INTO moz_icons(id,icon_url,fixed_icon_url_hash,root) VALUES(1,'http://127.0.0.1/favicon.ico',1,0),(2,'https://www.mozilla.org/favicon.ico',2,0),(3,'https://root/favicon.ico',3,1);
INSERT INTO moz_pages_w_icons VALUES(1,'http://127.0.0.1:8765/index.html',11),(2,'https://www.mozilla.org/about/',13);
INSERT INTO moz_icons_to_pages(page_id,icon_id) VALUES(1,1),(2,2);
)";

// The id is left out, so SQLite assigns it. The unique constraint spans name, host, path and
// originAttributes, so a second row must differ in one of these.
inline const char* const kFirefoxCookies = R"(
CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, originAttributes TEXT NOT NULL DEFAULT '', name TEXT, value TEXT, host TEXT, path TEXT, expiry INTEGER, lastAccessed INTEGER, creationTime INTEGER, isSecure INTEGER, isHttpOnly INTEGER, inBrowserElement INTEGER DEFAULT 0, sameSite INTEGER DEFAULT 0, schemeMap INTEGER DEFAULT 0, isPartitionedAttributeSet INTEGER DEFAULT 0, updateTime INTEGER, CONSTRAINT moz_uniqueid UNIQUE (name, host, path, originAttributes));
INSERT INTO moz_cookies(name,value,host,path) VALUES('visited','yes','127.0.0.1','/');
)";

// Ten visited URLs, two of them bookmarked in the Bookmarks file beside the database, one
// download, searches and segments.
inline void makeChromiumProfile(const std::filesystem::path& profile) {
    // SQLite creates a database file but not the folders above it, so this has to come first.
    std::filesystem::create_directories(profile);
    std::string s = kChromiumHistory;
    for (int i = 1; i <= 10; ++i) {
        const std::string n = std::to_string(i);
        s += "INSERT INTO urls(url,title,visit_count,typed_count,last_visit_time) "
             "VALUES('http://site" +
             n + ".test/','Site " + n + "',2,1,13300000000000000);";
        s += "INSERT INTO visits(url,visit_time) VALUES(" + n + ",1330000000000000" + n + ");";
    }
    // The search term belongs to URL 3, the download chain names site4 and the segment URL 5. None
    // of these is bookmarked, while the visit_source row has the id of the first visit, which
    // belongs to a bookmarked page.
    s += "INSERT INTO visit_source VALUES(1,0);"
         "INSERT INTO keyword_search_terms VALUES(2,3,'Secret','secret');"
         "INSERT INTO downloads "
         "VALUES(1,'g','/h/Downloads/f','/h/Downloads/f',1,1,1,1,0,0,x'',1,0,1,0,"
         "'','','','','','','','','','','','','');"
         "INSERT INTO downloads_url_chains VALUES(1,0,'http://site4.test/f');"
         "INSERT INTO segments VALUES(1,'http://site5.test/',5);"
         "INSERT INTO segment_usage VALUES(1,1,1,3);";
    sql(profile / "History", s);
    // One icon belongs to the bookmarked site1 and the other to gone.test, which is in neither
    // urls nor Bookmarks. The first operand is made a std::string because two character pointers
    // cannot be added.
    sql(profile / "Favicons",
        std::string(kChromiumFavicons) +
            "INSERT INTO favicons "
            "VALUES(1,'http://site1.test/favicon.ico',1),(2,'http://gone.test/f.ico',1);"
            "INSERT INTO favicon_bitmaps(icon_id,image_data) VALUES(1,x'00'),(2,x'01');"
            "INSERT INTO icon_mapping(page_url,icon_id) "
            "VALUES('http://site1.test/',1),('http://gone.test/',2);");
    sql(profile / "Web Data",
        std::string(kChromiumWebData) +
            "INSERT INTO autofill(name,value,value_lower) VALUES('q','secret','secret'),"
            "('email','me@x.test','me@x.test');");
    sql(profile / "Cookies", kChromiumCookies);
    // The bookmarked pages are the first two of the history. One sits directly in the bar and the
    // other inside a folder, so a reader has to descend into children. The stream is a temporary,
    // so the file is written out and closed at the end of this statement.
    std::ofstream(profile / "Bookmarks")
        << R"({"checksum":"x","roots":{"bookmark_bar":{"children":[)"
           R"({"name":"One","type":"url","url":"http://site1.test/"},)"
           R"({"name":"Folder","type":"folder","children":[{"name":"Two","type":"url","url":"http://site2.test/"}]}],)"
           R"("name":"Bookmarks bar","type":"folder"}},"version":1})";
}

// Needs a folder without these databases: the scripts create tables unconditionally, so a second
// call on the same profile throws. The scripts already contain their rows, so nothing is appended.
inline void makeFirefoxProfile(const std::filesystem::path& profile) {
    std::filesystem::create_directories(profile);
    // Closing the connection at the end of the script folds the WAL back into the database, so no
    // -wal file is left until something opens the database again and writes.
    sql(profile / "places.sqlite", kFirefoxPlaces);
    sql(profile / "favicons.sqlite", kFirefoxFavicons);
    sql(profile / "cookies.sqlite", kFirefoxCookies);
}

}  // namespace tovra::privacy::testing
