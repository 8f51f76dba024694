// Records kept as JSON text: list columns, stored logins and review
// metrics, read in one pass with positioned errors.
#include <gtest/gtest.h>

#include "records/activities.hpp"
#include "records/resources.hpp"
#include "records/stored_lists.hpp"
#include "records/training.hpp"

namespace halvern::records {
namespace {

// Every error carries its position; the message part is what matters here.
std::string message_of(const std::string& error) {
    auto at = error.rfind(" at line ");
    // An error without a position comes back whole, so the helper can be used on errors of either
    // reader form.
    return at == std::string::npos ? error : error.substr(0, at);
}

// ---- Stored lists ----

TEST(StoredLists, TextLists) {
    // A refused text leaves items empty, and message is compared only when ok is false. The rows
    // show that duplicates and order survive, that a comma-separated string is not split, and that
    // one element of the wrong type refuses the whole list.
    struct Case {
        const char* text;
        bool ok;
        std::vector<std::string> items;
        const char* message;
    } cases[] = {
        {R"(["a","a","b"])", true, {"a", "a", "b"}, ""},
        {"[]", true, {}, ""},
        {R"( ["\u00e9\n"] )", true, {"\xC3\xA9\n"}, ""},
        {"null", false, {}, "invalid type: null, expected a sequence"},
        {R"("a,b")", false, {}, "invalid type: string \"a,b\", expected a sequence"},
        {R"({"a":1})", false, {}, "invalid type: map, expected a sequence"},
        {R"(["a",1])", false, {}, "invalid type: integer `1`, expected a string"},
        {R"(["a",null])", false, {}, "invalid type: null, expected a string"},
        {R"(["a"] ["b"])", false, {}, "trailing characters"},
        {R"(["a",])", false, {}, "trailing comma"},
        {"", false, {}, "EOF while parsing a value"},
        {R"(["a")", false, {}, "EOF while parsing a list"},
    };
    // The ok check must be an ASSERT: it ends the test before a failed result is dereferenced or
    // an error is asked of a good one.
    for (const auto& c : cases) {
        auto list = read_string_list_text(c.text);
        ASSERT_EQ(list.ok(), c.ok) << c.text;
        if (c.ok)
            EXPECT_EQ(*list, c.items) << c.text;
        else
            EXPECT_EQ(message_of(list.error()), c.message) << c.text;
    }
}

// Runs two fallback readers on the same column value. Neither reports an error, so the differences
// to keep are what each returns for a bad element and for an empty list.
TEST(StoredLists, FallbacksOfTheListColumns) {
    using Opt = std::optional<std::string>;
    // With ["x",3] the plain reader gives up the whole list, while the image reader skips the 3
    // and keeps "x". With "[]" the image reader returns a list that is present but empty, not
    // nullopt; a stored "null" or blank text does give nullopt.
    struct Case {
        Opt stored;
        std::vector<std::string> or_empty;
        std::optional<std::vector<std::string>> or_none;
    } cases[] = {
        {std::nullopt, {}, std::nullopt},
        {Opt(""), {}, std::nullopt},
        {Opt("  "), {}, std::nullopt},
        {Opt("null"), {}, std::nullopt},
        // An image list reads as every file list does: what is no path names no file.
        {Opt(R"(["x",3])"), {}, std::vector<std::string>{"x"}},
        {Opt("[]"), {}, std::vector<std::string>{}},
        {Opt(R"(["x","y"])"), {"x", "y"}, std::vector<std::string>{"x", "y"}},
    };
    // An absent column has no text to print, so failures show it as NULL. A stored "null" prints
    // in lower case and stays distinguishable.
    for (const auto& c : cases) {
        EXPECT_EQ(string_list_or_empty(c.stored), c.or_empty) << c.stored.value_or("NULL");
        EXPECT_EQ(image_paths_or_none(c.stored), c.or_none) << c.stored.value_or("NULL");
    }
    EXPECT_EQ(string_list_json_text({"a", "b\"c"}), R"(["a","b\"c"])");
}

// Specialty entries may be objects, matched by name, or arrays, matched by position as specialty,
// result, score, notes. Both forms can stand in one list.
TEST(StoredLists, SpecialtiesAndFiles) {
    // The two literals join into one array. Its second entry has a null score and an unknown
    // member x, neither of which may stop the read; its third entry is positional and ends in an
    // explicit null.
    auto entries = read_specialty_list_text(
        R"([{"specialty":"Patrol","result":"Pass"},{"specialty":"Narcotics","result":"Fail","score":null,"notes":"n","x":[1]},)"
        R"(["Tracking","Pass","91",null]])");
    // Reading and size are asserted first because the lines after them dereference the result and
    // index up to 2.
    ASSERT_TRUE(entries) << entries.error();
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_EQ((*entries)[0], (SpecialtyEntry{"Patrol", "Pass", std::nullopt, std::nullopt}));
    EXPECT_EQ((*entries)[1].notes, "n");
    EXPECT_EQ((*entries)[2], (SpecialtyEntry{"Tracking", "Pass", "91", std::nullopt}));

    // Optional members can be left out of an object but not out of an array: ["a","b"] fails with
    // length 2, although score and notes may be null. A fifth element is reported as trailing
    // characters, because this reader works on text and expects the closing bracket after the
    // fourth.
    struct Refused {
        const char* text;
        const char* message;
    } refused[] = {
        {R"([{"result":"Pass"}])", "missing field `specialty`"},
        {R"([{}])", "missing field `specialty`"},
        {R"([{"specialty":"a","result":"b","score":5}])", "invalid type: integer `5`, expected a string"},
        {R"([["a","b"]])", "invalid length 2, expected struct SpecialtyEntry with 4 elements"},
        {R"([["a","b",null,null,null]])", "trailing characters"},
        {R"(["a"])", "invalid type: string \"a\", expected struct SpecialtyEntry"},
        {R"({})", "invalid type: map, expected a sequence"},
    };
    for (const auto& c : refused) {
        auto list = read_specialty_list_text(c.text);
        ASSERT_FALSE(list) << c.text;
        EXPECT_EQ(message_of(list.error()), c.message) << c.text;
    }
    // The numeric score that the strict reader refuses above costs the whole list here, and the
    // caller gets no error.
    EXPECT_TRUE(specialties_or_empty(R"([{"specialty":"a","result":"b","score":5}])").empty());

    // A certification's file lists read as every JSON file list does
    // (base/file_lists.hpp; tests/fixtures/file-lists.json holds the table).
    using Opt = std::optional<std::string>;
    // The unknown member size is ignored, and the object and the positional pair give the same
    // kind of record, path before name.
    EXPECT_EQ(cert_files_or_empty(Opt(R"([{"path":"/a","name":"A","size":3},["/b","B"]])")),
              (std::vector<CertFile>{{"/a", "A"}, {"/b", "B"}}));
    EXPECT_TRUE(cert_files_or_empty(std::nullopt).empty());
    EXPECT_TRUE(cert_files_or_empty(Opt("")).empty());
    EXPECT_TRUE(cert_files_or_empty(Opt("   ")).empty());
    // A file without a name takes the last segment of its path, so "/c/a.pdf" is called "a.pdf".
    EXPECT_EQ(cert_files_or_empty(Opt(R"([{"path":"/c/a.pdf"}])")), (std::vector<CertFile>{{"/c/a.pdf", "a.pdf"}}));
    EXPECT_EQ(cert_files_or_empty(Opt(R"([["/a","A"]])")).size(), 1u);
}

// Pins the exact written text as well as the round trip, so a change of member order or null
// handling shows even when the reader would accept it.
TEST(StoredLists, WrittenListsReadBackEqual) {
    std::vector<SpecialtyEntry> entries = {{"Patrol", "Pass", "95", "good \"dog\""}, {"Narcotics", "Fail", std::nullopt, std::nullopt}};
    // Absent score and notes are written as null, not dropped, so each of these objects carries
    // the same four members. Quotes inside notes must be escaped or the text could not be read
    // back.
    EXPECT_EQ(specialty_list_json_text(entries),
              R"([{"specialty":"Patrol","result":"Pass","score":"95","notes":"good \"dog\""},)"
              R"({"specialty":"Narcotics","result":"Fail","score":null,"notes":null}])");
    EXPECT_EQ(*read_specialty_list_text(specialty_list_json_text(entries)), entries);
    std::vector<CertFile> files = {{"/c/1.pdf", "one"}};
    EXPECT_EQ(cert_files_or_empty(cert_file_list_json_text(files)), files);
    EXPECT_EQ(cert_files_or_empty(cert_file_list_json_text({})), std::vector<CertFile>{});
}

