// Requests of fundraising: fundraisers, donors, tasks, costs, donations, files.
#include "records/fundraising.hpp"
#include "testing/request_cases.hpp"

namespace halvern::records {
namespace {

using testing::check_record_table;
using testing::expect_cases;
using testing::read_ok;
using testing::RecordTable;

// Checks how JSON is read into the requests for fundraisers, donors, tasks, costs, donations and
// files, and which error text comes back when reading fails. Constant tables describe the records
// field by field, and the first test hands them to check_record_table with the matching type. The
// other tests add literal cases: read_ok gives a parsed record to compare, and expect_cases pairs
// an input with its exact error. A record can be read from an object, by key, or from an array, by
// position, so the row order of a table is also the order of the array form.
const RecordTable create_fundraiser = {"CreateFundraiserRequest",
                                       {{"fundraiser_name", "\"Gala\"", 'T', 'r'},
                                        {"fundraiser_type", "\"dinner\"", 'T', 'r'},
                                        {"fundraiser_date", "\"2025-05-01\"", 'T', 'r'},
                                        {"location", "\"Hall\"", 'T', 'r'},
                                        {"location_contact_name", "\"Ann\"", 'T', 'o'},
                                        {"location_contact_phone", "\"555\"", 'T', 'o'},
                                        {"location_contact_email", "\"a@x\"", 'T', 'o'},
                                        {"status", "\"planning\"", 'T', 'o'}},
                                       8};

// A row holds a key, a sample value as JSON text, a letter for the kind of value (T for a string)
// and a letter for presence. With o, a missing key or a null leaves the field absent. The closing
// 9 is the shortest array accepted, so eight nulls are refused although no field is required.
// image_path belongs to this request and not to the create request.
const RecordTable update_fundraiser = {"UpdateFundraiserRequest",
                                       {{"fundraiser_name", "\"Gala\"", 'T', 'o'},
                                        {"fundraiser_type", "\"dinner\"", 'T', 'o'},
                                        {"fundraiser_date", "\"2025-05-01\"", 'T', 'o'},
                                        {"location", "\"Hall\"", 'T', 'o'},
                                        {"location_contact_name", "\"Ann\"", 'T', 'o'},
                                        {"location_contact_phone", "\"555\"", 'T', 'o'},
                                        {"location_contact_email", "\"a@x\"", 'T', 'o'},
                                        {"image_path", "\"/i.png\"", 'T', 'o'},
                                        {"status", "\"done\"", 'T', 'o'}},
                                       9};

// The one required field comes first, so an array of six nulls has the right length and fails on
// its first element.
const RecordTable create_donor = {"CreateDonorRequest",
                                  {{"business_name", "\"Acme\"", 'T', 'r'},
                                   {"contact_name", "\"Bo\"", 'T', 'o'},
                                   {"address", "\"1 Rd\"", 'T', 'o'},
                                   {"phone_number", "\"555\"", 'T', 'o'},
                                   {"email", "\"b@x\"", 'T', 'o'},
                                   {"notes", "\"n\"", 'T', 'o'}},
                                  6};

// Same keys and order as create_donor with business_name made optional, so the six nulls refused
// there give an empty record here.
const RecordTable update_donor = {"UpdateDonorRequest",
                                  {{"business_name", "\"Acme\"", 'T', 'o'},
                                   {"contact_name", "\"Bo\"", 'T', 'o'},
                                   {"address", "\"1 Rd\"", 'T', 'o'},
                                   {"phone_number", "\"555\"", 'T', 'o'},
                                   {"email", "\"b@x\"", 'T', 'o'},
                                   {"notes", "\"n\"", 'T', 'o'}},
                                  6};

// S marks a list of strings. The sample names u1 twice, and TaskCases shows that such duplicates
// are kept. There is no status row, so a status sent with a new task is ignored.
const RecordTable create_task = {"CreateFundraiserTaskRequest",
                                 {{"fundraiser_id", "\"f1\"", 'T', 'r'},
                                  {"title", "\"Tickets\"", 'T', 'r'},
                                  {"description", "\"d\"", 'T', 'o'},
                                  {"assigned_to", "[\"u1\",\"u1\"]", 'S', 'r'},
                                  {"due_date", "\"2025-04-01\"", 'T', 'o'}},
                                 5};

// fundraiser_id is not a field of the update, which moves title to the first array position.
const RecordTable update_task = {"UpdateFundraiserTaskRequest",
                                 {{"title", "\"Tickets\"", 'T', 'o'},
                                  {"description", "\"d\"", 'T', 'o'},
                                  {"assigned_to", "[\"u1\"]", 'S', 'o'},
                                  {"due_date", "\"2025-04-01\"", 'T', 'o'},
                                  {"status", "\"done\"", 'T', 'o'}},
                                 5};

// F marks a floating-point number. The sample 250 has no fraction: whole numbers are read as
// doubles too, but a number in quotes is refused.
const RecordTable create_cost = {"CreateFundraiserCostRequest",
                                 {{"fundraiser_id", "\"f1\"", 'T', 'r'},
                                  {"cost_type", "\"venue\"", 'T', 'r'},
                                  {"description", "\"hall\"", 'T', 'r'},
                                  {"amount", "250", 'F', 'r'},
                                  {"date", "\"2025-05-01\"", 'T', 'r'}},
                                 5};

// Without fundraiser_id the array form starts at cost_type and needs four elements, one fewer than
// in create_cost.
const RecordTable update_cost = {"UpdateFundraiserCostRequest",
                                 {{"cost_type", "\"venue\"", 'T', 'o'},
                                  {"description", "\"hall\"", 'T', 'o'},
                                  {"amount", "99.95", 'F', 'o'},
                                  {"date", "\"2025-05-01\"", 'T', 'o'}},
                                 4};

// B marks a boolean, for which 0 and 1 are no substitute. received is the fourth row, so the 0 in
// fourth place of an array case below is what gets reported.
const RecordTable create_donation = {"CreateFundraiserDonationRequest",
                                     {{"fundraiser_id", "\"f1\"", 'T', 'r'},
                                      {"date", "\"2025-05-01\"", 'T', 'r'},
                                      {"amount", "100", 'F', 'r'},
                                      {"received", "true", 'B', 'r'},
                                      {"business_name", "\"Acme\"", 'T', 'r'},
                                      {"contact_name", "\"Bo\"", 'T', 'o'},
                                      {"address", "\"1 Rd\"", 'T', 'o'},
                                      {"contact_phone", "\"555\"", 'T', 'o'},
                                      {"contact_email", "\"b@x\"", 'T', 'o'}},
                                     9};

// The sample amount is -1500 written with a sign and an exponent, so the table puts no lower limit
// of zero on amounts.
const RecordTable update_donation = {"UpdateFundraiserDonationRequest",
                                     {{"date", "\"2025-05-01\"", 'T', 'o'},
                                      {"amount", "-1.5e3", 'F', 'o'},
                                      {"received", "false", 'B', 'o'},
                                      {"business_name", "\"Acme\"", 'T', 'o'},
                                      {"contact_name", "\"Bo\"", 'T', 'o'},
                                      {"address", "\"1 Rd\"", 'T', 'o'},
                                      {"contact_phone", "\"555\"", 'T', 'o'},
                                      {"contact_email", "\"b@x\"", 'T', 'o'}},
                                     8};

// With no optional row, the shortest array and the full array are both three elements long.
const RecordTable upload_file = {"UploadFundraiserFileRequest",
                                 {{"fundraiser_id", "\"f1\"", 'T', 'r'},
                                  {"title", "\"Flyer\"", 'T', 'r'},
                                  {"file_path", "\"/tmp/flyer.pdf\"", 'T', 'r'}},
                                 3};

// The record type is given twice, as template argument here and as text inside the table. The
// compiler cannot notice when the two disagree, so a new request needs a table and a line here
// that match.
TEST(FundraisingRequests, RecordTables) {
    check_record_table<CreateFundraiserRequest>(create_fundraiser);
    check_record_table<UpdateFundraiserRequest>(update_fundraiser);
    check_record_table<CreateDonorRequest>(create_donor);
    check_record_table<UpdateDonorRequest>(update_donor);
    check_record_table<CreateFundraiserTaskRequest>(create_task);
    check_record_table<UpdateFundraiserTaskRequest>(update_task);
    check_record_table<CreateFundraiserCostRequest>(create_cost);
    check_record_table<UpdateFundraiserCostRequest>(update_cost);
    check_record_table<CreateFundraiserDonationRequest>(create_donation);
    check_record_table<UpdateFundraiserDonationRequest>(update_donation);
    check_record_table<UploadFundraiserFileRequest>(upload_file);
}

TEST(FundraisingRequests, FundraiserAndDonorCases) {
    // Members without the surrounding braces, so that a case can append its own members before
    // closing the object.
    const std::string required = R"("fundraiser_name":"G","fundraiser_type":"t","fundraiser_date":"d","location":"l")";
    // image_path is unknown to the create request and is passed over without an error.
    auto plain = read_ok<CreateFundraiserRequest>("{" + required + R"(,"image_path":"/x.png"})");
    // A missing status stays absent; reading fills in no default.
    EXPECT_FALSE(plain.status || plain.location_contact_name);
    // Comparing whole records shows that null equals a missing key, and also that the ignored
    // image_path left no trace in plain.
    EXPECT_EQ(read_ok<CreateFundraiserRequest>("{" + required + R"(,"status":null})"), plain);
    EXPECT_EQ(read_ok<UpdateFundraiserRequest>("{}"), UpdateFundraiserRequest{});
    EXPECT_EQ(read_ok<UpdateFundraiserRequest>("[null,null,null,null,null,null,null,null,null]"), UpdateFundraiserRequest{});
    // Values are matched by position here: image_path is eighth, just before status, and nulls
    // must fill the seven places ahead of it.
    EXPECT_EQ(read_ok<UpdateFundraiserRequest>(R"([null,null,null,null,null,null,null,"/i.png","done"])").image_path, "/i.png");
    EXPECT_EQ(read_ok<UpdateDonorRequest>("{}"), UpdateDonorRequest{});
    EXPECT_EQ(read_ok<UpdateDonorRequest>("[null,null,null,null,null,null]"), UpdateDonorRequest{});
    // This line and the next keep two inputs apart: null leaves notes absent, while an empty
    // string is a present value.
    EXPECT_FALSE(read_ok<UpdateDonorRequest>(R"({"notes":null})").notes);
    EXPECT_EQ(read_ok<UpdateDonorRequest>(R"({"notes":""})").notes, "");
    // Required means that the key is there with a string; an empty string passes.
    EXPECT_EQ(read_ok<CreateDonorRequest>(R"({"business_name":""})").business_name, "");
    // The first missing field in record order is named. The first object lacks both the date and
    // the location, and the date is reported. The array stops before status, which may be null but
    // may not be left off.
    expect_cases<CreateFundraiserRequest>({
        {R"({"fundraiser_name":"G","fundraiser_type":"t"})", "missing field `fundraiser_date`"},
        {"{}", "missing field `fundraiser_name`"},
        {R"(["G","t","d","l",null,null,null])", "invalid length 7, expected struct CreateFundraiserRequest with 8 elements"},
    });
    expect_cases<UpdateFundraiserRequest>({
        {"[null,null,null,null,null,null,null,null]", "invalid length 8, expected struct UpdateFundraiserRequest with 9 elements"},
    });
    // Keys must match exactly, so businessName counts as unknown and business_name as missing.
    expect_cases<CreateDonorRequest>({
        {R"({"businessName":"Acme"})", "missing field `business_name`"},
        {"[null,null,null,null,null,null]", "invalid type: null, expected a string"},
    });
}

TEST(FundraisingRequests, TaskCases) {
    // An empty list satisfies the required assigned_to, whereas a missing key or a null does not.
    EXPECT_TRUE(read_ok<CreateFundraiserTaskRequest>(R"({"fundraiser_id":"f","title":"t","assigned_to":[]})").assigned_to.empty());
    EXPECT_EQ(read_ok<CreateFundraiserTaskRequest>(R"({"fundraiser_id":"f","title":"t","assigned_to":["a","a"],"status":"x"})")
                  .assigned_to,
              (std::vector<std::string>{"a", "a"}));
    EXPECT_EQ(read_ok<UpdateFundraiserTaskRequest>("{}"), UpdateFundraiserTaskRequest{});
    // The 5 would be the wrong type for an id, but the update has no such field, so its value is
    // not checked.
    EXPECT_FALSE(read_ok<UpdateFundraiserTaskRequest>(R"({"assigned_to":null,"fundraiser_id":5})").assigned_to);
    // For an optional list, [] is present and empty, which differs from the null above.
    EXPECT_EQ(read_ok<UpdateFundraiserTaskRequest>(R"({"assigned_to":[]})").assigned_to, std::vector<std::string>{});
    // A wrong element inside the list is reported by its own value, without naming the key. Too
    // many elements give a different text from too few: the last array has six for a record of
    // five, and the extra one counts even though it is null.
    expect_cases<CreateFundraiserTaskRequest>({
        {R"({"fundraiser_id":"f","title":"t"})", "missing field `assigned_to`"},
        {R"({"fundraiser_id":"f","title":"t","assigned_to":null})", "invalid type: null, expected a sequence"},
        {R"({"fundraiser_id":"f","title":"t","assigned_to":[1]})", "invalid type: integer `1`, expected a string"},
        {R"({"fundraiser_id":"f"})", "missing field `title`"},
        {R"(["f","t",null,[],null,null])", "invalid length 6, expected fewer elements in array"},
    });
    expect_cases<UpdateFundraiserTaskRequest>({
        {"[null,null,null,null,null,null]", "invalid length 6, expected fewer elements in array"},
    });
}

TEST(FundraisingRequests, CostDonationAndFileCases) {
    // amount is left out so that the cases below can supply it in different forms.
    const std::string cost = R"("fundraiser_id":"f","cost_type":"c","description":"d","date":"x")";
    EXPECT_EQ(read_ok<CreateFundraiserCostRequest>("{" + cost + R"(,"amount":250})").amount, 250.0);
    // 99.95 has no exact binary form, yet exact equality is right: the reader must round to the
    // same double as the compiler does for the literal.
    EXPECT_EQ(read_ok<CreateFundraiserCostRequest>("{" + cost + R"(,"amount":99.95})").amount, 99.95);
    EXPECT_EQ(read_ok<UpdateFundraiserCostRequest>("{}"), UpdateFundraiserCostRequest{});
    EXPECT_EQ(read_ok<UpdateFundraiserCostRequest>("[null,null,null,null]"), UpdateFundraiserCostRequest{});
    EXPECT_EQ(read_ok<UpdateFundraiserDonationRequest>("{}"), UpdateFundraiserDonationRequest{});
    // Here false is a value that is present. The next line tests presence instead, so it would
    // fail if null were read as false.
    EXPECT_EQ(read_ok<UpdateFundraiserDonationRequest>(R"({"received":false})").received, false);
    EXPECT_FALSE(read_ok<UpdateFundraiserDonationRequest>(R"({"received":null})").received);
    // received is left out, which makes this text a missing-field case as it stands.
    const std::string donation = R"("fundraiser_id":"f","date":"d","amount":10,"business_name":"b")";
    EXPECT_FALSE(read_ok<CreateFundraiserDonationRequest>("{" + donation + R"(,"received":true,"contact_name":null})").contact_name);
    // Strings are not converted to numbers, and the error quotes the string it met.
    expect_cases<CreateFundraiserCostRequest>({
        {"{" + cost + R"(,"amount":"250"})", "invalid type: string \"250\", expected f64"},
        {R"({"fundraiser_id":"f","cost_type":"c","amount":1,"date":"x"})", "missing field `description`"},
    });
    expect_cases<UpdateFundraiserCostRequest>({
        {"[null,null]", "invalid length 2, expected struct UpdateFundraiserCostRequest with 4 elements"},
    });
    // In the second object business_name is missing as well, but amount comes earlier in the
    // record and is the one named. The last array has ten elements for a record of nine.
    expect_cases<CreateFundraiserDonationRequest>({
        {"{" + donation + "}", "missing field `received`"},
        {R"({"fundraiser_id":"f","date":"d","received":true})", "missing field `amount`"},
        {"{" + donation + R"(,"received":1})", "invalid type: integer `1`, expected a boolean"},
        {"{" + donation + R"(,"received":"yes"})", "invalid type: string \"yes\", expected a boolean"},
        {R"(["f","d",10,0,"b",null,null,null,null])", "invalid type: integer `0`, expected a boolean"},
        {R"(["f","d",10,true,"b",null,null,null,null,null])", "invalid length 10, expected fewer elements in array"},
    });
    // title and file_path are both missing; title comes first in the record.
    expect_cases<UploadFundraiserFileRequest>({
        {R"({"fundraiser_id":"f"})", "missing field `title`"},
    });
}

}  // namespace
}  // namespace halvern::records
