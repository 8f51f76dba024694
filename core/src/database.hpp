// The one SQLite connection to handler.db. (Being filled in by the database
// layer: statements, typed column reads, errors.)
#pragma once

struct sqlite3;

namespace halvern {

class Database {
public:
    Database() = default;
    explicit Database(sqlite3* handle) : handle_(handle) {}
    Database(Database&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    sqlite3* handle() const { return handle_; }

private:
    sqlite3* handle_ = nullptr;
};

}  // namespace halvern