// ---- Stored logins ----

TEST(StoredCredentialsReader, ReadsAndFallsBack) {
    // The password holds a quote on purpose: it checks that the writer escapes it and the reader
    // restores it.
    StoredCredentials login{"a@x.org", "p\"w"};
    EXPECT_EQ(stored_credentials_json_text(login), R"({"email":"a@x.org","password":"p\"w"})");
    EXPECT_EQ(*stored_credentials_from_json(stored_credentials_json_text(login)), login);
    // In the array form the email comes first and the password second; swapping the fields would
    // swap them silently, since both are strings.
    EXPECT_EQ(*stored_credentials_from_json(R"(["e","p"])"), (StoredCredentials{"e", "p"}));

    // A missing secret and an unreadable one look the same to stored_login_or_none, but not to the
    // status: nullopt is a good answer of "no credentials", while a stored empty string is an
    // error. In this table error is the complete text, position included.
    struct Case {
        std::optional<std::string> secret;
        bool login;           // load_resource_credentials yields a login
        bool status_ok;       // get_resource_credential_status answers
        bool has_credentials;
        const char* error;
    } cases[] = {
        {std::nullopt, false, true, false, ""},
        {std::string(""), false, false, false, "EOF while parsing a value at line 1 column 0"},
        {std::string(R"({"email":"e"})"), false, false, false, "missing field `password` at line 1 column 12"},
        {std::string(R"({"email":"e","password":"p"} x)"), false, false, false, "trailing characters at line 1 column 30"},
        {std::string(R"(["e"])"), false, false, false, "invalid length 1, expected struct StoredCredentials with 2 elements at line 1 column 4"},
        {std::string(R"({"password":"p","email":"e"})"), true, true, true, ""},
    };
    // Both functions get the same secret, so a row fails if one accepts a login that the other
    // does not.
    for (const auto& c : cases) {
        EXPECT_EQ(stored_login_or_none(c.secret).has_value(), c.login) << c.secret.value_or("none");
        auto status = credential_status_from_secret(c.secret);
        ASSERT_EQ(status.ok(), c.status_ok) << c.secret.value_or("none");
        // The email is expected exactly when credentials exist, so a status without a login must
        // not carry one.
        if (status) {
            EXPECT_EQ(status->has_credentials, c.has_credentials);
            EXPECT_EQ(status->email.has_value(), c.has_credentials);
        } else {
            // Compared without message_of, so the columns count too. In {"email":"e"} twelve
            // characters come before the closing brace, which gives column 12; in the trailing
            // characters row the stray x is the thirtieth character.
            EXPECT_EQ(status.error(), c.error);
        }
    }
}

