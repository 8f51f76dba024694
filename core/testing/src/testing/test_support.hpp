// Shared helpers of the core tests: a temporary folder and a real SQLite file
// in it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "db/queries.hpp"
#include "testing/files.hpp"

namespace halvern::testing {

inline Database open_db(const std::filesystem::path& file) {
    auto db = Database::open(file);
    if (!db) {
        ADD_FAILURE() << db.error();
        return Database();
    }
    return std::move(*db);
}

// Runs a statement that must succeed (fixture set-up).
inline void exec(Database& db, const std::string& sql, const SqlValues& values = {}) {
    auto done = execute_statement(db, sql, values);
    ASSERT_TRUE(done) << sql << ": " << done.error().text();
}

// Runs a whole SQL script (fixtures only; the program runs one statement at
// a time).
inline void exec_script(Database& db, const std::string& script) {
    char* message = nullptr;
    int rc = sqlite3_exec(db.handle(), script.c_str(), nullptr, nullptr, &message);
    EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
}

inline std::vector<std::string> texts(Database& db, const std::string& sql, const SqlValues& values = {}) {
    auto statement = prepare_statement(db, sql);
    if (!statement) {
        ADD_FAILURE() << statement.error().text();
        return {};
    }
    auto rows = query_rows(*statement, values, [](const Row& row) { return row.text(0); });
    if (!rows) {
        ADD_FAILURE() << rows.error().text();
        return {};
    }
    return *rows;
}

inline std::vector<std::string> column_names(Database& db, const std::string& table) {
    return texts(db, "SELECT name FROM pragma_table_info(?1) ORDER BY cid", {table});
}

inline std::vector<std::string> table_names(Database& db) {
    return texts(db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
}

inline std::vector<std::string> index_names(Database& db) {
    return texts(db, "SELECT name FROM sqlite_master WHERE type='index' AND sql IS NOT NULL ORDER BY name");
}

// The whole schema as SQLite keeps it, to compare a file before and after.
inline std::vector<std::string> schema_dump(Database& db) {
    return texts(db, "SELECT type || ' ' || name || ': ' || ifnull(sql, '') FROM sqlite_master ORDER BY type, name");
}

inline int user_version(Database& db) {
    auto version = query_count(db, "PRAGMA user_version");
    EXPECT_TRUE(version);
    return version ? *version : -1;
}

// Counts the transactions the connection commits while it lives (each
// statement outside a transaction is one).
class CommitCounter {
public:
    explicit CommitCounter(Database& db) : db_(db) { sqlite3_commit_hook(db_.handle(), &CommitCounter::count, this); }
    ~CommitCounter() { sqlite3_commit_hook(db_.handle(), nullptr, nullptr); }
    CommitCounter(const CommitCounter&) = delete;
    CommitCounter& operator=(const CommitCounter&) = delete;
    int commits() const { return commits_; }

private:
    static int count(void* self) {
        ++static_cast<CommitCounter*>(self)->commits_;
        return 0;  // 0: let the commit go ahead
    }
    Database& db_;
    int commits_ = 0;
};

// Splits text into its lines (without the line ends).
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace halvern::testing
