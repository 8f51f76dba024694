/*
 * Runs SQL on one SQLite connection and turns SQLite's failures into error values with a kind, a
 * message and codes. A statement is taken from the StatementCache or compiled by
 * prepare_statement, filled by one of the bind functions and run by detail::step; Row then reads
 * typed columns of the current row, and Statement::finalize hands the compiled statement back.
 * Because step reports to the cache before a run begins, the cache can put the reads of a
 * SharedReads scope into one transaction and end it before a write. The cache, its clock and its
 * transaction flags have no lock of their own, so the lock around the connection must cover them
 * too.
 */
#include "db/database.hpp"

#include <sqlite3.h>

#include <climits>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <utility>

#include "base/json.hpp"

namespace halvern {

namespace {

// Equals the largest 32-bit int. Lengths at or above it are refused before they are cast to the
// int that SQLite takes, so the longest one that can pass is 2147483646 bytes.
constexpr std::size_t size_limit_bytes = 2147483647;

const char* storage_class_name(int storage) {
    switch (storage) {
        case SQLITE_INTEGER: return "Integer";
        case SQLITE_FLOAT: return "Real";
        case SQLITE_TEXT: return "Text";
        case SQLITE_BLOB: return "Blob";
        default: return "Null";
    }
}

// Result codes whose failure to prepare names a place in the statement text.
bool names_offset(int primary) { return primary == SQLITE_ERROR || primary == 16 || primary == 24 || primary > 26; }

// The text is asked for before its length: the first call settles the UTF-8 form, and the second
// then counts the bytes of that form. The length is needed because a stored text may hold NUL
// bytes. The bytes are copied, as SQLite's pointer is good only until the statement is stepped,
// reset or finalised.
std::string column_bytes(sqlite3_stmt* statement, int index) {
    const unsigned char* text = sqlite3_column_text(statement, index);
    int length = sqlite3_column_bytes(statement, index);
    if (!text || length <= 0) return {};
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
}

}  // namespace

// ---- Errors ----

DatabaseError DatabaseError::no_rows() { return {Kind::NoRows, "Query returned no rows"}; }
DatabaseError DatabaseError::invalid_query() { return {Kind::InvalidQuery, "Query is not read-only"}; }
DatabaseError DatabaseError::parameter_count(std::size_t got, std::size_t needed) {
    return {Kind::ParameterCount, "Wrong number of parameters passed to query. Got " + std::to_string(got) +
                                      ", needed " + std::to_string(needed)};
}
// No SQLite call stands behind this error, so the codes are filled in by hand instead of being
// read from the connection.
DatabaseError DatabaseError::size_limit() {
    return {Kind::SizeLimit, "Error code 18: String or BLOB exceeds size limit", SQLITE_TOOBIG, SQLITE_TOOBIG};
}

std::string sql_error_to_string(DatabaseError error) { return std::move(error.message); }

// Must run right after the failing call: message and extended code are read from the connection,
// and the next SQLite call on it may replace them. The low byte of an extended code is the primary
// code, so a broken UNIQUE constraint, 2067 = 8 * 256 + 19, gives code 19. Without a connection
// the general text for the code has to do.
DatabaseError connection_error(sqlite3* db, int result_code) {
    DatabaseError error{DatabaseError::Kind::Sqlite, db ? sqlite3_errmsg(db) : sqlite3_errstr(result_code)};
    error.code = result_code & 0xff;
    error.extended_code = db ? sqlite3_extended_errcode(db) : result_code;
    return error;
}

// The short form, without SQLite's codes; diagnostic() adds those.
std::string CoreError::text() const {
    switch (kind) {
        case Kind::Database: return "SQLite error: " + database.message;
        case Kind::NotFound: return "Database not found";
        case Kind::InvalidData: return "Invalid data: " + detail;
    }
    // Reached only if kind holds none of the listed values.
    return {};
}

// Codes are printed only for the two kinds that take them from the connection. SizeLimit carries
// codes as well, but its message already names code 18.
std::string CoreError::diagnostic() const {
    switch (kind) {
        case Kind::Database:
            if (database.kind == DatabaseError::Kind::Sqlite || database.kind == DatabaseError::Kind::RejectedStatement)
                return "SQLite error (code " + std::to_string(database.code) + ", extended code " +
                       std::to_string(database.extended_code) + "): " + database.message;
            return "SQLite error: " + database.message;
        case Kind::NotFound: return "not found: Database not found";
        case Kind::InvalidData: return "invalid data: " + detail;
    }
    return {};
}

std::string format_core_error(const CoreError& error) { return error.text(); }

// ---- Rows ----

int Row::column_count() const { return sqlite3_column_count(statement_); }

// The getters below come through here first, directly or through one another. SQLite leaves a
// column number outside the result undefined, so it is turned into an error before any column
// call. The class has to be read before the value, since a converting read would make the answer
// of sqlite3_column_type meaningless.
DbResult<int> Row::storage_class(int index) const {
    if (index < 0 || index >= column_count())
        return fail(DatabaseError{DatabaseError::Kind::ColumnIndex, "Invalid column index: " + std::to_string(index)});
    return sqlite3_column_type(statement_, index);
}

// Builds texts such as "Invalid column type Null at index: 2, name: title". SQLite can return no
// name when memory runs out, hence the empty substitute.
DatabaseError Row::column_type_error(int index, int storage) const {
    const char* name = sqlite3_column_name(statement_, index);
    return {DatabaseError::Kind::ColumnType, std::string("Invalid column type ") + storage_class_name(storage) +
                                                 " at index: " + std::to_string(index) +
                                                 ", name: " + (name ? name : "")};
}

// Refuses what SQLite would convert silently: a stored integer 42 is a ColumnType error here, not
// the text "42". SQLite does not check that stored text is valid UTF-8, so that is done before the
// value leaves.
DbResult<std::optional<std::string>> Row::optional_text(int index) const {
    auto storage = storage_class(index);
    if (!storage) return std::move(storage).failure();
    if (*storage == SQLITE_NULL) return std::optional<std::string>();
    if (*storage != SQLITE_TEXT) return fail(column_type_error(index, *storage));
    std::string value = column_bytes(statement_, index);
    if (auto bad = utf8_error(value))
        return fail(DatabaseError{DatabaseError::Kind::Conversion,
                                  "Conversion error from type Text at index: " + std::to_string(index) + ", " + *bad});
    return std::optional<std::string>(std::move(value));
}

// Differs from optional_text in skipping the UTF-8 check, so damaged text can still be read. A
// BLOB is refused here too.
DbResult<std::optional<std::string>> Row::stored_bytes(int index) const {
    auto storage = storage_class(index);
    if (!storage) return std::move(storage).failure();
    if (*storage == SQLITE_NULL) return std::optional<std::string>();
    if (*storage != SQLITE_TEXT) return fail(column_type_error(index, *storage));
    return std::optional<std::string>(column_bytes(statement_, index));
}

// NULL is turned away before optional_text is asked, so the second dereference at the end always
// finds a value.
DbResult<std::string> Row::text(int index) const {
    auto storage = storage_class(index);
    if (!storage) return std::move(storage).failure();
    if (*storage == SQLITE_NULL) return fail(column_type_error(index, *storage));
    auto value = optional_text(index);
    if (!value) return std::move(value).failure();
    return std::move(**value);
}

// A caller that must tell NULL from an empty text needs optional_text instead.
DbResult<std::string> Row::text_or_empty(int index) const {
    auto value = optional_text(index);
    if (!value) return std::move(value).failure();
    return value->value_or(std::string());
}

// Only the integer class passes; a REAL 3.0 is an error and is not rounded or cut.
DbResult<std::int64_t> Row::i64(int index) const {
    auto storage = storage_class(index);
    if (!storage) return std::move(storage).failure();
    if (*storage != SQLITE_INTEGER) return fail(column_type_error(index, *storage));
    return static_cast<std::int64_t>(sqlite3_column_int64(statement_, index));
}

DbResult<std::optional<std::int64_t>> Row::optional_i64(int index) const {
    auto storage = storage_class(index);
    if (!storage) return std::move(storage).failure();
    if (*storage == SQLITE_NULL) return std::optional<std::int64_t>();
    auto value = i64(index);
    if (!value) return std::move(value).failure();
    return std::optional<std::int64_t>(*value);
}

// Reads 64 bits and checks the range before narrowing, so 2147483648 gives OutOfRange where a bare
// cast would give a negative number.
DbResult<std::int32_t> Row::i32(int index) const {
    auto value = i64(index);
    if (!value) return std::move(value).failure();
    if (*value < INT32_MIN || *value > INT32_MAX)
        return fail(DatabaseError{DatabaseError::Kind::OutOfRange, "Integer " + std::to_string(*value) +
                                                                       " out of range at index " +
                                                                       std::to_string(index)});
    return static_cast<std::int32_t>(*value);
}

// NULL has to be sorted out first, because i32 reports it as a type error.
DbResult<std::optional<std::int32_t>> Row::optional_i32(int index) const {
    auto storage = storage_class(index);
    if (!storage) return std::move(storage).failure();
    if (*storage == SQLITE_NULL) return std::optional<std::int32_t>();
    auto value = i32(index);
    if (!value) return std::move(value).failure();
    return std::optional<std::int32_t>(*value);
}

// Integers are accepted as well, since a column without REAL affinity may keep a whole number as
// an integer. Beyond 2^53 the conversion to double can round.
DbResult<double> Row::number(int index) const {
    auto storage = storage_class(index);
    if (!storage) return std::move(storage).failure();
    if (*storage == SQLITE_FLOAT) return sqlite3_column_double(statement_, index);
    if (*storage == SQLITE_INTEGER) return static_cast<double>(sqlite3_column_int64(statement_, index));
    return fail(column_type_error(index, *storage));
}

DbResult<std::optional<double>> Row::optional_number(int index) const {
    auto storage = storage_class(index);
    if (!storage) return std::move(storage).failure();
    if (*storage == SQLITE_NULL) return std::optional<double>();
    auto value = number(index);
    if (!value) return std::move(value).failure();
    return std::optional<double>(*value);
}

// Any integer but 0 counts as true, 2 and -1 included; NULL is an error, not false.
DbResult<bool> Row::boolean(int index) const {
    auto value = i64(index);
    if (!value) return std::move(value).failure();
    return *value != 0;
}

// ---- The statement cache ----

// The cache's place for one statement text: the compiled statement while
// nobody uses it, none while it is out.
struct CachedSlot {
    sqlite3_stmt* idle = nullptr;
    // The cache's clock_ value at the latest use: a running count, not a time.
    std::uint64_t last_used = 0;
};

// Whether the statement only reads rows: a read-only SELECT, WITH or
// VALUES. Transaction control and PRAGMA count as read-only to SQLite, but
// they must not run inside a shared read transaction.
bool is_query(sqlite3_stmt* statement) {
    if (!sqlite3_stmt_readonly(statement)) return false;
    const char* text = sqlite3_sql(statement);
    if (!text) return false;
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') ++text;
    // Clearing bit 0x20 makes a lower-case letter upper-case: 's' is 0x73 and becomes 0x53, 'S'.
    // The words passed in must therefore be upper-case.
    auto starts = [&](std::string_view word) {
        for (std::size_t k = 0; k < word.size(); ++k)
            if ((text[k] & ~0x20) != word[k]) return false;  // also stops at the terminating NUL
        // The keyword has to end here: "SELECT*" and "SELECT 1" match, while "SELECTED" and
        // "WITH_x" do not.
        char after = text[word.size()];
        return !((after >= 'A' && after <= 'Z') || (after >= 'a' && after <= 'z') || after == '_' ||
                 (after >= '0' && after <= '9'));
    };
    // Only blanks are skipped ahead of the keyword, so a query that starts with an SQL comment
    // does not count as one. It still runs, but ends the shared read transaction instead of
    // joining it.
    return starts("SELECT") || starts("WITH") || starts("VALUES");
}

// Compiled statements by their text. A statement that is out keeps its
// slot, so slots in use are never evicted and their addresses stay valid
// (an unordered_map never moves its elements). Statements reach their
// connection through the cache, so it also keeps the state of SharedReads.
class StatementCache {
public:
    // is_transparent, together with std::equal_to<>, lets find() take a string_view, so a hit in
    // the cache builds no std::string for the lookup.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };

