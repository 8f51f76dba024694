// End-to-end tests of training logs, certifications and the expiring list,
// K9 training logs with their attached files, and annual certifications,
// through the real halvern-headless on a fresh data folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "headless_process.hpp"
#include "base/json.hpp"

namespace halvern {
namespace {

using namespace halvern::headless;

// Comparing this text rather than the values makes key order part of an expectation, and a failure
// prints both sides in readable form.
std::string compact(const json::Value& value) { return json::to_compact(value); }

// Today in UTC moved by a number of days, as YYYY-MM-DD.
std::string utc_date(int offset_days) {
    using namespace std::chrono;
    // Flooring to whole days drops the time of day. The offset is added to a day count before it
    // is split into year, month and day, so month and year ends come out right: 2024-02-28 plus 2
    // days gives 2024-03-01.
    const year_month_day date{floor<days>(system_clock::now()) + days(offset_days)};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

// Keeps the order of the list, so callers check sorting as well as content. An answer that is not
// a list becomes one marked entry, which makes the comparison fail with the odd value in its
// message instead of stopping at as_array.
std::vector<std::string> texts_of(const json::Value& list, const char* key) {
    std::vector<std::string> out;
    if (!list.is_array()) return {"<not a list: " + compact(list) + ">"};
    for (const auto& item : list.as_array()) out.push_back(text_of(item, key));
    return out;
}

// GoogleTest builds a new fixture object for each test, so each one starts its own app on its own
// folder and signs in again. Nothing that one test stores can be seen by another.
class TrainingEndToEnd : public ::testing::Test {
protected:
    TrainingEndToEnd() : app(home.path()) {
        supervisor = app.sign_in("admin");
        handler = app.sign_in("handler");
        fundraiser = app.sign_in("fundraiser");
    }

    // Creates the team with the supervisor's token and returns its id, which the K9 log and annual
    // certification requests carry as team_id. The username is the one part the caller chooses.
    std::string new_team(const std::string& username) {
        json::Value team = app.ok("create_team", json::Object{{"token", supervisor},
                                                               {"request", json::Object{{"handler_name", "Hank"},
                                                                                        {"k9_name", "Rex"},
                                                                                        {"username", username},
                                                                                        {"password", "pw1234"}}}});
        return text_of(team, "id");
    }

    // The order of these two matters: members are initialised as declared, whatever the
    // initialiser list says, and app is built from home.path(). Destruction runs the other way, so
    // app is gone before home is.
    TempHome home;
    Headless app;
    std::string supervisor, handler, fundraiser;
};

TEST_F(TrainingEndToEnd, TrainingLogsByRoleWithTheirListsAsJsonText) {
    json::Value mine = app.ok("create_training_log",
                              json::Object{{"token", handler},
                                           {"request", json::Object{{"training_type", "Obedience"},
                                                                    {"training_date", "2024-02-28"},
                                                                    {"duration_minutes", 0},
                                                                    {"description", "Heeling"},
                                                                    {"skills_practiced", json::Array{"Heel", "Sit"}},
                                                                    {"video_files", json::Array{}}}}});
    // A list is answered as one string of JSON text, and an empty list becomes the text [] rather
    // than null.
    EXPECT_EQ(text_of(mine, "skills_practiced"), R"(["Heel","Sit"])");
    EXPECT_EQ(text_of(mine, "video_files"), "[]");
    // The request left notes out, yet the key is in the answer with a null value.
    EXPECT_TRUE(mine.find("notes")->is_null());
    // The same record as an array of its seven fields, without the lists.
    json::Value theirs = app.ok("create_training_log",
                                json::Object{{"token", supervisor},
                                             {"request", json::Array{"Bite", "2024-03-01", -15, "Sleeve", nullptr,
                                                                     "windy", nullptr}}});
    // A list sent as null stays null, unlike the empty list above.
    EXPECT_TRUE(theirs.find("skills_practiced")->is_null());
    // A negative duration is stored as it came. The fallback of -999 makes a missing or
    // non-integer value fail the comparison instead of dereferencing an empty optional.
    EXPECT_EQ(theirs.find("duration_minutes")->as_i64().value_or(-999), -15);
    EXPECT_EQ(app.err("create_training_log",
                      json::Object{{"token", handler}, {"request", json::Object{{"training_type", "x"}}}}),
              "invalid args `request` for command `create_training_log`: missing field `training_date`");

    // Neither request names a handler, so these ids show whom the app recorded as owner from the
    // token.
    const std::string handler_id = text_of(mine, "handler_id");
    const std::string supervisor_id = text_of(theirs, "handler_id");
    // Adds handlerId just when the argument is not null. That keeps a key left out apart from an
    // empty string, and both forms are tried below.
    const auto listed = [&](const std::string& token, const json::Value& handler_arg) {
        json::Object args{{"token", token}};
        if (!handler_arg.is_null()) args.append("handlerId", handler_arg);
        return texts_of(app.ok("get_training_logs", args), "training_date");
    };
    using Dates = std::vector<std::string>;
    // A handler who asks for the supervisor's logs gets his own: the filter has no effect for that
    // role.
    EXPECT_EQ(listed(handler, supervisor_id), Dates{"2024-02-28"});
    EXPECT_EQ(listed(fundraiser, json::Value()), Dates{});
    EXPECT_EQ(listed(supervisor, json::Value()), (Dates{"2024-03-01", "2024-02-28"}));
    // For a supervisor an empty handlerId means no filter, the same as leaving it out. An id that
    // matches nobody, as in the last check, gives an empty list and no error.
    EXPECT_EQ(listed(supervisor, ""), (Dates{"2024-03-01", "2024-02-28"}));
    EXPECT_EQ(listed(supervisor, handler_id), Dates{"2024-02-28"});
    EXPECT_EQ(listed(supervisor, "nobody"), Dates{});
    // The answer's list is a string holding the JSON text.
    json::Value logs = app.ok("get_training_logs", json::Object{{"token", handler}});
    // The quotes inside the list are escaped because the list is itself a JSON string within the
    // JSON answer.
    EXPECT_NE(compact(logs).find(R"("skills_practiced":"[\"Heel\",\"Sit\"]")"), std::string::npos) << compact(logs);
}

TEST_F(TrainingEndToEnd, CertificationsWithTheirDateReasonsAndTheExpiringWindow) {
    // Uses call rather than ok, so the caller gets the whole answer and can look under either "ok"
    // or "err". The issue date is deliberately no date: the certificates stored below carry it
    // too, so it is the expiration date alone that gets parsed.
    const auto certify = [&](const std::string& token, const std::string& expires, json::Value handler_id = {}) {
        json::Object args{{"token", token},
                          {"request", json::Object{{"certification_name", "Patrol"},
                                                   {"certification_type", "patrol"},
                                                   {"issue_date", "whenever"},
                                                   {"expiration_date", expires},
                                                   {"issuing_agency", "POST"}}}};
        if (!handler_id.is_null()) args.append("handlerId", handler_id);
        return app.call("create_certification", args);
    };
    // Each entry breaks the date in a different way: a well-formed date for a day that February
    // 2024 lacks, a valid date with a time after it, a text that ends after the month, and one
    // with slashes and another field order.
    const struct {
        std::string expires;
        std::string reason;
    } refused[] = {
        {"2024-02-30", "input is out of range"},
        {utc_date(0) + "T00:00:00", "trailing input"},
        {"2024-03", "premature end of input"},
        {"01/03/2024", "input contains invalid characters"},
    };
    for (const auto& c : refused)
        EXPECT_EQ(text_of(certify(handler, c.expires), "err"), "Invalid expiration date format: " + c.reason);

    const std::string handler_id = text_of(app.ok("get_current_user", token_args(handler)), "id");
    const std::string fundraiser_id = text_of(app.ok("get_current_user", token_args(fundraiser)), "id");
    // Yesterday, today, the window's last day and the day after it.
    for (int offset : {-1, 0, 30, 31, 10}) {
        // Had the passed handlerId been used, the insert would fail on its foreign key, as the
        // supervisor's empty id does further down. Instead the certificate goes to the signed-in
        // handler.
        json::Value answer = certify(handler, utc_date(offset), "ignored for handlers");
        ASSERT_NE(answer.find("ok"), nullptr) << compact(answer);
        // A certificate still counts as current on its expiration day: offset 0 gives true and -1
        // gives false.
        EXPECT_EQ(answer.find("ok")->find("is_current")->as_bool(), offset >= 0);
        EXPECT_EQ(text_of(*answer.find("ok"), "handler_id"), handler_id);
    }
    json::Value for_fundraiser = certify(supervisor, utc_date(5), fundraiser_id);
    EXPECT_EQ(text_of(*for_fundraiser.find("ok"), "handler_id"), fundraiser_id);
    // Here an empty id is not treated as left out, unlike in get_training_logs. It reaches the
    // database, which refuses it, so no second certificate for day 5 turns up in the window below.
    EXPECT_EQ(text_of(certify(supervisor, utc_date(5), ""), "err"),
              "Failed to create certification: FOREIGN KEY constraint failed");

    // Turns each entry into one line of expiration date, days left and handler name, so a single
    // comparison covers content and order. The certificate is nested in the entry, while the other
    // two values stand beside it.
    const auto window = [&](const json::Value& days) {
        json::Object args{{"token", supervisor}};
        if (!days.is_null()) args.append("days", days);
        json::Value list = app.ok("get_expiring_certifications", args);
        std::vector<std::string> out;
        for (const auto& entry : list.as_array())
            out.push_back(text_of(*entry.find("certification"), "expiration_date") + " " +
                          std::to_string(entry.find("days_until_expiration")->as_i64().value_or(-999)) + " " +
                          text_of(entry, "handler_name"));
        return out;
    };
    using Lines = std::vector<std::string>;
    // Both ends of the window count: today and day 30 are in, yesterday and day 31 are out. The
    // certificates were stored in the order 0, 30, 10, 5, so this order can come just from sorting
    // by expiration date.
    const Lines thirty{utc_date(0) + " 0 Test Handler", utc_date(5) + " 5 Test Fundraiser",
                       utc_date(10) + " 10 Test Handler", utc_date(30) + " 30 Test Handler"};
    // With days left out the window is 30 days long.
    EXPECT_EQ(window(json::Value()), thirty);
    EXPECT_EQ(window(30), thirty);
    EXPECT_EQ(window(0), Lines{utc_date(0) + " 0 Test Handler"});
    // The window starts today, so an end of yesterday leaves it empty, although a certificate that
    // expired yesterday is stored.
    EXPECT_EQ(window(-1), Lines{});
    EXPECT_EQ(window(31).back(), utc_date(31) + " 31 Test Handler");
    // The first two are the limits of a signed 64-bit integer, where adding to a date could
    // overflow. The third is a modest number, but 3000000 days are over 8200 years and lead past
    // the year 9999. Parsing the number from text lets the same string serve in the expected
    // message.
    for (const char* days : {"9223372036854775807", "-9223372036854775808", "3000000"})
        EXPECT_EQ(app.err("get_expiring_certifications",
                          json::Object{{"token", supervisor}, {"days", *json::parse(days)}}),
                  std::string("Invalid days: ") + days +
                      " puts the end of the window outside the years 0000-01-01 to 9999-12-31");
    // Other roles are refused outright here, whereas get_training_logs answers them with a
    // narrower list.
    for (const std::string& token : {handler, fundraiser})
        EXPECT_EQ(app.err("get_expiring_certifications", json::Object{{"token", token}, {"days", 30}}),
                  "Unauthorized: Only supervisors can view expiring certifications");
}

TEST_F(TrainingEndToEnd, K9LogsWithJoinedListsAndFilesCopiedIntoTheStore) {
    const std::string team = new_team("kate");
    json::Value request = json::Object{{"team_id", team},
                                       {"training_date", "2024-03-01"},
                                       {"training_types", json::Array{"Tracking", "Article search"}},
                                       {"performance_rating", "Pass"},
                                       {"notes", "Windy"}};
    json::Value log = app.ok("create_k9_training_log", json::Object{{"token", fundraiser}, {"request", request}});
    const std::string id = text_of(log, "id");
    // Unlike the handler training logs, K9 logs join their list with bare commas instead of
    // writing JSON text.
    EXPECT_EQ(text_of(log, "training_types"), "Tracking,Article search");
    EXPECT_TRUE(log.find("document_files")->is_null());
    // The two times start out equal, and the value is used again below to show that refused
    // attachments leave the log untouched.
    EXPECT_EQ(text_of(log, "created_at"), text_of(log, "updated_at"));
    EXPECT_EQ(app.err("create_k9_training_log",
                      json::Object{{"token", fundraiser},
                                   {"request", json::Object{{"team_id", team},
                                                            {"training_date", "2024-03-01"},
                                                            {"training_types", json::Array{}}}}}),
              "invalid args `request` for command `create_k9_training_log`: missing field `performance_rating`");

    // This folder has two uses: it holds the file to attach, and it is itself passed as a source
    // that exists but is not a regular file. The comma in the file name is there to test the
    // joined list.
    const fs::path picked = home.path() / "picked";
    fs::create_directories(picked);
    std::ofstream(picked / "report, final.pdf") << "pdf bytes";
    const auto attach = [&](const std::string& training_id, const fs::path& path, const std::string& type) {
        return app.call("attach_k9_training_document", json::Object{{"token", fundraiser},
                                                                     {"trainingId", training_id},
                                                                     {"filePath", path.string()},
                                                                     {"fileType", type}});
    };
    // The log is looked up first, then the kind, then the file; nothing changes on a refusal.
    EXPECT_EQ(text_of(attach("missing", "", "bogus"), "err"), "Database error: Query returned no rows");
    // The file exists, so the refusal is due to the kind, which is matched with regard to case:
    // "Document" is not "document".
    EXPECT_EQ(text_of(attach(id, picked / "report, final.pdf", "Document"), "err"), "Invalid file type");
    EXPECT_EQ(text_of(attach(id, picked / "gone.pdf", "document"), "err"), "Source file does not exist");
    EXPECT_EQ(text_of(attach(id, picked, "photo"), "err"), "Source is not a regular file");
    EXPECT_EQ(text_of(app.ok("get_k9_training_logs", token_args(fundraiser)).as_array().at(0), "updated_at"),
              text_of(log, "updated_at"));
    // The store's folder does not exist until something is copied, so its absence shows that no
    // refusal got as far as making folders.
    EXPECT_FALSE(fs::exists(home.path() / ".halvern" / "halvern_files"));

    // The same source is attached twice on purpose, so that the second copy meets a taken name.
    json::Value first = attach(id, picked / "report, final.pdf", "document");
    json::Value second = attach(id, picked / "report, final.pdf", "document");
    ASSERT_NE(second.find("ok"), nullptr) << compact(second);
    const std::string documents = text_of(*second.find("ok"), "document_files");
    // Relative to the store in the data folder, under the picked name (its
    // comma, which would split the list, made "_"), made unique in the log's
    // folder.
    const std::string folder = "./halvern_files/trainings/" + id + "/";
    // The picked "report, final.pdf" becomes "report_ final.pdf". That name is taken the second
    // time, so " (2)" goes in before the extension.
    EXPECT_EQ(documents, folder + "report_ final.pdf," + folder + "report_ final (2).pdf");
    // Cutting at the first comma yields the first path whole, because no stored name contains one.
    const std::string copy = documents.substr(0, documents.find(','));
    EXPECT_EQ(text_of(*first.find("ok"), "document_files"), copy);
    std::ifstream stored(home.path() / ".halvern" / copy);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stored), {}), "pdf bytes");
    EXPECT_TRUE(second.find("ok")->find("photo_files")->is_null());

    // An update clears what it leaves out and keeps the files.
    request = json::Object{{"team_id", team},
                           {"training_date", "2024-03-02"},
                           {"training_types", json::Array{}},
                           {"performance_rating", "Needs Work"}};
    json::Value updated = app.ok("update_k9_training_log", json::Object{{"token", handler}, {"id", id}, {"request", request}});
    EXPECT_TRUE(updated.find("notes")->is_null());
    // An empty list of types is stored as an empty text, not as null.
    EXPECT_EQ(text_of(updated, "training_types"), "");
    EXPECT_EQ(text_of(updated, "document_files"), documents);
    // The handler makes this update, but the log keeps the fundraiser who created it.
    EXPECT_EQ(text_of(updated, "created_by"), text_of(log, "created_by"));
    EXPECT_EQ(app.err("update_k9_training_log", json::Object{{"token", handler}, {"id", "missing"}, {"request", request}}),
              "Database error: Query returned no rows");

    EXPECT_EQ(texts_of(app.ok("get_k9_training_logs", json::Object{{"token", handler}, {"teamId", team}}), "id"),
              std::vector<std::string>{id});
    // An empty teamId is a filter that matches no team. It does not mean all teams, as an empty
    // handlerId means all handlers for training logs. The log still exists at this point.
    EXPECT_EQ(texts_of(app.ok("get_k9_training_logs", json::Object{{"token", handler}, {"teamId", ""}}), "id"),
              std::vector<std::string>{});
    EXPECT_TRUE(app.ok("delete_k9_training_log", json::Object{{"token", handler}, {"id", id}}).is_null());
    // Deleting the same id again succeeds with null, so callers cannot tell from the answer
    // whether a row was there.
    EXPECT_TRUE(app.ok("delete_k9_training_log", json::Object{{"token", handler}, {"id", id}}).is_null());
    EXPECT_EQ(texts_of(app.ok("get_k9_training_logs", token_args(handler)), "id"), std::vector<std::string>{});
}

TEST_F(TrainingEndToEnd, AnnualCertificationsReplacedWholeAndReadLeniently) {
    const std::string team = new_team("anna");
    const fs::path picked = home.path() / "certs" / "a.pdf";
    fs::create_directories(picked.parent_path());
    std::ofstream(picked, std::ios::binary) << "%PDF-1.4";
    json::Value request = json::Object{
        {"team_id", team},
        {"cert_year", "2024"},
        {"cert_date", "2024-05-01"},
        {"issuing_agency", "NAPWDA"},
        {"specialties", json::Array{json::Object{{"specialty", "Tracking"}, {"result", "Pass"}}}},
        {"certificate_files", json::Array{json::Object{{"path", picked.string()}, {"name", "a.pdf"}}}}};
    json::Value cert = app.ok("create_annual_certification", json::Object{{"token", fundraiser}, {"request", request}});
    const std::string id = text_of(cert, "id");
    // Fields missing from a specialty are filled in as null, in a fixed key order. The answer
    // holds a real JSON array here, not a text.
    EXPECT_EQ(compact(*cert.find("specialties")), R"([{"specialty":"Tracking","result":"Pass","score":null,"notes":null}])");
    // A file list left out of the request reads as an empty list, where a K9 log has null.
    EXPECT_EQ(compact(*cert.find("video_files")), "[]");
    // The record keeps its own copy in the store, under the picked name.
    const std::string copy = "./halvern_files/annual_certifications/" + id + "/a.pdf";
    EXPECT_EQ(compact(*cert.find("certificate_files")),
              compact(json::Array{json::Object{{"path", copy}, {"name", "a.pdf"}}}));
    // The year has to come as a string, as a number is refused and not converted.
    EXPECT_EQ(app.err("create_annual_certification",
                      json::Object{{"token", fundraiser},
                                   {"request", json::Object{{"team_id", team}, {"cert_year", 2024}, {"cert_date", "d"},
                                                            {"specialties", json::Array{}}}}}),
              "invalid args `request` for command `create_annual_certification`: invalid type: integer `2024`, "
              "expected a string");

    // Writes straight to the database to plant values that do not read as lists of the right
    // shape: one text that is not JSON, and one list whose item has no result.
    write_rows(app.database(), "UPDATE annual_certifications SET evaluation_files = 'oops', specialties_json = "
                               "'[{\"specialty\":\"Tracking\"}]' WHERE id = '" + id + "'");
    json::Value listed = app.ok("get_annual_certifications", json::Object{{"token", handler}, {"teamId", team}});
    ASSERT_EQ(listed.as_array().size(), 1u);
    EXPECT_EQ(compact(*listed.as_array()[0].find("specialties")), "[]");
    EXPECT_EQ(compact(*listed.as_array()[0].find("evaluation_files")), "[]");
    // A damaged column is read as empty by itself and does not affect the intact list in the same
    // row.
    EXPECT_EQ(compact(*listed.as_array()[0].find("certificate_files")),
              compact(json::Array{json::Object{{"path", copy}, {"name", "a.pdf"}}}));

    request = json::Object{{"team_id", team}, {"cert_year", "2025"}, {"cert_date", "2025-01-02"}, {"specialties", json::Array{}}};
    json::Value updated = app.ok("update_annual_certification", json::Object{{"token", handler}, {"id", id}, {"request", request}});
    EXPECT_TRUE(updated.find("issuing_agency")->is_null());
    // Leaving the files out of an update empties the list, whereas a K9 log keeps its attachments.
    // A caller that wants to keep certificate files has to send them again.
    EXPECT_EQ(compact(*updated.find("certificate_files")), "[]");
    EXPECT_EQ(text_of(updated, "created_at"), text_of(cert, "created_at"));
    EXPECT_EQ(app.err("update_annual_certification", json::Object{{"token", handler}, {"id", "missing"}, {"request", request}}),
              "Certification not found");
    EXPECT_TRUE(app.ok("delete_annual_certification", json::Object{{"token", handler}, {"id", id}}).is_null());
    // Deleting succeeds quietly, but updating a deleted certificate is an error, the same one as
    // for an id that never existed.
    EXPECT_EQ(app.err("update_annual_certification", json::Object{{"token", handler}, {"id", id}, {"request", request}}),
              "Certification not found");
    EXPECT_EQ(compact(app.ok("get_annual_certifications", token_args(handler))), "[]");
}

}  // namespace
}  // namespace halvern
