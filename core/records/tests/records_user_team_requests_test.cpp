// Requests of accounts, sign-in, password protection, teams, profiles and dogs.
#include "records/users.hpp"
#include "testing/request_cases.hpp"

namespace halvern::records {
namespace {

using testing::check_record_table;
using testing::expect_cases;
using testing::read_ok;
using testing::RecordTable;

// Each table lists one request's fields in the order its array form takes them: key, sample JSON
// value, 'T' for a string or 'S' for a list of strings, then 'r' for a field that must be given or
// 'o' for one that may be absent or null. The closing number equals the row count. The first entry
// is the name read errors print after "expected struct". The tables feed one shared check, while
// the cases further down pin exact error texts, so a changed field usually touches both.
const RecordTable create_user = {"CreateUserRequest",
                                 {{"username", "\"ann\"", 'T', 'r'},
                                  {"password", "\"pw\"", 'T', 'r'},
                                  {"full_name", "\"Ann Lee\"", 'T', 'r'},
                                  {"role", "\"Handler\"", 'T', 'r'},
                                  {"badge_number", "\"B-7\"", 'T', 'o'}},
                                 5};

const RecordTable login = {"LoginRequest", {{"username", "\"ann\"", 'T', 'r'}, {"password", "\"pw\"", 'T', 'r'}}, 2};

const RecordTable enable_protection = {"EnableProtectionRequest",
                                       {{"username", "\"ann\"", 'T', 'r'},
                                        {"password", "\"pw12\"", 'T', 'r'},
                                        {"full_name", "\"Ann\"", 'T', 'o'},
                                        {"badge_number", "\"B-7\"", 'T', 'o'}},
                                       4};

// With a single field, this is the request whose length error says "1 element" in the singular.
const RecordTable recovery = {"RecoveryRequest", {{"recovery_key", "\"ABCDE-FGHIJ\"", 'T', 'r'}}, 1};

// Row order matters here: in the array form the login name and password come third and fourth,
// before the optional fields. Only the specialties hold a list rather than a string.
const RecordTable create_team = {"CreateTeamRequest",
                                 {{"handler_name", "\"Ann\"", 'T', 'r'},
                                  {"k9_name", "\"Rex\"", 'T', 'r'},
                                  {"username", "\"ann\"", 'T', 'r'},
                                  {"password", "\"pw\"", 'T', 'r'},
                                  {"badge_number", "\"B-7\"", 'T', 'o'},
                                  {"photo_path", "\"/p.jpg\"", 'T', 'o'},
                                  {"breed", "\"Malinois\"", 'T', 'o'},
                                  {"k9_birthdate", "\"2020-01-01\"", 'T', 'o'},
                                  {"k9_purchase_date", "\"2021-01-01\"", 'T', 'o'},
                                  {"supplier_info", "\"kennel\"", 'T', 'o'},
                                  {"status", "\"active\"", 'T', 'o'},
                                  {"specialties", "[\"patrol\"]", 'S', 'o'}},
                                 12};

// Unlike the request that creates a team, this one has no login name or password, and its status
// must be given.
const RecordTable update_team = {"UpdateTeamRequest",
                                 {{"handler_name", "\"Ann\"", 'T', 'r'},
                                  {"k9_name", "\"Rex\"", 'T', 'r'},
                                  {"photo_path", "\"/p.jpg\"", 'T', 'o'},
                                  {"breed", "\"Malinois\"", 'T', 'o'},
                                  {"k9_birthdate", "\"2020-01-01\"", 'T', 'o'},
                                  {"k9_purchase_date", "\"2021-01-01\"", 'T', 'o'},
                                  {"supplier_info", "\"kennel\"", 'T', 'o'},
                                  {"status", "\"retired\"", 'T', 'r'},
                                  {"specialties", "[\"patrol\"]", 'S', 'o'}},
                                 9};

const RecordTable upload_team_file = {"UploadTeamFileRequest",
                                      {{"team_id", "\"t1\"", 'T', 'r'},
                                       {"file_type", "\"vet\"", 'T', 'r'},
                                       {"source_path", "\"/f.pdf\"", 'T', 'r'}},
                                      3};

const RecordTable update_profile = {"UpdateProfileRequest",
                                    {{"full_name", "\"Ann Lee\"", 'T', 'r'}, {"email", "\"a@x.org\"", 'T', 'o'}},
                                    2};

const RecordTable k9 = {"K9Request",
                        {{"k9_name", "\"Rex\"", 'T', 'r'}, {"breed", "\"Malinois\"", 'T', 'o'}, {"status", "\"active\"", 'T', 'o'}},
                        3};

// The type in angle brackets and the table have to describe the same request. Nothing but this
// pairing ties a table to its struct, so a new table has no effect until it gets a line here.
TEST(UserAndTeamRequests, RecordTables) {
    check_record_table<CreateUserRequest>(create_user);
    check_record_table<LoginRequest>(login);
    check_record_table<EnableProtectionRequest>(enable_protection);
    check_record_table<RecoveryRequest>(recovery);
    check_record_table<CreateTeamRequest>(create_team);
    check_record_table<UpdateTeamRequest>(update_team);
    check_record_table<UploadTeamFileRequest>(upload_team_file);
    check_record_table<UpdateProfileRequest>(update_profile);
    check_record_table<K9Request>(k9);
}

TEST(UserAndTeamRequests, AccountCases) {
    auto user = read_ok<CreateUserRequest>(R"({"username":"a","password":"p","full_name":"A","role":"admin"})");
    // The role is read as plain text: "admin" here, "Handler" in the table and "r" below are all
    // accepted, so reading does not check it against a list of roles.
    EXPECT_EQ(user.role, "admin");
    EXPECT_FALSE(user.badge_number);
    // An object may leave out an optional field, but an array may not: four elements fail although
    // only the optional badge number is missing, and five with a closing null pass. When several
    // fields are missing, the error names the first in field order, so without password and role
    // it reports `password`. A null for a required field is a type error, not a missing field.
    expect_cases<CreateUserRequest>({
        {R"({"username":"a","password":"p","full_name":"A","role":"r","badge_number":null})", "ok"},
        {R"({"username":"a","password":"p","full_name":"A"})", "missing field `role`"},
        {R"({"username":"a","full_name":"A"})", "missing field `password`"},
        {R"({"username":"a","password":"p","full_name":"A","role":5})", "invalid type: integer `5`, expected a string"},
        {R"({"username":null,"password":"p","full_name":"A","role":"r"})", "invalid type: null, expected a string"},
        {R"(["a","p","A","r"])", "invalid length 4, expected struct CreateUserRequest with 5 elements"},
        {R"(["a","p","A","r",null])", "ok"},
        {R"(["a","p","A","r",null,null])", "invalid length 6, expected fewer elements in array"},
    });
    // Unknown keys are skipped whatever their value, nested ones included. A JSON string that
    // itself contains an object is not parsed a second time; it fails as a string, and the error
    // repeats the whole text, password included.
    expect_cases<LoginRequest>({
        {R"({"username":"a","password":"p","remember":true,"x":{"y":[1]}})", "ok"},
        {"[]", "invalid length 0, expected struct LoginRequest with 2 elements"},
        {R"("{\"username\":\"a\",\"password\":\"p\"}")",
         R"(invalid type: string "{\"username\":\"a\",\"password\":\"p\"}", expected struct LoginRequest)"},
    });
    auto protection = read_ok<EnableProtectionRequest>(R"({"username":"  ","password":"p"})");
    // Blank text comes through unchanged: reading neither trims it nor counts it as missing.
    EXPECT_EQ(protection.username, "  ");
    EXPECT_FALSE(protection.full_name || protection.badge_number);
    // A required field has to be present, not filled, so an empty key still reads. Any check of
    // its content has to happen after reading.
    expect_cases<RecoveryRequest>({
        {"[]", "invalid length 0, expected struct RecoveryRequest with 1 element"},
        {R"(["a","b"])", "invalid length 2, expected fewer elements in array"},
        {R"({"recovery_key":""})", "ok"},
    });
}

TEST(UserAndTeamRequests, PasswordFieldsAreMarkedSecret) {
    // Their read errors may quote the value given for the password.
    EXPECT_TRUE(CreateUserRequest::record_description().holds_secret());
    EXPECT_TRUE(LoginRequest::record_description().holds_secret());
    EXPECT_TRUE(EnableProtectionRequest::record_description().holds_secret());
    EXPECT_TRUE(CreateTeamRequest::record_description().holds_secret());
    // The recovery key unlocks the program like a password does.
    EXPECT_TRUE(RecoveryRequest::record_description().holds_secret());
    // This request has no password field of its own, so it is not marked, even though a sender may
    // add a password as an unknown key, as the update case in the next test does.
    EXPECT_FALSE(UpdateTeamRequest::record_description().holds_secret());
    EXPECT_FALSE(K9Request::record_description().holds_secret());
}

TEST(UserAndTeamRequests, TeamProfileAndDogCases) {
    // The "id" key is unknown to this request, and its object value is skipped without an error.
    auto team = read_ok<CreateTeamRequest>(R"({"handler_name":"A","k9_name":"R","username":"a","password":"p","id":{"x":1}})");
    EXPECT_FALSE(team.status || team.specialties || team.badge_number);
    // An empty list must stay distinct from no list: an absent optional never equals a vector, so
    // this comparison fails if [] is read as absent.
    EXPECT_EQ(read_ok<CreateTeamRequest>(R"({"handler_name":"A","k9_name":"R","username":"a","password":"p","specialties":[]})")
                  .specialties,
              std::vector<std::string>{});
    // The login name and password accepted when creating a team are merely unknown keys here and
    // are ignored.
    auto update = read_ok<UpdateTeamRequest>(R"({"handler_name":"A","k9_name":"R","status":"s","username":"a","password":"p"})");
    EXPECT_FALSE(update.breed);
    // The list's elements are checked one by one, so a null or a number inside it fails with the
    // element's own type error, while a bare string is refused as not being a sequence. In the
    // array case, four strings and nine nulls make 13 elements; the first twelve fit the fields,
    // so only the length is wrong.
    expect_cases<CreateTeamRequest>({
        {R"({"handler_name":"A","k9_name":"R","status":"s"})", "missing field `username`"},
        {R"({"handler_name":"A","k9_name":"R","username":"a","password":"p","specialties":"patrol"})",
         "invalid type: string \"patrol\", expected a sequence"},
        {R"({"handler_name":"A","k9_name":"R","username":"a","password":"p","specialties":["a",null]})",
         "invalid type: null, expected a string"},
        {R"({"handler_name":"A","k9_name":"R","username":"a","password":"p","specialties":[3]})",
         "invalid type: integer `3`, expected a string"},
        {R"(["A","R","a","p",null,null,null,null,null,null,null,null,null])",
         "invalid length 13, expected fewer elements in array"},
    });
    // The first case gives every field except status, which shows that status alone is what stops
    // it. A null breed passes because that field is optional, whereas a null dog name does not.
    expect_cases<UpdateTeamRequest>({
        {R"({"handler_name":"A","k9_name":"R","photo_path":"p","breed":"b","k9_birthdate":"d","k9_purchase_date":"d",)"
         R"("supplier_info":"s","specialties":[]})",
         "missing field `status`"},
        {R"({"handler_name":"A","k9_name":null,"status":"s"})", "invalid type: null, expected a string"},
        {R"({"handler_name":"A","k9_name":"R","status":"s","breed":null})", "ok"},
    });
    expect_cases<UploadTeamFileRequest>({
        {R"({"team_id":"t","file_type":null,"source_path":"p"})", "invalid type: null, expected a string"},
    });
    expect_cases<UpdateProfileRequest>({
        {R"({"email":"a@x"})", "missing field `full_name`"},
    });
    EXPECT_FALSE(read_ok<UpdateProfileRequest>(R"({"full_name":"A"})").email);
    auto dog = read_ok<K9Request>(R"({"k9_name":"Rex"})");
    // Absent keys in an object and nulls in an array must yield equal records, so later code
    // cannot tell the two forms apart.
    EXPECT_EQ(read_ok<K9Request>(R"(["Rex",null,null])"), dog);
    // Array elements are checked in order before the length is judged: [7] has too few elements,
    // yet the error is about the integer. Too few good elements report the length against the
    // expected 3. Surplus ones are only counted, so a fourth element gives the same "invalid
    // length 4" whether it is a number or an object.
    expect_cases<K9Request>({
        {R"(["Rex"])", "invalid length 1, expected struct K9Request with 3 elements"},
        {R"(["Rex",null])", "invalid length 2, expected struct K9Request with 3 elements"},
        {"[null,null,null]", "invalid type: null, expected a string"},
        {"[7]", "invalid type: integer `7`, expected a string"},
        {R"(["Rex",3,null])", "invalid type: integer `3`, expected a string"},
        {R"(["Rex",null,null,7])", "invalid length 4, expected fewer elements in array"},
        {R"(["Rex",null,null,{}])", "invalid length 4, expected fewer elements in array"},
        {R"(["Rex","Malinois","active"])", "ok"},
    });
}

}  // namespace
}  // namespace halvern::records