    explicit StatementCache(sqlite3* connection) : connection_(connection) {}
    // The cache can outlive its Database, as a Statement that is out shares it. By then close()
    // has already run, and running it again finds no open transaction and nothing to finalise, so
    // the closed connection is not touched.
    ~StatementCache() { close(); }

    // ---- Reads that share one transaction ----

    void enter_shared_reads() { ++shared_depth_; }
    // Scopes nest: with two open, the first to leave lowers the depth from 2 to 1 and the
    // transaction goes on; the second lowers it to 0 and ends it. The test for a depth above 0 is
    // for a scope that leaves after close() has already set the depth to 0.
    void leave_shared_reads() {
        if (shared_depth_ > 0 && --shared_depth_ == 0) end_read_transaction();
    }

    // Before a statement's first step: a read inside a scope joins the
    // shared read transaction (begun when there is none and no other
    // transaction is open); anything else ends it.
    void before_first_step(sqlite3_stmt* statement) {
        // The usual case outside any scope, left without a call to SQLite.
        if (shared_depth_ == 0 && !read_open_) return;
        // Something outside this cache's sight may have ended it.
        if (read_open_ && sqlite3_get_autocommit(connection_)) read_open_ = false;
        // A write inside the shared transaction would stay uncommitted until the scope ended, and
        // a BEGIN would fail because a transaction is already open. Ending ours first lets both
        // run as they would outside a scope; the next query in the scope begins a new one.
        if (!is_query(statement)) {
            end_read_transaction();
            return;
        }
        // With autocommit off and read_open_ false, the open transaction belongs to somebody else,
        // such as a WriteTransaction. The read simply runs inside it, and leaving the scope must
        // not commit it, so read_open_ stays false.
        if (read_open_ || shared_depth_ == 0 || !sqlite3_get_autocommit(connection_)) return;
        // A failed BEGIN leaves the read to run on its own, as it would outside a scope.
        read_open_ = run_control(begin_, "BEGIN") == SQLITE_DONE;
    }

