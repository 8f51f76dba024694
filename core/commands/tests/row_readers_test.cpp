// The row readers of accounts, sessions and teams, and the single-value
// queries, on a real SQLite file.
#include <gtest/gtest.h>

#include <sstream>

#include "auth/sessions.hpp"
#include "commands/teams.hpp"
#include "commands/users.hpp"
#include "db/migrations.hpp"
#include "db/queries.hpp"
#include "db/schema.hpp"
#include "testing/log_capture.hpp"
#include "testing/test_support.hpp"

namespace halvern {
namespace {

using namespace halvern::testing;
using namespace halvern::commands;

// Readers of a few fixed shapes, kept here to pin how query_one_row reads
// text columns, binds two parameters and refuses a wrong parameter count.
struct K9TrainingFileLists {
    // An empty text here can mean either a NULL column or an empty one; the reader does not keep
    // the difference.
    std::string document_files;
    std::string photo_files;
    std::string video_files;
};

// Both names are required: unlike the file lists above, a NULL in either column is an error.
struct TeamNames {
    std::string handler_name;
    std::string k9_name;
};

// Columns 0 to 2 as text, NULL giving the empty text.
DbResult<K9TrainingFileLists> query_k9_training_file_lists(Statement& statement, const std::string& log_id) {
    // The callback sees only a row that was found; when there is none, query_one_row answers with
    // the no-row error and the callback is not run.
    return query_one_row(statement, {log_id}, [](const Row& row) -> DbResult<K9TrainingFileLists> {
        K9TrainingFileLists lists;
        // The pointers stand in column order, so the SELECT must name document, photo and video
        // files in that same order. A swap would not be noticed, as all three are text.
        std::string* fields[] = {&lists.document_files, &lists.photo_files, &lists.video_files};
        for (int k = 0; k < 3; ++k) {
            auto value = row.text_or_empty(k);
            // The first column that fails ends the read and its error is passed on; the partly
            // filled lists are dropped.
            if (!value) return std::move(value).failure();
            *fields[k] = std::move(*value);
        }
        return lists;
    });
}

DbResult<TeamNames> query_team_names(Statement& statement, const std::string& team_id) {
    return query_one_row(statement, {team_id}, [](const Row& row) -> DbResult<TeamNames> {
        // Columns are read in order, so if both were NULL the error would name the handler column.
        auto handler = row.text(0);
        if (!handler) return std::move(handler).failure();
        auto k9 = row.text(1);
        if (!k9) return std::move(k9).failure();
        return TeamNames{std::move(*handler), std::move(*k9)};
    });
}

// True when a row exists; no row is the no-row error, never false.
DbResult<bool> query_team_of_handler(Statement& statement, const std::string& team_id,
                                     const std::string& handler_name) {
    // The row's content is ignored; that it was found is the answer. The statement must have
    // exactly two placeholders, or binding fails with the parameter count error before a row is
    // looked for.
    return query_one_row(statement, {team_id, handler_name}, [](const Row&) -> DbResult<bool> { return true; });
}

// An insert or update whose values are a list of run-time length.
DbResult<std::int64_t> execute_annual_certification_write(Database& db, std::string_view sql,
                                                          const SqlValues& values) {
    // The statement is prepared anew on each call and released on return, so nothing stays bound
    // between writes.
    auto statement = prepare_statement(db, sql);
    if (!statement) return std::move(statement).failure();
    // A list whose length does not match the placeholders is refused here, before anything is
    // written. Two values for eight placeholders give the error text checked at the end of the
    // last test.
    if (auto bound = bind_parameter_list(*statement, values); !bound) return std::move(bound).failure();
    // Answers the number of rows changed, 1 for a single insert.
    return execute_prepared(*statement);
}


// A users table without the role CHECK, as an old or foreign file may have
// it, so that malformed rows can be stored.
class UserRowTest : public ::testing::Test {
protected:
    void SetUp() override {
        db = open_db(dir / "handler.db");
        // The columns have no declared types, so SQLite applies no conversion and keeps each value
        // as it was given. With an INTEGER column the text '1' would be stored as the number 1,
        // and with a TEXT column the number 12 would become text, and the type errors tested below
        // could not occur.
        exec(db, "CREATE TABLE users (id, username, password_hash, full_name, role, badge_number, k9_name, "
                 "k9_breed, k9_certification, created_at, is_active, email)");
    }

