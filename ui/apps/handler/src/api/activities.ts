import { invokeCommand } from "./invoke";
import { linkedReportsApi } from "./linkedReports";
import type {
  ActivityAnalytics,
  ActivityMediaResponse,
  ActivityTrends,
  Detection,
  DetectionRequest,
  HandlerActivity,
  HandlerActivityRequest,
  HandlerProtection,
  HandlerProtectionRequest,
  Json,
  PatrolSearch,
  PatrolSearchRequest,
  Track,
  TrackRequest,
  UploadActivityMediaRequest,
} from "./types";

export const activitiesApi = {
  logPatrolSearch: (token: string, request: PatrolSearchRequest) =>
    invokeCommand<PatrolSearch>("log_patrol_search", { token, request }),
  logTrack: (token: string, request: TrackRequest) => invokeCommand<Track>("log_track", { token, request }),
  logDetection: (token: string, request: DetectionRequest) => invokeCommand<Detection>("log_detection", { token, request }),
  logHandlerActivity: (token: string, request: HandlerActivityRequest) =>
    invokeCommand<HandlerActivity>("log_handler_activity", { token, request }),
  logHandlerProtection: (token: string, request: HandlerProtectionRequest) =>
    invokeCommand<HandlerProtection>("log_handler_protection", { token, request }),
  getAnalytics: (token: string, month?: string) =>
    invokeCommand<ActivityAnalytics>("get_activity_analytics", { token, month }),
  getTrends: (token: string, month?: string) => invokeCommand<ActivityTrends>("get_activity_trends", { token, month }),
  getTeamStats: (token: string, teamId: string, month?: string) =>
    invokeCommand<ActivityAnalytics>("get_team_activity_stats", { token, teamId, month }),
  uploadActivityMedia: (token: string, request: UploadActivityMediaRequest) =>
    invokeCommand<ActivityMediaResponse>("upload_activity_media", { token, request }),
  getActivityMedia: (token: string, activityType: string, activityId: string) =>
    invokeCommand<ActivityMediaResponse[]>("get_activity_media", { token, activityType, activityId }),
  /** The newest activities of every kind, each as the back end lists it. */
  getRecentActivities: (token: string, limit?: number) =>
    invokeCommand<Json[]>("get_recent_activities", { token, limit }),
  /** Every activity of one team in one month (YYYY-MM), the newest first. */
  getTeamMonthActivities: (token: string, teamId: string, month: string) =>
    invokeCommand<Json[]>("get_recent_activities", { token, teamId, month }),
  getLinkedReports: linkedReportsApi.getLinkedReports,
  getLinkedReportPdf: linkedReportsApi.getLinkedReportPdf,
  updatePatrolSearch: (token: string, id: string, request: PatrolSearchRequest) =>
    invokeCommand<PatrolSearch>("update_patrol_search", { token, id, request }),
  updateTrack: (token: string, id: string, request: TrackRequest) =>
    invokeCommand<Track>("update_track", { token, id, request }),
  updateDetection: (token: string, id: string, request: DetectionRequest) =>
    invokeCommand<Detection>("update_detection", { token, id, request }),
  updateHandlerActivity: (token: string, id: string, request: HandlerActivityRequest) =>
    invokeCommand<HandlerActivity>("update_handler_activity", { token, id, request }),
  updateHandlerProtection: (token: string, id: string, request: HandlerProtectionRequest) =>
    invokeCommand<HandlerProtection>("update_handler_protection", { token, id, request }),
};