    // The idle statement of the text and its slot, or no statement (and the
    // slot, when the text has one) when it must be compiled.
    std::pair<sqlite3_stmt*, CachedSlot*> take(std::string_view sql) {
        // A hit empties the slot, so two users never get the same compiled statement. It also
        // counts as a use for the eviction order.
        auto found = slots_.find(sql);
        if (found == slots_.end()) return {nullptr, nullptr};
        CachedSlot& slot = found->second;
        slot.last_used = ++clock_;
        return {std::exchange(slot.idle, nullptr), &slot};
    }

    // The slot for a text just compiled.
    CachedSlot* slot_for(std::string_view sql) {
        // Makes room before adding. The capacity is compared with the number of slots, including
        // those whose statement is out, whereas size() counts idle statements only.
        if (slots_.size() >= Database::statement_cache_capacity) evict_least_recent();
        auto [place, added] = slots_.try_emplace(std::string(sql));
        place->second.last_used = ++clock_;
        return &place->second;
    }

    // A statement back from its use: reset, bindings cleared, kept unless
    // its slot holds one already or the connection is closing.
    void give_back(CachedSlot* slot, sqlite3_stmt* statement) {
        if (closed_ || slot->idle) {
            sqlite3_finalize(statement);
            return;
        }
        // The reset ends the run, so that an unfinished query does not keep its read open while it
        // lies in the cache. Its return value only repeats the failure of the last step. A reset
        // keeps the bindings, so they are cleared separately; this frees the copied texts and lets
        // the next user start from NULLs.
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        slot->idle = statement;
    }

