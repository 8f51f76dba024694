// Annual certifications: the compact JSON of their lists, lenient reading of
// damaged list columns, full replacement on update.
#include "commands/annual_certifications.hpp"

#include <gtest/gtest.h>

#include "testing/command_fixture.hpp"

namespace halvern {
namespace {

using namespace halvern::testing;
using namespace halvern::commands;
using records::CertFile;
using records::SpecialtyEntry;
using records::UserRole;

AnnualCertificationRequest cert_request(const std::string& team_id, const std::string& date = "2024-05-01") {
    AnnualCertificationRequest request;
    request.team_id = team_id;
    request.cert_year = date.substr(0, 4);
    request.cert_date = date;
    request.specialties = {SpecialtyEntry{"Tracking", "Pass", std::nullopt, std::nullopt}};
    return request;
}

class AnnualCertificationsTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        user = add_user("fran", UserRole::Fundraiser);
        token = session_of(user);
        for (const char* id : {"team-a", "team-b"})
            run("INSERT INTO teams (id, handler_name, k9_name, created_at, updated_at) VALUES (?1, 'H', 'K', 'c', 'u')",
                {id});
    }

    AnnualCertification create(const AnnualCertificationRequest& request) {
        auto cert = create_annual_certification(*state, token, request);
        EXPECT_TRUE(cert) << cert.error();
        return cert ? *cert : AnnualCertification{};
    }

    std::string listed_json(const std::optional<std::string>& team = std::nullopt) {
        auto listed = get_annual_certifications(*state, token, team);
        if (!listed) return listed.error();
        std::string text;
        for (const auto& cert : *listed) text += json::to_compact(records::to_json(cert)) + "\n";
        return text;
    }

    records::User user;
    std::string token;
};

TEST_F(AnnualCertificationsTest, ListsAreStoredAsCompactJsonAndAnsweredAsArrays) {
    auto request = cert_request("team-a");
    request.specialties.push_back(SpecialtyEntry{"Detection", "Pass", "97", "Clean \"finds\""});
    request.certificate_files = {CertFile{"C:\\certs\\2024 é.pdf", "2024 é.pdf"}};
    AnnualCertification cert = create(request);
    EXPECT_EQ(cert.created_by, user.id);
    EXPECT_EQ(cert.created_at, cert.updated_at);

    EXPECT_EQ(column("SELECT specialties_json || '|' || certificate_files || '|' || evaluation_files || '|' || "
                     "video_files FROM annual_certifications"),
              std::vector<std::string>{
                  R"([{"specialty":"Tracking","result":"Pass","score":null,"notes":null},)"
                  R"({"specialty":"Detection","result":"Pass","score":"97","notes":"Clean \"finds\""}]|)"
                  "[{\"path\":\"C:\\\\certs\\\\2024 \xC3\xA9.pdf\",\"name\":\"2024 \xC3\xA9.pdf\"}]|[]|[]"});
    EXPECT_EQ(column("SELECT quote(expiration_date) || quote(issuing_agency) FROM annual_certifications"),
              std::vector<std::string>{"NULLNULL"});
    EXPECT_EQ(listed_json(), json::to_compact(records::to_json(cert)) + "\n");

    request.specialties.clear();
    AnnualCertification empty = create(request);
    EXPECT_EQ(column("SELECT specialties_json FROM annual_certifications WHERE id = ?1", {empty.id}),
              std::vector<std::string>{"[]"});
}

TEST_F(AnnualCertificationsTest, ListsOneTeamOrAllNewestCertDateFirst) {
    create(cert_request("team-a", "2023-05-01"));
    create(cert_request("team-b", "2024-06-01"));
    create(cert_request("team-a", "2024-05-01"));
    const auto dates = [&](const std::optional<std::string>& team) {
        auto listed = get_annual_certifications(*state, token, team);
        std::string text;
        for (const auto& cert : *listed) text += cert.cert_date + "/" + cert.team_id + " ";
        return text;
    };
    EXPECT_EQ(dates(std::nullopt), "2024-06-01/team-b 2024-05-01/team-a 2023-05-01/team-a ");
    EXPECT_EQ(dates(std::string("team-a")), "2024-05-01/team-a 2023-05-01/team-a ");
    EXPECT_EQ(dates(std::string("")), "");
    EXPECT_EQ(outcome(create_annual_certification(*state, token, cert_request("no-team"))),
              "Database error: FOREIGN KEY constraint failed");
    run("DELETE FROM teams WHERE id = 'team-a'");
    EXPECT_EQ(dates(std::nullopt), "2024-06-01/team-b ");
}