// ---- Review metrics ----

ActivityAnalytics sample_metrics() {
    // Fields not set here keep their defaults. Those that are set sit at the edges of their types,
    // so that a loss in writing or reading breaks the equality checks.
    ActivityAnalytics a;
    a.total_patrol_searches = 4;
    a.total_tracks = 3;
    a.total_deployments = 7;
    // The lowest 32-bit value is written as a subtraction because 2147483648 by itself does not
    // fit a 32-bit int.
    a.total_alerts = -2147483647 - 1;
    a.total_training_minutes = 2147483647;
    // This value has seventeen significant digits, so a writer that rounds to the usual six would
    // not give it back. The values 1.5e-7 and 1e16 below do the same for very small and very large
    // magnitudes.
    a.success_rate = 42.857142857142854;
    a.patrol_efficiency = 50.0;
    a.alert_accuracy = 1.5e-7;
    a.detection_accuracy = 1.5e-7;
    a.contraband_hit_rate = 1e16;
    return a;
}

// Builds the positional form by taking the written members' values in the order to_json gives
// them. It therefore also checks that the writer's member order is the order the array reader
// expects.
std::string metrics_array_text(const ActivityAnalytics& a) {
    json::Array elements;
    auto written = to_json(a);
    for (const auto& m : written.as_object()) elements.push_back(m.second);
    return json::to_compact(elements);
}

