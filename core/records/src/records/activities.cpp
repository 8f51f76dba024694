/*
 * Turns activity records into JSON, describes the requests that create them, and works out the
 * analytics figures. One table of keys and member pointers drives the reading, writing and key
 * lookup of the analytics, so these agree on names and positions. Counts flow one way: figures of
 * linked reports are first added to an ActivityCounts, and analytics_from_counts then narrows the
 * totals and derives the rates from them. Because a report carries rates but not every count
 * behind them, merging recovers two counts from their rates. The descriptions and the key list are
 * built on first use and shared afterwards.
 */
#include "records/activities.hpp"

#include <cmath>

#include "records/json_write.hpp"
#include "base/stored_text.hpp"

namespace halvern::records {

// The keys are spelled out by hand, here and in the other record writers below, so a field added
// to the struct stays out of the JSON until a line is added for it.
json::Value to_json(const PatrolSearch& r) {
    json::Object o;
    o.append("id", r.id);
    o.append("team_id", r.team_id);
    o.append("handler_id", r.handler_id);
    o.append("activity_date", r.activity_date);
    o.append("case_number", r.case_number);
    o.append("environment", r.environment);
    o.append("environment_counts", r.environment_counts);
    o.append("total_areas", r.total_areas);
    o.append("locate", r.locate);
    o.append("guard_and_bark", r.guard_and_bark);
    o.append("surrender", r.surrender);
    o.append("apprehension", r.apprehension);
    o.append("notes", r.notes);
    o.append("created_at", r.created_at);
    return o;
}

json::Value to_json(const Track& r) {
    json::Object o;
    o.append("id", r.id);
    o.append("team_id", r.team_id);
    o.append("handler_id", r.handler_id);
    o.append("activity_date", r.activity_date);
    o.append("case_number", r.case_number);
    o.append("subject_type", r.subject_type);
    o.append("locate", r.locate);
    o.append("apprehension", r.apprehension);
    o.append("guard_and_bark", r.guard_and_bark);
    o.append("surrender", r.surrender);
    o.append("notes", r.notes);
    o.append("created_at", r.created_at);
    return o;
}

// alerts and alert_count are written as they stand in the record; nothing here derives one from
// the other or checks that they agree.
json::Value to_json(const Detection& r) {
    json::Object o;
    o.append("id", r.id);
    o.append("team_id", r.team_id);
    o.append("handler_id", r.handler_id);
    o.append("activity_date", r.activity_date);
    o.append("case_number", r.case_number);
    o.append("specialty", r.specialty);
    o.append("environment", r.environment);
    o.append("quantity", r.quantity);
    o.append("traffic_stop", r.traffic_stop);
    o.append("search_warrant", r.search_warrant);
    o.append("alerts", r.alerts);
    o.append("alert_count", r.alert_count);
    o.append("contraband_located", r.contraband_located);
    o.append("contraband_description", r.contraband_description);
    o.append("notes", r.notes);
    o.append("created_at", r.created_at);
    return o;
}

json::Value to_json(const HandlerActivity& r) {
    json::Object o;
    o.append("id", r.id);
    o.append("team_id", r.team_id);
    o.append("handler_id", r.handler_id);
    o.append("activity_date", r.activity_date);
    o.append("arrests", r.arrests);
    o.append("cases_taken", r.cases_taken);
    o.append("citations_issued", r.citations_issued);
    o.append("vehicles_towed", r.vehicles_towed);
    o.append("notes", r.notes);
    o.append("created_at", r.created_at);
    return o;
}

json::Value to_json(const HandlerProtection& r) {
    json::Object o;
    o.append("id", r.id);
    o.append("team_id", r.team_id);
    o.append("handler_id", r.handler_id);
    o.append("activity_date", r.activity_date);
    o.append("case_number", r.case_number);
    o.append("incident_description", r.incident_description);
    o.append("notes", r.notes);
    o.append("created_at", r.created_at);
    return o;
}

// Carries the seven members of UploadActivityMediaRequest plus id, uploaded_by and created_at,
// which a request does not describe.
json::Value to_json(const ActivityMediaResponse& r) {
    json::Object o;
    o.append("id", r.id);
    o.append("activity_type", r.activity_type);
    o.append("activity_id", r.activity_id);
    o.append("file_path", r.file_path);
    o.append("file_name", r.file_name);
    o.append("file_type", r.file_type);
    o.append("file_size", r.file_size);
    o.append("is_video", r.is_video);
    o.append("uploaded_by", r.uploaded_by);
    o.append("created_at", r.created_at);
    return o;
}

// ---- Analytics ----

namespace {
using A = ActivityAnalytics;
// Fills the count pointer and leaves the rate pointer null. Code that walks the table tests count
// for null to choose the type, so exactly one of the two must be set in a row.
constexpr AnalyticsMember count(std::string_view key, std::int32_t A::*member) { return {key, member, nullptr}; }
constexpr AnalyticsMember rate(std::string_view key, double A::*member) { return {key, nullptr, member}; }
}  // namespace

// A row's position is its field index: activity_analytics_field_from_key returns it and
// activity_analytics_from_json looks members up by it, so reordering rows changes those indexes.
// The size must equal the number of rows, since a spare element would be filled with an empty key
// and two null pointers, and the walkers would then follow a null rate. The key list in
// activity_analytics_from_json repeats the 28 and must change with it.
const std::array<AnalyticsMember, 28> activity_analytics_members = {{
    count("total_patrol_searches", &A::total_patrol_searches),
    count("total_tracks", &A::total_tracks),
    count("total_detections", &A::total_detections),
    count("total_deployments", &A::total_deployments),
    count("total_locates", &A::total_locates),
    count("total_apprehensions", &A::total_apprehensions),
    count("total_surrenders", &A::total_surrenders),
    count("total_guard_and_bark", &A::total_guard_and_bark),
    count("total_alerts", &A::total_alerts),
    count("total_contraband", &A::total_contraband),
    count("total_arrests", &A::total_arrests),
    count("total_citations", &A::total_citations),
    count("total_cases_taken", &A::total_cases_taken),
    count("total_vehicles_towed", &A::total_vehicles_towed),
    count("total_protection", &A::total_protection),
    count("detection_business", &A::detection_business),
    count("detection_residence", &A::detection_residence),
    count("detection_vehicle", &A::detection_vehicle),
    rate("success_rate", &A::success_rate),
    rate("detection_accuracy", &A::detection_accuracy),
    rate("patrol_efficiency", &A::patrol_efficiency),
    count("total_training_minutes", &A::total_training_minutes),
    count("patrol_tracking_deployments", &A::patrol_tracking_deployments),
    rate("patrol_success_rate", &A::patrol_success_rate),
    count("detection_callouts", &A::detection_callouts),
    count("total_searches", &A::total_searches),
    rate("contraband_hit_rate", &A::contraband_hit_rate),
    rate("alert_accuracy", &A::alert_accuracy),
}};

// Compares keys exactly, case included, and returns the row's position in the table:
// "total_tracks" gives 1 and "success_rate" gives 18. An unknown key gives no value.
std::optional<std::size_t> activity_analytics_field_from_key(std::string_view key) {
    for (std::size_t i = 0; i < activity_analytics_members.size(); ++i)
        if (activity_analytics_members[i].key == key) return i;
    return std::nullopt;
}

// Built from the table on the first call and kept for the life of the program, so the returned
// reference stays valid. Initialisation of a local static is thread-safe, so simultaneous first
// calls build it once.
const Description<ActivityAnalytics>& ActivityAnalytics::record_description() {
    static const Description<ActivityAnalytics> d = [] {
        Description<ActivityAnalytics> built{"ActivityAnalytics", {}};
        for (const auto& member : activity_analytics_members) {
            // The two branches look alike but pass different pointer types, a 32-bit integer
            // member or a double member, so they cannot be folded into one call.
            if (member.count)
                built.fields.push_back(required(member.key, member.count));
            else
                built.fields.push_back(required(member.key, member.rate));
        }
        return built;
    }();
    return d;
}

// For JSON that is already parsed; activity_analytics_from_json starts from text and uses its own
// reader instead of the description.
Result<ActivityAnalytics> activity_analytics_from_value(const json::Value& value) { return read<ActivityAnalytics>(value); }

// Walks the same table as the readers, so a new row appears in the output without a change here.
json::Value to_json(const ActivityAnalytics& r) {
    json::Object o;
    for (const auto& member : activity_analytics_members) {
        if (member.count)
            o.append(std::string(member.key), r.*member.count);
        else
            o.append(std::string(member.key), r.*member.rate);
    }
    return o;
}

namespace {

// rate(n, d): 0 below a divisor of 1, else n / d * 100 in that order.
double percent(std::int64_t part, std::int64_t whole) {
    // A zero or negative divisor gives 0 instead of infinity or not-a-number. The result has no
    // upper limit: 3 of 2 gives 150. Dividing first shows in the last digits, as 7 of 100 gives
    // 7.000000000000001 where multiplying first would give exactly 7, so swapping the steps
    // changes stored and compared values.
    if (whole < 1) return 0.0;
    return static_cast<double>(part) / static_cast<double>(whole) * 100.0;
}

// Rounds half away from zero into the 32-bit range; not-a-number counts 0.
std::int64_t recovered_count(double value) {
    // Must come before the range tests: every comparison with not-a-number is false, so it would
    // pass both and reach the cast, whose result is then undefined.
    if (std::isnan(value)) return 0;
    double rounded = std::round(value);
    // Both limits are tested while the value is still a double, because casting one that does not
    // fit is undefined. Infinities end here too.
    if (rounded >= 2147483647.0) return 2147483647;
    if (rounded <= -2147483648.0) return -2147483648LL;
    return static_cast<std::int64_t>(rounded);
}

}  // namespace

// The totals are filled in first because the rates below read them back from the result. Moving a
// rate above the totals it uses would compute it from fields not yet set.
ActivityAnalytics analytics_from_counts(const ActivityCounts& c) {
    ActivityAnalytics a;
    a.total_patrol_searches = clamp_to_i32(c.patrol_searches);
    a.total_tracks = clamp_to_i32(c.tracks);
    a.total_detections = clamp_to_i32(c.detections);
    // Adds the raw counts and narrows once, instead of adding three fields that were already
    // narrowed.
    a.total_deployments = clamp_to_i32(c.patrol_searches + c.tracks + c.detections);
    a.total_locates = clamp_to_i32(c.locates);
    a.total_apprehensions = clamp_to_i32(c.apprehensions);
    a.total_surrenders = clamp_to_i32(c.surrenders);
    a.total_guard_and_bark = clamp_to_i32(c.guard_and_bark);
    a.total_alerts = clamp_to_i32(c.alerts);
    a.total_contraband = clamp_to_i32(c.contraband);
    a.total_arrests = clamp_to_i32(c.arrests);
    a.total_citations = clamp_to_i32(c.citations);
    a.total_cases_taken = clamp_to_i32(c.cases_taken);
    a.total_vehicles_towed = clamp_to_i32(c.vehicles_towed);
    a.total_protection = clamp_to_i32(c.protection);
    a.detection_business = clamp_to_i32(c.detection_business);
    a.detection_residence = clamp_to_i32(c.detection_residence);
    a.detection_vehicle = clamp_to_i32(c.detection_vehicle);
    a.total_training_minutes = clamp_to_i32(c.training_minutes);
    // Deployments without detections: 3 patrol searches, 2 tracks and 4 detections give 5 here and
    // 9 in total_deployments.
    a.patrol_tracking_deployments = clamp_to_i32(c.patrol_searches + c.tracks);
    a.detection_callouts = a.total_detections;
    a.total_searches = clamp_to_i32(c.searches);

    // Rates from the counts as written, each sum of them taken in 64 bits.
    std::int64_t patrol_apprehensions = clamp_to_i32(c.patrol_apprehensions);
    // This count and patrol_apprehensions have no field in the result and survive only inside a
    // rate, which is why add_linked_report_metrics has to work them back out.
    std::int64_t contraband_alerts = clamp_to_i32(c.contraband_alerts);
    // Widening the first term makes the whole sum 64-bit, as the addition runs left to right. With
    // 2 apprehensions, 3 locates and 1 contraband find over 12 deployments the rate is 6 / 12 *
    // 100 = 50.
    a.success_rate = percent(std::int64_t{a.total_apprehensions} + a.total_locates + a.total_contraband,
                             a.total_deployments);
    // Uses patrol apprehensions only, not total_apprehensions. add_linked_report_metrics inverts
    // this exact formula, so a change of numerator or divisor must be made there as well.
    a.patrol_efficiency = percent(patrol_apprehensions, a.total_patrol_searches);
    // Leaves contraband out and divides by patrol searches plus tracks: 2 apprehensions and 3
    // locates over 8 such deployments give 62.5.
    a.patrol_success_rate =
        percent(std::int64_t{a.total_apprehensions} + a.total_locates, a.patrol_tracking_deployments);
    a.contraband_hit_rate = percent(a.total_contraband, a.total_detections);
    // Also inverted by add_linked_report_metrics, with total_alerts as the divisor.
    a.alert_accuracy = percent(contraband_alerts, a.total_alerts);
    a.detection_accuracy = a.alert_accuracy;
    return a;
}

// Adds one report's figures to the running counts, so it has to run before analytics_from_counts,
// and passing the same report twice counts it twice. Total deployments, patrol and tracking
// deployments, and detection callouts are left out because they are derived again from the summed
// counts. Rates are never averaged: they too are computed afresh from the sums.
void add_linked_report_metrics(ActivityCounts& c, const ActivityAnalytics& s) {
    c.patrol_searches += s.total_patrol_searches;
    c.tracks += s.total_tracks;
    c.detections += s.total_detections;
    c.locates += s.total_locates;
    c.apprehensions += s.total_apprehensions;
    // Turns the percentage back into a count. With 3 apprehensions in 7 searches the report holds
    // about 42.857, and 42.857 / 100 * 7 lands on or very near 3. Rounding is needed because
    // truncation could turn 2.9999999 into 2.
    c.patrol_apprehensions += recovered_count(s.patrol_efficiency / 100.0 * double(s.total_patrol_searches));
    c.surrenders += s.total_surrenders;
    c.guard_and_bark += s.total_guard_and_bark;
    c.alerts += s.total_alerts;
    c.contraband += s.total_contraband;
    // The same recovery for alerts: an accuracy of 62.5 over 8 alerts gives back 5.
    c.contraband_alerts += recovered_count(s.alert_accuracy / 100.0 * double(s.total_alerts));
    c.searches += s.total_searches;
    c.detection_business += s.detection_business;
    c.detection_residence += s.detection_residence;
    c.detection_vehicle += s.detection_vehicle;
    c.arrests += s.total_arrests;
    c.citations += s.total_citations;
    c.cases_taken += s.total_cases_taken;
    c.vehicles_towed += s.total_vehicles_towed;
    c.protection += s.total_protection;
    c.training_minutes += s.total_training_minutes;
}

// The key list is copied from the table once, in table order, so the index handed to the callback
// selects the matching row.
Result<ActivityAnalytics> activity_analytics_from_json(std::string_view text) {
    static const auto members = [] {
        std::array<stored::Member, 28> list{};
        for (std::size_t i = 0; i < list.size(); ++i) list[i] = {activity_analytics_members[i].key};
        return list;
    }();
    return stored::read_whole_text<ActivityAnalytics>(text, [](json::Reader& reader) -> stored::Read<ActivityAnalytics> {
        ActivityAnalytics record;
        auto read = stored::read_record(reader, "struct ActivityAnalytics", members,
                                        [&](std::size_t index, json::Reader& r) -> stored::Read<void> {
                                            const auto& member = activity_analytics_members[index];
                                            // Picks the number reader that fits the member's type.
                                            // A value it cannot read ends the callback with that
                                            // failure before the member is assigned.
                                            if (member.count) {
                                                auto v = stored::read_i32(r);
                                                if (!v) return v.failure();
                                                record.*member.count = *v;
                                            } else {
                                                auto v = stored::read_f64(r);
                                                if (!v) return v.failure();
                                                record.*member.rate = *v;
                                            }
                                            return {};
                                        });
        // A failed read returns the failure alone; the partly filled record is dropped.
        if (!read) return read.failure();
        return record;
    });
}

json::Value to_json(const MonthlyTrendPoint& r) {
    json::Object o;
    o.append("month", r.month);
    o.append("patrol", r.patrol);
    o.append("tracks", r.tracks);
    o.append("detections", r.detections);
    o.append("deployments", r.deployments);
    o.append("locates", r.locates);
    o.append("apprehensions", r.apprehensions);
    o.append("contraband", r.contraband);
    return o;
}

// A daily point has no locates, apprehensions or contraband, unlike a monthly one, so code that
// reads both cannot count on those keys.
json::Value to_json(const DailyTrendPoint& r) {
    json::Object o;
    o.append("day", r.day);
    o.append("patrol", r.patrol);
    o.append("tracks", r.tracks);
    o.append("detections", r.detections);
    o.append("deployments", r.deployments);
    return o;
}

json::Value to_json(const ActivityTrends& r) {
    json::Object o;
    o.append("monthly", record_list(r.monthly));
    o.append("daily", record_list(r.daily));
    return o;
}

// ---- Patrol environments ----

std::string join_comma(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The comma goes before each item but the first, so there is no trailing one: "a" and "b"
        // give "a,b", and an empty list gives an empty string. Items are not escaped, so names
        // must be free of commas if the text is to be split again.
        if (i) out += ',';
        out += items[i];
    }
    return out;
}