TEST_F(AnnualCertificationsTest, DamagedListColumnsReadAsEmptyListsAndHideNothingElse) {
    AnnualCertification cert = create(cert_request("team-a"));
    const struct {
        const char* specialties;
        const char* videos;  // nullptr for NULL
        const char* expected_specialties;
        const char* expected_videos;
    } cases[] = {
        {"not json", nullptr, "[]", "[]"},
        {R"([{"specialty":"Tracking"}])", "", "[]", "[]"},
        {R"({"specialty":"Tracking","result":"Pass"})", "[{\"path\":\"a\"}]", "[]", "[]"},
        {R"([{"specialty":"T","result":"P"}] x)", "[1]", "[]", "[]"},
        {R"( [{"specialty":"T","result":"P","extra":{"a":[1]},"score":"9"}] )", R"([{"name":"n","path":"p","size":3}])",
         R"([{"specialty":"T","result":"P","score":"9","notes":null}])", R"([{"path":"p","name":"n"}])"},
    };
    for (const auto& c : cases) {
        run("UPDATE annual_certifications SET specialties_json = ?1, video_files = ?2, overall_notes = 'kept'",
            {c.specialties, c.videos ? SqlValue(c.videos) : SqlValue(nullptr)});
        auto listed = get_annual_certifications(*state, token, std::nullopt);
        ASSERT_TRUE(listed) << listed.error();
        ASSERT_EQ(listed->size(), 1u);
        const json::Value written = records::to_json((*listed)[0]);
        EXPECT_EQ(json::to_compact(*written.find("specialties")), c.expected_specialties) << c.specialties;
        EXPECT_EQ(json::to_compact(*written.find("video_files")), c.expected_videos) << c.specialties;
        EXPECT_EQ((*listed)[0].overall_notes, "kept");
        EXPECT_EQ((*listed)[0].id, cert.id);
    }
    // A required text of another kind fails the row.
    run("UPDATE annual_certifications SET cert_year = X'01'");
    EXPECT_EQ(listed_json(), "Invalid column type Blob at index: 2, name: cert_year");
}

TEST_F(AnnualCertificationsTest, UpdateReplacesEveryFieldAndKeepsCreatorAndCreation) {
    auto request = cert_request("team-a");
    request.issuing_agency = "NAPWDA";
    request.evaluation_files = {CertFile{"/e.pdf", "e.pdf"}};
    AnnualCertification cert = create(request);
    run("UPDATE annual_certifications SET updated_at = 'earlier'");

    auto replacement = cert_request("team-b", "2025-01-02");
    replacement.specialties = {};
    auto updated = update_annual_certification(*state, token, cert.id, replacement);
    ASSERT_TRUE(updated) << updated.error();
    EXPECT_EQ(updated->team_id, "team-b");
    EXPECT_EQ(updated->cert_year, "2025");
    EXPECT_EQ(updated->issuing_agency, std::nullopt);
    EXPECT_TRUE(updated->specialties.empty());
    EXPECT_TRUE(updated->evaluation_files.empty());
    EXPECT_EQ(updated->created_by, user.id);
    EXPECT_EQ(updated->created_at, cert.created_at);
    EXPECT_NE(updated->updated_at, "earlier");
    EXPECT_EQ(column("SELECT evaluation_files || specialties_json FROM annual_certifications"),
              std::vector<std::string>{"[][]"});

    EXPECT_EQ(outcome(update_annual_certification(*state, token, cert.id, cert_request("no-team"))),
              "Database error: FOREIGN KEY constraint failed");
    EXPECT_EQ(outcome(update_annual_certification(*state, token, "missing", replacement)), "Certification not found");
    EXPECT_EQ(outcome(delete_annual_certification(*state, token, cert.id)), "ok");
    EXPECT_EQ(outcome(delete_annual_certification(*state, token, cert.id)), "ok");
    EXPECT_EQ(outcome(update_annual_certification(*state, token, cert.id, replacement)), "Certification not found");
    EXPECT_EQ(listed_json(), "");
}

TEST_F(AnnualCertificationsTest, EveryCommandChecksTheSessionAndThePoisonedLock) {
    const std::string unauthorized = "Unauthorized: SQLite error: Query returned no rows";
    EXPECT_EQ(outcome(get_annual_certifications(*state, "guess", std::nullopt)), unauthorized);
    EXPECT_EQ(outcome(create_annual_certification(*state, "guess", cert_request("team-a"))), unauthorized);
    EXPECT_EQ(outcome(update_annual_certification(*state, "guess", "x", cert_request("team-a"))), unauthorized);
    EXPECT_EQ(outcome(delete_annual_certification(*state, "guess", "x")), unauthorized);
    poison();
    EXPECT_EQ(outcome(get_annual_certifications(*state, token, std::nullopt)),
              "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace halvern