// Takes one set of metrics through the text reader and the value reader, each with an object and
// with an array, and expects equal results from all four.
TEST(ActivityAnalyticsReaders, RoundTripThroughWriterAndBothForms) {
    auto metrics = sample_metrics();
    auto text = json::to_compact(to_json(metrics));
    auto from_text = activity_analytics_from_json(text);
    ASSERT_TRUE(from_text) << from_text.error();
    EXPECT_EQ(*from_text, metrics);
    auto from_value = activity_analytics_from_value(*json::parse_text(text));
    ASSERT_TRUE(from_value) << from_value.error();
    EXPECT_EQ(*from_value, metrics);

    auto array_text = metrics_array_text(metrics);
    EXPECT_EQ(*activity_analytics_from_json(array_text), metrics);
    EXPECT_EQ(*activity_analytics_from_value(*json::parse_text(array_text)), metrics);

    // Members in another order, with further members of any kind.
    auto object = to_json(metrics).as_object();
    json::Object shuffled;
    // The unknown member goes in first and is nested, so a reader has to skip a whole array before
    // it meets a name it knows.
    shuffled.append("extra", json::Array{json::Object{{"x", nullptr}}});
    // Walking backwards puts the member written last in front, so a reader that relied on order
    // instead of names would fail.
    for (auto it = object.members().rbegin(); it != object.members().rend(); ++it) shuffled.append(it->first, it->second);
    EXPECT_EQ(*activity_analytics_from_json(json::to_compact(shuffled)), metrics);
    EXPECT_EQ(*activity_analytics_from_value(shuffled), metrics);
}

// Replaces one member of the written metrics, or drops it when `value` is empty.
std::string metrics_with(const std::string& key, const std::string& value) {
    // The result is assembled as text because value is inserted as raw JSON. Passing "\"3\""
    // therefore gives a string and 3 would give a number, and forms such as 5.0 reach the reader
    // exactly as typed.
    std::string text = "{";
    bool first = true;
    auto written = to_json(ActivityAnalytics{});
    for (const auto& m : written.as_object()) {
        std::string member_value = m.first == key ? value : json::to_compact(m.second);
        // A dropped member is skipped before the comma is written, so the text stays valid JSON
        // even when the first member is the one left out.
        if (member_value.empty()) continue;
        if (!first) text += ',';
        first = false;
        text += '"' + m.first + "\":" + member_value;
    }
    return text + "}";
}

