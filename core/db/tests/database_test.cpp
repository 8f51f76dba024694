/*
 * Runs the database layer against real SQLite files: error texts, binding and reading of values,
 * the statement cache, the journal mode, lock waits, and scopes for writes and shared reads. Most
 * tests use a fixture with one table on a fresh file, and open a second connection to the same
 * file where they need to see what is really committed. Cache and commit tests compare counts or
 * statement handles taken before and after a step, so the order of their calls matters.
 */
#include "db/database.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <functional>
#include <stdexcept>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "db/app_state.hpp"
#include "db/queries.hpp"
#include "testing/test_support.hpp"

namespace halvern {
namespace {

using testing::CommitCounter;
using testing::exec;
using testing::open_db;
using testing::TempDir;

// The column id is a non-null primary key, so inserting a NULL id or repeating one gives the tests
// a ready constraint failure.
class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        db = open_db(dir / "handler.db");
        exec(db, "CREATE TABLE t (id TEXT PRIMARY KEY NOT NULL, value TEXT, n INTEGER)");
    }
    // Declared before db, and so destroyed after it: the connection closes while its folder still
    // exists.
    TempDir dir;
    Database db;
};

// Runs `sql` with `values` and answers the error text of the operation.
using Operation = std::function<std::string(Database&, const std::string&, const SqlValues&)>;

// A success answers "succeeded", so a case that expected an error shows a plain mismatch instead
// of reading an error that is not there.
std::string execute_error(Database& db, const std::string& sql, const SqlValues& values) {
    auto done = execute_statement(db, sql, values);
    return done ? "succeeded" : done.error().text();
}

// Reads the first row with `read`; answers "ok" or the error text.
Operation read_first_column(std::function<DbResult<void>(const Row&)> read) {
    // The reader is captured by value because the returned function outlives this call.
    return [read](Database& db, const std::string& sql, const SqlValues& values) {
        auto statement = prepare_statement(db, sql);
        // Compile errors come back in the same form as read errors, so a case need not say at
        // which stage its statement fails.
        if (!statement) return statement.error().text();
        auto value = query_one_row(*statement, values, [&](const Row& row) -> DbResult<bool> {
            auto done = read(row);
            if (!done) return std::move(done).failure();
            // The value is not compared here; true only marks a row that was read without error.
            return true;
        });
        return value ? std::string("ok") : value.error().text();
    };
}

// Drops the value and keeps the error, so that readers of different types fit the one
// DbResult<void> signature.
template <class T>
DbResult<void> discard(DbResult<T> result) {
    if (!result) return std::move(result).failure();
    return {};
}