// Non-empty counts take precedence and the environment list is then ignored. Counts of field 2,
// house 0 and yard 3 give the environment "field,yard" and 5 areas, while the counts text keeps
// all three names. If every count is below 1, the environment is empty and the total 0, with no
// return to the list.
PatrolEnvironment summarize_patrol_environment(const std::vector<std::string>& environment,
                                               const std::map<std::string, std::int32_t>& counts) {
    PatrolEnvironment out;
    json::Object counts_object;
    // A std::map iterates in key order, so equal counts are appended in the same order however
    // they were filled in.
    for (const auto& [name, n] : counts) counts_object.append(name, n);
    out.environment_counts = json::to_compact(counts_object);
    // Without counts each listed name stands for one area, and a name listed twice counts twice.
    if (counts.empty()) {
        out.environment = join_comma(environment);
        out.total_areas = clamp_to_i32(static_cast<std::int64_t>(environment.size()));
        return out;
    }
    // Areas searched none (or fewer) times are kept in the counts text only.
    std::vector<std::string> names;
    // Summed in 64 bits, since adding a few large 32-bit counts could overflow before the clamp is
    // reached.
    std::int64_t areas = 0;
    for (const auto& [name, n] : counts) {
        if (n < 1) continue;
        names.push_back(name);
        areas += n;
    }
    out.environment = join_comma(names);
    out.total_areas = clamp_to_i32(areas);
    return out;
}

