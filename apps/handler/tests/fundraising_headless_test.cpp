// End-to-end tests of fundraising through the real halvern-headless, started
// as a child process on a fresh HOME that is also its working folder: the
// orderings, the merge rules of updates, the cascade on delete, the money
// totals and the names of the users who entered rows.
#include <gtest/gtest.h>

#include <fstream>

#include "headless_process.hpp"

namespace halvern {
namespace {

using namespace halvern::headless;

// Keeps the order of the list, so comparing the result with an expected vector checks the sort
// order as well as the content. Something that is not an array gives an empty vector, and the
// comparison then fails without a crash.
std::vector<std::string> texts_of(const json::Value& list, const char* key) {
    std::vector<std::string> texts;
    if (list.is_array())
        for (const auto& item : list.as_array()) texts.push_back(text_of(item, key));
    return texts;
}

// A missing key and a value that is not a number both give -1e300, which no test here expects, so
// the comparison fails instead of a null pointer being read.
double number_of(const json::Value& value, const char* key) {
    const json::Value* member = value.find(key);
    auto number = member ? member->as_f64() : std::nullopt;
    return number.value_or(-1e300);
}

// GoogleTest builds a new fixture object for each test, so every test has its own home folder,
// child process and session, and rows from one test cannot reach another. The helpers send a
// command through app.ok with the shared token and hand back the answer, or just its id.
class FundraisingEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        token = app.sign_in("fundraiser");
        // Asked from the application instead of written here, so the entered_by_name checks
        // compare with whatever name the sign-in helper gave the account.
        full_name = text_of(app.ok("get_current_user", token_args(token)), "full_name");
    }

    // Returns the id alone, since that is what the other commands take. The fixed location "Hall"
    // is relied on by the update test.
    std::string fundraiser(const std::string& name, const std::string& date) {
        json::Object request{{"fundraiser_name", name}, {"fundraiser_type", "Dinner"}, {"fundraiser_date", date},
                             {"location", "Hall"}};
        return text_of(app.ok("create_fundraiser", args({{"token", token}, {"request", request}})), "id");
    }

    // Returns the whole row so a test can compare it after an update. The received flag decides
    // which total the amount goes to: true counts in money_received, false in outstanding.
    json::Value donation(const std::string& fundraiser_id, const std::string& date, double amount, bool received,
                         const std::string& business = "Acme") {
        json::Object request{{"fundraiser_id", fundraiser_id}, {"date", date},          {"amount", amount},
                             {"received", received},           {"business_name", business}};
        return app.ok("create_fundraiser_donation", args({{"token", token}, {"request", request}}));
    }

    // The description "Rolls" is fixed because the update test checks that it survives a change of
    // amount.
    json::Value cost(const std::string& fundraiser_id, const std::string& date, double amount) {
        json::Object request{{"fundraiser_id", fundraiser_id}, {"cost_type", "Food"}, {"description", "Rolls"},
                             {"amount", amount},               {"date", date}};
        return app.ok("create_fundraiser_cost", args({{"token", token}, {"request", request}}));
    }

    json::Value stats(const std::string& fundraiser_id) {
        return app.ok("get_fundraiser_stats", args({{"token", token}, {"fundraiserId", fundraiser_id}}));
    }

    // Serves the list commands that take a fundraiserId. The argument name is camel case, while
    // the fields inside a request object are snake case.
    json::Value list(const std::string& command, const std::string& fundraiser_id) {
        return app.ok(command, args({{"token", token}, {"fundraiserId", fundraiser_id}}));
    }

    // Must stay declared before app: members are initialised in this order and app's initialiser
    // reads home.path(). Destruction runs the other way, so app is torn down while the folder
    // object still exists.
    TempHome home;
    Headless app{home.path()};
    std::string token, full_name;
};

