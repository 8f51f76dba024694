// Shared helpers of the core tests: a temporary folder and a real SQLite file
// in it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "database.hpp"

namespace halvern::testing {

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "halvern-test-XXXXXX").string();
        if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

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

}  // namespace halvern::testing
