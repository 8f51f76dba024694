// Records of the field activities: patrol searches, tracks, detections,
// handler activities and protections, their media, and the analytics and
// trends computed over them.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/record_reader.hpp"

namespace halvern::records {

// ---- Results ----

struct PatrolSearch {
    std::string id;
    std::string team_id;
    std::string handler_id;
    std::string activity_date;
    std::optional<std::string> case_number;
    std::string environment;                        // names joined by ","
    std::optional<std::string> environment_counts;  // compact JSON object text
    std::int32_t total_areas = 0;
    bool locate = false;
    bool guard_and_bark = false;
    bool surrender = false;
    bool apprehension = false;
    std::optional<std::string> notes;
    std::string created_at;
};

struct Track {
    std::string id;
    std::string team_id;
    std::string handler_id;
    std::string activity_date;
    std::optional<std::string> case_number;
    std::string subject_type;
    bool locate = false;
    bool apprehension = false;
    bool guard_and_bark = false;
    bool surrender = false;
    std::optional<std::string> notes;
    std::string created_at;
};

struct Detection {
    std::string id;
    std::string team_id;
    std::string handler_id;
    std::string activity_date;
    std::optional<std::string> case_number;
    std::string specialty;
    std::string environment;  // names joined by ","
    std::int32_t quantity = 0;
    bool traffic_stop = false;
    bool search_warrant = false;
    bool alerts = false;
    std::int32_t alert_count = 0;
    bool contraband_located = false;
    std::optional<std::string> contraband_description;
    std::optional<std::string> notes;
    std::string created_at;
};

struct HandlerActivity {
    std::string id;
    std::string team_id;
    std::string handler_id;
    std::string activity_date;
    std::int32_t arrests = 0;
    std::int32_t cases_taken = 0;
    std::int32_t citations_issued = 0;
    std::int32_t vehicles_towed = 0;
    std::optional<std::string> notes;
    std::string created_at;
};

struct HandlerProtection {
    std::string id;
    std::string team_id;
    std::string handler_id;
    std::string activity_date;
    std::optional<std::string> case_number;
    std::string incident_description;
    std::optional<std::string> notes;
    std::string created_at;
};

struct ActivityMediaResponse {
    std::string id;
    std::string activity_type;
    std::string activity_id;
    std::string file_path;
    std::string file_name;
    std::string file_type;
    std::int64_t file_size = 0;
    bool is_video = false;
    std::string uploaded_by;
    std::string created_at;
};

// The 28 metrics of the supervisor's dashboard. The same object travels in
// a pushed monthly review and is kept as text with an approved one.
struct ActivityAnalytics {
    std::int32_t total_patrol_searches = 0;
    std::int32_t total_tracks = 0;
    std::int32_t total_detections = 0;
    std::int32_t total_deployments = 0;
    std::int32_t total_locates = 0;
    std::int32_t total_apprehensions = 0;
    std::int32_t total_surrenders = 0;
    std::int32_t total_guard_and_bark = 0;
    std::int32_t total_alerts = 0;
    std::int32_t total_contraband = 0;
    std::int32_t total_arrests = 0;
    std::int32_t total_citations = 0;
    std::int32_t total_cases_taken = 0;
    std::int32_t total_vehicles_towed = 0;
    std::int32_t total_protection = 0;
    std::int32_t detection_business = 0;
    std::int32_t detection_residence = 0;
    std::int32_t detection_vehicle = 0;
    double success_rate = 0;
    double detection_accuracy = 0;
    double patrol_efficiency = 0;
    std::int32_t total_training_minutes = 0;
    std::int32_t patrol_tracking_deployments = 0;
    double patrol_success_rate = 0;
    std::int32_t detection_callouts = 0;
    std::int32_t total_searches = 0;
    double contraband_hit_rate = 0;
    double alert_accuracy = 0;