    // Stores one row and reads it back by id, with the plain and the login
    // reader; answers a summary or the error text.
    std::pair<std::string, std::string> read(const std::string& values) {
        // Leaves one row at a time, so ids and usernames can repeat from case to case.
        exec(db, "DELETE FROM users");
        // The values are spliced in as SQL literals, which lets a case choose NULL, a number or a
        // text for each column.
        exec(db, "INSERT INTO users VALUES (" + values + ")");
        // One statement searches by id and the other by username, so each row must carry 'u1' and
        // 'dana' to be found by both.
        auto plain = prepare_statement(db, std::string("SELECT ") + user_columns + " FROM users WHERE id = ?1");
        auto login = prepare_statement(db, std::string("SELECT ") + login_user_columns +
                                               " FROM users WHERE username = ?1");
        EXPECT_TRUE(plain && login);
        return {summary(query_user_row(*plain, "u1")), summary(query_login_user_row(*login, "dana"))};
    }

    // Folds success and failure into one string, so a case needs a single expected text. Absent
    // optional fields print as a dash, and is_active prints as 0 or 1 whatever number was stored.
    static std::string summary(const DbResult<User>& user) {
        if (!user) return user.error().text();
        std::ostringstream out;
        out << records::role_stored_name(user->role) << " " << user->full_name << " active=" << user->is_active
            << " badge=" << user->badge_number.value_or("-") << " email=" << user->email.value_or("-");
        return out.str();
    }

    // Declared before db, so the database is closed before its folder is removed.
    TempDir dir;
    Database db;
};

TEST_F(UserRowTest, ColumnsReadByKindWithTheRoleFirst) {
    struct Case {
        const char* what;
        std::string values;  // id, username, hash, full_name, role, badge, k9 x3, created_at, is_active, email
        std::string expected;
    };
    // The role is matched without regard to case, but not trimmed. Any non-zero is_active counts
    // as active, so 2 prints as 1. A password hash stored as a number fails neither reader. The
    // row with ' handler' also has a NULL name, a numeric badge, a NULL date and a text is_active,
    // yet the answer is the role's error, which shows that the role is read before them.
    const Case cases[] = {
        {"a plain row", "'u1','dana','h','Dana','handler','B7',NULL,NULL,NULL,'t',1,'d@x'",
         "handler Dana active=1 badge=B7 email=d@x"},
        {"optional columns null", "'u1','dana','h','Dana','handler',NULL,NULL,NULL,NULL,'t',1,NULL",
         "handler Dana active=1 badge=- email=-"},
        {"role in capitals", "'u1','dana','h','Dana','Supervisor',NULL,NULL,NULL,NULL,'t',1,NULL",
         "supervisor Dana active=1 badge=- email=-"},
        {"is_active 2", "'u1','dana','h','Dana','fundraiser',NULL,NULL,NULL,NULL,'t',2,NULL",
         "fundraiser Dana active=1 badge=- email=-"},
        {"is_active 0", "'u1','dana','h','Dana','handler',NULL,NULL,NULL,NULL,'t',0,NULL",
         "handler Dana active=0 badge=- email=-"},
        {"password hash an integer", "'u1','dana',7,'Dana','handler',NULL,NULL,NULL,NULL,'t',1,NULL",
         "handler Dana active=1 badge=- email=-"},
        {"role with a leading space, other columns bad too",
         "'u1','dana','h',NULL,' handler',7,NULL,NULL,NULL,NULL,'1',NULL", "Query is not read-only"},
        {"role naming no role", "'u1','dana','h','Dana','handlers',NULL,NULL,NULL,NULL,'t',1,NULL",
         "Query is not read-only"},
    };
    for (const auto& c : cases) {
        // Both readers are run on the same row, and in these cases they must agree to the letter.
        auto [plain, login] = read(c.values);
        EXPECT_EQ(plain, c.expected) << c.what;
        EXPECT_EQ(login, c.expected) << c.what << " (login columns)";
    }
}

TEST_F(UserRowTest, TheFirstFailingColumnNamesItsPosition) {
    // The two expected texts differ only in the index: the login reader's columns sit one place
    // later than the plain reader's from full_name on.
    struct Case {
        const char* what;
        std::string values;
        std::string plain;
        std::string login;
    };
    // The index is the position in the SELECT list, counted from 0, and not the position in the
    // table: full_name is 2 for the plain reader and 3 for the login reader. A NULL in a required
    // column and a value of the wrong type give the same kind of error, differing only in the type
    // they name.
    const Case cases[] = {
        {"null role", "'u1','dana','h','Dana',NULL,NULL,NULL,NULL,NULL,'t',1,NULL",
         "Invalid column type Null at index: 3, name: role", "Invalid column type Null at index: 4, name: role"},
        {"is_active as text", "'u1','dana','h','Dana','handler',NULL,NULL,NULL,NULL,'t','1',NULL",
         "Invalid column type Text at index: 9, name: is_active",
         "Invalid column type Text at index: 10, name: is_active"},
        {"null full name", "'u1','dana','h',NULL,'handler',NULL,NULL,NULL,NULL,'t',1,NULL",
         "Invalid column type Null at index: 2, name: full_name",
         "Invalid column type Null at index: 3, name: full_name"},
        {"null created_at", "'u1','dana','h','Dana','handler',NULL,NULL,NULL,NULL,NULL,1,NULL",
         "Invalid column type Null at index: 8, name: created_at",
         "Invalid column type Null at index: 9, name: created_at"},
        {"badge an integer", "'u1','dana','h','Dana','handler',12,NULL,NULL,NULL,'t',1,NULL",
         "Invalid column type Integer at index: 4, name: badge_number",
         "Invalid column type Integer at index: 5, name: badge_number"},
    };
    for (const auto& c : cases) {
        auto [plain, login] = read(c.values);
        EXPECT_EQ(plain, c.plain) << c.what;
        EXPECT_EQ(login, c.login) << c.what;
    }
}

class RecordReadersTest : public ::testing::Test {
protected:
    void SetUp() override {
        db = open_db(dir / "handler.db");
        // The tables come first and the migrations then run over them, so the tests see the schema
        // in its final state.
        ASSERT_TRUE(create_schema(db));
        // Lives until the end of SetUp and so takes in whatever the migrations log.
        LogCapture log;
        ASSERT_TRUE(run_migrations(db));
        // The owner that the teams, logs and deployments below refer to as u1.
        exec(db, "INSERT INTO users (id, username, password_hash, full_name, role, created_at) "
                 "VALUES ('u1', 'dana', 'h', 'Dana', 'handler', 'now')");
    }