    std::size_t size() const {
        std::size_t idle = 0;
        for (const auto& [text, slot] : slots_)
            if (slot.idle) ++idle;
        return idle;
    }

    // Slots with no idle statement stay, because a Statement that is out may still point to them.
    // The BEGIN and COMMIT statements are not in slots and stay as well.
    void clear() {
        for (auto it = slots_.begin(); it != slots_.end();) {
            if (it->second.idle) {
                sqlite3_finalize(it->second.idle);
                it = slots_.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Before the connection closes: statements out now are finalised when
    // they come back.
    void close() {
        // The transaction has to end first, as that may need commit_, which is finalised just
        // below. Finalising a null statement does nothing, so it does not matter whether the two
        // were ever compiled.
        end_read_transaction();
        shared_depth_ = 0;
        sqlite3_finalize(begin_);
        sqlite3_finalize(commit_);
        begin_ = commit_ = nullptr;
        clear();
        closed_ = true;
    }

    bool closed() const { return closed_; }

private:
    // Works on the bare SQLite statement, not through detail::step, which would come back into
    // before_first_step. The statement is compiled at its first use and kept in the field passed
    // by reference; after a failed compile the field is null again, so the next call retries.
    // Success is SQLITE_DONE. The reset makes the statement ready for its next run.
    int run_control(sqlite3_stmt*& statement, const char* sql) {
        if (!statement && sqlite3_prepare_v3(connection_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) !=
                              SQLITE_OK) {
            sqlite3_finalize(statement);
            statement = nullptr;
            return SQLITE_ERROR;
        }
        int rc = sqlite3_step(statement);
        sqlite3_reset(statement);
        return rc;
    }

    void end_read_transaction() {
        if (!read_open_) return;
        // The flag falls whatever the COMMIT gives. If the connection is already back in
        // autocommit, the transaction is gone and a COMMIT would only be an error.
        read_open_ = false;
        if (sqlite3_get_autocommit(connection_)) return;
        // The transaction only read, so undoing it loses nothing.
        if (run_control(commit_, "COMMIT") != SQLITE_DONE && !sqlite3_get_autocommit(connection_))
            sqlite3_exec(connection_, "ROLLBACK", nullptr, nullptr, nullptr);
    }

    // Borrowed: Database opens and closes it.
    sqlite3* connection_;
    int shared_depth_ = 0;
    bool read_open_ = false;  // the shared read transaction is ours and open
    sqlite3_stmt* begin_ = nullptr;
    sqlite3_stmt* commit_ = nullptr;

    // Looks through all slots for the smallest last_used among those with an idle statement: with
    // idle slots at 5 and 9 and one at 3 whose statement is out, the slot at 5 goes. When no slot
    // has an idle statement nothing is removed, and the map grows past its capacity.
    void evict_least_recent() {
        auto oldest = slots_.end();
        for (auto it = slots_.begin(); it != slots_.end(); ++it)
            if (it->second.idle && (oldest == slots_.end() || it->second.last_used < oldest->second.last_used))
                oldest = it;
        if (oldest == slots_.end()) return;
        sqlite3_finalize(oldest->second.idle);
        slots_.erase(oldest);
    }

    std::unordered_map<std::string, CachedSlot, TextHash, std::equal_to<>> slots_;
    // Raised at each hit and each new slot, so no two slots share a value and the oldest is
    // unambiguous.
    std::uint64_t clock_ = 0;
    bool closed_ = false;
};

// ---- Statements ----

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // The statement held so far is handed back first, while cache_ and slot_ still name its
        // own place; afterwards they describe the other one's.
        finalize();
        handle_ = std::exchange(other.handle_, nullptr);
        db_ = std::exchange(other.db_, nullptr);
        cache_ = std::move(other.cache_);
        slot_ = std::exchange(other.slot_, nullptr);
    }
    return *this;
}

// SQLite answers the highest parameter number, not how many places there are: a text whose only
// parameter is ?3 needs three values.
int Statement::parameter_count() const { return handle_ ? sqlite3_bind_parameter_count(handle_) : 0; }

void Statement::finalize() {
    // A failure of finalize is not reported: the operation's own result stands.
    if (handle_) {
        if (cache_ && slot_)
            cache_->give_back(slot_, handle_);
        else
            sqlite3_finalize(handle_);
    }
    // Clearing the fields makes a second call harmless. Dropping cache_ may destroy the cache
    // itself, if the Database has closed and this was the last statement out, so it comes after
    // give_back.
    handle_ = nullptr;
    cache_.reset();
    slot_ = nullptr;
}

void finalize_statement(Statement& statement) { statement.finalize(); }

// The text is passed with its length, so it need not end in a NUL. A cached statement is returned
// without a compile; a new one gets its slot only after compiling succeeded, so rejected texts
// take no room in the cache.
DbResult<Statement> prepare_statement(Database& db, std::string_view sql) {
    if (sql.size() >= size_limit_bytes) return fail(DatabaseError::size_limit());
    const std::shared_ptr<StatementCache>& cache = db.cache_;
    CachedSlot* slot = nullptr;
    if (cache && !cache->closed()) {
        auto [idle, found] = cache->take(sql);
        if (idle) return Statement(idle, db.handle(), cache, found);
        slot = found;
    }
    sqlite3_stmt* handle = nullptr;
    const char* tail = nullptr;
    // Tells SQLite that the statement will be kept for long, so that it does not tie up the small
    // memory pool meant for short-lived ones.
    const unsigned flags = cache ? SQLITE_PREPARE_PERSISTENT : 0;
    int rc = sqlite3_prepare_v3(db.handle(), sql.data(), static_cast<int>(sql.size()), flags, &handle, &tail);
    if (rc != SQLITE_OK) {
        if (handle) sqlite3_finalize(handle);
        int offset = sqlite3_error_offset(db.handle());
        // SQLite gives -1 when the error belongs to no place in the text. With a place the message
        // shows the statement too: "SELECT x" without such a column ends in "no such column: x in
        // SELECT x at offset 7". The codes are kept beside it, so callers can still tell failures
        // apart.
        if (names_offset(rc & 0xff) && offset >= 0) {
            DatabaseError error{DatabaseError::Kind::RejectedStatement,
                                std::string(sqlite3_errmsg(db.handle())) + " in " + std::string(sql) +
                                    " at offset " + std::to_string(offset)};
            error.code = rc & 0xff;
            error.extended_code = sqlite3_extended_errcode(db.handle());
            return fail(std::move(error));
        }
        return fail(connection_error(db.handle(), rc));
    }
    // A text without a statement in it compiles to nothing: nothing to keep.
    if (!handle || !cache || cache->closed()) return Statement(handle, db.handle(), nullptr, nullptr);
    // The slot is null unless take() found one for this text.
    if (!slot) slot = cache->slot_for(sql);
    return Statement(handle, db.handle(), cache, slot);
}

namespace {

// Positions count from 1, as SQLite's do.
DbResult<void> bind_one(Statement& statement, int position, const SqlValue& value) {
    sqlite3_stmt* handle = statement.handle();
    int rc = SQLITE_OK;
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>) {
                rc = sqlite3_bind_null(handle, position);
            } else if constexpr (std::is_same_v<V, std::int64_t>) {
                rc = sqlite3_bind_int64(handle, position, v);
            } else if constexpr (std::is_same_v<V, double>) {
                rc = sqlite3_bind_double(handle, position, v);
            } else {
                if (v.size() >= size_limit_bytes) {
                    rc = SQLITE_TOOBIG;
                    return;
                }
                // SQLITE_TRANSIENT makes SQLite copy the text at once, so the values may go away
                // before the statement is stepped. An empty string has a non-null data pointer and
                // is therefore bound as an empty text, not as NULL.
                rc = sqlite3_bind_text(handle, position, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
            }
        },
        value.data());
    // Separates the two sources of SQLITE_TOOBIG. If the check above refused the text, SQLite was
    // not called and the connection holds no message for it. If the text exceeded the connection's
    // own lower limit, SQLite reported it and connection_error can read its message.
    if (rc == SQLITE_TOOBIG && std::holds_alternative<std::string>(value.data()) &&
        std::get<std::string>(value.data()).size() >= size_limit_bytes)
        return fail(DatabaseError::size_limit());
    if (rc != SQLITE_OK) return fail(connection_error(statement.connection(), rc));
    return {};
}

}  // namespace

