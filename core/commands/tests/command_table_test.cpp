/*
 * Sends commands through the dispatcher and checks the answers, first with small tables built
 * inside the tests, then with the program's own table. A call starts as JSON text, is dispatched
 * to its body, and comes back through one of two callbacks that fill a promise. The test waits on
 * the matching future, so synchronous and asynchronous commands are handled alike. The last test
 * holds the real table against a written list, so a command that is added, renamed or given other
 * parameters needs a change there as well.
 */
#include "commands/command_table.hpp"

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/command_areas.hpp"

namespace halvern {
namespace {

using namespace std::chrono_literals;
using namespace commands;

// The least a command context needs: events are dropped and no window is reported. The data
// directory is a path that should not exist, so bodies run here must not depend on files in it.
class TestShell : public ShellHandle {
public:
    std::filesystem::path app_data_dir() const override { return "/nonexistent"; }
    void emit(const std::string&, const json::Value&) override {}
    bool has_windows() const override { return false; }
};

// Starts out as a failure with no text. A text result keeps its JSON quotes, so the result abc is
// compared as "abc" with the quotes included, while an error is compared bare.
struct Answer {
    bool ok = false;
    std::string text;  // the result as compact JSON, or the error text
};

// Each fixture has its own application state, so a lock poisoned through one does not affect
// another.
struct Fixture {
    AppState state;
    DictationState dictation;
    TestShell shell;
    // Built from the three members above, which must therefore be declared before it.
    CommandContext context{state, dictation, shell};