// ---- Requests ----

const Description<TrackRequest>& TrackRequest::record_description() {
    using R = TrackRequest;
    // Names what a client sends. The id, handler_id and created_at that to_json writes for a Track
    // are not among these members.
    static const Description<R> d{"TrackRequest", {
        required("team_id", &R::team_id),
        required("activity_date", &R::activity_date),
        optional("case_number", &R::case_number),
        required("subject_type", &R::subject_type),
        required("locate", &R::locate),
        required("apprehension", &R::apprehension),
        required("guard_and_bark", &R::guard_and_bark),
        required("surrender", &R::surrender),
        optional("notes", &R::notes),
    }};
    return d;
}

const Description<DetectionRequest>& DetectionRequest::record_description() {
    using R = DetectionRequest;
    // contraband_description is optional whatever contraband_located says; the description ties no
    // member to another, so such a rule would have to be checked elsewhere.
    static const Description<R> d{"DetectionRequest", {
        required("team_id", &R::team_id),
        required("activity_date", &R::activity_date),
        optional("case_number", &R::case_number),
        required("specialty", &R::specialty),
        required("environment", &R::environment),
        required("quantity", &R::quantity),
        required("traffic_stop", &R::traffic_stop),
        required("search_warrant", &R::search_warrant),
        required("alerts", &R::alerts),
        required("alert_count", &R::alert_count),
        required("contraband_located", &R::contraband_located),
        optional("contraband_description", &R::contraband_description),
        optional("notes", &R::notes),
    }};
    return d;
}

