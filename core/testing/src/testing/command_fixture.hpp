// A real handler.db in a temporary folder behind an AppState, as the command
// bodies receive it, with helpers to make accounts and sessions directly.
#pragma once

#include <memory>
#include <sstream>
#include <string>

#include "auth/passwords.hpp"
#include "auth/sessions.hpp"
#include "commands/files.hpp"
#include "base/uuid.hpp"
#include "db/app_state.hpp"
#include "db/migrations.hpp"
#include "db/schema.hpp"
#include "store/store.hpp"
#include "testing/log_capture.hpp"
#include "testing/test_support.hpp"

namespace halvern::testing {

class CommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        Database db = open_db(dir / "handler.db");
        ASSERT_TRUE(create_schema(db));
        LogCapture log;
        ASSERT_TRUE(run_migrations(db));
        // The working folder's store, as tests of single commands use it.
        state.reset(new AppState{Guarded<Database>(std::move(db)), dir.path(), commands::open_store({}, {})});
    }

    // Runs `f` on the locked connection (fixture set-up and checks).
    template <class F>
    auto with_db(F f) {
        auto guard = state->db.lock();
        EXPECT_TRUE(guard);
        return f(**guard);
    }

    records::User add_user(const std::string& username, records::UserRole role = records::UserRole::Handler,
                           const std::string& full_name = "", const std::string& password = "secret") {
        return with_db([&](Database& db) {
            auto user = insert_user(db, username, password, full_name.empty() ? username : full_name, role,
                                    std::nullopt);
            EXPECT_TRUE(user) << user.error().text();
            return user ? *user : records::User{};
        });
    }

    // A live session of the account; its token.
    std::string session_of(const records::User& user) {
        return with_db([&](Database& db) {
            auto session = create_session(db, user.id);
            EXPECT_TRUE(session) << session.error().text();
            return session ? session->token : std::string();
        });
    }

    std::string token_for(const std::string& username, records::UserRole role) {
        return session_of(add_user(username, role));
    }

    void run(const std::string& sql, const SqlValues& values = {}) {
        with_db([&](Database& db) { exec(db, sql, values); });
    }

    std::vector<std::string> column(const std::string& sql, const SqlValues& values = {}) {
        return with_db([&](Database& db) { return texts(db, sql, values); });
    }

    void poison() {
        auto guard = state->db.lock();
        ASSERT_TRUE(guard);
        guard->poison();
    }

    TempDir dir;
    std::unique_ptr<AppState> state;
};

// Makes a folder the working folder for as long as it lives (the file store
// is relative to the working folder).
class WorkingFolder {
public:
    explicit WorkingFolder(const std::filesystem::path& dir) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~WorkingFolder() {
        std::error_code ec;
        std::filesystem::current_path(previous_, ec);
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    std::filesystem::path previous_;
};

// The text of a failed result, or "ok" for a success.
template <class R>
std::string outcome(const R& result) {
    return result ? std::string("ok") : result.error();
}

}  // namespace halvern::testing
