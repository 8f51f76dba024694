// The deployments log against a real handler.db: who sees whose rows, the
// stored file lists, and the statistics.
#include "commands/operations.hpp"

#include <gtest/gtest.h>

#include "testing/command_fixture.hpp"

namespace halvern {
namespace {

using namespace halvern::testing;
using namespace halvern::commands;
using records::UserRole;

// Checks the deployment commands for three roles, since the role decides whose rows a caller may
// list or count. SetUp adds one supervisor, two handlers and one fundraiser and opens a session
// for each; the user records supply ids to compare and to filter by, the tokens say who is
// calling. Tests store rows through create, then look at them through the listing, the statistics
// or plain SQL. Values that the create command would not write are put in with a direct UPDATE.
class DeploymentsTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        supervisor_user = add_user("sam", UserRole::Supervisor);
        handler_user = add_user("hank", UserRole::Handler);
        other_user = add_user("olga", UserRole::Handler);
        fundraiser_user = add_user("fay", UserRole::Fundraiser);
        supervisor = session_of(supervisor_user);
        handler = session_of(handler_user);
        other = session_of(other_user);
        fundraiser = session_of(fundraiser_user);
    }

    // The case number is built from the date, "C-2024-04-30" for example, so a list of case
    // numbers also shows the order by date. Flags stay false and optional fields unset until a
    // test sets them.
    static CreateDeploymentRequest request(const std::string& date, const std::string& search_type = "house") {
        CreateDeploymentRequest r;
        r.case_number = "C-" + date;
        r.search_type = search_type;
        r.deployment_date = date;
        r.location = "Main St";
        return r;
    }

    // The token decides who owns the row, as the request names no handler. A failure is reported
    // without ending the test, which then continues with an empty record.
    Deployment create(const std::string& token, const CreateDeploymentRequest& r) {
        auto made = create_deployment(*state, token, r);
        EXPECT_TRUE(made) << made.error();
        return made ? *made : Deployment{};
    }

    // "case_number" of each listed deployment, in order, or the error text.
    std::vector<std::string> listed_cases(const std::string& token, const std::optional<std::string>& handler_id) {
        auto listed = get_deployments(*state, token, handler_id);
        // Returned as the only element, so that refused and successful listings fit in one table
        // of expected values.
        if (!listed) return {listed.error()};
        std::vector<std::string> out;
        for (const auto& d : *listed) out.push_back(d.case_number);
        return out;
    }

    records::User supervisor_user, handler_user, other_user, fundraiser_user;
    std::string supervisor, handler, other, fundraiser;
};

TEST_F(DeploymentsTest, CreateStoresTheRowForTheCaller) {
    CreateDeploymentRequest r = request("2024-04-30");
    r.detection_type = "narcotics";
    r.notes = "quiet";
    r.hit = true;
    r.physical_deployment = true;
    // Made by a fundraiser on purpose: logging a deployment is not reserved for handlers, and the
    // row belongs to whoever made it.
    Deployment made = create(fundraiser, r);
    EXPECT_EQ(made.handler_id, fundraiser_user.id);
    EXPECT_EQ(made.id.size(), 36u);
    EXPECT_EQ(made.detection_type, std::optional<std::string>("narcotics"));
    EXPECT_TRUE(made.hit);
    EXPECT_FALSE(made.give_up);
    // The six flags are joined without separators in the order named here. Only hit, the fourth,
    // and physical_deployment, the sixth, were set, which gives 000101. The unset file list would
    // turn the whole text NULL without its ifnull.
    EXPECT_EQ(column("SELECT handler_id || '|' || case_number || '|' || detection_type || '|' || notes || '|' || "
                     "suspect_located || give_up || apprehension || hit || assist_by_presence || "
                     "physical_deployment || '|' || ifnull(files, 'NULL') || '|' || created_at FROM deployments"),
              std::vector<std::string>{fundraiser_user.id + "|C-2024-04-30|narcotics|quiet|000101|NULL|" +
                                       made.created_at});
    // The listing reads back what the answer said.
    auto listed = get_deployments(*state, fundraiser, std::nullopt);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    // Comparing the JSON of both records covers all serialized fields at once, so a field that the
    // listing reads differently from the create answer is noticed.
    EXPECT_EQ(json::to_compact(records::to_json(listed->front())), json::to_compact(records::to_json(made)));
}