    // Owner and specialties are SQL values and not strings, so that a test can store NULL in them
    // by passing nullptr. The dog is always Rex.
    void add_team(const std::string& id, const SqlValue& handler_id, const SqlValue& specialties,
                  const std::string& handler_name = "Dana") {
        exec(db, "INSERT INTO teams (id, handler_id, handler_name, k9_name, specialties, created_at, updated_at) "
                 "VALUES (?1, ?2, ?3, 'Rex', ?4, 'c', 'u')", {id, handler_id, handler_name, specialties});
    }

    // Uses the same column list as the commands do, so the row reader is tested with the positions
    // it relies on.
    DbResult<Team> team(const std::string& id) {
        auto statement = prepare_statement(db, std::string("SELECT ") + team_columns + " FROM teams WHERE id = ?1");
        EXPECT_TRUE(statement);
        return query_team_row(*statement, id);
    }

    TempDir dir;
    Database db;
};

TEST_F(RecordReadersTest, SpecialtiesReadLeniently) {
    struct Case {
        SqlValue stored;
        std::vector<std::string> expected;
    };
    // NULL, empty text, an object and an array with a number in it all read as no specialties. One
    // wrong element drops the whole list: patrol is not kept from [\"patrol\", 3]. Spaces after
    // the array are allowed, other text after it is not.
    const Case cases[] = {
        {nullptr, {}},
        {"", {}},
        {"{\"a\": 1}", {}},
        {"[\"patrol\", 3]", {}},
        {"[\"patrol\", \"narcotics\"]   ", {"patrol", "narcotics"}},
        {"[\"patrol\", \"narcotics\"] x", {}},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets its own row, t0 to t5, so no case depends on an earlier one being
        // removed.
        std::string id = "t" + std::to_string(n++);
        add_team(id, "u1", c.stored);
        auto read = team(id);
        ASSERT_TRUE(read) << read.error().text();
        EXPECT_EQ(read->specialties, c.expected) << id;
        // add_team sets no status, so this is what a new team reads as.
        EXPECT_EQ(read->status, "training");
        EXPECT_EQ(read->k9_name, "Rex");
        EXPECT_FALSE(read->breed);
    }
}

TEST_F(RecordReadersTest, TeamOwnerIsOptionalButTheTextReaderIsNot) {
    add_team("t1", nullptr, nullptr);
    auto owner_statement = prepare_statement(db, "SELECT handler_id FROM teams WHERE id = ?1");
    ASSERT_TRUE(owner_statement);
    // Two layers: the result says that the row was found, and the optional inside it is empty
    // because the owner is NULL.
    auto owner = query_team_owner(*owner_statement, "t1");
    ASSERT_TRUE(owner);
    EXPECT_FALSE(*owner);
    // Runs the same prepared statement again, so a finished query must leave it ready for new
    // parameters. This reader demands text and turns the NULL into a type error.
    auto text = query_one_text(*owner_statement, "t1");
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().text(), "Invalid column type Null at index: 0, name: handler_id");