TEST_F(FundraisingEndToEnd, ListsComeInTheirOrders) {
    EXPECT_EQ(json::to_compact(app.ok("get_fundraisers", token_args(token))), "[]");
    // The first element spells out std::pair so that the list's type can be deduced; the bare
    // braces after it convert to that type.
    for (auto [name, date] : {std::pair{"Spring", "2025-03-01"}, {"Autumn", "2025-10-15"}, {"Slashed", "9/1/2025"},
                              {"Winter", "2025-12-31"}})
        fundraiser(name, date);
    // Dates are ordered as text, newest first. "9/1/2025" leads because '9' sorts above '2',
    // although as a calendar date it falls before both Winter and Autumn.
    EXPECT_EQ(texts_of(app.ok("get_fundraisers", token_args(token)), "fundraiser_name"),
              (std::vector<std::string>{"Slashed", "Winter", "Autumn", "Spring"}));

    for (const char* name : {"Zeta Supply", "acme", "Acme Tools"})
        app.ok("create_donor", args({{"token", token}, {"request", json::Object{{"business_name", name}}}}));
    json::Value donors = app.ok("get_donors", token_args(token));
    // Names are compared by byte, so capitals come before small letters: 'A' is 65, 'Z' is 90 and
    // 'a' is 97, which puts "acme" after "Zeta Supply".
    EXPECT_EQ(texts_of(donors, "business_name"), (std::vector<std::string>{"Acme Tools", "Zeta Supply", "acme"}));
    // The fallback text "absent" separates a missing key from a null one. A field not given on
    // creation must still appear in the answer, as null.
    EXPECT_EQ(json::to_compact(donors.as_array()[0].find("contact_name") ? *donors.as_array()[0].find("contact_name")
                                                                          : json::Value("absent")),
              "null");

    std::string gala = fundraiser("Gala", "2025-05-01");
    // Created in the order 1, 3, 2, so neither creation order nor its reverse could pass for
    // newest first.
    for (const char* date : {"2025-05-01", "2025-05-03", "2025-05-02"}) {
        cost(gala, date, 1);
        donation(gala, date, 1, false);
    }
    const std::vector<std::string> newest_first{"2025-05-03", "2025-05-02", "2025-05-01"};
    EXPECT_EQ(texts_of(list("get_fundraiser_costs", gala), "date"), newest_first);
    EXPECT_EQ(texts_of(list("get_fundraiser_donations", gala), "date"), newest_first);

    auto task = [&](const std::string& title, const json::Value& due) {
        json::Object request{{"fundraiser_id", gala}, {"title", title}, {"assigned_to", json::Array{}}};
        // A null due leaves the key out of the request altogether, while an empty string is sent
        // as it is. That makes two different cases for the ordering below.
        if (!due.is_null()) request.append("due_date", due);
        app.ok("create_fundraiser_task", args({{"token", token}, {"request", request}}));
    };
    task("dated", "2025-04-01");
    task("empty", "");
    task("undated", json::Value());
    // Matches an ascending sort in SQLite, where NULL comes before text and the empty string
    // before a longer one.
    EXPECT_EQ(texts_of(list("get_fundraiser_tasks", gala), "title"),
              (std::vector<std::string>{"undated", "empty", "dated"}));

    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the upload command has to read it.
    std::ofstream(home.path() / "flyer.pdf") << "%PDF-1.4";
    // Both uploads use the same source file, so the title is what tells the two rows apart.
    for (const char* title : {"First", "Second"}) {
        json::Object request{{"fundraiser_id", gala}, {"title", title}, {"file_path", (home.path() / "flyer.pdf").string()}};
        app.ok("upload_fundraiser_file", args({{"token", token}, {"request", request}}));
    }
    EXPECT_EQ(texts_of(list("get_fundraiser_files", gala), "title"), (std::vector<std::string>{"Second", "First"}));
}

