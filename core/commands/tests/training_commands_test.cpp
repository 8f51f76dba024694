// Training logs and certifications, and the list of certifications about to
// expire, against a real handler.db.
#include "commands/training.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "testing/command_fixture.hpp"

namespace halvern {
namespace {

using namespace halvern::testing;
using namespace halvern::commands;
using records::UserRole;

// Runs the training log and certification commands as a supervisor and as a handler, and checks
// who may see or own what. Each test sends a session token with a request from the two builders,
// then compares the returned records, the text from outcome() or the raw columns. Expiry tests
// pass the current day in through the _on variants, so their results do not move with the clock.
// Refusals are mostly checked twice, by their exact text and by what the table holds afterwards.
CreateTrainingLogRequest log_request(const std::string& date, const std::string& type = "Obedience") {
    CreateTrainingLogRequest request;
    request.training_type = type;
    request.training_date = date;
    request.duration_minutes = 45;
    request.description = "Weekly session";
    return request;
}

// The fields other than the expiration date are fixed, so differing answers in the date table can
// come from that date alone.
CreateCertificationRequest cert_request(const std::string& expires) {
    CreateCertificationRequest request;
    request.certification_name = "Patrol K9";
    request.certification_type = "patrol";
    request.issue_date = "2023-01-01";
    request.expiration_date = expires;
    request.issuing_agency = "State POST";
    return request;
}

class TrainingTest : public CommandTest {
protected:
    // This override hides the base version, which therefore has to be called by hand, before any
    // account or session is added.
    void SetUp() override {
        CommandTest::SetUp();
        supervisor_user = add_user("sam", UserRole::Supervisor, "Sam Supervisor");
        handler_user = add_user("hank", UserRole::Handler, "Hank Handler");
        supervisor = session_of(supervisor_user);
        handler = session_of(handler_user);
    }

    // Reduces each log to its date and the first four characters of its owner's id, in the order
    // answered, so one comparison covers sorting and ownership. A failed call is recorded with
    // EXPECT, since ASSERT cannot be used in a function that returns a value, and yields an empty
    // list.
    std::vector<std::string> log_dates(const std::string& token, const std::optional<std::string>& handler_id) {
        auto logs = get_training_logs(*state, token, handler_id);
        EXPECT_TRUE(logs) << logs.error();
        std::vector<std::string> dates;
        if (logs)
            for (const auto& log : *logs) dates.push_back(log.training_date + " " + log.handler_id.substr(0, 4));
        return dates;
    }

    // The day in "on" counts as today while the certification is created. Passing an earlier day
    // than the fixture's gives a row that was current at creation and has expired since. On
    // failure the test is marked failed and a blank record comes back.
    Certification certify(const std::string& token, const std::string& expires, DayNumber on,
                          const std::optional<std::string>& handler_id = std::nullopt) {
        auto cert = create_certification_on(*state, token, handler_id, cert_request(expires), on);
        EXPECT_TRUE(cert) << cert.error();
        return cert ? *cert : Certification{};
    }