    bool operator==(const ActivityAnalytics&) const = default;
    // Every member required: counts as 32-bit integers, rates any number.
    static const Description<ActivityAnalytics>& record_description();
};

// The members in declaration order: the one list that the writer and both
// readers follow. Each member is a count or a rate.
struct AnalyticsMember {
    std::string_view key;
    std::int32_t ActivityAnalytics::*count = nullptr;
    double ActivityAnalytics::*rate = nullptr;
};
extern const std::array<AnalyticsMember, 28> activity_analytics_members;

// Position of a member name among the 28 (exact, case-sensitive), or none.
std::optional<std::size_t> activity_analytics_field_from_key(std::string_view key);

// The counts from which the metrics are computed, summed in 64 bits; the
// metrics clamp them to the 32-bit range.
struct ActivityCounts {
    std::int64_t patrol_searches = 0;
    std::int64_t tracks = 0;
    std::int64_t detections = 0;
    std::int64_t locates = 0;               // patrol searches and tracks
    std::int64_t apprehensions = 0;         // patrol searches and tracks
    std::int64_t patrol_apprehensions = 0;  // patrol searches alone
    std::int64_t surrenders = 0;
    std::int64_t guard_and_bark = 0;
    std::int64_t alerts = 0;             // sum of alert counts where the dog alerted
    std::int64_t contraband = 0;         // detections with contraband found
    std::int64_t contraband_alerts = 0;  // ... that also alerted
    std::int64_t searches = 0;           // sum of detection quantities
    std::int64_t detection_business = 0;
    std::int64_t detection_residence = 0;
    std::int64_t detection_vehicle = 0;
    std::int64_t arrests = 0;
    std::int64_t citations = 0;
    std::int64_t cases_taken = 0;
    std::int64_t vehicles_towed = 0;
    std::int64_t protection = 0;
    std::int64_t training_minutes = 0;
};

// Fills every metric: the counts clamped to 32 bits, the rates computed
// from the clamped counts (0 where the divisor is 0).
ActivityAnalytics analytics_from_counts(const ActivityCounts& counts);

// Adds the metrics kept with an approved linked review to running counts.
// The two hidden counts are recovered from their rates (rounded half away
// from zero, clamped to 32 bits, not-a-number as 0); the derived metrics
// are not added.
void add_linked_report_metrics(ActivityCounts& counts, const ActivityAnalytics& stored);

struct MonthlyTrendPoint {
    std::string month;  // "%Y-%m"
    std::int32_t patrol = 0;
    std::int32_t tracks = 0;
    std::int32_t detections = 0;
    std::int32_t deployments = 0;
    std::int32_t locates = 0;
    std::int32_t apprehensions = 0;
    std::int32_t contraband = 0;
};

struct DailyTrendPoint {
    std::string day;  // "%Y-%m-%d"
    std::int32_t patrol = 0;
    std::int32_t tracks = 0;
    std::int32_t detections = 0;
    std::int32_t deployments = 0;
};

struct ActivityTrends {
    std::vector<MonthlyTrendPoint> monthly;
    std::vector<DailyTrendPoint> daily;
};

json::Value to_json(const PatrolSearch& record);
json::Value to_json(const Track& record);
json::Value to_json(const Detection& record);
json::Value to_json(const HandlerActivity& record);
json::Value to_json(const HandlerProtection& record);
json::Value to_json(const ActivityMediaResponse& record);
json::Value to_json(const ActivityAnalytics& record);
json::Value to_json(const MonthlyTrendPoint& record);
json::Value to_json(const DailyTrendPoint& record);
json::Value to_json(const ActivityTrends& record);

// Reads the metrics that a pushed review carries (an object by key or an
// array by position); errors carry no position.
Result<ActivityAnalytics> activity_analytics_from_value(const json::Value& value);

// Reads the metrics from the JSON text kept with an approved review, in one
// pass; errors end with " at line L column C".
Result<ActivityAnalytics> activity_analytics_from_json(std::string_view text);

// How a patrol search's environments are stored: with per-environment
// counts, the names counted 1 or more times in ascending byte order and the
// sum of those counts; without, the names as given and their number.
struct PatrolEnvironment {
    std::string environment;
    std::string environment_counts;  // compact JSON object text, always written
    std::int32_t total_areas = 0;
};
PatrolEnvironment summarize_patrol_environment(const std::vector<std::string>& environment,
                                               const std::map<std::string, std::int32_t>& counts);

// Joins names with "," and no blanks.
std::string join_comma(const std::vector<std::string>& items);

// ---- Requests ----

// A track of a subject and its outcome; `log_track`, `update_track`.
struct TrackRequest {
    std::string team_id;
    std::string activity_date;
    std::optional<std::string> case_number;
    std::string subject_type;
    bool locate = false;
    bool apprehension = false;
    bool guard_and_bark = false;
    bool surrender = false;
    std::optional<std::string> notes;

    bool operator==(const TrackRequest&) const = default;
    static const Description<TrackRequest>& record_description();
};

// A detection search; `log_detection`, `update_detection`.
struct DetectionRequest {
    std::string team_id;
    std::string activity_date;
    std::optional<std::string> case_number;
    std::string specialty;
    std::vector<std::string> environment;
    std::int32_t quantity = 0;
    bool traffic_stop = false;
    bool search_warrant = false;
    bool alerts = false;
    std::int32_t alert_count = 0;
    bool contraband_located = false;
    std::optional<std::string> contraband_description;
    std::optional<std::string> notes;

    bool operator==(const DetectionRequest&) const = default;
    static const Description<DetectionRequest>& record_description();
};

// A patrol search; `log_patrol_search`, `update_patrol_search`. `environment_counts`
// defaults to empty only when absent: null is refused.
struct PatrolSearchRequest {
    std::string team_id;
    std::string activity_date;
    std::optional<std::string> case_number;
    std::vector<std::string> environment;
    std::map<std::string, std::int32_t> environment_counts;
    bool locate = false;
    bool guard_and_bark = false;
    bool surrender = false;
    bool apprehension = false;
    std::optional<std::string> notes;

    bool operator==(const PatrolSearchRequest&) const = default;
    static const Description<PatrolSearchRequest>& record_description();
};

// Enforcement results of a team on one date; `log_handler_activity`,
// `update_handler_activity`.
struct HandlerActivityRequest {
    std::string team_id;
    std::string activity_date;
    std::int32_t arrests = 0;
    std::int32_t cases_taken = 0;
    std::int32_t citations_issued = 0;
    std::int32_t vehicles_towed = 0;
    std::optional<std::string> notes;

    bool operator==(const HandlerActivityRequest&) const = default;
    static const Description<HandlerActivityRequest>& record_description();
};

// A handler-protection incident; `log_handler_protection`,
// `update_handler_protection`.
struct HandlerProtectionRequest {
    std::string team_id;
    std::string activity_date;
    std::optional<std::string> case_number;
    std::string incident_description;
    std::optional<std::string> notes;

    bool operator==(const HandlerProtectionRequest&) const = default;
    static const Description<HandlerProtectionRequest>& record_description();
};

// A photo or video attached to a logged activity; `upload_activity_media`.
struct UploadActivityMediaRequest {
    std::string activity_type;
    std::string activity_id;
    std::string file_path;
    std::string file_name;
    std::string file_type;
    std::int64_t file_size = 0;
    bool is_video = false;

    bool operator==(const UploadActivityMediaRequest&) const = default;
    static const Description<UploadActivityMediaRequest>& record_description();
};

}  // namespace halvern::records