TEST_F(FundraisingEndToEnd, UpdatesKeepWhatTheyDoNotGive) {
    std::string gala = fundraiser("Gala", "2025-05-01");
    // The request holds the status alone; name and location must come through from the stored row.
    json::Value closed = app.ok("update_fundraiser", args({{"token", token}, {"fundraiserId", gala},
                                                           {"request", json::Object{{"status", "completed"}}}}));
    EXPECT_EQ(text_of(closed, "status"), "completed");
    EXPECT_EQ(text_of(closed, "fundraiser_name"), "Gala");
    EXPECT_EQ(text_of(closed, "location"), "Hall");
    // Reading the row back shows that the update's answer is what was stored, not just an echo of
    // the request merged in memory.
    json::Value stored = app.ok("get_fundraiser_by_id", args({{"token", token}, {"fundraiserId", gala}}));
    EXPECT_EQ(json::to_compact(stored), json::to_compact(closed));

    json::Value pledge = donation(gala, "2025-05-01", 100, false);
    const std::string pledge_id = text_of(pledge, "id");
    // An update with an empty request is accepted, and the whole answers are compared, so no field
    // in them may change.
    json::Value kept = app.ok("update_fundraiser_donation",
                              args({{"token", token}, {"donationId", pledge_id}, {"request", json::Object{}}}));
    EXPECT_EQ(json::to_compact(kept), json::to_compact(pledge));
    // The pledge was created without a contact_name, so an explicit null for it is accepted and it
    // still reads null, while business_name, left out here, keeps its value.
    json::Value received = app.ok("update_fundraiser_donation",
                                  args({{"token", token}, {"donationId", pledge_id},
                                        {"request", json::Object{{"received", true}, {"contact_name", json::Value()}}}}));
    EXPECT_EQ(json::to_compact(*received.find("received")), "true");
    EXPECT_EQ(text_of(received, "business_name"), "Acme");
    EXPECT_EQ(json::to_compact(*received.find("contact_name")), "null");

    json::Value rolls = cost(gala, "2025-05-02", 30);
    // The amount goes out as the integer 20 and is compared as a double, so either form of number
    // is accepted on the way in.
    json::Value cheaper = app.ok("update_fundraiser_cost", args({{"token", token}, {"costId", text_of(rolls, "id")},
                                                                 {"request", json::Object{{"amount", 20}}}}));
    EXPECT_EQ(number_of(cheaper, "amount"), 20);
    EXPECT_EQ(text_of(cheaper, "description"), "Rolls");
    EXPECT_EQ(text_of(cheaper, "date"), "2025-05-02");
    EXPECT_EQ(text_of(cheaper, "created_at"), text_of(rolls, "created_at"));

    // The requests are empty, so the error can come only from the unknown id: an update with
    // nothing to change must still find its row.
    for (auto [command, key] : {std::pair{"update_fundraiser", "fundraiserId"}, {"update_donor", "donorId"},
                                {"update_fundraiser_cost", "costId"}, {"update_fundraiser_donation", "donationId"},
                                {"update_fundraiser_task", "taskId"}})
        EXPECT_EQ(app.err(command, args({{"token", token}, {key, "no-such-id"}, {"request", json::Object{}}})),
                  "Query returned no rows")
            << command;
    // Deleting an unknown file is an error, unlike deleting a fundraiser that is already gone,
    // which answers null.
    EXPECT_EQ(app.err("delete_fundraiser_file", args({{"token", token}, {"fileId", "no-such-id"}})),
              "Query returned no rows");
}

TEST_F(FundraisingEndToEnd, ReceivedAndOutstandingMoney) {
    std::string gala = fundraiser("Gala", "2025-05-01");
    // With no rows the sums must be 0.0, not null. Comparing the compact text also fixes the order
    // of the keys and the decimal form of the numbers.
    EXPECT_EQ(json::to_compact(stats(gala)),
              R"({"money_received":0.0,"outstanding":0.0,"total_overhead":0.0,"net_proceeds":0.0})");
    donation(gala, "2025-05-01", 100, true);
    json::Value pledge = donation(gala, "2025-05-02", 50, false);
    cost(gala, "2025-05-01", 30);
    cost(gala, "2025-05-01", 20);
    // Overhead is 30 + 20 = 50, and net proceeds are 100 - 50 = 50. The pledge of 50 shows as
    // outstanding and adds nothing to the net.
    EXPECT_EQ(json::to_compact(stats(gala)),
              R"({"money_received":100.0,"outstanding":50.0,"total_overhead":50.0,"net_proceeds":50.0})");

    // Marking the pledge as received moves its 50 from one total to the other: received becomes
    // 150, outstanding 0, and net 150 - 50 = 100.
    app.ok("update_fundraiser_donation", args({{"token", token}, {"donationId", text_of(pledge, "id")},
                                               {"request", json::Object{{"received", true}}}}));
    EXPECT_EQ(json::to_compact(stats(gala)),
              R"({"money_received":150.0,"outstanding":0.0,"total_overhead":50.0,"net_proceeds":100.0})");

    std::string pledged_only = fundraiser("Golf", "2025-06-01");
    donation(pledged_only, "2025-06-01", 40, false);
    cost(pledged_only, "2025-06-01", 25);
    // Nothing has been received, so the net is 0 - 25 = -25. It may go below zero, and the 40
    // pledged does not soften it.
    EXPECT_EQ(json::to_compact(stats(pledged_only)),
              R"({"money_received":0.0,"outstanding":40.0,"total_overhead":25.0,"net_proceeds":-25.0})");
    // An unknown id is not an error here; it gives the same zeros as a fundraiser without rows.
    EXPECT_EQ(json::to_compact(stats("no-such-id")),
              R"({"money_received":0.0,"outstanding":0.0,"total_overhead":0.0,"net_proceeds":0.0})");
}

