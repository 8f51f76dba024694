// A command body's reads share one read transaction; its writes still
// commit one by one, as they do without it.
#include "commands/access.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commands/offenses.hpp"
#include "commands/users.hpp"
#include "testing/command_fixture.hpp"

namespace halvern {
namespace {

using namespace halvern::testing;
using records::UserRole;

// Every statement the connection runs while it is alive, as written.
class StatementLog {
public:
    explicit StatementLog(AppState& state) {
        auto guard = state.db.lock();
        handle_ = (*guard)->handle();
        sqlite3_trace_v2(handle_, SQLITE_TRACE_STMT, &StatementLog::record, this);
    }
    ~StatementLog() { sqlite3_trace_v2(handle_, 0, nullptr, nullptr); }
    StatementLog(const StatementLog&) = delete;
    StatementLog& operator=(const StatementLog&) = delete;

    // The statements, each read as R (inside the shared read transaction),
    // W (a statement on its own) or the control word itself.
    std::string shape() const {
        std::string text;
        bool open = false;
        for (const auto& sql : statements_) {
            if (sql == "BEGIN" || sql == "COMMIT") {
                open = sql == "BEGIN";
                text += sql == "BEGIN" ? "[" : "]";
            } else {
                text += open ? "R" : (sql.starts_with("SELECT") ? "r" : "W");
            }
        }
        return text;
    }

private:
    static int record(unsigned, void* self, void* statement, void*) {
        static_cast<StatementLog*>(self)->statements_.push_back(sqlite3_sql(static_cast<sqlite3_stmt*>(statement)));
        return 0;
    }
    sqlite3* handle_ = nullptr;
    std::vector<std::string> statements_;
};

class SharedReadsTest : public CommandTest {};

TEST_F(SharedReadsTest, AReadingCommandRunsInOneReadTransaction) {
    const std::string token = token_for("sam", UserRole::Supervisor);
    std::string shape;
    {
        StatementLog log(*state);
        auto user = commands::get_current_user(*state, token);
        ASSERT_TRUE(user) << user.error();
        EXPECT_EQ(user->username, "sam");
        shape = log.shape();
    }
    // The session check's lookups and the body's own, all inside one.
    ASSERT_GE(shape.size(), 4u);
    EXPECT_EQ(shape.front(), '[');
    EXPECT_EQ(shape.back(), ']');
    EXPECT_EQ(std::count(shape.begin(), shape.end(), '['), 1) << shape;
    EXPECT_TRUE(with_db([](Database& db) { return db.in_autocommit(); }));
}

TEST_F(SharedReadsTest, AWritingCommandCommitsItsWriteOnItsOwn) {
    const std::string token = token_for("fay", UserRole::Fundraiser);
    records::CreateOffenseRequest request;
    request.jurisdiction = "State";
    request.code = "A1";
    request.description = "Trespass";
    std::string shape;
    {
        StatementLog log(*state);
        auto made = commands::create_offense(token, request, *state);
        ASSERT_TRUE(made) << made.error();
        EXPECT_EQ(made->code, "A1");
        shape = log.shape();
    }
    // The session check's reads in one read transaction, ended before the
    // insert, which runs and commits alone.
    EXPECT_EQ(shape, "[RR]W");
    EXPECT_EQ(column("SELECT code FROM offenses"), std::vector<std::string>{"A1"});
}

}  // namespace
}  // namespace halvern