    // Starts a call; the future is ready when it is answered.
    std::future<Answer> start(const CommandTable& table, std::string_view name, const std::string& args) {
        // Both callbacks need the same promise, and it has to outlive this function, because an
        // asynchronous command may answer after start() has returned.
        auto promise = std::make_shared<std::promise<Answer>>();
        auto future = promise->get_future();
        auto parsed = json::parse(args);
        // EXPECT rather than ASSERT, since ASSERT returns without a value and this function must
        // return a future. Bad test input is recorded, and the dispatch below then receives a null
        // value.
        EXPECT_TRUE(parsed.ok()) << args;
        auto calls = std::make_shared<int>(0);
        CommandReply reply{
            [promise, calls](json::Value v) {
                ++*calls;
                // A promise takes one value only, so a command that answered twice would make this
                // throw.
                promise->set_value({true, json::to_compact(v)});
            },
            [promise, calls](std::string e) {
                ++*calls;
                promise->set_value({false, std::move(e)});
            },
        };
        dispatch_command(table, context, name, parsed.ok() ? parsed.value() : json::Value(), std::move(reply));
        return future;
    }
    // Starts a call and waits for its answer. After 10 seconds a failure with the command's name
    // is recorded, which shows which command hangs; get() still waits for the answer itself.
    Answer call(const CommandTable& table, std::string_view name, const std::string& args = "{}") {
        auto f = start(table, name, args);
        EXPECT_EQ(f.wait_for(10s), std::future_status::ready) << name;
        return f.get();
    }
};

// The state parameter is injected and needs no key in the arguments. An absent limit shows as
// "none", so "abc" with 7 gives "abc:7" and without a limit "abc:none".
Result<std::string> echo(std::string token, std::optional<std::int32_t> limit, AppState&) {
    return token + ":" + (limit ? std::to_string(*limit) : "none");
}

TEST(CommandTable, BodiesReceiveArgumentsInOrderAndResultsAreWritten) {
    CommandTable t;
    // The descriptors after the body match its parameters one by one and in order. The result
    // writer in front of the body decides how its value becomes JSON.
    t.sync("echo", text_result, echo, text("token"), optional_i32("limit"), app_state());
    // A body that only succeeds or fails has no value to write, so its success is answered with
    // null.
    t.sync("nothing", no_result, [](AppState&) -> Status { return {}; }, app_state());
    // 0 and 255 are the ends of a byte's range. They must come out as the numbers 0 and 255 in an
    // array, not as text.
    t.sync("bytes", bytes_result, [] { return Result<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{0, 255}); });
    t.sync("count", count_result, [] { return Result<std::uint64_t>(3u); });
    t.sync("failing", text_result, [] { return Result<std::string>(fail("Failed to do it: no")); });
    Fixture f;
    // Arguments are found by key: limit stands before token here, yet each reaches its own
    // parameter. The unknown key `extra` is ignored.
    EXPECT_EQ(f.call(t, "echo", R"({"limit":7,"token":"abc","extra":{}})").text, R"("abc:7")");
    // An optional argument given as null counts the same as one left out.
    EXPECT_EQ(f.call(t, "echo", R"({"token":"abc","limit":null})").text, R"("abc:none")");
    EXPECT_EQ(f.call(t, "nothing").text, "null");
    EXPECT_EQ(f.call(t, "bytes").text, "[0,255]");
    EXPECT_EQ(f.call(t, "count").text, "3");
    Answer failed = f.call(t, "failing");
    EXPECT_FALSE(failed.ok);
    // An error the body returns is passed on word for word, unlike a thrown one, which gets the
    // command's name in front.
    EXPECT_EQ(failed.text, "Failed to do it: no");
    std::string through_entry;
    // The entry binds table and context, leaving name, arguments and reply to the caller. The
    // command is synchronous, so the text is filled in when the call returns. A failure would
    // leave it empty and show in the check below.
    make_command_entry(t, f.context)("echo", json::Object{{"token", "e"}},
                                     {[&](json::Value v) { through_entry = json::to_compact(v); }, [](std::string) {}});
    EXPECT_EQ(through_entry, R"("e:none")");
    // Two things are wrong: token is missing and 2.5 is not a whole number. The answer names token
    // because arguments are read in parameter order and the first error ends the reading.
    Answer missing = f.call(t, "echo", R"({"limit":2.5})");
    EXPECT_EQ(missing.text, "invalid args `token` for command `echo`: command echo missing required key token");
}

// A body that throws while it holds the database lock answers an error,
// poisons the lock, and later users of the database are refused.
TEST(CommandTable, BodyThatThrowsAnswersAndPoisonsTheLock) {
    CommandTable t;
    t.sync("explode", text_result, [](AppState& s) -> Result<std::string> {
        auto db = s.db.lock();
        if (!db) return db.failure();
        // The guard `db` is still alive at the throw, so unwinding releases it during an
        // exception, and that is what poisons the lock. A throw before the lock was taken would
        // leave the database usable.
        throw std::runtime_error("boom");
    }, app_state());
    // The same body as a task, to show that an exception on that path is caught and turned into an
    // answer too.
    t.async("explode_later", text_result, [](AppState& s) -> Result<std::string> {
        auto db = s.db.lock();
        if (!db) return db.failure();
        throw std::runtime_error("bang");
    }, app_state());
    // Serves as the probe: it answers "used" while the lock is good and passes on the lock's own
    // error afterwards.
    t.sync("use_db", text_result, [](AppState& s) -> Result<std::string> {
        auto db = s.db.lock();
        if (!db) return db.failure();
        return std::string("used");
    }, app_state());

    Fixture f;
    // Shows that the lock works before the throw, so the refusal further down can only come from
    // the command in between.
    EXPECT_EQ(f.call(t, "use_db").text, R"("used")");
    Answer a = f.call(t, "explode");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, "command explode failed unexpectedly: boom");
    EXPECT_EQ(f.call(t, "use_db").text, "poisoned lock: another task failed inside");

    // The first fixture's lock stays poisoned, so the asynchronous case needs a state of its own.
    Fixture g;
    Answer b = g.call(t, "explode_later");
    EXPECT_EQ(b.text, "command explode_later failed unexpectedly: bang");
    // The exception leaves the body, and with it the guard, before it can be turned into an
    // answer. Once the answer has arrived, the lock is therefore already poisoned.
    EXPECT_EQ(g.call(t, "use_db").text, "poisoned lock: another task failed inside");
}

