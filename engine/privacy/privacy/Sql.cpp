/*
 * Counts and removes browser history, icon, form and site-database rows through SQLite. A command
 * name and a file path come in; probeSQL opens the file read-only and only counts, while applySQL
 * opens it for writing and runs a list of steps inside one transaction. The two keep their own
 * statements, so the conditions in one have to match those in the other or the preview will
 * promise a different number than the run removes. Steps whose tables are absent are skipped,
 * which lets one list serve databases with differing schemas. Errors travel back as text, and
 * connections and statements are released by their destructors on every return path.
 */
#include "engine/privacy/privacy/Sql.h"

#include <sys/stat.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "base/AtomicFile.h"

namespace tovra::privacy {
namespace {

// One statement of a removal, together with what it needs in order to run. Steps execute in list
// order, and later ones often rely on rows that earlier ones have already deleted.
struct Step {
    // Written as schema.table, such as main.urls or h.urls. If one of them is missing, applySQL
    // skips the step instead of failing.
    std::vector<std::string> tables;
    std::string sql;
    // True when the rows this step changes belong in the total shown to the user. Clean-up of
    // dependent tables stays uncounted, so one removed page is not reported several times.
    bool counted = false;
    std::vector<std::string> args = {};
};

// Owns one prepared statement and finalizes it on scope exit. Copying is disabled because two
// owners would finalize the same handle twice.
class Statement {
  public:
    Statement(sqlite3* db, const std::string& sql) {
        rc_ = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st_, nullptr);
    }
    ~Statement() { sqlite3_finalize(st_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    // The pointer is checked as well because SQLite reports success but yields no statement for
    // text that is empty or holds just a comment.
    bool ok() const { return rc_ == SQLITE_OK && st_; }
    // Every value is bound, never spliced into the text.
    bool bind(const std::vector<std::string>& args) {
        // SQLite numbers parameters from 1, so args[0] goes to the first question mark. More
        // values than placeholders makes the bind fail, and SQLITE_TRANSIENT has SQLite copy the
        // bytes, so args need not outlive the call.
        for (std::size_t i = 0; i < args.size(); ++i)
            if (sqlite3_bind_text(st_, static_cast<int>(i + 1), args[i].data(),
                                  static_cast<int>(args[i].size()), SQLITE_TRANSIENT) != SQLITE_OK)
                return false;
        return true;
    }
    int step() { return sqlite3_step(st_); }
    sqlite3_stmt* get() const { return st_; }

  private:
    sqlite3_stmt* st_ = nullptr;
    int rc_ = SQLITE_ERROR;
};

std::string errorText(sqlite3* db) {
    return db ? sqlite3_errmsg(db) : "cannot open database";
}

// Prepares, binds and runs a single statement to its end. On failure it returns false with the
// connection's message in error; on success error is left untouched.
bool exec(sqlite3* db, const std::string& sql, const std::vector<std::string>& args,
          std::string& error, std::int64_t* changed = nullptr) {
    Statement st(db, sql);
    if (!st.ok() || !st.bind(args)) {
        error = errorText(db);
        return false;
    }
    int rc;
    // Result rows are thrown away, but stepping has to go on until SQLITE_DONE, since any other
    // final code means that the statement did not complete.
    while ((rc = st.step()) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        error = errorText(db);
        return false;
    }
    // SQLite keeps this number from the latest insert, update or delete, so it means something
    // only after such a statement. Callers running begin, attach or commit pass no pointer.
    if (changed)
        *changed = sqlite3_changes64(db);
    return true;
}

// Escapes a path for use in a SQLite URI. A space becomes %20 and a question mark %3F, so a folder
// name cannot end the path early or add open options. Slashes stay as they are to keep the folders
// apart.
std::string percentEncoded(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Reading bytes as unsigned keeps the shift below within the hex table for non-ASCII names:
    // byte C3 gives index 12 and then 3, written as %C3.
    for (unsigned char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || std::strchr("/-._~", c);
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Gives the parent folder by text alone: /a/b yields /a, /b yields / and a bare name yields a dot.
// Neighbouring files such as Bookmarks or places.sqlite are found through it.
std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Walks the whole bookmark tree, whatever the folders are called, and appends the address of each
// object whose type is "url". Requiring the type keeps out other objects that merely carry a url
// member.
void collectBookmarkUrls(const nlohmann::json& j, std::vector<std::string>& out) {
    if (j.is_object()) {
        auto url = j.find("url");
        auto type = j.find("type");
        if (url != j.end() && url->is_string() && type != j.end() && type->is_string() &&
            type->get<std::string>() == "url")
            out.push_back(url->get<std::string>());
        for (const auto& [k, v] : j.items())
            collectBookmarkUrls(v, out);
    } else if (j.is_array()) {
        for (const auto& v : j)
            collectBookmarkUrls(v, out);
    }
}

}  // namespace

// Closes the connection held so far before taking over the other one. Without the self-assignment
// check it would close the very handle it is about to keep.
Database& Database::operator=(Database&& o) noexcept {
    if (this != &o) {
        if (db_)
            sqlite3_close_v2(db_);
        db_ = o.db_;
        o.db_ = nullptr;
    }
    return *this;
}

Database::~Database() {
    if (db_)
        sqlite3_close_v2(db_);
}

// Names the commands that probeSQL and applySQL both handle. A new command has to be added in all
// three places.
bool isDatabaseCommand(const std::string& command) {
    return command == "chrome.history" || command == "chrome.favicons" ||
           command == "chrome.autofill" || command == "chrome.databases_db" ||
           command == "mozilla.url.history" || command == "mozilla.favicons";
}

std::string sqliteURI(const std::string& path, bool readOnly) {
    return "file://" + percentEncoded(path) + (readOnly ? "?immutable=1&mode=ro" : "?mode=rw");
}

base::Expected<Database, std::string> openDB(const std::string& path, bool readOnly) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return base::unexpected(path + ": " + std::strerror(errno));
    // SQLite accepts a zero-length file as a valid database without tables, so this case has to be
    // refused by hand.
    if (st.st_size == 0)
        return base::unexpected(std::string("empty database"));
    sqlite3* raw = nullptr;
    const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_URI |
                      SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(sqliteURI(path, readOnly).c_str(), &raw, flags, nullptr);
    // Ownership is taken before the result is checked, because SQLite usually hands out a
    // connection even when opening fails, and that one needs closing too.
    Database db(raw);
    if (rc != SQLITE_OK)
        return base::unexpected(errorText(raw));
    // A writer may meet locks held by a running browser, so it retries for up to 3000 ms before
    // giving up. The immutable reader takes no locks and needs no wait.
    if (!readOnly)
        sqlite3_busy_timeout(raw, 3000);
    std::string error;
    // SQLite opens lazily and does not read the file until the first query. This one makes a file
    // that is not a database, or one that is locked, fail here and not in the middle of the work.
    if (!exec(raw, "select 1 from sqlite_master limit 1", {}, error))
        return base::unexpected(error);
    return db;
}

// Also answers false when h is not attached, since the query then fails to prepare and count
// returns 0.
bool tableExists(sqlite3* db, const std::string& schema, const std::string& table) {
    if (schema != "main" && schema != "h")
        return false;
    return count(db,
                 "select count(*) from " + schema + ".sqlite_master where type='table' and name=?",
                 {table}) > 0;
}

// Returns the first column of the first row. A query that cannot be prepared, bound or stepped
// also gives 0, so callers cannot tell an error from an empty result.
std::int64_t count(sqlite3* db, const std::string& query, const std::vector<std::string>& args) {
    Statement st(db, query);
    if (!st.ok() || !st.bind(args) || st.step() != SQLITE_ROW)
        return 0;
    return sqlite3_column_int64(st.get(), 0);
}

std::vector<std::string> chromeBookmarks(const std::string& databasePath) {
    std::vector<std::string> out;
    auto text = base::readRegularFile(folderOf(databasePath) + "/Bookmarks");
    if (!text)
        return out;
    const auto doc = nlohmann::json::parse(*text, nullptr, false);
    if (doc.is_discarded())
        return out;
    collectBookmarkUrls(doc, out);
    return out;
}

// Builds the list for an IN clause: 3 gives ?,?,? and 0 gives an empty string.
std::string placeholders(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += i ? ",?" : "?";
    return out;
}

// Reports what applySQL would have to do for the same command, without changing the file. A
// database that cannot be opened, or an unknown command, gives the default result: nothing found
// and no rows.
Probe probeSQL(const std::string& command, const std::string& path) {
    auto opened = openDB(path, true);
    if (!opened)
        return {};
    sqlite3* db = opened->get();
    Probe p;
    if (command == "chrome.history") {
        if (!tableExists(db, "main", "urls"))
            return {};
        p.rows = count(db, "select count(*) from urls", {});
        // Bookmarked pages survive the removal, so they are taken off the count. With 100 urls, 10
        // of them bookmarked, and 5 downloads, rows ends at 100 - 10 + 5 = 95. An address
        // bookmarked twice still matches its row only once.
        const auto marks = chromeBookmarks(path);
        if (!marks.empty())
            p.rows -= count(
                db, "select count(*) from urls where url in (" + placeholders(marks.size()) + ")",
                marks);
        if (tableExists(db, "main", "downloads"))
            p.rows += count(db, "select count(*) from downloads", {});
        p.found = p.rows > 0;
    } else if (command == "chrome.autofill") {
        if (tableExists(db, "main", "autofill"))
            p.rows = count(db, "select count(*) from autofill", {});
        p.found = p.rows > 0;
    } else if (command == "chrome.favicons") {
        // Here the table's existence is enough for found, and rows stays 0. How many icons would
        // go depends on the history database, which is not opened during a probe.
        p.found = tableExists(db, "main", "icon_mapping");
    } else if (command == "mozilla.favicons") {
        p.found = tableExists(db, "main", "moz_pages_w_icons");
    } else if (command == "chrome.databases_db") {
        p.found =
            tableExists(db, "main", "Databases") &&
            count(db, "select count(*) from Databases where origin not like 'chrome-%'", {}) > 0;
    } else if (command == "mozilla.url.history") {
        if (tableExists(db, "main", "moz_places")) {
            std::string q = "select count(*) from moz_places";
            // Uses the same condition as the delete in applySQL. Both have to change together.
            if (tableExists(db, "main", "moz_bookmarks"))
                q += " where id not in (select fk from moz_bookmarks where fk is not null)";
            p.rows = count(db, q, {});
        }
        p.found = p.rows > 0;
    }
    return p;
}

// Runs one command's steps in a single transaction and returns the rows removed by the counted
// ones. Any failing step rolls everything back, so the database is either fully processed or
// unchanged.
base::Expected<std::int64_t, std::string> applySQL(const std::string& command,
                                                   const std::string& path) {
    auto opened = openDB(path, false);
    if (!opened)
        return base::unexpected(opened.error());
    sqlite3* db = opened->get();
    std::vector<Step> steps;
    std::string companion;
    if (command == "chrome.history") {
        const auto marks = chromeBookmarks(path);
        const std::string cond =
            marks.empty() ? "1=1" : "url not in (" + placeholders(marks.size()) + ")";
        // Order matters: the first step deletes pages without a bookmark, so the update that
        // follows touches just the surviving bookmarked ones and clears their visit data. The
        // counted steps, urls and downloads, are those that probeSQL adds up.
        steps = {
            {{"main.urls"}, "delete from urls where " + cond, true, marks},
            {{"main.urls"}, "update urls set visit_count=0, typed_count=0, last_visit_time=0"},
            {{"main.visits"}, "delete from visits"},
            {{"main.visit_source"}, "delete from visit_source"},
            {{"main.keyword_search_terms"}, "delete from keyword_search_terms"},
            {{"main.downloads"}, "delete from downloads", true},
            {{"main.downloads_url_chains"}, "delete from downloads_url_chains"},
            {{"main.segments"}, "delete from segments"},
            {{"main.segment_usage"}, "delete from segment_usage"},
        };
    } else if (command == "chrome.autofill") {
        steps = {{{"main.autofill"}, "delete from autofill", true}};
    } else if (command == "chrome.favicons") {
        // An icon goes when its page is no longer in the history, so the neighbouring History file
        // decides. Without that file nothing can be judged unused, and the call ends with 0 and no
        // change.
        companion = folderOf(path) + "/History";
        if (!fileExists(companion))
            return std::int64_t{0};
        // Works down the chain: first the links from pages to icons, then the bitmaps and icons to
        // which no link is left. Reversed, the last two would still see the old links and keep
        // their rows.
        steps = {
            {{"main.icon_mapping", "h.urls"},
             "delete from icon_mapping where page_url not in (select url from h.urls)"},
            {{"main.favicon_bitmaps", "main.icon_mapping"},
             "delete from favicon_bitmaps where icon_id not in (select icon_id from icon_mapping)"},
            {{"main.favicons", "main.icon_mapping"},
             "delete from favicons where id not in (select icon_id from icon_mapping)"},
        };
    } else if (command == "mozilla.favicons") {
        companion = folderOf(path) + "/places.sqlite";
        if (!fileExists(companion))
            return std::int64_t{0};
        // The same chain as for Chrome: pages, then their links, then icons without a link. Icons
        // whose root flag is not 0 are kept even when unlinked.
        steps = {
            {{"main.moz_pages_w_icons", "h.moz_places"},
             "delete from moz_pages_w_icons where page_url_hash not in (select url_hash from "
             "h.moz_places)"},
            {{"main.moz_icons_to_pages", "main.moz_pages_w_icons"},
             "delete from moz_icons_to_pages where page_id not in (select id from "
             "moz_pages_w_icons)"},
            {{"main.moz_icons", "main.moz_icons_to_pages"},
             "delete from moz_icons where root = 0 and id not in (select icon_id from "
             "moz_icons_to_pages)"},
        };
    } else if (command == "chrome.databases_db") {
        steps = {{{"main.Databases"}, "delete from Databases where origin not like 'chrome-%'"}};
    } else if (command == "mozilla.url.history") {
        const bool bookmarks = tableExists(db, "main", "moz_bookmarks");
        std::string places = "delete from moz_places";
        // The null filter matters: in SQL, NOT IN against a list containing NULL is never true, so
        // a single bookmark row without a place would stop every deletion.
        if (bookmarks)
            places += " where id not in (select fk from moz_bookmarks where fk is not null)";
        // Places are deleted before annotations and origins, because those two steps look up which
        // places are left. Only the places step is counted, in line with the probe.
        steps = {
            {{"main.moz_historyvisits"}, "delete from moz_historyvisits"},
            {{"main.moz_inputhistory"}, "delete from moz_inputhistory"},
            {{"main.moz_places"}, places, true},
            {{"main.moz_places"},
             "update moz_places set visit_count=0, frecency=-1, last_visit_date=null"},
            {{"main.moz_annos", "main.moz_places"},
             "delete from moz_annos where place_id not in (select id from moz_places)"},
            {{"main.moz_origins", "main.moz_places"},
             "delete from moz_origins where id not in (select origin_id from moz_places where "
             "origin_id is not null)"},
            {{"main.moz_origins"}, "update moz_origins set frecency=-1"},
            {{"main.moz_meta"}, "delete from moz_meta where key like 'origin_frecency_%'"},
        };
    } else {
        return base::unexpected("unknown command " + command);
    }

    std::string error;
    // Attaching comes before begin because SQLite refuses attach and detach inside a transaction.
    // The companion is opened read-only, and its URI is understood because the main connection was
    // opened with SQLITE_OPEN_URI.
    if (!companion.empty() &&
        !exec(db, "attach database ? as h", {sqliteURI(companion, true)}, error))
        return base::unexpected(error);
    if (!exec(db, "begin", {}, error))
        return base::unexpected(error);
    std::int64_t removed = 0;
    for (const Step& step : steps) {
        bool ready = true;
        for (const auto& t : step.tables) {
            const auto dot = t.find('.');
            // Splits main.urls into main and urls. For a step that compares with h.urls, a missing
            // companion table means a skip, so no rows are deleted for want of a list to compare
            // with.
            if (!tableExists(db, t.substr(0, dot), t.substr(dot + 1)))
                ready = false;
        }
        if (!ready)
            continue;
        std::int64_t changed = 0;
        if (!exec(db, step.sql, step.args, error, &changed)) {
            // The rollback gets its own string so that it cannot overwrite the message of the step
            // that failed.
            std::string ignored;
            exec(db, "rollback", {}, ignored);
            return base::unexpected(command + ": " + error);
        }
        if (step.counted)
            removed += changed;
    }
    if (!exec(db, "commit", {}, error)) {
        std::string ignored;
        exec(db, "rollback", {}, ignored);
        return base::unexpected(error);
    }
    if (!companion.empty()) {
        std::string ignored;
        exec(db, "detach database h", {}, ignored);
    }
    return removed;
}

// Rebuilds the file so that space freed by deleted rows is given back. SQLite refuses this inside
// a transaction, so it runs on a connection of its own, after applySQL has committed and closed.
std::string vacuum(const std::string& path) {
    auto opened = openDB(path, false);
    if (!opened)
        return opened.error();
    std::string error;
    if (!exec(opened->get(), "vacuum", {}, error))
        return error;
    return "";
}

}  // namespace tovra::privacy