TEST_F(DatabaseTest, ErrorTextsComeFromRealSqliteSituations) {
    const auto as_i64 = read_first_column([](const Row& r) { return discard(r.i64(0)); });
    const auto as_text = read_first_column([](const Row& r) { return discard(r.text(0)); });
    // Reads the third column, so the expected text shows that the real index is reported and not a
    // fixed 0.
    const auto as_i32_at_2 = read_first_column([](const Row& r) { return discard(r.i32(2)); });
    const auto as_bool = read_first_column([](const Row& r) { return discard(r.boolean(0)); });
    const auto as_number = read_first_column([](const Row& r) { return discard(r.number(0)); });
    // The row it is used on has one column, so index 5 lies past the end.
    const auto text_at_5 = read_first_column([](const Row& r) { return discard(r.text(5)); });

    struct Case {
        const char* what;
        Operation operation;
        std::string sql;
        SqlValues values;
        std::string expected;
    };
    // Reads follow the stored type: the text '1' is no boolean and 1.5 no integer, though the
    // integer 7 passes as a number. The range cases lie outside a signed 32-bit integer, the lower
    // one by exactly one. In "SELECT id FROM t WHER id = 1" SQLite takes WHER as an alias of t, so
    // the error falls on the next word, at offset 22. A missing table carries no offset, and the
    // text then ends without the statement.
    const Case cases[] = {
        {"wrong column type", as_i64, "SELECT 'x' AS a", {}, "Invalid column type Text at index: 0, name: a"},
        {"real read as integer", as_i64, "SELECT 1.5 AS r", {}, "Invalid column type Real at index: 0, name: r"},
        {"null read as text", as_text, "SELECT NULL AS n", {}, "Invalid column type Null at index: 0, name: n"},
        {"blob read as text", as_text, "SELECT x'00' AS b", {}, "Invalid column type Blob at index: 0, name: b"},
        {"text \"1\" read as boolean", as_bool, "SELECT '1' AS flag", {},
         "Invalid column type Text at index: 0, name: flag"},
        {"integer out of range", as_i32_at_2, "SELECT 1, 2, 3000000000", {},
         "Integer 3000000000 out of range at index 2"},
        {"integer below range", as_i32_at_2, "SELECT 1, 2, -2147483649", {},
         "Integer -2147483649 out of range at index 2"},
        {"column index", text_at_5, "SELECT 'a'", {}, "Invalid column index: 5"},
        {"no row", as_text, "SELECT 'a' WHERE 0", {}, "Query returned no rows"},
        {"too few values", as_text, "SELECT ?1, ?2", {"a"}, "Wrong number of parameters passed to query. Got 1, needed 2"},
        {"values for no parameters", execute_error, "DELETE FROM t", {"a"},
         "Wrong number of parameters passed to query. Got 1, needed 0"},
        {"execute of a query", execute_error, "SELECT 1", {}, "Execute returned results - did you mean to call query?"},
        {"syntax error", execute_error, "SELEC 1", {}, "near \"SELEC\": syntax error in SELEC 1 at offset 0"},
        {"syntax error inside", execute_error, "SELECT id FROM t WHER id = 1", {},
         "near \"id\": syntax error in SELECT id FROM t WHER id = 1 at offset 22"},
        {"missing table", execute_error, "SELECT * FROM nope", {}, "no such table: nope"},
        {"invalid utf-8", as_text, "SELECT CAST(x'61ff62' AS TEXT)", {},
         "Conversion error from type Text at index: 0, invalid utf-8 sequence of 1 bytes from index 1"},
        {"truncated utf-8", as_text, "SELECT CAST(x'61e282' AS TEXT)", {},
         "Conversion error from type Text at index: 0, incomplete utf-8 byte sequence from index 1"},
        {"NOT NULL constraint", execute_error, "INSERT INTO t (id) VALUES (NULL)", {}, "NOT NULL constraint failed: t.id"},
        {"integer read as number", as_number, "SELECT 7", {}, "ok"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.operation(db, c.sql, c.values), c.expected) << c.what;
    }
}

TEST_F(DatabaseTest, SqliteFailuresKeepTheirResultCodes) {
    exec(db, "INSERT INTO t (id) VALUES ('a')");
    // The same key again, so SQLite itself produces the failure and its codes.
    auto again = execute_statement(db, "INSERT INTO t (id) VALUES ('a')");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text(), "UNIQUE constraint failed: t.id");
    EXPECT_EQ(again.error().kind, DatabaseError::Kind::Sqlite);
    EXPECT_EQ(again.error().code, 19);             // SQLITE_CONSTRAINT
    // An extended code holds the primary code in its low byte: 1555 is 6 * 256 + 19.
    EXPECT_EQ(again.error().extended_code, 1555);  // SQLITE_CONSTRAINT_PRIMARYKEY
    // Wrapping the error in a CoreError adds the prefix "SQLite error: ", while text() on the
    // database error itself has none.
    EXPECT_EQ(CoreError(again.error()).text(), "SQLite error: UNIQUE constraint failed: t.id");
}

TEST_F(DatabaseTest, ExecuteAnswersTheChangedRowCount) {
    EXPECT_EQ(*execute_statement(db, "INSERT INTO t (id, n) VALUES (?1, ?2)", {"a", 1}), 1);
    EXPECT_EQ(*execute_statement(db, "INSERT INTO t (id, n) VALUES (?1, ?2)", {"b", 1}), 1);
    // Both rows have n = 1, so the count is 2. The next statement matches no row and still
    // succeeds, with 0; a caller that needs a row to exist has to look at the count.
    EXPECT_EQ(*execute_statement(db, "UPDATE t SET value = 'x' WHERE n = 1"), 2);
    EXPECT_EQ(*execute_statement(db, "UPDATE t SET value = 'x' WHERE id = 'none'"), 0);
    EXPECT_EQ(*execute_statement(db, "DELETE FROM t WHERE id = ?1", {"a"}), 1);
}

TEST_F(DatabaseTest, OnlyTheFirstStatementOfATextRuns) {
    // SQLite compiles a text up to the end of its first statement and leaves the rest, so several
    // statements need several calls.
    exec(db, "INSERT INTO t (id) VALUES ('first'); INSERT INTO t (id) VALUES ('second')");
    EXPECT_EQ(*row_count(db, "SELECT COUNT(*) FROM t"), 1);
    EXPECT_EQ(*query_text(db, "SELECT id FROM t WHERE id = ?1", "first"), "first");
}

