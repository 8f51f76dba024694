// Bodies of the field-activity commands (see activities.cpp for the table).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/app_state.hpp"
#include "db/database.hpp"
#include "base/json.hpp"
#include "records/activities.hpp"
#include "base/result.hpp"

namespace halvern::commands {

using records::ActivityAnalytics;
using records::ActivityMediaResponse;
using records::ActivityTrends;
using records::Detection;
using records::DetectionRequest;
using records::HandlerActivity;
using records::HandlerActivityRequest;
using records::HandlerProtection;
using records::HandlerProtectionRequest;
using records::PatrolSearch;
using records::PatrolSearchRequest;
using records::Track;
using records::TrackRequest;
using records::UploadActivityMediaRequest;

Result<Track> log_track(const std::string& token, const TrackRequest& request, AppState& state);
Result<Track> update_track(AppState& state, const std::string& token, const std::string& id,
                           const TrackRequest& request);
Result<Detection> log_detection(const std::string& token, const DetectionRequest& request, AppState& state);
Result<Detection> update_detection(AppState& state, const std::string& token, const std::string& id,
                                   const DetectionRequest& request);
Result<PatrolSearch> log_patrol_search(const std::string& token, const PatrolSearchRequest& request,
                                       AppState& state);
Result<PatrolSearch> update_patrol_search(AppState& state, const std::string& token, const std::string& id,
                                          const PatrolSearchRequest& request);
Result<HandlerActivity> log_handler_activity(const std::string& token, const HandlerActivityRequest& request,
                                             AppState& state);
Result<HandlerActivity> update_handler_activity(AppState& state, const std::string& token, const std::string& id,
                                                const HandlerActivityRequest& request);
Result<HandlerProtection> log_handler_protection(const std::string& token, const HandlerProtectionRequest& request,
                                                 AppState& state);
Result<HandlerProtection> update_handler_protection(AppState& state, const std::string& token,
                                                    const std::string& id, const HandlerProtectionRequest& request);

Result<ActivityMediaResponse> upload_activity_media(AppState& state, const std::string& token,
                                                    const UploadActivityMediaRequest& request);
Result<std::vector<ActivityMediaResponse>> get_activity_media(AppState& state, const std::string& token,
                                                              const std::string& activity_type,
                                                              const std::string& activity_id);

// The newest entries of the five kinds together; 50 when no limit is
// given, everything for a negative one. With `team_id` only that team's;
// with `month` (YYYY-MM) only that month's, all of them unless a limit is
// given, the month read as the team's statistics read it.
Result<json::Array> get_recent_activities(AppState& state, const std::string& token,
                                          std::optional<std::int32_t> limit,
                                          const std::optional<std::string>& team_id = std::nullopt,
                                          const std::optional<std::string>& month = std::nullopt);

Result<ActivityAnalytics> get_activity_analytics(const std::string& token, const std::optional<std::string>& month,
                                                 AppState& state);
Result<ActivityAnalytics> get_team_activity_stats(const std::string& token, const std::string& team_id,
                                                  const std::optional<std::string>& month, AppState& state);

Result<ActivityTrends> get_activity_trends(const std::string& token, const std::optional<std::string>& month,
                                           AppState& state);

// The period counts of one grouped query (period text, count); never
// fails: a query that does not run gives an empty map, an unreadable row is
// skipped, a failing step keeps the rows before it.
std::map<std::string, std::int32_t> collect_trend_rows(Database& db, const std::string& sql,
                                                       const SqlValues& values);

// The twelve month keys that end with the month of `month_text` and the
// day keys of that month, as the trends read the text.
struct TrendPeriods {
    std::vector<std::string> months;  // oldest first
    std::vector<std::string> days;    // day 1 first
};
TrendPeriods trend_periods(const std::string& month_text);
// Four digits, "-", and a month from 01 to 12: the only `month` get_activity_trends takes.
bool is_year_month(std::string_view text);

}  // namespace halvern::commands
