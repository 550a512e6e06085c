#pragma once

// Browser databases: counting what a history or form-data option would remove (read-only,
// immutable, no locks) and removing it in one transaction that keeps every bookmarked URL.

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/Expected.h"

namespace tovra::privacy {

// One open connection; closed when dropped.
class Database {
  public:
    Database() = default;
    explicit Database(sqlite3* db) : db_(db) {}
    Database(Database&& o) noexcept : db_(o.db_) { o.db_ = nullptr; }
    Database& operator=(Database&& o) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();
    sqlite3* get() const { return db_; }

  private:
    sqlite3* db_ = nullptr;
};

bool isDatabaseCommand(const std::string& command);

std::string sqliteURI(const std::string& path, bool readOnly);
base::Expected<Database, std::string> openDB(const std::string& path, bool readOnly);

// Only the main database and the attached companion "h" can be named: the schema is part of
// the statement text, never a value.
bool tableExists(sqlite3* db, const std::string& schema, const std::string& table);
std::int64_t count(sqlite3* db, const std::string& query, const std::vector<std::string>& args);

std::vector<std::string> chromeBookmarks(const std::string& databasePath);
std::string placeholders(std::size_t n);

struct Probe {
    std::int64_t rows = 0;
    bool found = false;
};
Probe probeSQL(const std::string& command, const std::string& path);
base::Expected<std::int64_t, std::string> applySQL(const std::string& command,
                                                   const std::string& path);
std::string vacuum(const std::string& path);  // empty on success

}  // namespace tovra::privacy