TEST_F(DatabaseTest, ValuesBindByKind) {
    // Column v has no declared type, so SQLite stores each value as it was bound. A TEXT or
    // INTEGER column would convert some of them before typeof could show the bound kind.
    exec(db, "CREATE TABLE kinds (v)");
    // An empty string must arrive as text and only an absent optional as NULL. Booleans become 1
    // and 0, 1 << 40 needs all 64 bits of the integer binding, and a string literal must not slip
    // into bool through its pointer conversion.
    const SqlValue values[] = {std::string(), std::optional<std::string>(), std::optional<std::string>("x"), true,
                               false, 42, std::int64_t{1} << 40, 2.5, "text"};
    for (const auto& value : values) exec(db, "INSERT INTO kinds (v) VALUES (?1)", {value});
    // Rowid order is insertion order here, so the rows line up with the values above.
    auto statement = prepare_statement(db, "SELECT typeof(v) || ':' || quote(v) FROM kinds ORDER BY rowid");
    ASSERT_TRUE(statement);
    auto rows = query_rows(*statement, {}, [](const Row& row) { return row.text(0); });
    ASSERT_TRUE(rows) << rows.error().text();
    const std::vector<std::string> expected = {"text:''",       "null:NULL",  "text:'x'",
                                               "integer:1",     "integer:0",  "integer:42",
                                               "integer:1099511627776", "real:2.5", "text:'text'"};
    EXPECT_EQ(*rows, expected);
}

TEST_F(DatabaseTest, OneRowQueryAnswersTheFirstRow) {
    exec(db, "INSERT INTO t (id, value) VALUES ('a', 'one'), ('b', 'one')");
    // Both rows match; the ORDER BY is what makes "a" the first one, and the second is passed over
    // without an error.
    EXPECT_EQ(*query_text(db, "SELECT id FROM t WHERE value = ?1 ORDER BY id", "one"), "a");
}

TEST_F(DatabaseTest, ListQueryFailsWholeAtTheFirstBadRow) {
    exec(db, "INSERT INTO t (id, value) VALUES ('a', 'x'), ('b', 'y'), ('c', NULL), ('d', 'z')");
    auto statement = prepare_statement(db, "SELECT value FROM t ORDER BY id");
    ASSERT_TRUE(statement);
    // Rows a and b read well and c holds NULL, which text() rejects; the two good values are
    // dropped with the failure instead of being returned as a short list.
    auto rows = query_rows(*statement, {}, [](const Row& row) { return row.text(0); });
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error().text(), "Invalid column type Null at index: 0, name: value");

    // The statement was reset: it runs again from the start.
    auto again = query_rows(*statement, {}, [](const Row& row) { return row.optional_text(0); });
    ASSERT_TRUE(again);
    EXPECT_EQ(again->size(), 4u);
}

TEST_F(DatabaseTest, ListsOfRunTimeLengthNameTheFirstSurplusPosition) {
    struct Case {
        SqlValues values;
        std::string expected;
    };
    // Too few values are reported by their count, so one value gives "Got 1". Too many are
    // reported by the first position without a parameter: five values for two parameters give "Got
    // 3", not "Got 5".
    const Case cases[] = {
        {{"a", "b"}, "ok"},
        {{"a"}, "Wrong number of parameters passed to query. Got 1, needed 2"},
        {{"a", "b", "c", "d", "e"}, "Wrong number of parameters passed to query. Got 3, needed 2"},
        {{}, "Wrong number of parameters passed to query. Got 0, needed 2"},
    };
    for (const auto& c : cases) {
        auto statement = prepare_statement(db, "INSERT INTO t (id, value) VALUES (?1, ?2)");
        ASSERT_TRUE(statement);
        auto bound = bind_parameter_list(*statement, c.values);
        EXPECT_EQ(bound ? "ok" : bound.error().text(), c.expected) << c.values.size() << " values";
    }
}

