// The command-table export that the page's contract test reads.
#include "commands/command_export.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "commands/command_areas.hpp"
#include "commands/resources.hpp"
#include "records/users.hpp"

namespace halvern {
namespace {

using namespace commands;

// The table is built on the first call and kept until the program ends, so the pointers and
// references the tests take into it stay valid.
const json::Value& exported() {
    static const json::Value table = command_table_json(command_table());
    return table;
}

// Returns a pointer into the shared table, or null when no command has that name. A test that
// dereferences the result without a check relies on the command being registered.
const json::Object* find_command(std::string_view name) {
    for (const auto& command : exported().find("commands")->as_array())
        if (command.find("name")->as_string() == name) return &command.as_object();
    return nullptr;
}

// Keeps the order in which the object holds its members, so comparing two key lists also compares
// their order.
std::vector<std::string> keys_of(const json::Value& object) {
    std::vector<std::string> keys;
    for (const auto& member : object.as_object()) keys.push_back(member.first);
    return keys;
}

// One command is compared whole, as compact text, so a changed value, an extra member or a
// different member order fails. Parsing the expected text first removes its line breaks and
// spaces.
TEST(CommandExport, TopLevelAndOneCommandAsTheContractShowsThem) {
    EXPECT_EQ(keys_of(exported()), (std::vector<std::string>{"commands", "requests", "results", "outside_services"}));
    const json::Object* create_team = find_command("create_team");
    ASSERT_NE(create_team, nullptr);
    auto expected = json::parse(R"({"name": "create_team", "area": "teams", "async": false, "params": [
        {"key": "token", "kind": "text", "required": true},
        {"key": "request", "kind": "record", "required": true, "type": "CreateTeamRequest"},
        {"key": "state", "kind": "app_state", "required": false, "injected": true}],
        "result": {"kind": "record", "type": "Team"}})");
    ASSERT_TRUE(expected);
    EXPECT_EQ(json::to_compact(json::Value(*create_team)), json::to_compact(*expected));
}

// Export and table are walked side by side by index, which is why the sizes must agree before the
// loop starts.
TEST(CommandExport, EveryCommandOnceInRegistrationOrderWithItsArea) {
    const auto& commands = exported().find("commands")->as_array();
    ASSERT_EQ(commands.size(), command_table().size());
    const auto in_order = command_table().in_registration_order();
    std::set<std::string> areas_seen;
    std::string previous_area;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        EXPECT_EQ(commands[i].find("name")->as_string(), in_order[i]->name);
        const std::string& area = commands[i].find("area")->as_string();
        // An area's commands stand together.
        if (area != previous_area) {
            // Insertion fails if the area was met before. With areas in the order users, teams,
            // users, the third one differs from its predecessor but is already in the set, so the
            // split group is reported.
            EXPECT_TRUE(areas_seen.insert(area).second) << area;
        }
        previous_area = area;
    }
    EXPECT_EQ(commands.front().find("name")->as_string(), "submit_bug_report");
    EXPECT_EQ(find_command("submit_bug_report")->find("async")->as_bool(), true);
    EXPECT_EQ(find_command("login")->find("area")->as_string(), "users");
}

// Parameters appear in the order they were registered, injected ones included, so `state` can
// stand before `year`. An injected parameter is marked as not required because the page does not
// supply it.
TEST(CommandExport, ParamsSayWhatTheDispatcherEnforces) {
    struct Case {
        std::string command;
        std::string params;  // compact JSON
    };
    const Case cases[] = {
        {"get_teams", R"([{"key":"token","kind":"text","required":true},)"
                      R"({"key":"status","kind":"optional_text","required":false},)"
                      R"({"key":"state","kind":"app_state","required":false,"injected":true}])"},
        {"get_team_stats", R"([{"key":"token","kind":"text","required":true},)"
                           R"({"key":"teamId","kind":"text","required":true},)"
                           R"({"key":"state","kind":"app_state","required":false,"injected":true},)"
                           R"({"key":"year","kind":"optional_i32","required":false}])"},
        {"hide_resource_window", R"([{"key":"app","kind":"shell","required":false,"injected":true},)"
                                 R"({"key":"resourceId","kind":"text","required":true}])"},
    };
    for (const auto& c : cases) {
        const json::Object* command = find_command(c.command);
        ASSERT_NE(command, nullptr) << c.command;
        EXPECT_EQ(json::to_compact(*command->find("params")), c.params) << c.command;
    }
}