const Description<PatrolSearchRequest>& PatrolSearchRequest::record_description() {
    using R = PatrolSearchRequest;
    // environment_counts is the one defaulted member, so a request may leave it out. Empty counts
    // are the case in which summarize_patrol_environment works from the environment list. The
    // total is not requested, as that function computes it.
    static const Description<R> d{"PatrolSearchRequest", {
        required("team_id", &R::team_id),
        required("activity_date", &R::activity_date),
        optional("case_number", &R::case_number),
        required("environment", &R::environment),
        defaulted("environment_counts", &R::environment_counts),
        required("locate", &R::locate),
        required("guard_and_bark", &R::guard_and_bark),
        required("surrender", &R::surrender),
        required("apprehension", &R::apprehension),
        optional("notes", &R::notes),
    }};
    return d;
}

const Description<HandlerActivityRequest>& HandlerActivityRequest::record_description() {
    using R = HandlerActivityRequest;
    // The four figures are required, so a handler with nothing to report has to send zeros instead
    // of leaving them out. There is no case_number here, unlike in the other activity requests.
    static const Description<R> d{"HandlerActivityRequest", {
        required("team_id", &R::team_id),
        required("activity_date", &R::activity_date),
        required("arrests", &R::arrests),
        required("cases_taken", &R::cases_taken),
        required("citations_issued", &R::citations_issued),
        required("vehicles_towed", &R::vehicles_towed),
        optional("notes", &R::notes),
    }};
    return d;
}

const Description<HandlerProtectionRequest>& HandlerProtectionRequest::record_description() {
    using R = HandlerProtectionRequest;
    // The incident description is required even when a case number is given; only the case number
    // and the notes may be missing.
    static const Description<R> d{"HandlerProtectionRequest", {
        required("team_id", &R::team_id),
        required("activity_date", &R::activity_date),
        optional("case_number", &R::case_number),
        required("incident_description", &R::incident_description),
        optional("notes", &R::notes),
    }};
    return d;
}

const Description<UploadActivityMediaRequest>& UploadActivityMediaRequest::record_description() {
    using R = UploadActivityMediaRequest;
    // No member is optional. activity_type and activity_id are needed together, because the media
    // record names its activity by both.
    static const Description<R> d{"UploadActivityMediaRequest", {
        required("activity_type", &R::activity_type),
        required("activity_id", &R::activity_id),
        required("file_path", &R::file_path),
        required("file_name", &R::file_name),
        required("file_type", &R::file_type),
        required("file_size", &R::file_size),
        required("is_video", &R::is_video),
    }};
    return d;
}

}  // namespace halvern::records