TEST_F(DatabaseTest, OptionalReadsGiveAbsentForNull) {
    // Columns 0 to 2 are NULL, and 3 to 5 hold a text, an integer and a real, so each optional
    // reader meets both an absent and a present value.
    auto statement = prepare_statement(db, "SELECT NULL, NULL, NULL, 'x', 3, 4.5");
    ASSERT_TRUE(statement);
    auto read = query_one_row(*statement, {}, [](const Row& row) -> DbResult<bool> {
        // One star opens the result and leaves the optional, so this checks for absence and not
        // for an error. The two stars further down also open the optional.
        EXPECT_FALSE(*row.optional_text(0));
        EXPECT_FALSE(*row.optional_i64(1));
        EXPECT_FALSE(*row.optional_number(2));
        EXPECT_EQ(*row.text_or_empty(1), "");
        EXPECT_EQ(**row.optional_text(3), "x");
        EXPECT_EQ(**row.optional_i64(4), 3);
        EXPECT_EQ(**row.optional_number(5), 4.5);
        // No star here: the result itself is the failure. Only NULL reads as absent, and a value
        // of the wrong type stays an error.
        EXPECT_FALSE(row.optional_i64(3));  // text is not an integer
        return true;
    });
    EXPECT_TRUE(read);
}

TEST(Utf8Error, NamesTheFirstBadSequenceAsTheDecoderDoes) {
    struct Case {
        // A hex escape takes in every hex digit that follows, so a case with letters such as "abc"
        // after \xA9 is split into two adjacent literals.
        std::string bytes;
        std::optional<std::string> expected;
    };
    // The byte count covers what still fitted a sequence before the fault: in E2 82 x the first
    // two bytes fit, so it is 2, while 80 may not follow E0, which leaves 1. Text that ends inside
    // a sequence is "incomplete" and has no count. The index counts bytes, not characters: 8
    // digits, 3 letters, 2 bytes for the accented one and 15 more put the last fault at 28.
    const Case cases[] = {
        {"plain", std::nullopt},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x90\x95", std::nullopt},
        {"\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"ab\xC0\x80", "invalid utf-8 sequence of 1 bytes from index 2"},
        {"\xE0\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // a surrogate
        {"\xE2\x82x", "invalid utf-8 sequence of 2 bytes from index 0"},
        {"\xF0\x9F\x90x", "invalid utf-8 sequence of 3 bytes from index 0"},
        {"\xF5\x80\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"x\xC3", "incomplete utf-8 byte sequence from index 1"},
        {"x\xF0\x9F\x90", "incomplete utf-8 byte sequence from index 1"},
        // Long runs of ASCII around the faults, across eight-byte words.
        {"0123456789abcdef", std::nullopt},
        {"abcdefgh\x80", "invalid utf-8 sequence of 1 bytes from index 8"},
        {"abcdefghijklmno\xC3", "incomplete utf-8 byte sequence from index 15"},
        {"01234567caf\xC3\xA9 more text here\x80", "invalid utf-8 sequence of 1 bytes from index 28"},
        {"\xC3\xA9" "abcdefgh\xE2\x82x", "invalid utf-8 sequence of 2 bytes from index 10"},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_error(c.bytes), c.expected) << c.bytes;
}

TEST(CoreErrorText, NamesItsVariant) {
    // The prefix names the CoreError variant and not the source of the fault, so a missing row,
    // which is no failure of SQLite, still reads "SQLite error".
    EXPECT_EQ(CoreError(DatabaseError::no_rows()).text(), "SQLite error: Query returned no rows");
    EXPECT_EQ(CoreError::invalid_data("Invalid credentials").text(), "Invalid data: Invalid credentials");
    EXPECT_EQ(CoreError::not_found().text(), "Database not found");
    EXPECT_EQ(format_core_error(CoreError(DatabaseError::invalid_query())), "SQLite error: Query is not read-only");
}

TEST(DatabaseOpen, RefusesWhatCannotBeADatabase) {
    TempDir dir;
    std::filesystem::create_directory(dir / "folder");
    auto folder = Database::open(dir / "folder");
    ASSERT_FALSE(folder);
    // Looks for a part of the text only, since what surrounds the message and path is not fixed by
    // this test.
    EXPECT_NE(folder.error().find("unable to open database file: " + (dir / "folder").string()), std::string::npos)
        << folder.error();

    // SQLite can create a database file but not the folder above it.
    auto missing_parent = Database::open(dir / "missing" / "handler.db");
    EXPECT_FALSE(missing_parent);
}

TEST(DatabaseOpen, EnforcesForeignKeys) {
    TempDir dir;
    Database db = open_db(dir / "handler.db");
    // SQLite keeps this setting per connection and has it off by default, so it reads 1 only if
    // opening turned it on.
    auto on = query_count(db, "PRAGMA foreign_keys");
    ASSERT_TRUE(on);
    EXPECT_EQ(*on, 1);
}

TEST(DatabaseOpen, WaitsForAnotherConnectionsLockInsteadOfFailing) {
    TempDir dir;
    Database writer = open_db(dir / "handler.db");
    Database other = open_db(dir / "handler.db");
    exec(writer, "CREATE TABLE t (id TEXT)");
    // An exclusive transaction keeps other writers out under WAL too, so the insert below cannot
    // go ahead until the commit.
    exec(writer, "BEGIN EXCLUSIVE");
    // From here until the join only this thread uses the writer connection. The insert has to wait
    // out the 200 ms; without a busy timeout it would fail at once as locked.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        exec(writer, "COMMIT");
    });
    auto inserted = execute_statement(other, "INSERT INTO t VALUES ('x')");
    // Joined before the assertion, because a failing ASSERT returns from the test and destroying a
    // thread that is still joinable ends the program.
    release.join();
    ASSERT_TRUE(inserted) << inserted.error().text();
    EXPECT_EQ(*inserted, 1);
}

TEST(AppStateLock, APanickedHolderPoisonsTheLockForEveryLaterUser) {
    TempDir dir;
    AppState state{Guarded<Database>(open_db(dir / "handler.db")), dir.path()};
    // The lock guard lives inside the try block, so the exception destroys it while unwinding, and
    // that is what poisons the lock. The catch stays in the thread because an exception that
    // leaves a thread function ends the program.
    std::thread failing([&] {
        try {
            auto db = state.db.lock();
            ASSERT_TRUE(db);
            throw std::runtime_error("a body failed");
        } catch (const std::runtime_error&) {
        }
    });
    failing.join();
    // The second attempt shows that a refused lock does not clear the mark.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto db = state.db.lock();
        ASSERT_FALSE(db);
        EXPECT_EQ(db.error(), "poisoned lock: another task failed inside");
    }
}