TEST(CommandExport, RequestRecordsListTheirKeysAndWhetherEachIsRequired) {
    const json::Value* requests = exported().find("requests");
    const json::Value* create_team = requests->find("CreateTeamRequest");
    ASSERT_NE(create_team, nullptr);
    const auto& keys = create_team->as_array();
    // The count must hold before single entries are read. Entries 3 and 4 show a required key
    // directly followed by an optional one.
    ASSERT_EQ(keys.size(), 12u);
    EXPECT_EQ(json::to_compact(keys[0]), R"({"key":"handler_name","required":true})");
    EXPECT_EQ(json::to_compact(keys[3]), R"({"key":"password","required":true})");
    EXPECT_EQ(json::to_compact(keys[4]), R"({"key":"badge_number","required":false})");
    // Every described record a parameter names is listed.
    for (const auto& command : exported().find("commands")->as_array())
        for (const auto& param : command.find("params")->as_array()) {
            // Only parameters that name a record carry a type, so the others are skipped.
            const json::Value* type = param.find("type");
            if (!type) continue;
            // The export does not say whether a record is described, so the command's own entry in
            // the table is looked up to find out.
            const CommandSpec* spec = command_table().find(command.find("name")->as_string());
            for (const auto& info : spec->params)
                if (info.key == param.find("key")->as_string() && info.shape) {
                    EXPECT_NE(requests->find(type->as_string()), nullptr) << type->as_string();
                }
        }
}

// The key lists are compared with fixed texts, and for one record with what its writer really
// produces, so a list that drifts from the writer is noticed.
TEST(CommandExport, ResultRecordsListTheKeysTheirWritersWrite) {
    const json::Value* results = exported().find("results");
    EXPECT_EQ(json::to_compact(*results->find("TeamStats")),
              R"(["total_deployments","total_training_hours","certifications_count"])");
    EXPECT_EQ(json::to_compact(*results->find("AuthResponse")), R"(["user","token"])");
    // Optional members are written when absent too, so a default record shows every key.
    records::Team team;
    team.photo_path = "p";
    team.specialties = {"tracking"};
    // The value needs a name because the loop walks a reference into it. A temporary in the loop's
    // head could be gone before the first pass.
    const json::Value team_json = records::to_json(team);
    json::Array written;
    // Only the keys are collected, in writing order. A member added to the writer but not to the
    // exported list, or placed elsewhere, fails the comparison below.
    for (const auto& member : team_json.as_object()) written.push_back(member.first);
    EXPECT_EQ(json::to_compact(*results->find("Team")), json::to_compact(written));
    // The link's records too, absent texts written as null.
    EXPECT_EQ(json::to_compact(*results->find("LinkStatus")), R"(["connected","nodeId","deviceId"])");
    EXPECT_EQ(json::to_compact(*results->find("InboxItem")),
              R"(["messageId","from","fromName","dtype","manifest","body","receivedAt"])");
    EXPECT_EQ(json::to_compact(*results->find("SessionInfo")), R"(["nodeId","role","deviceId","granted"])");
    // Every record result the table names has its keys.
    for (const auto& command : exported().find("commands")->as_array()) {
        // Each command has a result entry, but only a record result names a type. Results such as
        // plain text are passed over.
        const json::Value* type = command.find("result")->find("type");
        if (!type) continue;
        EXPECT_NE(results->find(type->as_string()), nullptr) << command.find("name")->as_string();
    }
}

// Compared as text, so the order of the services counts too. The second check ties a service's
// name to its window label, which is the name followed by `_resource`.
TEST(CommandExport, TheOutsideServicesInOrder) {
    EXPECT_EQ(json::to_compact(*exported().find("outside_services")),
              R"(["flock","vigilant","tlo","watchduty","broadcastify","outlook"])");
    EXPECT_EQ(resource_window_label("flock"), "flock_resource");
}

}  // namespace
}  // namespace halvern