    // A team that does not exist is an error even for the owner query, and so cannot be taken for
    // a team without an owner.
    for (const auto& missing : {query_team_owner(*owner_statement, "none").error().text(), team("none").error().text(),
                                query_my_k9(db, "none").error().text()})
        EXPECT_EQ(missing, "Query returned no rows");
}

TEST_F(RecordReadersTest, SessionLookupNeedsTwoParameters) {
    auto statement = prepare_statement(db, "SELECT user_id FROM sessions WHERE token = ?1");
    ASSERT_TRUE(statement);
    // The lookup binds both the token and the current time, but this SQL has only ?1. The sessions
    // table has no matching row either, so the count error shows that the mismatch is found before
    // the query runs.
    auto read = query_session_user_id(*statement, "t", "now");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text(), "Wrong number of parameters passed to query. Got 2, needed 1");
}

TEST_F(RecordReadersTest, SingleValueQueries) {
    add_team("t1", "u1", nullptr);
    add_team("t2", "u1", nullptr, "Dana");
    // Only photo_files is given, so the other two lists show what an unfilled column reads as.
    exec(db, "INSERT INTO k9_training_logs (id, team_id, training_date, training_types, performance_rating, "
             "created_by, created_at, updated_at, photo_files) "
             "VALUES ('k1', 't1', '2024-01-01', 'tracking', 'good', 'u1', 'c', 'u', 'a.jpg,b.jpg')");
    // One deployment in 2024 and one in 2023, so a year filter must count 1 where the query
    // without it counts 2.
    exec(db, "INSERT INTO deployments (id, handler_id, case_number, search_type, deployment_date, location, "
             "created_at) VALUES ('d1', 'u1', 'c', 'building', '2024-03-01', 'x', 'c'), "
             "('d2', 'u1', 'c', 'building', '2023-03-01', 'x', 'c')");

    // Moves the statement out of its result, so each caller owns a statement it can run several
    // times.
    auto prepare = [&](const char* sql) {
        auto statement = prepare_statement(db, sql);
        EXPECT_TRUE(statement) << sql;
        return std::move(*statement);
    };

    auto lists_statement =
        prepare("SELECT document_files, photo_files, video_files FROM k9_training_logs WHERE id = ?1");
    auto lists = query_k9_training_file_lists(lists_statement, "k1");
    ASSERT_TRUE(lists);
    EXPECT_EQ(lists->document_files, "");
    EXPECT_EQ(lists->photo_files, "a.jpg,b.jpg");
    // The same statement is run a second time with another id, and this time finds no row.
    EXPECT_EQ(query_k9_training_file_lists(lists_statement, "none").error().text(), "Query returned no rows");

    auto names_statement = prepare("SELECT handler_name, k9_name FROM teams WHERE id = ?1");
    auto names = query_team_names(names_statement, "t1");
    ASSERT_TRUE(names);
    EXPECT_EQ(names->handler_name + "/" + names->k9_name, "Dana/Rex");

    auto of_handler = prepare("SELECT id FROM teams WHERE id = ?1 AND handler_name = ?2");
    EXPECT_TRUE(*query_team_of_handler(of_handler, "t1", "Dana"));
    // A team that exists but has another handler name gives the no-row error, not false.
    EXPECT_EQ(query_team_of_handler(of_handler, "t1", "Other").error().text(), "Query returned no rows");
    auto one_parameter = prepare("SELECT id FROM teams WHERE id = ?1");
    EXPECT_EQ(query_team_of_handler(one_parameter, "t1", "Dana").error().text(),
              "Wrong number of parameters passed to query. Got 2, needed 1");

    // There are no training logs, and SUM over no rows is NULL in SQLite; COALESCE turns that into
    // the 0 the number reader can take.
    auto minutes = prepare("SELECT COALESCE(SUM(duration_minutes), 0) FROM training_logs WHERE handler_id = ?1");
    EXPECT_EQ(*query_one_number_by_text(minutes, "u1"), 0.0);

    // The year condition is a bound parameter after the fixed one.
    auto by_year = prepare("SELECT COUNT(*) FROM deployments WHERE handler_id = ?1 AND deployment_date LIKE ?2");
    EXPECT_EQ(*query_one_integer_by_text(by_year, "u1", {"2024%"}), 1);
    EXPECT_EQ(*query_count_by_text(db, "SELECT COUNT(*) FROM deployments WHERE handler_id = ?1", "u1"), 2);
    EXPECT_EQ(*query_count(db, "SELECT COUNT(*) FROM deployments WHERE deployment_date LIKE ?1", {"2023%"}), 1);

    // query_count holds its result to 32 bits, whose largest value is 2147483647, and refuses
    // 3000000000 instead of cutting it off. row_count reads the same value whole.
    EXPECT_EQ(query_count(db, "SELECT 3000000000").error().text(), "Integer 3000000000 out of range at index 0");
    EXPECT_EQ(*row_count(db, "SELECT 3000000000"), 3000000000);
    auto sums = prepare("SELECT 3000000000, 1");
    // The first column is already out of range, so the fitting 1 in the second does not matter.
    EXPECT_EQ(query_two_sums(sums).error().text(), "Integer 3000000000 out of range at index 0");

    EXPECT_TRUE(*column_exists(db, "SELECT COUNT(*) FROM pragma_table_info('users') WHERE name='email'"));
    EXPECT_FALSE(*column_exists(db, "SELECT COUNT(*) FROM pragma_table_info('users') WHERE name='nope'"));
    EXPECT_FALSE(*column_exists(db, "SELECT COUNT(*) FROM pragma_table_info('no_table') WHERE name='id'"));
    EXPECT_TRUE(*exists(db, "SELECT EXISTS(SELECT 1 FROM users WHERE username = ?1)", "dana"));
    // SQLite compares text by its bytes unless told otherwise, so Dana does not find dana.
    EXPECT_FALSE(*exists(db, "SELECT EXISTS(SELECT 1 FROM users WHERE username = ?1)", "Dana"));
    // The version that create_schema and run_migrations leave behind; it has to be changed here
    // when a new migration raises it.
    EXPECT_EQ(*query_count(db, "PRAGMA user_version"), 6);
}