// ---- The statement cache ----

TEST_F(DatabaseTest, AStatementTextIsCompiledOnceAndReusedReset) {
    exec(db, "INSERT INTO t (id, value) VALUES ('a', 'one'), ('b', 'two'), ('c', 'three')");
    const std::string sql = "SELECT value FROM t WHERE id >= ?1 ORDER BY id";
    // The fixture and the insert above have used the cache already, so the test counts from here
    // and not from zero.
    const std::size_t before = db.cached_statement_count();
    sqlite3_stmt* compiled = nullptr;
    {
        // Bound and stepped to its first row only, then dropped mid-read.
        auto statement = prepare_statement(db, sql);
        ASSERT_TRUE(statement);
        // The raw handle is kept beyond the wrapper's life to recognise the same compiled
        // statement later.
        compiled = statement->handle();
        ASSERT_TRUE(bind_parameters(*statement, {"a"}));
        // Stopping at the first of three rows leaves a read open, which the return to the cache
        // has to end.
        ASSERT_EQ(sqlite3_step(compiled), SQLITE_ROW);
    }
    // Back in the cache: reset (no read left open) and its binding cleared.
    EXPECT_EQ(sqlite3_stmt_busy(compiled), 0);
    EXPECT_EQ(db.cached_statement_count(), before + 1);
    auto again = prepare_statement(db, sql);
    ASSERT_TRUE(again);
    // An equal pointer means that the text was not compiled a second time.
    EXPECT_EQ(again->handle(), compiled);
    ASSERT_EQ(sqlite3_step(compiled), SQLITE_DONE);  // ?1 is NULL now: no row
    // This step bypassed the wrapper, so the reset is manual; SQLite refuses to bind a statement
    // that was stepped and not reset.
    sqlite3_reset(compiled);
    auto rows = query_rows(*again, {"b"}, [](const Row& row) { return row.text(0); });
    ASSERT_TRUE(rows);
    EXPECT_EQ(*rows, (std::vector<std::string>{"two", "three"}));
}

TEST_F(DatabaseTest, TheSameTextInUseTwiceGetsTwoStatementsAndKeepsOne) {
    exec(db, "INSERT INTO t (id, value) VALUES ('a', 'one'), ('b', 'two')");
    const std::string sql = "SELECT value FROM t WHERE id = ?1";
    const std::size_t before = db.cached_statement_count();
    {
        // While outer is in use its statement is not free to lend, so the second prepare compiles
        // another. With a shared one, binding "b" would replace the "a" of the outer query.
        auto outer = prepare_statement(db, sql);
        auto inner = prepare_statement(db, sql);
        ASSERT_TRUE(outer && inner);
        EXPECT_NE(outer->handle(), inner->handle());
        auto a = query_one_text(*outer, "a");
        auto b = query_one_text(*inner, "b");
        ASSERT_TRUE(a && b);
        EXPECT_EQ(*a + " " + *b, "one two");
    }
    // Both statements came back under one text, and a text keeps a single entry, so the count
    // rises by one and not by two.
    EXPECT_EQ(db.cached_statement_count(), before + 1);
}

