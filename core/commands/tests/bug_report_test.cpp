// Bug reports against a real HTTPS server on loopback.
#include "commands/bug_report.hpp"
#include "commands/diagnostics.hpp"
#include "db/app_state.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "db/schema.hpp"
#include "db/settings.hpp"
#include "testing/loopback_https_server.hpp"
#include "testing/test_support.hpp"

namespace halvern {
namespace {

using testing::CannedResponse;
using testing::LoopbackHttpsServer;
using testing::ReceivedRequest;

// Each way of getting no response must end in exactly this text, so the caller cannot tell a
// time-out from a refused connection or a refused certificate.
const char* const unreachable = "Could not reach the server. Check your internet connection and try again.";

// Naming the server's own certificate file is what lets the HTTPS exchange succeed. Settings built
// without it are refused by the same kind of server, as the no-response test relies on. The
// time-outs keep their defaults.
BugReportSettings settings_for(const LoopbackHttpsServer& server) {
    BugReportSettings settings;
    settings.base_url = server.origin();
    settings.api_key = "test-key-123";
    settings.ca_file = server.ca_file();
    return settings;
}

// Comparing compact JSON text checks the order of the members as well as their values. The title
// and the steps lose blanks at both ends but keep inner ones, so "  Two  words  " becomes "Two
// words". Steps made only of blanks are left out. Severity is not trimmed: " " is written as it
// stands, and only the empty text is dropped.
TEST(BugReportBuild, MembersInOrderAndOnlyWhenPresent) {
    struct Case {
        BugReportInput input;
        const char* expected;
    };
    const Case cases[] = {
        {{"  Two  words  ", "desc", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
         R"({"title":"Two  words","description":"desc","product_slug":"project-halvern"})"},
        {{"t", "d", "  step 1  ", "high", "1.0.4", "Jo Smith"},
         R"({"title":"t","description":"d","product_slug":"project-halvern","steps_to_reproduce":"step 1","severity":"high","app_version":"1.0.4","reporter_name":"Jo Smith"})"},
        {{"t", "d", " \t ", "", "", ""}, R"({"title":"t","description":"d","product_slug":"project-halvern"})"},
        {{"t", "d", std::nullopt, " ", std::nullopt, std::nullopt},
         R"({"title":"t","description":"d","product_slug":"project-halvern","severity":" "})"},
        {{"say \"hi\"\n", "back\\slash", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
         R"({"title":"say \"hi\"","description":"back\\slash","product_slug":"project-halvern"})"},
    };
    for (const auto& c : cases) {
        auto report = build_bug_report(c.input);
        // The report may be dereferenced only when the build succeeded, so a failure must end the
        // test here.
        ASSERT_TRUE(report.ok());
        EXPECT_EQ(json::to_compact(json::Value(*report)), c.expected);
    }
}

// Blank is judged after trimming, so tabs and line ends count as nothing. One blank field is
// enough to refuse the report, and both being blank gives the same single message.
TEST(BugReportBuild, BlankTitleOrDescriptionIsRefused) {
    const BugReportInput cases[] = {
        {" \t ", "filled in", {}, {}, {}, {}},
        {"filled in", "\n\r\n", {}, {}, {}, {}},
        {"", "", {}, {}, {}, {}},
    };
    for (const auto& input : cases) {
        auto report = build_bug_report(input);
        ASSERT_FALSE(report.ok());
        EXPECT_EQ(report.error(), "Title and description are required.");
    }
}

TEST(BugReportSubmit, ReachesTheServerWithHeadersAndMemberOrder) {
    // The answer has an empty body, so success has to come from the status alone.
    LoopbackHttpsServer server([](const ReceivedRequest&) { return CannedResponse{201, ""}; });
    // The title's outer spaces and the line end after the steps are there to show that the trimmed
    // texts are what gets sent.
    BugReportInput input{" Map froze ", "The map stopped.", "Open map\n", "critical", "1.0.4", "Jo"};
    auto sent = submit_bug_report(input, settings_for(server));
    ASSERT_TRUE(sent.ok()) << sent.error();
    auto requests = server.requests();
    // Exactly one request proves the report was not sent twice, and it must hold before element 0
    // is read.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/api/bug-reports");
    EXPECT_EQ(requests[0].headers["x-api-key"], "test-key-123");
    EXPECT_EQ(requests[0].headers["content-type"], "application/json");
    EXPECT_EQ(requests[0].body,
              R"({"title":"Map froze","description":"The map stopped.","product_slug":"project-halvern",)"
              R"("steps_to_reproduce":"Open map","severity":"critical","app_version":"1.0.4","reporter_name":"Jo"})");
}

// The cases put the border between success and failure at 400: 399 still passes, 401 does not. The
// body matters only on failure, where it is appended to the message. With an empty body the
// message therefore ends in a space after the full stop.
TEST(BugReportSubmit, AnswersByStatus) {
    struct Case {
        int status;
        const char* body;
        bool ok;
        const char* error;
    };
    const Case cases[] = {
        {200, "ignored", true, ""},
        {204, "", true, ""},
        {399, "", true, ""},
        {401, "", false, "Bug report failed (HTTP 401). "},
        {500, "database down", false, "Bug report failed (HTTP 500). database down"},
    };
    for (const auto& c : cases) {
        // A new server for each case keeps its answer apart from the others. The handler refers to
        // the loop's `c`, which outlives the server made inside the same pass.
        LoopbackHttpsServer server([&](const ReceivedRequest&) { return CannedResponse{c.status, c.body}; });
        auto sent = submit_bug_report({"t", "d", {}, {}, {}, {}}, settings_for(server));
        EXPECT_EQ(sent.ok(), c.ok) << c.status;
        if (!c.ok) {
            EXPECT_EQ(sent.error(), c.error);
        }
    }
}

// The title is checked before anything is sent. The server would have answered 201, so the refusal
// can only come from the sending side.
TEST(BugReportSubmit, RefusedReportSendsNothing) {
    LoopbackHttpsServer server([](const ReceivedRequest&) { return CannedResponse{201, ""}; });
    auto sent = submit_bug_report({"   ", "d", {}, {}, {}, {}}, settings_for(server));
    EXPECT_EQ(sent.error(), "Title and description are required.");
    EXPECT_TRUE(server.requests().empty());
}

TEST(BugReportSubmit, NoResponseAnswersWithinTheTimeOut) {
    testing::SilentPort silent;
    struct Case {
        std::string origin;
        std::string ca_file;
    };
    // This server runs and would answer 201, but the settings below name no certificate file for
    // it, so the exchange must stop before a request is delivered.
    LoopbackHttpsServer untrusted([](const ReceivedRequest&) { return CannedResponse{201, ""}; });
    const Case cases[] = {
        {silent.origin(), ""},                    // connects, never answers
        {testing::closed_port_origin(), ""},      // nobody listening
        {untrusted.origin(), ""},                 // certificate not trusted
    };
    for (const auto& c : cases) {
        BugReportSettings settings;
        settings.base_url = c.origin;
        // Short limits keep the test quick. The whole exchange may take 1500 ms, and the check
        // below allows 5 seconds, which leaves room for a slow machine.
        settings.connect_timeout_ms = 1000;
        settings.total_timeout_ms = 1500;
        // A steady clock is needed because a change of the system's time would spoil the measured
        // span.
        auto started = std::chrono::steady_clock::now();
        auto sent = submit_bug_report({"t", "d", {}, {}, {}, {}}, settings);
        auto elapsed = std::chrono::steady_clock::now() - started;
        ASSERT_FALSE(sent.ok()) << c.origin;
        EXPECT_EQ(sent.error(), unreachable) << c.origin;
        EXPECT_LT(elapsed, std::chrono::seconds(5)) << c.origin;
    }
    // Refusing the certificate after sending would already have given the report and the key away,
    // so the server must have seen nothing.
    EXPECT_TRUE(untrusted.requests().empty());
}

TEST(BugReportSubmit, InTheBackgroundTheCallerDoesNotWait) {
    testing::SilentPort silent;
    BugReportSettings settings;
    settings.base_url = silent.origin();
    // The silent server lets the exchange end only at this time-out: an
    // outcome known when the call returns would mean the caller waited.
    settings.total_timeout_ms = 3000;
    // The callback refers to this local promise, so the test must not return before the callback
    // has run.
    std::promise<Status> outcome;
    std::future<Status> known = outcome.get_future();
    submit_bug_report_in_background({"t", "d", {}, {}, {}, {}}, settings,
                                    [&](Status status) { outcome.set_value(std::move(status)); });
    // A wait of zero seconds only polls. EXPECT is used because an ASSERT would return from the
    // test and destroy the promise while the callback is still to come.
    EXPECT_NE(known.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "the caller waited for the outcome";
    // Blocks until the callback has delivered the status, roughly the 3 seconds of the time-out.
    Status status = known.get();
    EXPECT_EQ(status.error(), unreachable);
}

TEST(BugReportCommand, TakesItsAddressAndKeyFromTheApplicationSettings) {
    LoopbackHttpsServer server([](const ReceivedRequest&) { return CannedResponse{201, ""}; });
    halvern::testing::TempDir dir;
    AppState state{Guarded<Database>(halvern::testing::open_db(dir / "handler.db")), dir.path()};
    {
        // The block releases the lock before the command runs, since the command locks the same
        // database to read its settings. The first star opens the lock's result, the second
        // reaches the database.
        auto db = state.db.lock();
        ASSERT_TRUE(create_schema(**db));
        // Stored with a slash at the end and read back without it, so that adding the path does
        // not produce a double slash.
        ASSERT_TRUE(set_app_setting(**db, "support_base_url", server.origin() + "/"));
        ASSERT_TRUE(set_app_setting(**db, "support_api_key", "key-from-settings"));
        EXPECT_EQ(bug_report_settings(**db).base_url, server.origin());
        EXPECT_EQ(bug_report_settings(**db).api_key, "key-from-settings");
    }
    // The test's certificate is not one the system trusts: no response.
    auto sent = submit_bug_report_command(state, {"t", "d", {}, {}, {}, {}});
    EXPECT_EQ(sent.error(), unreachable);
    EXPECT_TRUE(server.requests().empty());
}

TEST(BugReportCommand, APoisonedLockIsReported) {
    halvern::testing::TempDir dir;
    AppState state{Guarded<Database>(halvern::testing::open_db(dir / "handler.db")), dir.path()};
    // The guard is a temporary, so the lock is free again when the statement ends but stays marked
    // as poisoned. No schema is needed, because the command fails before it reads a setting.
    state.db.lock()->poison();
    auto sent = submit_bug_report_command(state, {"t", "d", {}, {}, {}, {}});
    EXPECT_EQ(sent.error(), "Failed to lock database: poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace halvern
