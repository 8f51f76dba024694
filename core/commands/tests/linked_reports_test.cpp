// Storing an approved monthly review: one row per device and month.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/linked_reports.hpp"
#include "testing/command_fixture.hpp"

namespace halvern {
namespace {

using testing::CommandTest;

// Every one of the 28 figures, each count 1 and each rate 50.
json::Value metrics() {
    json::Object o;
    // Follows the shared member list, so a figure added there appears here too. Counts are written
    // as integers and the rest as floating-point numbers, because the reader refuses a count with
    // a fraction.
    for (const auto& member : records::activity_analytics_members) {
        if (member.count)
            o.append(std::string(member.key), 1);
        else
            o.append(std::string(member.key), 50.0);
    }
    return o;
}

// Starts from a body that can be stored and then sets the given members, so a test names only what
// matters to it. A key already present is replaced, and review({}) is the plain valid body.
json::Value review(std::initializer_list<std::pair<const char*, json::Value>> members) {
    json::Object body{{"metrics", metrics()}, {"month", "2025-03"}};
    for (const auto& [key, value] : members) body.set(key, value);
    return body;
}

// Calls the storing function directly on the database, without a session or a command. The
// handler's name "Dana" is passed as an argument and does not come from the body.
class LinkedReportsTest : public CommandTest {
protected:
    Status store(const std::string& device, const json::Value& body) {
        return with_db([&](Database& db) { return store_approved_review(db, device, "Dana", body); });
    }
    // Joins a row into one text with '|' between the columns, so one comparison covers them all. A
    // NULL shows as the word NULL and an empty text as nothing. The id comes first so that it can
    // be cut off. No matching row gives an empty vector.
    std::vector<std::string> row(const std::string& device, const std::string& month = "2025-03") {
        return column(
            "SELECT id || '|' || handler_name || '|' || k9_name || '|' || badge || '|' || metrics_json || '|' || "
            "coalesce(pdf_base64, 'NULL') || '|' || coalesce(training_logs_json, 'NULL') FROM linked_reports "
            "WHERE source_device_id = ?1 AND month = ?2",
            {device, month});
    }
};

TEST_F(LinkedReportsTest, TheBodyIsStoredAsReceived) {
    ASSERT_TRUE(store("DEV-a", review({{"k9Name", "Rex"}, {"badge", "K-12"}, {"pdfBase64", "JVBE"},
                                       {"trainingLogs", json::Array{json::Object{{"minutes", 30}}}}})));
    auto stored = row("DEV-a");
    ASSERT_EQ(stored.size(), 1u);
    // The id is generated, so the comparison starts at the first '|', just behind it.
    const std::string rest = stored[0].substr(stored[0].find('|'));
    EXPECT_EQ(rest, "|Dana|Rex|K-12|" + json::to_compact(metrics()) + R"(|JVBE|[{"minutes":30}])");

    // Fields of the wrong kind store empty texts and NULLs.
    ASSERT_TRUE(store("DEV-b", review({{"k9Name", 5}, {"badge", json::Value()}, {"pdfBase64", 7},
                                       {"trainingLogs", json::Object{{"minutes", 30}}}})));
    stored = row("DEV-b");
    ASSERT_EQ(stored.size(), 1u);
    // The number 5 and the null become empty texts for name and badge, hence three bars in a row.
    // The number 7 and the object in place of an array become NULL. None of them makes the review
    // fail.
    EXPECT_EQ(stored[0].substr(stored[0].find('|')), "|Dana|||" + json::to_compact(metrics()) + "|NULL|NULL");
}

TEST_F(LinkedReportsTest, ApprovingTheSameMonthAgainReplacesTheRowAndKeepsItsId) {
    ASSERT_TRUE(store("DEV-a", review({{"k9Name", "Rex"}})));
    const std::string first = row("DEV-a").at(0);
    ASSERT_TRUE(store("DEV-a", review({{"k9Name", "Ace"}})));
    // Same month but another device, so this adds a row instead of replacing one.
    ASSERT_TRUE(store("DEV-b", review({})));
    const std::string second = row("DEV-a").at(0);
    // Compares the ids, the part before the first '|'. Replacing updates the row in place, so the
    // id survives while the name changes to Ace.
    EXPECT_EQ(second.substr(0, second.find('|')), first.substr(0, first.find('|')));
    EXPECT_NE(second.find("|Ace|"), std::string::npos);
    EXPECT_EQ(column("SELECT CAST(count(*) AS TEXT) FROM linked_reports"), std::vector<std::string>{"2"});
    auto totals = with_db([](Database& db) { return sum_linked_report_metrics(db, std::string("2025-03")); });
    // Each stored review counts 1, so two devices give 2. A leftover row from the first approval
    // would make it 3.
    EXPECT_EQ(totals.patrol_searches, 2);  // one row a device
}

TEST_F(LinkedReportsTest, ABodyThatCannotBeStoredWritesNothing) {
    json::Value without_month = review({});
    // The month is replaced by a number, which counts as missing and is not converted to text.
    without_month.as_object().set("month", 202503);
    json::Value fractional = review({});
    json::Value fraction_metrics = metrics();
    // A count must be whole, so 1.5 makes the metrics unreadable although the other figures are
    // fine.
    fraction_metrics.as_object().set("total_tracks", 1.5);
    fractional.as_object().set("metrics", fraction_metrics);
    struct Case {
        const char* name;
        json::Value body;
        std::string error;
    };
    const std::vector<Case> cases{
        {"no metrics", json::Object{{"month", "2025-03"}}, "approved review is missing metrics"},
        {"no object", json::Array{}, "approved review is missing metrics"},
        {"null metrics", json::Object{{"metrics", json::Value()}, {"month", "2025-03"}}, "bad metrics: "},
        {"a count with a fraction", fractional, "bad metrics: "},
        {"no month", json::Object{{"metrics", metrics()}}, "approved review is missing month"},
        {"a month that is no text", without_month, "approved review is missing month"},
    };
    for (const Case& c : cases) {
        auto stored = store("DEV-a", c.body);
        ASSERT_FALSE(stored) << c.name;
        // rfind with position 0 matches only at the start, so this is a prefix check. The "bad
        // metrics: " cases leave open the detail that follows.
        EXPECT_EQ(stored.error().rfind(c.error, 0), 0u) << c.name << ": " << stored.error();
    }
    EXPECT_EQ(column("SELECT CAST(count(*) AS TEXT) FROM linked_reports"), std::vector<std::string>{"0"});
    // With the table gone, a valid body still fails, and the database's own message must reach the
    // caller.
    run("DROP TABLE linked_reports");
    auto no_table = store("DEV-a", review({}));
    ASSERT_FALSE(no_table);
    EXPECT_NE(no_table.error().find("no such table: linked_reports"), std::string::npos) << no_table.error();
}

}  // namespace
}  // namespace halvern