TEST_F(DatabaseTest, OnlyCompiledStatementsAreKeptAndTheirErrorsStayTheSame) {
    const std::size_t before = db.cached_statement_count();
    const std::string broken = "SELECT missing FROM t";
    // The second attempt must compile and fail again with the full text, offset included; a failed
    // compile leaves nothing behind to reuse.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto statement = prepare_statement(db, broken);
        ASSERT_FALSE(statement);
        EXPECT_EQ(statement.error().text(), "no such column: missing in SELECT missing FROM t at offset 7");
    }
    // A text with only a comment compiles without error to no statement at all. Its handle is
    // null, and it takes no place in the cache.
    auto empty = prepare_statement(db, "  -- nothing here");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->handle(), nullptr);
    EXPECT_EQ(db.cached_statement_count(), before);
}

TEST_F(DatabaseTest, ACachedStatementFollowsASchemaChange) {
    auto columns = [&] {
        auto statement = prepare_statement(db, "SELECT * FROM t");
        EXPECT_TRUE(statement);
        // The query has to run before the columns are counted: SQLite recompiles an outdated
        // statement when it is stepped, and until then the cached one would still report 3. The
        // row value 0 is only there to give the reader a result.
        EXPECT_TRUE(query_rows(*statement, {}, [](const Row&) -> DbResult<int> { return 0; }));
        return statement ? sqlite3_column_count(statement->handle()) : -1;
    };
    EXPECT_EQ(columns(), 3);
    exec(db, "ALTER TABLE t ADD COLUMN added TEXT");
    EXPECT_EQ(columns(), 4);
}

TEST_F(DatabaseTest, TheCacheKeepsTheMostRecentlyUsedTextsUpToItsCapacity) {
    const std::size_t capacity = Database::statement_cache_capacity;
    // Each number makes a different text and so a separate cache entry.
    auto use = [&](std::size_t n) {
        auto statement = prepare_statement(db, "SELECT " + std::to_string(n));
        EXPECT_TRUE(statement);
        return statement ? statement->handle() : nullptr;
    };
    sqlite3_stmt* first = use(0);
    // Uses ten texts more than the cache can hold, so older ones have to leave.
    for (std::size_t n = 1; n < capacity + 10; ++n) {
        use(n);
        // At most 16 other texts come between two uses of text 0, so it survives as long as the
        // capacity is above 16.
        if (n % 16 == 0) {
            EXPECT_EQ(use(0), first);  // kept in use: never the least recent
        }
    }
    EXPECT_EQ(db.cached_statement_count(), capacity);
    // Still the first pointer after all the evictions, so text 0 was never compiled again.
    EXPECT_EQ(use(0), first);
    // The handle in first must not be used after this, since its statement was among those
    // dropped.
    db.clear_statement_cache();
    EXPECT_EQ(db.cached_statement_count(), 0u);
}

TEST(StatementCache, AStatementMayOutliveItsConnection) {
    TempDir dir;
    // Declared outside the block so that it is still alive when the connection inside is
    // destroyed.
    Statement statement;
    {
        Database db = open_db(dir / "handler.db");
        auto prepared = prepare_statement(db, "SELECT 1");
        ASSERT_TRUE(prepared);
        statement = std::move(*prepared);
    }
    // The connection closed while the statement was out; it is finalised,
    // not kept, when it is let go (the sanitizers watch this).
    statement.finalize();
    EXPECT_EQ(statement.handle(), nullptr);
}

// ---- Journal mode ----