    records::User supervisor_user, handler_user;
    std::string supervisor, handler;
    // The day after a leap day: yesterday is 2024-02-29, and 30 days on is 2024-03-31. The
    // expected windows below depend on this.
    const DayNumber today = *parse_calendar_date("2024-03-01");
};

TEST_F(TrainingTest, LogsBelongToTheCallerAndSupervisorsChooseWhoseTheySee) {
    // The three logs go in as the 28th, the 1st and the 29th, so the newest-first order expected
    // below cannot be mere insertion order.
    ASSERT_TRUE(create_training_log(*state, handler, log_request("2024-02-28")));
    ASSERT_TRUE(create_training_log(*state, handler, log_request("2024-03-01")));
    ASSERT_TRUE(create_training_log(*state, supervisor, log_request("2024-02-29")));
    const std::string h = handler_user.id.substr(0, 4), s = supervisor_user.id.substr(0, 4);

    // A handler sees only their own logs, whoever they name.
    EXPECT_EQ(log_dates(handler, supervisor_user.id),
              (std::vector<std::string>{"2024-03-01 " + h, "2024-02-28 " + h}));
    EXPECT_EQ(log_dates(handler, std::nullopt), log_dates(handler, supervisor_user.id));
    // A supervisor sees everyone's without a handler id or with the empty one.
    const std::vector<std::string> everyone{"2024-03-01 " + h, "2024-02-29 " + s, "2024-02-28 " + h};
    EXPECT_EQ(log_dates(supervisor, std::nullopt), everyone);
    EXPECT_EQ(log_dates(supervisor, std::string()), everyone);
    EXPECT_EQ(log_dates(supervisor, handler_user.id), (std::vector<std::string>{"2024-03-01 " + h, "2024-02-28 " + h}));
    // An unknown id matches no log and gives an empty list, not an error.
    EXPECT_EQ(log_dates(supervisor, std::string("nobody")), std::vector<std::string>{});
}

TEST_F(TrainingTest, LogListsAreStoredAndAnsweredAsJsonArrayText) {
    auto request = log_request("2024-03-01");
    // The quotes and the newline force escapes in the stored text. The empty list on the next line
    // must come out as "[]", unlike the unset notes, which stay null.
    request.skills_practiced = std::vector<std::string>{"Heel", "Say \"down\"\n"};
    request.video_files = std::vector<std::string>{};
    request.duration_minutes = -5;
    auto log = create_training_log(*state, handler, request);
    ASSERT_TRUE(log) << log.error();
    EXPECT_EQ(log->skills_practiced, R"(["Heel","Say \"down\"\n"])");
    EXPECT_EQ(log->video_files, "[]");
    EXPECT_EQ(log->notes, std::nullopt);
    EXPECT_EQ(log->handler_id, handler_user.id);
    // In the answer the list is one JSON string, not an array.
    const std::string answer = json::to_compact(records::to_json(*log));
    // Escaped twice: the stored \"down\" gains another level when the whole list becomes a JSON
    // string, giving \\\"down\\\".
    EXPECT_NE(answer.find(R"("skills_practiced":"[\"Heel\",\"Say \\\"down\\\"\\n\"]")"), std::string::npos)
        << answer;

    auto listed = get_training_logs(*state, handler, std::nullopt);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].skills_practiced, log->skills_practiced);
    EXPECT_EQ((*listed)[0].video_files, "[]");
    EXPECT_EQ((*listed)[0].duration_minutes, -5);
    EXPECT_EQ((*listed)[0].created_at, log->created_at);
    // quote() turns a null into the word NULL, which keeps it apart from an empty string.
    EXPECT_EQ(column("SELECT quote(notes) FROM training_logs"), std::vector<std::string>{"NULL"});
}

TEST_F(TrainingTest, AnUnreadableLogRowFailsTheWholeList) {
    ASSERT_TRUE(create_training_log(*state, handler, log_request("2024-03-01")));
    // SQLite holds 64-bit integers, so 5000000000 is stored, but it exceeds the 32-bit maximum of
    // 2147483647 when read. The row is dated before the good one, and the list runs newest first,
    // yet the good row is not returned on its own.
    run("INSERT INTO training_logs (id, handler_id, training_type, training_date, duration_minutes, description, "
        "created_at) VALUES ('x', ?1, 't', '2024-01-01', 5000000000, 'd', 'now')",
        {handler_user.id});
    EXPECT_EQ(outcome(get_training_logs(*state, handler, std::nullopt)), "Integer 5000000000 out of range at index 4");
}

TEST_F(TrainingTest, CertificationsGoToTheCallerUnlessASupervisorNamesSomeoneElse) {
    auto fundraiser = add_user("fran", UserRole::Fundraiser);
    // The handler names the supervisor, but the row still goes to the handler: the id is ignored
    // here, not refused.
    EXPECT_EQ(certify(handler, "2024-06-01", today, supervisor_user.id).handler_id, handler_user.id);
    EXPECT_EQ(certify(supervisor, "2024-06-01", today, fundraiser.id).handler_id, fundraiser.id);
    EXPECT_EQ(certify(supervisor, "2024-06-01", today).handler_id, supervisor_user.id);

    const auto refused = [&](const std::string& who) {
        return outcome(create_certification_on(*state, supervisor, who, cert_request("2024-06-01"), today));
    };
    EXPECT_EQ(refused("nobody"), "Failed to create certification: FOREIGN KEY constraint failed");
    // Unlike in the log list, an empty id does not count as absent. It is taken as a user id, and
    // the foreign key refuses it.
    EXPECT_EQ(refused(""), "Failed to create certification: FOREIGN KEY constraint failed");
    EXPECT_EQ(column("SELECT CAST(COUNT(*) AS TEXT) FROM certifications"), std::vector<std::string>{"3"});
}

TEST_F(TrainingTest, ExpirationDatesAreReadStrictlyAndDecideIsCurrent) {
    // Each date is paired with the state it gives or the error it meets. The day of expiry still
    // counts as current, so 2024-03-01 passes today and 2024-02-29 has expired. An expired
    // certification is stored all the same; an unreadable date is not.
    const struct {
        const char* expires;
        const char* expected;
    } cases[] = {
        {"2024-03-01", "current"},
        {"2024-02-29", "expired"},
        {"2030-01-01", "current"},
        {"2024-02-30", "Invalid expiration date format: input is out of range"},
        {"2024-03-01T00:00:00Z", "Invalid expiration date format: trailing input"},
        {"2024-03", "Invalid expiration date format: premature end of input"},
        {"", "Invalid expiration date format: premature end of input"},
        {"01/03/2024", "Invalid expiration date format: input contains invalid characters"},
    };
    int stored = 0;
    for (const auto& c : cases) {
        auto cert = create_certification_on(*state, handler, std::nullopt, cert_request(c.expires), today);
        EXPECT_EQ(cert ? (cert->is_current ? "current" : "expired") : cert.error(), c.expected) << c.expires;
        if (cert) {
            ++stored;
            EXPECT_EQ(cert->expiration_date, c.expires);
        }
    }
    EXPECT_EQ(column("SELECT CAST(COUNT(*) AS TEXT) FROM certifications"), std::vector<std::string>{std::to_string(stored)});
    // By date the stored rows are 2024-02-29, 2024-03-01 and 2030-01-01, hence one 0 and two 1s.
    EXPECT_EQ(column("SELECT CAST(is_current AS TEXT) FROM certifications ORDER BY expiration_date"),
              (std::vector<std::string>{"0", "1", "1"}));
}

TEST_F(TrainingTest, TheExpiringWindowRunsFromTodayToTheLastDayInclusive) {
    // All five are created as of 2024-01-01, before any of them expires, so each starts out
    // current.
    const auto on = [&](const char* date) { return certify(handler, date, *parse_calendar_date("2024-01-01")); };
    on("2024-02-29");  // yesterday
    on("2024-03-01");  // today
    on("2024-03-31");  // today + 30
    on("2024-04-01");  // today + 31
    on("2024-03-10");
    const auto window = [&](std::optional<std::int64_t> days) {
        auto listed = get_expiring_certifications_on(*state, supervisor, days, today);
        if (!listed) return listed.error();
        std::string text;
        for (const auto& entry : *listed)
            text += entry.certification.expiration_date + "/" + std::to_string(entry.days_until_expiration) + "/" +
                    entry.handler_name + " ";
        return text;
    };
    // Without a number of days the window is 30. The entry for 2024-03-10 was added last but comes
    // second, as the list is sorted by expiration date.
    EXPECT_EQ(window(std::nullopt),
              "2024-03-01/0/Hank Handler 2024-03-10/9/Hank Handler 2024-03-31/30/Hank Handler ");
    EXPECT_EQ(window(30), window(std::nullopt));
    EXPECT_EQ(window(31), window(30) + "2024-04-01/31/Hank Handler ");
    EXPECT_EQ(window(0), "2024-03-01/0/Hank Handler ");
    // A window of -1 ends yesterday, before it starts, so even the certification that expired on
    // that very day is left out. A window of -3000 still ends in a writable year and is likewise
    // empty, not refused.
    EXPECT_EQ(window(-1), "");
    EXPECT_EQ(window(-3000), "");

    // The flag stays as recorded: current when created, though expired today.
    auto listed = get_expiring_certifications_on(*state, supervisor, 0, today);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_TRUE((*listed)[0].certification.is_current);
    EXPECT_EQ((*listed)[0].certification.handler_id, handler_user.id);
    // Inactive handlers' certifications are listed too.
    run("UPDATE users SET is_active = 0 WHERE id = ?1", {handler_user.id});
    EXPECT_EQ(window(0), "2024-03-01/0/Hank Handler ");
}

TEST_F(TrainingTest, AWindowPastTheWritableYearsIsRefusedNotWrapped) {
    certify(handler, "2024-03-01", today);
    const std::string end = "9999-12-31";
    // The largest accepted window: it ends exactly on 9999-12-31.
    const std::int64_t to_last = last_writable_day - today;
    EXPECT_EQ(get_expiring_certifications_on(*state, supervisor, to_last, today)->size(), 1u);
    const std::string refusal = " puts the end of the window outside the years 0000-01-01 to 9999-12-31";
    // One day past the last writable day, both extremes of the 64-bit range, and one day before
    // the first writable day. Added to today without a check, the maximum would overflow.
    const std::int64_t huge[] = {to_last + 1, std::numeric_limits<std::int64_t>::max(),
                                 std::numeric_limits<std::int64_t>::min(), first_writable_day - today - 1};
    for (std::int64_t days : huge)
        EXPECT_EQ(outcome(get_expiring_certifications_on(*state, supervisor, days, today)),
                  "Invalid days: " + std::to_string(days) + refusal);
}

TEST_F(TrainingTest, OnlySupervisorsSeeExpiringCertificationsAndBadStoredDatesFailTheList) {
    auto fundraiser = session_of(add_user("fran", UserRole::Fundraiser));
    // Both roles are tried with and without a number of days, so the refusal does not depend on
    // that argument.
    for (const std::string& token : {handler, fundraiser})
        for (std::optional<std::int64_t> days : {std::optional<std::int64_t>(), std::optional<std::int64_t>(7)})
            EXPECT_EQ(outcome(get_expiring_certifications_on(*state, token, days, today)),
                      "Unauthorized: Only supervisors can view expiring certifications");

    certify(handler, "2024-03-05", today);
    // As text, 2024-03-07x sorts after 2024-03-07 and before 2024-03-08. The 30-day window
    // therefore reaches it, while the 5-day window ends on 2024-03-06 and does not.
    run("INSERT INTO certifications (id, handler_id, certification_name, certification_type, issue_date, "
        "expiration_date, issuing_agency, created_at) VALUES ('odd', ?1, 'n', 't', 'i', '2024-03-07x', 'a', 'now')",
        {handler_user.id});
    EXPECT_EQ(outcome(get_expiring_certifications_on(*state, supervisor, 30, today)), "Query is not read-only");
    // Outside the window the odd row is never read.
    EXPECT_EQ(get_expiring_certifications_on(*state, supervisor, 5, today)->size(), 1u);
}

TEST_F(TrainingTest, EveryCommandChecksTheSessionAndThePoisonedLock) {
    const std::string unauthorized = "Unauthorized: SQLite error: Query returned no rows";
    EXPECT_EQ(outcome(get_training_logs(*state, "guess", std::nullopt)), unauthorized);
    EXPECT_EQ(outcome(create_training_log(*state, "guess", log_request("2024-03-01"))), unauthorized);
    // The date "bad" could not be parsed either, so this answer shows that the session is checked
    // before the date.
    EXPECT_EQ(outcome(create_certification(*state, "guess", std::nullopt, cert_request("bad"))), unauthorized);
    EXPECT_EQ(outcome(get_expiring_certifications(*state, "guess", std::nullopt)), unauthorized);
    poison();
    EXPECT_EQ(outcome(get_training_logs(*state, handler, std::nullopt)), "poisoned lock: another task failed inside");
    EXPECT_EQ(outcome(get_expiring_certifications(*state, supervisor, 1)), "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace halvern