TEST_F(FundraisingEndToEnd, DeletingAFundraiserTakesEverythingOfIt) {
    std::string gala = fundraiser("Gala", "2025-05-01");
    std::string other = fundraiser("Golf", "2025-06-01");
    // Both fundraisers get the same kinds of rows, so a delete that reaches too far shows up as a
    // loss in the second one.
    for (const std::string& id : {gala, other}) {
        donation(id, "2025-05-01", 10, true);
        cost(id, "2025-05-01", 5);
        app.ok("create_fundraiser_task", args({{"token", token}, {"request", json::Object{{"fundraiser_id", id}, {"title", "Chairs"},
                                                                                           {"assigned_to", json::Array{"u-1"}}}}}));
    }
    std::ofstream(home.path() / "flyer.pdf") << "%PDF-1.4";
    json::Value file = app.ok("upload_fundraiser_file",
                              args({{"token", token}, {"request", json::Object{{"fundraiser_id", gala}, {"title", "Flyer"},
                                                                              {"file_path", (home.path() / "flyer.pdf").string()}}}}));
    // Named relative to the store in the data folder.
    EXPECT_EQ(text_of(file, "file_path").rfind("./halvern_files/fundraisers/" + gala + "/", 0), 0u);
    // The stored path is relative, so it must be joined to the data folder. Checking that the copy
    // exists now gives meaning to the check after the delete that it is gone.
    const fs::path copy = home.path() / ".halvern" / text_of(file, "file_path");
    EXPECT_TRUE(fs::exists(copy));

    EXPECT_EQ(json::to_compact(app.ok("delete_fundraiser", args({{"token", token}, {"fundraiserId", gala}}))), "null");
    for (const char* command : {"get_fundraiser_tasks", "get_fundraiser_costs", "get_fundraiser_donations",
                                "get_fundraiser_files"}) {
        EXPECT_EQ(json::to_compact(list(command, gala)), "[]") << command;
        // Wrapping the name in std::string makes this compare text and not pointers. The file list
        // of the other fundraiser is empty because a file was uploaded to the first one alone.
        EXPECT_EQ(list(command, other).as_array().size(), command == std::string("get_fundraiser_files") ? 0u : 1u)
            << command;
    }
    // The user was assigned a task in both fundraisers, so the one left shows that the cascade
    // also clears the deleted tasks from the user's own list.
    EXPECT_EQ(texts_of(app.ok("get_user_tasks", args({{"token", token}, {"userId", "u-1"}})), "fundraiser_id"),
              std::vector<std::string>{other});
    EXPECT_EQ(json::to_compact(stats(gala)),
              R"({"money_received":0.0,"outstanding":0.0,"total_overhead":0.0,"net_proceeds":0.0})");
    // The delete reaches the disk as well as the database, but it removes the stored copy and
    // leaves the file the user uploaded from in place.
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_TRUE(fs::exists(home.path() / "flyer.pdf"));
    // Deleting the same fundraiser a second time succeeds with null, so a caller may repeat the
    // command.
    EXPECT_EQ(json::to_compact(app.ok("delete_fundraiser", args({{"token", token}, {"fundraiserId", gala}}))), "null");
}

TEST_F(FundraisingEndToEnd, ChildrenNeedAnExistingFundraiser) {
    std::ofstream(home.path() / "flyer.pdf") << "%PDF-1.4";
    // These requests are filled in apart from the id, so the unknown fundraiser is what makes them
    // fail.
    const std::vector<std::pair<const char*, json::Object>> creates = {
        {"create_fundraiser_task", {{"fundraiser_id", "no-such-id"}, {"title", "t"}, {"assigned_to", json::Array{}}}},
        {"create_fundraiser_cost",
         {{"fundraiser_id", "no-such-id"}, {"cost_type", "Food"}, {"description", "d"}, {"amount", 1}, {"date", "2025-01-01"}}},
        {"create_fundraiser_donation",
         {{"fundraiser_id", "no-such-id"}, {"date", "2025-01-01"}, {"amount", 1}, {"received", true}, {"business_name", "b"}}},
        {"upload_fundraiser_file",
         {{"fundraiser_id", "no-such-id"}, {"title", "t"}, {"file_path", (home.path() / "flyer.pdf").string()}}},
    };
    // The text is SQLite's own constraint message. It depends on foreign key enforcement being on
    // for the connection, which SQLite normally leaves off until asked.
    for (const auto& [command, request] : creates)
        EXPECT_EQ(app.err(command, args({{"token", token}, {"request", request}})), "FOREIGN KEY constraint failed")
            << command;
    // A refused upload must leave no folder named after the unknown id, so the files on disk stay
    // in step with the rows.
    EXPECT_FALSE(fs::exists(home.path() / ".halvern" / "halvern_files" / "fundraisers" / "no-such-id"));
    // Reading is more lenient than creating: a list for an unknown fundraiser is empty, not an
    // error.
    for (const char* command : {"get_fundraiser_tasks", "get_fundraiser_costs", "get_fundraiser_donations",
                                "get_fundraiser_files"})
        EXPECT_EQ(json::to_compact(list(command, "no-such-id")), "[]") << command;
}