TEST(DatabaseOpen, UsesWalWithNormalSync) {
    TempDir dir;
    Database db = open_db(dir / "handler.db");
    EXPECT_EQ(testing::texts(db, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    // Unlike WAL, this setting is not stored in the file, so every connection has to set it for
    // itself.
    auto sync = query_count(db, "PRAGMA synchronous");
    ASSERT_TRUE(sync);
    EXPECT_EQ(*sync, 1);  // NORMAL
}

TEST(DatabaseOpen, TheWalAndSharedMemoryFilesTakeTheDatabasesMode) {
    namespace fs = std::filesystem;
    // The mask belongs to the whole process. It is fixed here so that the result does not depend
    // on the shell, and put back at the end.
    const mode_t previous = umask(022);
    // The modes are 0600 and 0640. A new file under mask 022 would usually get 0644, so neither
    // could come about without being taken from the database file.
    for (const auto mode : {fs::perms::owner_read | fs::perms::owner_write,
                            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read}) {
        TempDir dir;
        const fs::path file = dir / "handler.db";
        // Creating the empty file first lets the mode be set before SQLite opens it.
        std::ofstream(file).close();
        fs::permissions(file, mode);
        Database db = open_db(file);
        exec(db, "CREATE TABLE t (id TEXT)");
        exec(db, "INSERT INTO t VALUES ('x')");
        // Checked while db is open, because SQLite normally removes both files when the last
        // connection closes.
        for (const char* suffix : {"-wal", "-shm"}) {
            const fs::path beside = file.string() + suffix;
            ASSERT_TRUE(fs::exists(beside)) << beside;
            EXPECT_EQ(fs::status(beside).permissions(), mode) << beside;
        }
    }
    umask(previous);
}

TEST(DatabaseOpen, AReadOnAnotherConnectionDoesNotWaitForAWriter) {
    TempDir dir;
    Database writer = open_db(dir / "handler.db");
    Database reader = open_db(dir / "handler.db");
    exec(writer, "CREATE TABLE t (id TEXT)");
    exec(writer, "INSERT INTO t VALUES ('committed')");
    // An exclusive lock keeps every reader out of a file with a rollback
    // journal; with WAL the reader sees the last commit.
    exec(writer, "BEGIN EXCLUSIVE");
    exec(writer, "INSERT INTO t VALUES ('pending')");
    // The pending row is left out although its insert has run: until the commit it belongs to the
    // writer alone.
    EXPECT_EQ(testing::texts(reader, "SELECT id FROM t"), std::vector<std::string>{"committed"});
    exec(writer, "COMMIT");
}

// ---- Write transactions ----

TEST_F(DatabaseTest, AWriteTransactionCommitsWhatItsStepsDidEvenWhenOneFails) {
    struct Case {
        const char* label;
        bool fail_second;
        std::vector<std::string> rows;  // as another connection reads them
        std::string outcome;
    };
    const Case cases[] = {
        {"all steps succeed", false, {"first", "second"}, "ok"},
        {"the second step fails", true, {"first"}, "SQLite error: UNIQUE constraint failed: t.id"},
    };
    for (const auto& c : cases) {
        // Runs outside the transaction under test, so each case starts from an empty, committed
        // table.
        exec(db, "DELETE FROM t");
        // A failing body does not roll back: the transaction commits and the body's error is
        // passed on. The repeated insert undoes only itself, so "first" stays in the file, and a
        // caller that needs all or nothing cannot rely on this function for it.
        auto done = in_write_transaction(db, [&]() -> CoreResult<void> {
            if (auto step = execute_statement(db, "INSERT INTO t (id) VALUES ('first')"); !step)
                return fail(CoreError(std::move(step).error()));
            auto step = execute_statement(db, c.fail_second ? "INSERT INTO t (id) VALUES ('first')"
                                                            : "INSERT INTO t (id) VALUES ('second')");
            if (!step) return fail(CoreError(std::move(step).error()));
            return {};
        });
        EXPECT_EQ(done ? std::string("ok") : done.error().text(), c.outcome) << c.label;
        // True after both outcomes, so no transaction is left open for the next statement to join
        // by accident.
        EXPECT_TRUE(db.in_autocommit()) << c.label;
        // A new connection sees committed rows only, whereas db would also show its own
        // uncommitted ones.
        Database other = open_db(dir / "handler.db");
        EXPECT_EQ(testing::texts(other, "SELECT id FROM t ORDER BY rowid"), c.rows) << c.label;
    }
}

// ---- Reads that share one transaction ----

std::string value_of(Database& db, const std::string& id) {
    // A failed read answers its error text, so a mismatch in a test shows the cause.
    auto value = query_text(db, "SELECT value FROM t WHERE id = ?1", id);
    return value ? *value : value.error().text();
}

TEST_F(DatabaseTest, ReadsInAScopeSeeOneStateOfTheFileAndEndWithIt) {
    exec(db, "INSERT INTO t (id, value) VALUES ('a', 'before')");
    Database other = open_db(dir / "handler.db");
    // Created after the insert and on db alone, so neither that insert nor the other connection's
    // update is counted.
    CommitCounter commits(db);
    {
        SharedReads reads(db);
        EXPECT_TRUE(db.in_autocommit());  // nothing begun before the first read
        // The first read begins the shared transaction and fixes the state that the scope sees; a
        // change committed between the opening of the scope and this read would still be visible.
        EXPECT_EQ(value_of(db, "a"), "before");
        EXPECT_FALSE(db.in_autocommit());
        // Another connection's write lands meanwhile; this scope's reads
        // keep the state they began with.
        exec(other, "UPDATE t SET value = 'after' WHERE id = 'a'");
        EXPECT_EQ(value_of(db, "a"), "before");
        EXPECT_EQ(*row_count(db, "SELECT COUNT(*) FROM t"), 1);
    }
    EXPECT_TRUE(db.in_autocommit());
    // The scope has ended, so this read starts afresh and finds the update that was in the file
    // all along.
    EXPECT_EQ(value_of(db, "a"), "after");
    EXPECT_EQ(commits.commits(), 0);  // a read transaction commits nothing
}

TEST_F(DatabaseTest, AWriteInAScopeCommitsOnItsOwnAndLaterReadsSeeIt) {
    Database other = open_db(dir / "handler.db");
    CommitCounter commits(db);
    SharedReads reads(db);
    // Begins the shared read transaction, so the insert that follows meets an open one.
    EXPECT_EQ(*row_count(db, "SELECT COUNT(*) FROM t"), 0);
    // Inside an open transaction the insert would stay uncommitted until the end of the scope, so
    // the shared one has to end before the write runs.
    exec(db, "INSERT INTO t (id, value) VALUES ('a', 'one')");
    // Committed at once, while the scope is still open.
    EXPECT_EQ(commits.commits(), 1);
    EXPECT_EQ(value_of(other, "a"), "one");
    // This read begins a new shared transaction, on the state after the write.
    EXPECT_EQ(value_of(db, "a"), "one");
    // A failing write stays a failure of its own and undoes nothing before it.
    auto duplicate = execute_statement(db, "INSERT INTO t (id, value) VALUES ('a', 'two')");
    EXPECT_FALSE(duplicate);
    // Still "one": the rejected insert changed nothing and left the scope usable for reading.
    EXPECT_EQ(value_of(db, "a"), "one");
    // A transaction of writes inside a scope begins and commits as outside one.
    auto written = in_write_transaction(db, [&]() -> CoreResult<void> {
        if (auto done = execute_statement(db, "INSERT INTO t (id, value) VALUES ('b', 'two')"); !done)
            return fail(CoreError(std::move(done).error()));
        // Read within the write transaction, where its own row is visible before the commit.
        EXPECT_EQ(value_of(db, "b"), "two");
        return {};
    });
    EXPECT_TRUE(written) << written.error().text();
    // One commit for the single insert and one for the transaction; the rejected duplicate added
    // none.
    EXPECT_EQ(commits.commits(), 2);
    EXPECT_EQ(value_of(other, "b"), "two");
    EXPECT_EQ(value_of(db, "b"), "two");
}

TEST_F(DatabaseTest, NestedScopesShareTheOuterTransaction) {
    exec(db, "INSERT INTO t (id, value) VALUES ('a', 'x')");
    SharedReads outer(db);
    {
        SharedReads inner(db);
        // The inner scope is the first to read, yet the transaction it begins belongs to the outer
        // one.
        EXPECT_EQ(value_of(db, "a"), "x");
    }
    // The end of the inner scope must not close the transaction, or later reads of the outer scope
    // could see a different state.
    EXPECT_FALSE(db.in_autocommit());
    // The locals are destroyed in reverse order, so moved ends the transaction, and the emptied
    // outer must do nothing after it.
    SharedReads moved(std::move(outer));
    EXPECT_FALSE(db.in_autocommit());
}

TEST_F(DatabaseTest, ReadsOutsideAScopeAndPragmasRunOnTheirOwn) {
    exec(db, "INSERT INTO t (id, value) VALUES ('a', 'x')");
    EXPECT_EQ(value_of(db, "a"), "x");
    // Without a scope a read leaves no transaction open behind it.
    EXPECT_TRUE(db.in_autocommit());
    SharedReads reads(db);
    EXPECT_EQ(value_of(db, "a"), "x");
    // Statements that may not run inside a transaction end the shared one first.
    auto mode = prepare_statement(db, "PRAGMA journal_mode = WAL");
    ASSERT_TRUE(mode);
    auto answered = query_one_row(*mode, {}, [](const Row& row) { return row.text(0); });
    ASSERT_TRUE(answered) << answered.error().text();
    EXPECT_EQ(*answered, "wal");
    EXPECT_TRUE(db.in_autocommit());
    exec(db, "VACUUM");
}

}  // namespace
}  // namespace halvern