// Compares the counts before binding anything, so a wrong number of values is reported ahead of
// any trouble with a single value and leaves the bindings as they were.
DbResult<void> bind_parameters(Statement& statement, const SqlValues& values) {
    auto needed = static_cast<std::size_t>(statement.parameter_count());
    if (values.size() != needed) return fail(DatabaseError::parameter_count(values.size(), needed));
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (auto bound = bind_one(statement, static_cast<int>(k + 1), values[k]); !bound) return bound;
    }
    return {};
}

// Counts while it binds, so a value that cannot be bound is reported before a wrong count. Surplus
// values are not counted to the end: five values for two parameters give "Got 3, needed 2", while
// one value gives "Got 1, needed 2".
DbResult<void> bind_parameter_list(Statement& statement, const SqlValues& values) {
    auto needed = static_cast<std::size_t>(statement.parameter_count());
    std::size_t reached = 0;
    for (const auto& value : values) {
        if (reached + 1 > needed) {
            ++reached;  // the first surplus position
            break;
        }
        if (auto bound = bind_one(statement, static_cast<int>(reached + 1), value); !bound) return bound;
        ++reached;
    }
    if (reached != needed) return fail(DatabaseError::parameter_count(reached, needed));
    return {};
}

namespace detail {

// True means that a row is ready to read, false that the run is over. A text without a statement
// has no handle and is over at once.
DbResult<bool> step(Statement& statement) {
    if (!statement.handle()) return false;
    // A statement is busy from its first step until it finishes or is reset, so the cache is told
    // once per run and not once per row. Ending the transaction in the middle of a run would pull
    // it from under the rows still to come.
    if (statement.cache_ && !sqlite3_stmt_busy(statement.handle())) statement.cache_->before_first_step(statement.handle());
    int rc = sqlite3_step(statement.handle());
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return fail(connection_error(statement.connection(), rc));
}

void reset(Statement& statement) {
    if (statement.handle()) sqlite3_reset(statement.handle());
}

}  // namespace detail