TEST(CommandTable, AsynchronousCommandsDoNotHoldUpLaterCalls) {
    // Holds the slow command back until the test lets it go, so the order of events does not
    // depend on timing.
    std::promise<void> release;
    // A shared future can be copied into the body and waited on each time the command runs. Once
    // released it stays ready, so later calls do not block.
    std::shared_future<void> released = release.get_future().share();
    CommandTable t;
    // An ordinary function that blocks its thread. If it ran on the caller's thread, start() would
    // not return and the release further down would never be reached.
    t.async("slow", text_result, [released](std::string tag) -> Result<std::string> {
        released.wait();
        return tag;
    }, text("tag"));
    // A body may also be a coroutine. The tag is taken by value, so it lives in the coroutine's
    // frame and is still there after the wait. The lambda captures nothing, because captures
    // belong to the lambda object and not to that frame.
    t.async("timer", text_result, [](std::string tag) -> boost::asio::awaitable<Result<std::string>> {
        // The timer uses the executor the coroutine already runs on, so waiting suspends the
        // coroutine without blocking a thread.
        boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, 20ms);
        co_await timer.async_wait(boost::asio::use_awaitable);
        co_return tag;
    }, text("tag"));
    t.sync("quick", text_result, [] { return Result<std::string>(std::string("quick")); });

    Fixture f;
    // The blocked command is started first, so anything that queued behind it would get no answer.
    auto slow = f.start(t, "slow", R"({"tag":"slow"})");
    auto timer = f.start(t, "timer", R"({"tag":"timer"})");
    // the synchronous call is answered while both tasks are still pending
    EXPECT_EQ(f.call(t, "quick").text, R"("quick")");
    // A wait of zero only asks for the state: the slow command must not have answered yet.
    EXPECT_EQ(slow.wait_for(0s), std::future_status::timeout);
    // The timer command finishes while the slow one still blocks, so one blocked task does not
    // hold up another.
    EXPECT_EQ(timer.get().text, R"("timer")");
    EXPECT_EQ(slow.wait_for(0s), std::future_status::timeout);
    // Must come before the get() below, which would otherwise wait for a body that cannot go on.
    release.set_value();
    EXPECT_EQ(slow.get().text, R"("slow")");
    // argument errors of a task are answered by the task
    EXPECT_EQ(f.call(t, "slow", R"({"tag":1})").text,
              "invalid args `tag` for command `slow`: invalid type: integer `1`, expected a string");
}

// Names are neither trimmed nor folded to one case, and the message repeats the name as it was
// given, stray spaces included.
TEST(CommandTable, NamesMatchExactly) {
    Fixture f;
    const auto& t = command_table();
    for (const char* name : {"Login", "login ", " login", "LOGIN", "log_in"})
        EXPECT_EQ(f.call(t, name).text, std::string("command ") + name + " not found");
    // The empty name stands between two spaces, so both remain in the message.
    EXPECT_EQ(f.call(t, "").text, "command  not found");
}