TEST_F(DeploymentsTest, FilesAreKeptAsJsonText) {
    struct Case {
        std::optional<std::vector<std::string>> files;
        std::optional<std::string> stored;
    };
    // No list is stored as NULL and an empty list as "[]", so the two remain distinguishable. The
    // last name holds quotes, a backslash and a line feed, each of which must come out as a JSON
    // escape.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt},
        {std::vector<std::string>{}, "[]"},
        {std::vector<std::string>{"a.pdf", "b.jpg"}, R"(["a.pdf","b.jpg"])"},
        {std::vector<std::string>{"say \"hi\"\\\n.txt"}, R"(["say \"hi\"\\\n.txt"])"},
    };
    for (const auto& c : cases) {
        CreateDeploymentRequest r = request("2024-01-01");
        r.files = c.files;
        Deployment made = create(handler, r);
        // The record carries the JSON text itself, not a parsed list.
        EXPECT_EQ(made.files, c.stored);
        EXPECT_EQ(column("SELECT ifnull(files, 'NULL') FROM deployments WHERE id = ?1", {made.id}),
                  std::vector<std::string>{c.stored.value_or("NULL")});
    }
}

TEST_F(DeploymentsTest, ListingTargetsByRole) {
    // Stored out of date order and by three different users, so neither insertion order nor a
    // missing filter could produce the expected lists.
    create(handler, request("2024-04-30"));
    create(handler, request("2024-05-01"));
    create(other, request("2023-01-01"));
    create(supervisor, request("2025-01-01"));
    // Newest first. ISO dates sort correctly as text, because year, month and day have fixed
    // widths.
    const std::vector<std::string> everyone = {"C-2025-01-01", "C-2024-05-01", "C-2024-04-30", "C-2023-01-01"};
    const std::vector<std::string> hanks = {"C-2024-05-01", "C-2024-04-30"};
    struct Case {
        std::string who;
        std::string token;
        std::optional<std::string> handler_id;
        std::vector<std::string> expected;
    };
    // Only a supervisor's handler id is used as a filter, and an empty one counts as none. For the
    // other roles the id is ignored and the caller's own rows are listed; the fundraiser has
    // stored nothing here, so both of those lists are empty.
    const std::vector<Case> cases = {
        {"supervisor, none", supervisor, std::nullopt, everyone},
        {"supervisor, empty", supervisor, "", everyone},
        {"supervisor, a handler", supervisor, handler_user.id, hanks},
        {"supervisor, nobody", supervisor, "no-such-user", {}},
        {"handler, none", handler, std::nullopt, hanks},
        {"handler, another's id", handler, other_user.id, hanks},
        {"fundraiser, none", fundraiser, std::nullopt, {}},
        {"fundraiser, a handler", fundraiser, handler_user.id, {}},
        {"bad token", "nope", std::nullopt, {"Unauthorized: SQLite error: Query returned no rows"}},
    };
    for (const auto& c : cases) EXPECT_EQ(listed_cases(c.token, c.handler_id), c.expected) << c.who;
}

TEST_F(DeploymentsTest, StatisticsTargetsByRole) {
    CreateDeploymentRequest hit = request("2024-03-01");
    hit.hit = true;
    hit.suspect_located = true;
    create(handler, hit);
    create(other, request("2024-03-02", "vehicle"));
    // Gives the fundraiser exactly one row, so a total of 1 means their own figures and 3 would
    // mean everybody's.
    create(fundraiser, request("2024-03-03", "yard"));
    struct Case {
        std::string who;
        std::string token;
        std::optional<std::string> handler_id;
        std::int32_t total;
    };
    // With one row per user, the total alone tells whose rows were counted: 3 for all, 1 for a
    // single user, 0 for an id that matches nobody.
    const std::vector<Case> cases = {
        {"supervisor, none", supervisor, std::nullopt, 3},
        {"supervisor, a handler", supervisor, other_user.id, 1},
        // Unlike the listing, an empty handlerId is a handler id that matches nothing.
        {"supervisor, empty", supervisor, "", 0},
        {"handler, none", handler, std::nullopt, 1},
        {"handler, another's id", handler, other_user.id, 1},
        // A fundraiser sees their own figures, never every handler's.
        {"fundraiser, none", fundraiser, std::nullopt, 1},
        {"fundraiser, a handler", fundraiser, handler_user.id, 1},
    };
    for (const auto& c : cases) {
        auto stats = get_deployment_stats(*state, c.token, c.handler_id, std::nullopt);
        ASSERT_TRUE(stats) << c.who << ": " << stats.error();
        EXPECT_EQ(stats->total_deployments, c.total) << c.who;
    }
    auto handlers = get_deployment_stats(*state, handler, std::nullopt, std::nullopt);
    ASSERT_TRUE(handlers);
    // The handler's single deployment is a hit, so the rate is 1 / 1 * 100. Types are written as
    // pairs of name and count, not as an object.
    EXPECT_EQ(json::to_compact(records::to_json(*handlers)),
              R"({"total_deployments":1,"by_search_type":[["house",1]],"suspect_located_count":1,)"
              R"("apprehension_count":0,"hit_rate":100.0})");
    auto fundraisers = get_deployment_stats(*state, fundraiser, std::nullopt, std::nullopt);
    ASSERT_TRUE(fundraisers);
    // The total would also be 1 for another user's row; the type "yard" proves that it is the
    // fundraiser's own.
    EXPECT_EQ(fundraisers->by_search_type, (std::vector<std::pair<std::string, std::int32_t>>{{"yard", 1}}));
    EXPECT_EQ(outcome(get_deployment_stats(*state, "nope", std::nullopt, std::nullopt)),
              "Unauthorized: SQLite error: Query returned no rows");
}