// For statements that give no rows; a row is reported as an error. The reset comes before the
// result is looked at, so the statement can run again after a failure too; step has already copied
// the error by then. Bindings survive the reset.
DbResult<std::int64_t> execute_prepared(Statement& statement) {
    auto stepped = detail::step(statement);
    detail::reset(statement);
    if (!stepped) return std::move(stepped).failure();
    if (*stepped)
        return fail(DatabaseError{DatabaseError::Kind::ExecuteReturnedRows,
                                  "Execute returned results - did you mean to call query?"});
    // SQLite keeps this count from the latest INSERT, UPDATE or DELETE, so after a statement such
    // as BEGIN it is still the earlier one's.
    return static_cast<std::int64_t>(sqlite3_changes64(statement.connection()));
}

DbResult<std::int64_t> execute_statement(Database& db, std::string_view sql, const SqlValues& values) {
    auto statement = prepare_statement(db, sql);
    if (!statement) return std::move(statement).failure();
    if (auto bound = bind_parameters(*statement, values); !bound) return std::move(bound).failure();
    return execute_prepared(*statement);
}

// ---- Transactions ----

DbResult<Transaction> Transaction::begin(Database& db) {
    // A savepoint can be opened inside another transaction, where BEGIN would fail; outside one it
    // starts a transaction itself. Nested ones may share the name, as SQLite takes the most
    // recent. The Database is kept by address and must stay in place until this object is gone.
    if (auto begun = execute_statement(db, "SAVEPOINT halvern_write"); !begun) return std::move(begun).failure();
    return Transaction(db);
}

DbResult<void> Transaction::commit() {
    if (!db_) return {};
    if (auto released = execute_statement(*db_, "RELEASE halvern_write"); !released)
        return std::move(released).failure();
    // Cleared only after success: when the RELEASE fails, db_ stays set and the destructor still
    // undoes the writes. A second commit() does nothing and succeeds.
    db_ = nullptr;
    return {};
}

Transaction::~Transaction() {
    if (!db_) return;
    // Undoes the writes, then ends the savepoint itself.
    (void)execute_statement(*db_, "ROLLBACK TO halvern_write");
    (void)execute_statement(*db_, "RELEASE halvern_write");
}

DbResult<WriteTransaction> WriteTransaction::begin(Database& db) {
    // IMMEDIATE asks for the write lock now, so waiting for another writer, or giving up on it,
    // happens here and not halfway through the writes. Unlike the savepoint above, it fails inside
    // an open transaction.
    if (auto begun = execute_statement(db, "BEGIN IMMEDIATE"); !begun) return std::move(begun).failure();
    return WriteTransaction(db);
}