TEST_F(FundraisingEndToEnd, RowsNameTheUserWhoEnteredThem) {
    std::string gala = fundraiser("Gala", "2025-05-01");
    // No name is sent in the request, so the application has to work it out from the session's
    // token.
    EXPECT_EQ(text_of(donation(gala, "2025-05-01", 10, true), "entered_by_name"), full_name);
    EXPECT_EQ(text_of(cost(gala, "2025-05-01", 5), "entered_by_name"), full_name);
    EXPECT_EQ(texts_of(list("get_fundraiser_costs", gala), "entered_by_name"), std::vector<std::string>{full_name});

    // Rows whose account is gone, written by another program.
    write_rows(app.database(),
               "INSERT INTO fundraiser_costs (id, fundraiser_id, cost_type, description, amount, date, entered_by, "
               "created_at) VALUES ('c-gone', '" + gala + "', 'Food', 'Ice', 2, '2024-01-01', 'gone', 'then');"
               "INSERT INTO fundraiser_donations (id, fundraiser_id, date, amount, received, business_name, entered_by, "
               "created_at, updated_at) VALUES ('d-gone', '" + gala + "', '2024-01-01', 3, 0, 'Old', 'gone', 'then', 'then');"
               "INSERT INTO fundraiser_files (id, fundraiser_id, title, file_name, file_path, file_size, file_type, "
               "uploaded_by, uploaded_at) VALUES ('f-gone', '" + gala + "', 'Old', 'a.txt', '/nowhere/a.txt', 0, 'txt', "
               "'gone', 'then');");
    EXPECT_EQ(texts_of(list("get_fundraiser_costs", gala), "entered_by_name"),
              (std::vector<std::string>{full_name, "Unknown"}));
    EXPECT_EQ(texts_of(list("get_fundraiser_donations", gala), "entered_by_name"),
              (std::vector<std::string>{full_name, "Unknown"}));
    // No upload happens in this test, so the inserted row is the whole list, and it is listed
    // although its path lies outside the data folder.
    EXPECT_EQ(texts_of(list("get_fundraiser_files", gala), "uploaded_by_name"), std::vector<std::string>{"Unknown"});
    // The signed-in user makes this update, yet the name stays "Unknown": updating a row does not
    // make the updater the one who entered it.
    EXPECT_EQ(text_of(app.ok("update_fundraiser_cost", args({{"token", token}, {"costId", "c-gone"}, {"request", json::Object{}}})),
                      "entered_by_name"),
              "Unknown");
    // The same holds when the update really changes a value, here the amount from 3 to 4.
    EXPECT_EQ(text_of(app.ok("update_fundraiser_donation",
                             args({{"token", token}, {"donationId", "d-gone"}, {"request", json::Object{{"amount", 4}}}})),
                      "entered_by_name"),
              "Unknown");
}

TEST_F(FundraisingEndToEnd, ImportingDonorsIsNotOfferedYet) {
    app.ok("create_donor", args({{"token", token}, {"request", json::Object{{"business_name", "Acme"}}}}));
    // Kept as text to show afterwards that the import calls neither added nor altered a donor.
    const std::string before = json::to_compact(app.ok("get_donors", token_args(token)));
    // A path with nothing behind it and one inside the data folder get the same answer. The call
    // itself succeeds and reports the refusal in its errors list, so a caller has to look there.
    for (const std::string& path : {std::string("/no/such/file.csv"), (home.path() / ".halvern" / "handler.db").string()})
        EXPECT_EQ(json::to_compact(app.ok("import_donors", args({{"token", token}, {"filePath", path}}))),
                  R"({"imported":0,"errors":["CSV/Excel import not yet implemented"]})");
    EXPECT_EQ(json::to_compact(app.ok("get_donors", token_args(token))), before);
    // A missing argument, by contrast, fails the command itself, and the message names the key.
    EXPECT_EQ(app.err("import_donors", token_args(token)), "invalid args `filePath` for command `import_donors`: command import_donors missing required key filePath");

    // After logout the token no longer matches a session, and the command fails on that before
    // giving its usual answer. The message carries the prefix "SQLite error: ", which the
    // unknown-id errors of the updates do not have.
    app.ok("logout", token_args(token));
    EXPECT_EQ(app.err("import_donors", args({{"token", token}, {"filePath", "/x.csv"}})),
              "SQLite error: Query returned no rows");
}

}  // namespace
}  // namespace halvern
