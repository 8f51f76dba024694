// The one SQLite connection to handler.db and the only code that touches the
// SQLite C API: the connection, the statement (prepare, bind by position,
// step, reset, finalise), typed column reads with their error texts, and the
// error values every record command shares.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <memory>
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
    // A text column's bytes as stored, valid UTF-8 or not (a path that an
    // earlier version wrote from a name of the file system); NULL as none.
    DbResult<std::optional<std::string>> stored_bytes(int index) const;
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
class StatementCache;
struct CachedSlot;
class Statement;

namespace detail {
// Steps once: true for a row, false when done, else the SQLite failure.
DbResult<bool> step(Statement& statement);
void reset(Statement& statement);
}  // namespace detail

// A prepared statement. When it goes out of scope it is reset, its bindings
// are cleared and it goes back to its connection's statement cache, ready
// for the next use of the same text (or it is finalised, when the cache has
// one of that text already or the connection has closed).
class Statement {
public:
    Statement() = default;
    Statement(Statement&& other) noexcept
        : handle_(std::exchange(other.handle_, nullptr)),
          db_(std::exchange(other.db_, nullptr)),
          cache_(std::move(other.cache_)),
          slot_(std::exchange(other.slot_, nullptr)) {}
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { finalize(); }

    // The highest parameter number that the statement uses.
    int parameter_count() const;
    sqlite3_stmt* handle() const { return handle_; }
    sqlite3* connection() const { return db_; }
    // Hands the statement back (see above); afterwards this holds none.
    void finalize();

private:
    friend DbResult<Statement> prepare_statement(Database& db, std::string_view sql);
    friend DbResult<bool> detail::step(Statement& statement);
    Statement(sqlite3_stmt* handle, sqlite3* db, std::shared_ptr<StatementCache> cache, CachedSlot* slot)
        : handle_(handle), db_(db), cache_(std::move(cache)), slot_(slot) {}

    sqlite3_stmt* handle_ = nullptr;  // null for a text with no statement in it
    sqlite3* db_ = nullptr;
    std::shared_ptr<StatementCache> cache_;
    CachedSlot* slot_ = nullptr;  // the cache's place for this text
};

// Compiles the first statement of the text; the rest is ignored. A text the
// connection has compiled before comes from its statement cache, already
// compiled; only a successful compilation is kept.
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
// lock of AppState, and so does the use of its statement cache.
class Database {
public:
    Database() = default;
    explicit Database(sqlite3* handle);
    Database(Database&& other) noexcept
        : handle_(std::exchange(other.handle_, nullptr)),
          cache_(std::move(other.cache_)),
          statistics_refreshed_at_(other.statistics_refreshed_at_) {}
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    // Opens (creating when missing) the file read-write without a connection
    // mutex, with extended result codes and a 5000 ms busy time-out, turns on
    // foreign-key enforcement, puts the file in WAL journal mode with
    // synchronous=NORMAL and bounds ANALYZE by analysis_row_limit. Closing
    // runs PRAGMA optimize first. The error is the diagnostic text.
    static Result<Database> open(const std::filesystem::path& path);

    sqlite3* handle() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

    // The statements the cache keeps at most; the least recently used idle
    // one makes room for a new text.
    static constexpr std::size_t statement_cache_capacity = 256;
    // How many texts the cache holds a compiled statement for.
    std::size_t cached_statement_count() const;
    // Finalises every idle statement of the cache (statements in use go
    // back to it as usual).
    void clear_statement_cache();
    // Whether no transaction is open (SQLite's autocommit mode).
    bool in_autocommit() const;

    // How many index rows an ANALYZE reads at most per index (set at open):
    // the statistics are estimates either way, and this keeps the analysis
    // of a large file to milliseconds.
    static constexpr int analysis_row_limit = 1000;
    // When the planner's statistics were last looked after (db/statistics.hpp);
    // the opening counts as such a time.
    std::chrono::steady_clock::time_point statistics_refreshed_at() const { return statistics_refreshed_at_; }
    void statistics_refreshed() { statistics_refreshed_at_ = std::chrono::steady_clock::now(); }

private:
    friend DbResult<Statement> prepare_statement(Database& db, std::string_view sql);
    friend class SharedReads;
    void close();

    sqlite3* handle_ = nullptr;
    std::shared_ptr<StatementCache> cache_;
    std::chrono::steady_clock::time_point statistics_refreshed_at_ = std::chrono::steady_clock::now();
};

// While one is alive, the connection's reads share one read transaction:
// the first read begins it (a deferred BEGIN), later reads see the same
// snapshot of the file, and it ends when the outermost scope does. A
// statement that writes or controls transactions ends it first, so every
// write commits on its own exactly as it does outside a scope; a read after
// the write begins the next one. A command holds one for its whole body,
// which spares each of its statements the file locking of a transaction of
// its own. Use it only on a connection whose lock the holder keeps.
class SharedReads {
public:
    explicit SharedReads(Database& db);
    SharedReads(SharedReads&& other) noexcept : cache_(std::move(other.cache_)) {}
    SharedReads& operator=(SharedReads&&) = delete;
    SharedReads(const SharedReads&) = delete;
    SharedReads& operator=(const SharedReads&) = delete;
    ~SharedReads();

private:
    std::shared_ptr<StatementCache> cache_;  // where the connection keeps the scope's state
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

// A write transaction begun with BEGIN IMMEDIATE: it holds the file's write
// lock from its start, so a body that reads a row and writes it back sees no
// other program's write in between (and waits for another writer as a
// single write does). Going out of scope without commit() undoes it.
class WriteTransaction {
public:
    static DbResult<WriteTransaction> begin(Database& db);
    WriteTransaction(WriteTransaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
    WriteTransaction& operator=(WriteTransaction&&) = delete;
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;
    ~WriteTransaction();

    // On failure the transaction is undone.
    DbResult<void> commit();

private:
    explicit WriteTransaction(Database& db) : db_(&db) {}

    Database* db_;  // null once committed or undone
};

// Runs `steps` (returning CoreResult<void>) in one write transaction, begun
// with BEGIN IMMEDIATE so that it waits for another writer as a single write
// does. What the steps did is committed whether they succeed or fail: a
// failing step leaves the steps before it applied, as it would without the
// transaction, and its error is the result. The error of BEGIN or COMMIT is
// the result when the steps succeeded.
template <class F>
CoreResult<void> in_write_transaction(Database& db, F steps) {
    if (auto begun = execute_statement(db, "BEGIN IMMEDIATE"); !begun) return fail(CoreError(std::move(begun).error()));
    CoreResult<void> outcome = steps();
    auto committed = execute_statement(db, "COMMIT");
    if (!committed) {
        // SQLite may have ended the transaction itself (a full disk, an I/O
        // error); otherwise nothing of it is kept.
        if (!db.in_autocommit()) (void)execute_statement(db, "ROLLBACK");
        if (outcome) return fail(CoreError(std::move(committed).error()));
    }
    return outcome;
}

// The decoder's message for the first bad UTF-8 sequence, or none when the
// bytes are valid UTF-8.
std::optional<std::string> utf8_error(std::string_view bytes);

}  // namespace halvern