TEST_F(DeploymentsTest, StatisticsCounts) {
    // Yields the whole answer as JSON, or the error text, so one comparison covers every figure.
    auto stats_json = [&](std::optional<std::int32_t> year) {
        auto stats = get_deployment_stats(*state, supervisor, std::nullopt, year);
        return stats ? json::to_compact(records::to_json(*stats)) : stats.error();
    };
    // Without deployments the rate is 0.0; dividing zero by zero would give no number.
    EXPECT_EQ(stats_json(std::nullopt),
              R"({"total_deployments":0,"by_search_type":[],"suspect_located_count":0,"apprehension_count":0,)"
              R"("hit_rate":0.0})");

    // The only hit of the three rows. 1 / 3 * 100 prints as 33.33333333333333, while 1 * 100 / 3
    // would print as 33.333333333333336, so changing the order of the arithmetic changes the
    // answer.
    CreateDeploymentRequest first = request("2024-03-01", "vehicle");
    first.hit = true;
    first.apprehension = true;
    create(handler, first);
    create(handler, request("2023-12-31", "vehicle"));
    // Dates are plain text and this form is accepted too, but its year stands at the end.
    CreateDeploymentRequest third = request("03/01/2024", "house");
    third.suspect_located = true;
    create(handler, third);

    // One hit in three: the division comes before the multiplication.
    EXPECT_EQ(stats_json(std::nullopt),
              R"({"total_deployments":3,"by_search_type":[["house",1],["vehicle",2]],"suspect_located_count":1,)"
              R"("apprehension_count":1,"hit_rate":33.33333333333333})");
    // Only the first row is left. The third also lies in 2024, but a year matches only at the
    // start of the text, so "03/01/2024" is not counted.
    EXPECT_EQ(stats_json(2024),
              R"({"total_deployments":1,"by_search_type":[["vehicle",1]],"suspect_located_count":0,)"
              R"("apprehension_count":1,"hit_rate":100.0})");
    // A year without rows answers just like an empty table.
    EXPECT_EQ(stats_json(1999),
              R"({"total_deployments":0,"by_search_type":[],"suspect_located_count":0,"apprehension_count":0,)"
              R"("hit_rate":0.0})");
    // The year is a bound pattern: with a handler it is ?2.
    auto hanks = get_deployment_stats(*state, supervisor, handler_user.id, 2023);
    ASSERT_TRUE(hanks) << hanks.error();
    // Handler and year apply together: this handler owns all three rows, and one of them starts
    // with 2023.
    EXPECT_EQ(hanks->total_deployments, 1);

    // Flags count only when stored as exactly 1, while the listing shows any
    // other non-zero value as true.
    run("UPDATE deployments SET suspect_located = 2 WHERE search_type = 'house'");
    auto stats = get_deployment_stats(*state, supervisor, std::nullopt, std::nullopt);
    ASSERT_TRUE(stats);
    // The 2 is neither counted as located nor reported as an error.
    EXPECT_EQ(stats->suspect_located_count, 0);
    auto listed = get_deployments(*state, supervisor, std::nullopt);
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->back().suspect_located);  // "03/01/2024" sorts last as text
}

TEST_F(DeploymentsTest, UnreadableRowsAndAPoisonedLock) {
    create(handler, request("2024-01-01"));
    // This is 2 to the power of 32, one more than 32 bits can hold. Cut down to 32 bits it would
    // be 0 and read as false, so the range error keeps a damaged value from passing as a plain
    // "no".
    run("UPDATE deployments SET hit = 4294967296");
    EXPECT_EQ(listed_cases(supervisor, std::nullopt), std::vector<std::string>{"Integer 4294967296 out of range at index 10"});
    // Text that does not look like a number stays text in SQLite whatever the column's declared
    // type, so the reader meets a value of the wrong type.
    run("UPDATE deployments SET hit = 'yes'");
    EXPECT_EQ(listed_cases(supervisor, std::nullopt),
              std::vector<std::string>{"Invalid column type Text at index: 10, name: hit"});
    // Has to come after the row checks, since from here on the listing answers the lock text and
    // no longer reaches the rows. That text has no "Unauthorized: " in front, although the session
    // check uses it for a bad token.
    poison();
    EXPECT_EQ(listed_cases(supervisor, std::nullopt),
              std::vector<std::string>{"poisoned lock: another task failed inside"});
    EXPECT_EQ(outcome(create_deployment(*state, handler, request("2024-01-02"))),
              "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace halvern