DbResult<void> WriteTransaction::commit() {
    if (!db_) return {};
    // From here on the destructor has nothing to do: a failed COMMIT is cleaned up below, within
    // this call.
    Database& db = *std::exchange(db_, nullptr);
    auto committed = execute_statement(db, "COMMIT");
    if (committed) return {};
    // SQLite may have ended the transaction itself (a full disk, an I/O error).
    if (!db.in_autocommit()) (void)execute_statement(db, "ROLLBACK");
    return std::move(committed).failure();
}

WriteTransaction::~WriteTransaction() {
    // Asks for the connection's state first, as SQLite may have rolled back by itself after an
    // error, and a ROLLBACK without a transaction fails.
    if (db_ && !db_->in_autocommit()) (void)execute_statement(*db_, "ROLLBACK");
}

// Begins no transaction yet; the first query stepped inside the scope does that, so an empty scope
// costs nothing.
SharedReads::SharedReads(Database& db) : cache_(db.cache_) {
    if (cache_) cache_->enter_shared_reads();
}

SharedReads::~SharedReads() {
    if (cache_) cache_->leave_shared_reads();
}

// ---- The connection ----

Database::Database(sqlite3* handle) : handle_(handle) {
    if (handle_) cache_ = std::make_shared<StatementCache>(handle_);
}

void Database::close() {
    // The cache's statements go first, so the connection closes at once
    // rather than lingering until the last one is finalised.
    if (cache_) cache_->close();
    // A Statement that is out keeps the closed cache alive until it is finalised. Later calls of
    // close() find both the cache and the handle null and do nothing.
    cache_.reset();
    // SQLite's advice for a closing connection: analyse again what this
    // run's queries showed to be stale. Usually nothing, in microseconds.
    if (handle_) sqlite3_exec(handle_, "PRAGMA optimize", nullptr, nullptr, nullptr);
    // The v2 form accepts a connection that still has statements out and frees it when the last of
    // them is finalised; plain sqlite3_close would refuse and leave it open.
    if (handle_) sqlite3_close_v2(handle_);
    handle_ = nullptr;
}

Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, nullptr);
        cache_ = std::move(other.cache_);
        statistics_refreshed_at_ = other.statistics_refreshed_at_;
    }
    return *this;
}

Database::~Database() { close(); }

std::size_t Database::cached_statement_count() const { return cache_ ? cache_->size() : 0; }

// Without a connection there can be no transaction, so the answer is true and no caller tries a
// ROLLBACK.
bool Database::in_autocommit() const { return !handle_ || sqlite3_get_autocommit(handle_) != 0; }

void Database::clear_statement_cache() {
    if (cache_) cache_->clear();
}

Result<Database> Database::open(const std::filesystem::path& path) {
    const std::string& name = path.native();
    // c_str() would end at an embedded NUL and name a different file, and SQLite expects its file
    // names in UTF-8.
    if (name.find('\0') != std::string::npos || utf8_error(name))
        return fail("the database path is not valid Unicode text: " + path.string());

    // The connection is opened without a mutex of its own and shared between
    // threads under AppState's lock, so a single-thread build cannot serve.
    if (sqlite3_threadsafe() == 0) return fail("the SQLite library was built for single-thread use");
    // sqlite3_threadsafe() only tells how the library was built; mutexes can also be switched off
    // by configuration when the program starts. Asking for one and looking at what comes back
    // shows that. Only a real mutex is freed.
    sqlite3_mutex* probe = sqlite3_mutex_alloc(SQLITE_MUTEX_FAST);
    bool real_mutex = probe != nullptr && reinterpret_cast<std::uintptr_t>(probe) != 8;
    if (probe && real_mutex) sqlite3_mutex_free(probe);
    if (!real_mutex) return fail("the SQLite library is configured for single-thread use");

    sqlite3* handle = nullptr;
    // With the URI flag, a name that begins with "file:" is read as a URI and not as a plain path.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(name.c_str(), &handle, flags, nullptr);
    if (rc != SQLITE_OK) {
        if (!handle) return fail("SQLite error (code " + std::to_string(rc) + ") opening " + name);
        // A failed open usually still yields a handle, which holds the error text and has to be
        // closed. Message and extended code are therefore copied before the close.
        std::string message = sqlite3_errmsg(handle);
        int extended = sqlite3_extended_errcode(handle);
        sqlite3_close(handle);
        if ((rc & 0xff) == SQLITE_CANTOPEN) message += ": " + name;
        return fail("SQLite error (code " + std::to_string(rc & 0xff) + ", extended code " +
                    std::to_string(extended) + "): " + message);
    }
    // Owns the handle from here on, so the error returns below close the connection without
    // further code.
    Database db(handle);
    sqlite3_extended_result_codes(handle, 1);
    if (int busy = sqlite3_busy_timeout(handle, 5000); busy != SQLITE_OK)
        return fail(CoreError(connection_error(handle, busy)).diagnostic());
    if (auto pragma = execute_statement(db, "PRAGMA foreign_keys = ON"); !pragma)
        return fail(CoreError(std::move(pragma).error()).diagnostic());
    // WAL: a read takes no lock on the database file of its own, readers and
    // the writer do not wait for each other, and with synchronous=NORMAL a
    // commit is not synced (a checkpoint is). SQLite gives the -wal and -shm
    // files the database file's own mode. The pragma answers the mode it
    // ended in; a file that cannot use WAL stays in its journal mode.
    // synchronous goes first: a new file's switch to WAL is a commit through a
    // rollback journal, which then syncs that journal once instead of twice.
    if (auto pragma = execute_statement(db, "PRAGMA synchronous = NORMAL"); !pragma)
        return fail(CoreError(std::move(pragma).error()).diagnostic());
    // It answers the limit it set, as a row.
    auto limit = prepare_statement(db, "PRAGMA analysis_limit = " + std::to_string(analysis_row_limit));
    if (!limit) return fail(CoreError(std::move(limit).error()).diagnostic());
    // execute_statement would treat the returned row as an error, so the row is read and dropped.
    if (auto set = for_each_row(*limit, {}, [](const Row&) {}); !set)
        return fail(CoreError(std::move(set).error()).diagnostic());
    auto mode = prepare_statement(db, "PRAGMA journal_mode = WAL");
    if (mode) {
        auto switched = query_one_row(*mode, {}, [](const Row& row) { return row.optional_text(0); });
        if (!switched) return fail(CoreError(std::move(switched).error()).diagnostic());
    } else {
        return fail(CoreError(std::move(mode).error()).diagnostic());
    }
    return db;
}