// The 154 commands of the program, by reading order of their parameters.
TEST(CommandTable, HoldsEveryCommandWithItsParameters) {
    // Each entry holds a command's name and its parameter keys, joined by single spaces in the
    // order the body takes them. Injected ones such as state and app are listed too, and a command
    // without parameters has an empty text. Commands are looked up by name, so the order of the
    // entries themselves does not matter.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"submit_bug_report", "request state"}, {"test_database_info", "state"}, {"test_database_write", "state"},
        {"add_my_k9", "token request state"}, {"check_if_first_run", "state"}, {"create_team", "token request state"},
        {"create_user", "state token request"}, {"delete_my_k9", "token teamId state"},
        {"delete_team", "token teamId state"}, {"delete_team_file", "token fileId state"}, {"dev_login", "state"},
        {"get_all_users", "state token"}, {"get_current_user", "state token"},
        {"get_detailed_team_stats", "token teamId state year"}, {"get_my_k9s", "token state"},
        {"get_team_by_id", "token teamId state"}, {"get_team_files", "token teamId state"},
        {"get_team_stats", "token teamId state year"}, {"get_teams", "token status state"},
        {"login", "state request"}, {"logout", "state token"}, {"register_first_user", "state request"},
        {"security_disable_protection", "state token"}, {"security_disable_with_recovery", "state request"},
        {"security_enable_protection", "state token request"}, {"security_local_login", "state"},
        {"security_status", "state"}, {"update_my_k9", "token teamId request state"},
        {"update_profile", "token request state"}, {"update_team", "token teamId request state"},
        {"upload_team_file", "token request state"},
        {"create_deployment", "state token request"}, {"create_offense", "token request state"},
        {"delete_offense", "token offenseId state"}, {"get_activity_analytics", "token month state"},
        {"get_activity_media", "state token activityType activityId"}, {"get_activity_trends", "token month state"},
        {"get_deployment_stats", "state token handlerId year"}, {"get_deployments", "state token handlerId"},
        {"get_offenses", "token state"}, {"get_recent_activities", "state token limit teamId month"},
        {"get_team_activity_stats", "token teamId month state"}, {"import_offenses", "token offenses state"},
        {"log_detection", "token request state"}, {"log_handler_activity", "token request state"},
        {"log_handler_protection", "token request state"}, {"log_patrol_search", "token request state"},
        {"log_track", "token request state"}, {"parse_and_route", "payload"},
        {"update_detection", "state token id request"}, {"update_handler_activity", "state token id request"},
        {"update_handler_protection", "state token id request"}, {"update_offense", "token offenseId request state"},
        {"update_patrol_search", "state token id request"}, {"update_track", "state token id request"},
        {"upload_activity_media", "state token request"},
        {"attach_k9_training_document", "state token trainingId filePath fileType"},
        {"create_annual_certification", "state token request"},
        {"create_certification", "state token handlerId request"}, {"create_k9_training_log", "state token request"},
        {"create_training_log", "state token request"}, {"create_training_site", "token request state"},
        {"delete_annual_certification", "state token id"}, {"delete_k9_training_log", "state token id"},
        {"delete_training_site", "token siteId state"}, {"export_training_sites", "token state"},
        {"get_annual_certifications", "state token teamId"}, {"get_expiring_certifications", "state token days"},
        {"get_k9_training_logs", "state token teamId"}, {"get_training_logs", "state token handlerId"},
        {"get_training_site_by_id", "token siteId state"}, {"get_training_sites", "token state"},
        {"import_training_site", "token site replaceId state"}, {"read_training_site_image", "token filePath state"},
        {"update_annual_certification", "state token id request"},
        {"update_k9_training_log", "state token id request"},
        {"update_training_site", "token siteId request state"},
        {"upload_training_site_image", "token request state"},
        {"create_report", "token request state"}, {"create_task", "app token request state"},
        {"delete_file", "state token filepath"}, {"delete_report", "token reportId state"},
        {"delete_task", "token taskId state"}, {"delete_task_file", "token fileId state"},
        {"get_all_tasks", "token state"}, {"get_assignee_options", "token state"},
        {"get_file_path", "state token category entityId fileId"}, {"get_my_tasks", "token state"},
        {"get_report_by_id", "token reportId state"}, {"get_reports", "token state"},
        {"get_team_photo_data", "app token photoPath state"}, {"list_files", "state token category entityId"},
        {"read_report_image", "token filePath state"}, {"save_team_photo", "app token sourcePath state"},
        {"update_report", "token reportId request state"}, {"update_task", "token taskId request state"},
        {"upload_file", "state token request"}, {"upload_report_image", "token request state"},
        {"upload_task_file", "app token taskId filePath state"},
        {"supervisor_link_build_report", "dtype title subtitle sections"},
        {"create_donor", "token request state"}, {"create_fundraiser", "token request state"},
        {"create_fundraiser_cost", "token request state"}, {"create_fundraiser_donation", "token request state"},
        {"create_fundraiser_task", "token request state"}, {"delete_donor", "token donorId state"},
        {"delete_fundraiser", "token fundraiserId state"}, {"delete_fundraiser_cost", "token costId state"},
        {"delete_fundraiser_donation", "token donationId state"}, {"delete_fundraiser_file", "token fileId state"},
        {"delete_fundraiser_task", "token taskId state"}, {"get_donors", "token state"},
        {"get_fundraiser_by_id", "token fundraiserId state"}, {"get_fundraiser_costs", "token fundraiserId state"},
        {"get_fundraiser_donations", "token fundraiserId state"}, {"get_fundraiser_files", "token fundraiserId state"},
        {"get_fundraiser_stats", "token fundraiserId state"}, {"get_fundraiser_tasks", "token fundraiserId state"},
        {"get_fundraisers", "token state"}, {"get_user_tasks", "token userId state"},
        {"import_donors", "token filePath state"}, {"update_donor", "token donorId request state"},
        {"update_fundraiser", "token fundraiserId request state"},
        {"update_fundraiser_cost", "token costId request state"},
        {"update_fundraiser_donation", "token donationId request state"},
        {"update_fundraiser_task", "token taskId request state"}, {"upload_fundraiser_file", "token request state"},
        {"cancel_dictation", "token state dictation"}, {"dictation_model_status", "token state"},
        {"download_dictation_model", "token state app"}, {"set_dictation_model_path", "token path state dictation"},
        {"start_dictation", "token state dictation"}, {"stop_dictation", "token state dictation"},
        {"close_resource_window", "app resourceId"}, {"delete_resource_credentials", "token resourceId state"},
        {"get_resource_credential_status", "token resourceId state"}, {"hide_resource_window", "app resourceId"},
        {"save_resource_credentials", "token resourceId email password state"},
        {"set_resource_bounds", "app resourceId bounds"}, {"show_resource_window", "app resourceId bounds"},
        {"open_resource_window", "app token resourceId bounds state"},
        {"supervisor_link_connect", "app url name badge unit"}, {"supervisor_link_device_id", ""},
        {"supervisor_link_diagnostics", "url"}, {"supervisor_link_disconnect", "app"},
        {"supervisor_link_host_decide", "app state messageId decision note"}, {"supervisor_link_host_inbox", ""},
        {"supervisor_link_host_start", "app name"}, {"supervisor_link_host_status", ""},
        {"supervisor_link_host_stop", "app"}, {"supervisor_link_push", "dtype manifest body"},
        {"supervisor_link_reset_pin", "url"}, {"supervisor_link_scan", ""}, {"supervisor_link_status", ""},
    };
    // Checks the list before the table, so that an entry lost from the list is not taken for a
    // fault of the table. With both counts equal and no name listed twice, finding each listed
    // name also proves that the table holds no others.
    ASSERT_EQ(expected.size(), 154u);
    const auto& table = command_table();
    EXPECT_EQ(table.size(), 154u);
    // The names are gathered per flag and compared as whole sets. A command that gains a flag
    // fails the test just as one that loses it does.
    std::set<std::string> asynchronous;
    std::set<std::string> off_window_thread;
    for (const auto& [name, keys] : expected) {
        const CommandSpec* spec = table.find(name);
        // The name must be found before its parameters are read through the pointer.
        ASSERT_NE(spec, nullptr) << name;
        std::string got;
        // Puts a space in front of each key but the first: token alone gives "token", and teamId
        // after it gives "token teamId".
        for (const auto& p : spec->params) got += (got.empty() ? "" : " ") + std::string(p.key);
        EXPECT_EQ(got, keys) << name;
        // The two flags are separate, and in the sets below no command carries both: it is either
        // registered as asynchronous or marked to run off the window's thread.
        if (spec->asynchronous) asynchronous.insert(name);
        if (spec->runs_off_window_thread) off_window_thread.insert(name);
    }
    // Every command that copies a file, the model's download, the load of a
    // chosen model, the microphone's start, which waits on the sound server,
    // and the review's PDF: the window would not draw for as long as they take.
    EXPECT_EQ(off_window_thread, (std::set<std::string>{
                                     "attach_k9_training_document", "create_annual_certification", "create_task",
                                     "download_dictation_model", "import_training_site", "save_team_photo",
                                     "set_dictation_model_path", "start_dictation", "supervisor_link_build_report",
                                     "update_annual_certification",
                                     "upload_file", "upload_fundraiser_file", "upload_report_image",
                                     "upload_task_file", "upload_team_file", "upload_training_site_image"}));
    // submit_bug_report too: its HTTPS exchange must not hold the window.
    EXPECT_EQ(asynchronous, (std::set<std::string>{
                                "open_resource_window", "submit_bug_report", "supervisor_link_connect", "supervisor_link_device_id",
                                "supervisor_link_diagnostics", "supervisor_link_disconnect",
                                "supervisor_link_host_decide", "supervisor_link_host_inbox",
                                "supervisor_link_host_start", "supervisor_link_host_status",
                                "supervisor_link_host_stop", "supervisor_link_push", "supervisor_link_reset_pin",
                                "supervisor_link_scan", "supervisor_link_status"}));
}

}  // namespace
}  // namespace halvern
