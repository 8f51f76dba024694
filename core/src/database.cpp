/*
 * Gives an open SQLite connection a single owner, which closes it on destruction or before taking
 * over another.
 */
#include "database.hpp"

#include <sqlite3.h>

#include <utility>

namespace halvern {

Database& Database::operator=(Database&& other) noexcept {
    // Without this test, assigning an object to itself would close the connection and then keep
    // the closed handle.
    if (this != &other) {
        if (handle_) sqlite3_close_v2(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

Database::~Database() {
    if (handle_) sqlite3_close_v2(handle_);
}

}  // namespace halvern
