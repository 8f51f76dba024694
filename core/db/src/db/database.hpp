// The one SQLite connection to handler.db and the only code that touches the
// SQLite C API: the connection, the statement (prepare, bind by position,
// step, reset, finalise), typed column reads with their error texts, and the
// error values every record command shares.
#pragma once

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace halvern {

// The failure of one statement or one row. `message` is the whole text the
// page may see; nothing is put in front of it here.
struct DatabaseError {
    enum class Kind {
        Sqlite,               // a SQLite call failed; message is sqlite3_errmsg
        RejectedStatement,    // prepare failed at a known offset
        SizeLimit,            // a text too long to hand to SQLite
        ParameterCount,       // values do not fit the statement's parameters
        ExecuteReturnedRows,  // a statement run for its effect gave a row
        NoRows,               // a one-row query found no row
        ColumnType,           // a column's storage class does not suit the read
        OutOfRange,           // an INTEGER outside the 32-bit range
        ColumnIndex,          // a position at or beyond the column count
        Conversion,           // a TEXT value that is not valid UTF-8
        InvalidQuery,         // a row whose content the reader refuses
    };

    Kind kind = Kind::Sqlite;
    std::string message;
    int code = 0;           // primary result code (SQLite failures only)
    int extended_code = 0;  // extended result code (SQLite failures only)

    const std::string& text() const { return message; }

    static DatabaseError no_rows();
    static DatabaseError invalid_query();
    static DatabaseError parameter_count(std::size_t got, std::size_t needed);
    static DatabaseError size_limit();
};

template <class T>
using DbResult = Result<T, DatabaseError>;

// The error's text; the error is consumed.
std::string sql_error_to_string(DatabaseError error);

// The error of the core functions that do more than run one statement (the
// session check, password handling, settings, schema, migrations, default
// accounts).
struct CoreError {
    enum class Kind { Database, NotFound, InvalidData };

    Kind kind = Kind::InvalidData;
    DatabaseError database;  // Kind::Database
    std::string detail;      // Kind::InvalidData

    CoreError() = default;
    CoreError(DatabaseError error) : kind(Kind::Database), database(std::move(error)) {}
    static CoreError not_found() { return CoreError(Kind::NotFound, {}); }
    static CoreError invalid_data(std::string text) { return CoreError(Kind::InvalidData, std::move(text)); }

    // "SQLite error: <text>", "Database not found" or "Invalid data: <text>".
    std::string text() const;
    // The form for fatal reports: names the kind and the detail, with
    // SQLite's result codes where there are some.
    std::string diagnostic() const;

private:
    CoreError(Kind k, std::string d) : kind(k), detail(std::move(d)) {}
};

template <class T>
using CoreResult = Result<T, CoreError>;

std::string format_core_error(const CoreError& error);

// Passes a statement's failure on as a CoreError.
template <class T>
CoreResult<T> to_core(DbResult<T> result) {
    if (!result) return fail(CoreError(std::move(result).error()));
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(result).value();
    }
}

// One value to bind: NULL, a 64-bit integer, a 64-bit float or UTF-8 text.
// Narrower integers and booleans widen to the integer; an empty optional binds
// as NULL.
class SqlValue {
public:
    using Data = std::variant<std::monostate, std::int64_t, double, std::string>;

    SqlValue() = default;
    SqlValue(std::nullptr_t) {}
    SqlValue(std::nullopt_t) {}
    template <std::integral I>
    SqlValue(I value) : data_(static_cast<std::int64_t>(value)) {}
    template <std::floating_point F>
    SqlValue(F value) : data_(static_cast<double>(value)) {}
    SqlValue(std::string text) : data_(std::move(text)) {}
    SqlValue(std::string_view text) : data_(std::string(text)) {}
    SqlValue(const char* text) : data_(std::string(text)) {}
    template <class T>
    SqlValue(const std::optional<T>& value) {
        if (value) *this = SqlValue(*value);
    }

    const Data& data() const { return data_; }

private:
    Data data_;
};

using SqlValues = std::vector<SqlValue>;

// The current row of a stepped statement, read by position (from 0).
class Row {
public:
    explicit Row(sqlite3_stmt* statement) : statement_(statement) {}

    int column_count() const;

    DbResult<std::string> text(int index) const;
    DbResult<std::optional<std::string>> optional_text(int index) const;
    // NULL reads as the empty text.
    DbResult<std::string> text_or_empty(int index) const;
    DbResult<std::int32_t> i32(int index) const;
    DbResult<std::optional<std::int32_t>> optional_i32(int index) const;
    DbResult<std::int64_t> i64(int index) const;
    DbResult<std::optional<std::int64_t>> optional_i64(int index) const;
    DbResult<double> number(int index) const;
    DbResult<std::optional<double>> optional_number(int index) const;
    DbResult<bool> boolean(int index) const;

private:
    DbResult<int> storage_class(int index) const;  // checks the index
    DatabaseError column_type_error(int index, int storage) const;

    sqlite3_stmt* statement_;
};

class Database;

