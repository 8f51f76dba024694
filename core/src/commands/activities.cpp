// Field activities (tracks, detections, patrol searches, handler activities and protections), their media, the activity feed, analytics and trends.
#include "commands/command_areas.hpp"

namespace halvern::commands {

// The argument order differs between rows: app_state() comes last in the log_ rows but first in
// the update_ rows, so a row copied from a neighbour brings that order along.
void register_activities_commands(CommandTable& t) {
    t.sync("log_track", record_result("Track"), not_implemented, text("token"), record_arg("request", "TrackRequest"), app_state());
    // Takes the same TrackRequest as log_track, with the id as a separate argument, so a field
    // added to that record shows up in both commands. The four log and update pairs below share
    // their records in the same way.
    t.sync("update_track", record_result("Track"), not_implemented, app_state(), text("token"), text("id"), record_arg("request", "TrackRequest"));
    t.sync("log_detection", record_result("Detection"), not_implemented, text("token"), record_arg("request", "DetectionRequest"), app_state());
    t.sync("update_detection", record_result("Detection"), not_implemented, app_state(), text("token"), text("id"), record_arg("request", "DetectionRequest"));
    t.sync("log_patrol_search", record_result("PatrolSearch"), not_implemented, text("token"), record_arg("request", "PatrolSearchRequest"), app_state());
    t.sync("update_patrol_search", record_result("PatrolSearch"), not_implemented, app_state(), text("token"), text("id"), record_arg("request", "PatrolSearchRequest"));
    t.sync("log_handler_activity", record_result("HandlerActivity"), not_implemented, text("token"), record_arg("request", "HandlerActivityRequest"), app_state());
    t.sync("update_handler_activity", record_result("HandlerActivity"), not_implemented, app_state(), text("token"), text("id"), record_arg("request", "HandlerActivityRequest"));
    t.sync("log_handler_protection", record_result("HandlerProtection"), not_implemented, text("token"), record_arg("request", "HandlerProtectionRequest"), app_state());
    t.sync("update_handler_protection", record_result("HandlerProtection"), not_implemented, app_state(), text("token"), text("id"), record_arg("request", "HandlerProtectionRequest"));
    t.sync("upload_activity_media", record_result("ActivityMediaResponse"), not_implemented, app_state(), text("token"), record_arg("request", "UploadActivityMediaRequest"));
    // Needs the type beside the id because one command serves several kinds of activity; in the
    // update_ rows the command name already fixes the kind.
    t.sync("get_activity_media", list_result("ActivityMediaResponse"), not_implemented, app_state(), text("token"), text("activityType"), text("activityId"));
    // Unlike list_result, this result shape names no record, so the row does not tie the feed's
    // entries to one declared type.
    t.sync("get_recent_activities", json_list_result, not_implemented, app_state(), text("token"), optional_i32("limit"));
    t.sync("get_activity_analytics", record_result("ActivityAnalytics"), not_implemented, text("token"), optional_text("month"), app_state());
    t.sync("get_activity_trends", record_result("ActivityTrends"), not_implemented, text("token"), optional_text("month"), app_state());
    // Answers with the same ActivityAnalytics record as get_activity_analytics, so a change to it
    // reaches both; here teamId is required and only the month may be left out.
    t.sync("get_team_activity_stats", record_result("ActivityAnalytics"), not_implemented, text("token"), text("teamId"), optional_text("month"), app_state());
}

}  // namespace halvern::commands