// Sends each text through both readers. An i32 refuses 5.0 although it is whole, while an f64
// accepts the integer 50. A number of the right kind but out of range is an "invalid value", not
// an "invalid type": 2147483648 is one above the maximum, and -2147483648 still fits.
TEST(ActivityAnalyticsReaders, ValueFormTexts) {
    struct Case {
        std::string text;
        const char* message;  // empty: reads
    } cases[] = {
        {"{}", "missing field `total_patrol_searches`"},
        {metrics_with("total_tracks", ""), "missing field `total_tracks`"},
        {metrics_with("alert_accuracy", ""), "missing field `alert_accuracy`"},
        {metrics_with("total_alerts", "5.0"), "invalid type: floating point `5.0`, expected i32"},
        {metrics_with("total_alerts", "2147483648"), "invalid value: integer `2147483648`, expected i32"},
        {metrics_with("total_alerts", "-2147483648"), ""},
        {metrics_with("total_tracks", "\"3\""), "invalid type: string \"3\", expected i32"},
        {metrics_with("total_tracks", "null"), "invalid type: null, expected i32"},
        {metrics_with("success_rate", "50"), ""},
        {metrics_with("success_rate", "null"), "invalid type: null, expected f64"},
        {metrics_with("success_rate", "\"50\""), "invalid type: string \"50\", expected f64"},
        {"[]", "invalid length 0, expected struct ActivityAnalytics with 28 elements"},
        {"[0,0,0]", "invalid length 3, expected struct ActivityAnalytics with 28 elements"},
        {"null", "invalid type: null, expected struct ActivityAnalytics"},
        {"\"{}\"", "invalid type: string \"{}\", expected struct ActivityAnalytics"},
    };
    for (const auto& c : cases) {
        // The rows have to be valid JSON, so that a refusal comes from the metrics reader and not
        // from the parser.
        auto value = json::parse_text(c.text);
        ASSERT_TRUE(value) << c.text;
        auto read = activity_analytics_from_value(*value);
        auto from_text = activity_analytics_from_json(c.text);
        if (*c.message == 0) {
            EXPECT_TRUE(read) << c.text << " -> " << read.error();
            EXPECT_TRUE(from_text) << c.text << " -> " << from_text.error();
        } else {
            ASSERT_FALSE(read) << c.text;
            // Errors of the value form have no position, so the message is compared whole here and
            // message_of is needed only for the text form.
            EXPECT_EQ(read.error(), c.message) << c.text;
            // The text form gives the same message, with the place appended.
            ASSERT_FALSE(from_text) << c.text;
            EXPECT_EQ(message_of(from_text.error()), c.message) << c.text;
        }
    }
    EXPECT_EQ(activity_analytics_from_value(*json::parse_text(metrics_with("success_rate", "50")))->success_rate, 50.0);
}

TEST(ActivityAnalyticsReaders, TextFormRefusals) {
    std::string zeros = "[";
    // Produces 29 zeros, one more than the 28 elements of the struct; the first gets no comma.
    for (int i = 0; i < 29; ++i) zeros += i ? ",0" : "0";
    zeros += "]";
    auto value = activity_analytics_from_value(*json::parse_text(zeros));
    // The two forms word the same excess differently: the value form knows the full length of 29,
    // while the text form meets one more element where the array should end.
    EXPECT_EQ(value.error(), "invalid length 29, expected fewer elements in array");
    EXPECT_EQ(message_of(activity_analytics_from_json(zeros).error()), "trailing characters");

    auto metrics = json::to_compact(to_json(ActivityAnalytics{}));
    // Cuts off the closing brace and adds a second total_tracks, so the repeated member is the
    // only thing wrong with the text.
    EXPECT_EQ(message_of(activity_analytics_from_json(metrics.substr(0, metrics.size() - 1) + ",\"total_tracks\":1}").error()),
              "duplicate field `total_tracks`");
    EXPECT_EQ(message_of(activity_analytics_from_json(metrics + " {}").error()), "trailing characters");
    EXPECT_EQ(message_of(activity_analytics_from_json(metrics_with("total_tracks", "")).error()), "missing field `total_tracks`");
    // Member names are case-sensitive. "Total_Tracks" is passed over as unknown, and the error
    // then names the first absent field, total_patrol_searches.
    EXPECT_EQ(message_of(activity_analytics_from_json("{\"Total_Tracks\":1}").error()), "missing field `total_patrol_searches`");
    EXPECT_FALSE(activity_analytics_from_json(""));
    // A bad value ends the read before absent members are looked at.
    EXPECT_EQ(message_of(activity_analytics_from_json("{\"total_tracks\":\"x\"}").error()),
              "invalid type: string \"x\", expected i32");
}

}  // namespace
}  // namespace halvern::records
