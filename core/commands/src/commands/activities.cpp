// Field activities (tracks, detections, patrol searches, handler activities and protections), their media, the activity feed, analytics and trends.
#include "commands/command_areas.hpp"
#include "records/activities.hpp"

namespace halvern::commands {

void register_activities_commands(CommandTable& t) {
    t.sync("log_track", record_result("Track"), not_implemented, text("token"), record<records::TrackRequest>("request"), app_state());
    t.sync("update_track", record_result("Track"), not_implemented, app_state(), text("token"), text("id"), record<records::TrackRequest>("request"));
    t.sync("log_detection", record_result("Detection"), not_implemented, text("token"), record<records::DetectionRequest>("request"), app_state());
    t.sync("update_detection", record_result("Detection"), not_implemented, app_state(), text("token"), text("id"), record<records::DetectionRequest>("request"));
    t.sync("log_patrol_search", record_result("PatrolSearch"), not_implemented, text("token"), record<records::PatrolSearchRequest>("request"), app_state());
    t.sync("update_patrol_search", record_result("PatrolSearch"), not_implemented, app_state(), text("token"), text("id"), record<records::PatrolSearchRequest>("request"));
    t.sync("log_handler_activity", record_result("HandlerActivity"), not_implemented, text("token"), record<records::HandlerActivityRequest>("request"), app_state());
    t.sync("update_handler_activity", record_result("HandlerActivity"), not_implemented, app_state(), text("token"), text("id"), record<records::HandlerActivityRequest>("request"));
    t.sync("log_handler_protection", record_result("HandlerProtection"), not_implemented, text("token"), record<records::HandlerProtectionRequest>("request"), app_state());
    t.sync("update_handler_protection", record_result("HandlerProtection"), not_implemented, app_state(), text("token"), text("id"), record<records::HandlerProtectionRequest>("request"));
    t.sync("upload_activity_media", record_result("ActivityMediaResponse"), not_implemented, app_state(), text("token"), record<records::UploadActivityMediaRequest>("request"));
    t.sync("get_activity_media", list_result("ActivityMediaResponse"), not_implemented, app_state(), text("token"), text("activityType"), text("activityId"));
    t.sync("get_recent_activities", json_list_result, not_implemented, app_state(), text("token"), optional_i32("limit"));
    t.sync("get_activity_analytics", record_result("ActivityAnalytics"), not_implemented, text("token"), optional_text("month"), app_state());
    t.sync("get_activity_trends", record_result("ActivityTrends"), not_implemented, text("token"), optional_text("month"), app_state());
    t.sync("get_team_activity_stats", record_result("ActivityAnalytics"), not_implemented, text("token"), text("teamId"), optional_text("month"), app_state());
}

}  // namespace halvern::commands