// A prepared statement; finalised when it goes out of scope.
class Statement {
public:
    Statement() = default;
    Statement(Statement&& other) noexcept
        : handle_(std::exchange(other.handle_, nullptr)), db_(std::exchange(other.db_, nullptr)) {}
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { finalize(); }

    // The highest parameter number that the statement uses.
    int parameter_count() const;
    sqlite3_stmt* handle() const { return handle_; }
    sqlite3* connection() const { return db_; }
    void finalize();

private:
    friend DbResult<Statement> prepare_statement(Database& db, std::string_view sql);
    Statement(sqlite3_stmt* handle, sqlite3* db) : handle_(handle), db_(db) {}

    sqlite3_stmt* handle_ = nullptr;  // null for a text with no statement in it
    sqlite3* db_ = nullptr;
};

// Compiles the first statement of the text; the rest is ignored.
DbResult<Statement> prepare_statement(Database& db, std::string_view sql);

// Binds exactly as many values as the statement has parameters.
DbResult<void> bind_parameters(Statement& statement, const SqlValues& values);
// Binds a list of run-time length: value k to parameter k, stopping at the
// first value past the last parameter.
DbResult<void> bind_parameter_list(Statement& statement, const SqlValues& values);

// Steps once for the statement's effect and resets it; answers the changed-row
// count of the connection's last completed write.
DbResult<std::int64_t> execute_prepared(Statement& statement);

void finalize_statement(Statement& statement);

// Prepare, bind a fixed number of values, execute, finalise.
DbResult<std::int64_t> execute_statement(Database& db, std::string_view sql, const SqlValues& values = {});

// The SQLite failure of the connection's last call.
DatabaseError connection_error(sqlite3* db, int result_code);

namespace detail {
// Steps once: true for a row, false when done, else the SQLite failure.
DbResult<bool> step(Statement& statement);
void reset(Statement& statement);
}  // namespace detail

template <class F>
using RowValue = typename std::invoke_result_t<F, const Row&>;

// The value that `read_row` makes of the first row; no row is the no-row error.
template <class F>
auto query_one_row(Statement& statement, const SqlValues& values, F read_row) -> RowValue<F> {
    if (auto bound = bind_parameters(statement, values); !bound) return std::move(bound).failure();
    auto stepped = detail::step(statement);
    if (!stepped) {
        detail::reset(statement);
        return std::move(stepped).failure();
    }
    if (!*stepped) {
        detail::reset(statement);
        return fail(DatabaseError::no_rows());
    }
    auto value = read_row(Row(statement.handle()));
    detail::reset(statement);
    return value;
}

// Every row through `read_row`, in the order SQLite yields them; the first
// failure drops the rows read so far.
template <class F>
auto query_rows(Statement& statement, const SqlValues& values, F read_row)
    -> DbResult<std::vector<std::decay_t<decltype(std::declval<RowValue<F>>().value())>>> {
    using T = std::decay_t<decltype(std::declval<RowValue<F>>().value())>;
    if (auto bound = bind_parameters(statement, values); !bound) return std::move(bound).failure();
    std::vector<T> rows;
    for (;;) {
        auto stepped = detail::step(statement);
        if (!stepped) {
            detail::reset(statement);
            return std::move(stepped).failure();
        }
        if (!*stepped) break;
        auto value = read_row(Row(statement.handle()));
        if (!value) {
            detail::reset(statement);
            return std::move(value).failure();
        }
        rows.push_back(std::move(value).value());
    }
    detail::reset(statement);
    return rows;
}

// Hands every row to `visit` in the order SQLite yields them, for readers
// that keep what they gathered when a later step fails: the error of the
// binding or of the failing step, after the rows before it were visited.
template <class F>
DbResult<void> for_each_row(Statement& statement, const SqlValues& values, F visit) {
    if (auto bound = bind_parameters(statement, values); !bound) return bound;
    for (;;) {
        auto stepped = detail::step(statement);
        if (!stepped) {
            detail::reset(statement);
            return std::move(stepped).failure();
        }
        if (!*stepped) break;
        visit(Row(statement.handle()));
    }
    detail::reset(statement);
    return {};
}

// The connection. Opened once at start-up; every later use goes through the
// lock of AppState.
class Database {
public:
    Database() = default;
    explicit Database(sqlite3* handle) : handle_(handle) {}
    Database(Database&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    // Opens (creating when missing) the file read-write without a connection
    // mutex, with extended result codes and a 5000 ms busy time-out, and
    // turns on foreign-key enforcement. The error is the diagnostic text.
    static Result<Database> open(const std::filesystem::path& path);

    sqlite3* handle() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    sqlite3* handle_ = nullptr;
};

// Writes that land together or not at all. It is a savepoint, so it may sit
// inside another transaction; going out of scope without commit() undoes
// every write made since begin().
class Transaction {
public:
    static DbResult<Transaction> begin(Database& db);
    Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    DbResult<void> commit();

private:
    explicit Transaction(Database& db) : db_(&db) {}

    Database* db_;  // null once committed or undone
};

// The decoder's message for the first bad UTF-8 sequence, or none when the
// bytes are valid UTF-8.
std::optional<std::string> utf8_error(std::string_view bytes);

}  // namespace halvern