// ---- Texts ----

std::optional<std::string> utf8_error(std::string_view bytes) {
    auto invalid = [](std::size_t length, std::size_t from) {
        return "invalid utf-8 sequence of " + std::to_string(length) + " bytes from index " + std::to_string(from);
    };
    auto incomplete = [](std::size_t from) {
        return "incomplete utf-8 byte sequence from index " + std::to_string(from);
    };
    auto continuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        // Plain ASCII, the usual case, eight bytes at a time.
        std::uint64_t word = 0;
        while (i + sizeof word <= n) {
            // Copied, since the text need not be aligned for a 64-bit read. The mask tests the top
            // bit of all eight bytes; if one is set, i stays put and the code below goes on
            // bytewise until it reaches that byte. Fewer than eight remaining bytes go the same
            // way.
            std::memcpy(&word, bytes.data() + i, sizeof word);
            if (word & 0x8080808080808080ULL) break;
            i += sizeof word;
        }
        if (i >= n) break;
        auto first = static_cast<unsigned char>(bytes[i]);
        if (first < 0x80) {
            ++i;
            continue;
        }
        // The first byte sets the length. Width 0 covers stray continuation bytes (80 to BF), C0
        // and C1, which could only begin overlong forms, and F5 upwards, which would lie beyond
        // U+10FFFF.
        std::size_t width = first >= 0xC2 && first <= 0xDF ? 2 : first >= 0xE0 && first <= 0xEF ? 3
                                                             : first >= 0xF0 && first <= 0xF4   ? 4
                                                                                                : 0;
        if (width == 0) return invalid(1, i);
        if (i + 1 >= n) return incomplete(i);
        auto second = static_cast<unsigned char>(bytes[i + 1]);
        bool second_ok;
        if (width == 2) {
            second_ok = continuation(second);
        } else if (width == 3) {
            // Some first bytes narrow the range of the second: after E0 it starts at A0, as lower
            // values would be overlong, and after ED it ends at 9F, which keeps out the surrogates
            // U+D800 to U+DFFF.
            second_ok = (first == 0xE0 && second >= 0xA0 && second <= 0xBF) ||
                        (first >= 0xE1 && first <= 0xEC && continuation(second)) ||
                        (first == 0xED && second >= 0x80 && second <= 0x9F) ||
                        (first >= 0xEE && continuation(second));
        } else {
            // After F0 the second byte starts at 90, again against overlong forms; after F4 it
            // ends at 8F, so that nothing above U+10FFFF passes.
            second_ok = (first == 0xF0 && second >= 0x90 && second <= 0xBF) ||
                        (first >= 0xF1 && first <= 0xF3 && continuation(second)) ||
                        (first == 0xF4 && second >= 0x80 && second <= 0x8F);
        }
        if (!second_ok) return invalid(1, i);
        // Checks the third and fourth bytes; k is also the number of good bytes so far. E2 82 41
        // fails at k = 2 and reports a sequence of 2 bytes from index 0, while a text that ends
        // after E2 82 is reported as incomplete.
        for (std::size_t k = 2; k < width; ++k) {
            if (i + k >= n) return incomplete(i);
            if (!continuation(static_cast<unsigned char>(bytes[i + k]))) return invalid(k, i);
        }
        i += width;
    }
    return std::nullopt;
}

}  // namespace halvern