TEST_F(RecordReadersTest, FixedStatements) {
    add_team("t1", "u1", nullptr);
    // The new breed is passed as nullopt, and the last two arguments are the update time and the
    // team's id. The answer is the number of rows changed.
    EXPECT_EQ(*execute_k9_update(db, "Max", std::nullopt, "active", "later", "t1"), 1);
    auto updated = query_my_k9(db, "t1");
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->k9_name, "Max");
    EXPECT_EQ(updated->status, "active");
    EXPECT_EQ(updated->updated_at, "later");

    // Switched off first, so that the 1 read below can only come from the password reset, which
    // also makes the account active again.
    exec(db, "UPDATE users SET is_active = 0");
    EXPECT_EQ(*execute_password_reset(db, "newhash", "u1"), 1);
    EXPECT_EQ(*query_count(db, "SELECT is_active FROM users"), 1);

    EXPECT_EQ(*execute_with_text_param(db, "DELETE FROM teams WHERE id = ?1", "t1"), 1);
    // Deleting a row that is already gone changes 0 rows and is not an error, so a caller has to
    // look at the count to tell the two apart.
    EXPECT_EQ(*execute_with_text_param(db, "DELETE FROM teams WHERE id = ?1", "t1"), 0);

    const char* insert = "INSERT INTO annual_certifications (id, team_id, cert_year, cert_date, specialties_json, "
                         "created_by, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
    // t1 was deleted above, so the certification needs a new team to refer to.
    add_team("t2", "u1", nullptr);
    EXPECT_EQ(*execute_annual_certification_write(db, insert, {"a1", "t2", "2024", "2024-01-01", "[]", "u1", "c", "u"}),
              1);
    // Values are counted before the insert runs, so a short list gives this error and not one
    // about a required column left empty.
    EXPECT_EQ(execute_annual_certification_write(db, insert, {"a2", "t2"}).error().text(),
              "Wrong number of parameters passed to query. Got 2, needed 8");
}

}  // namespace
}  // namespace halvern
