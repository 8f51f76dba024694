import { invokeCommand } from "./invoke";
import type { Json } from "./types";

export const offensesApi = {
  getOffenses: (token: string) => invokeCommand<Json[]>("get_offenses", { token }),
  createOffense: (token: string, request: Json) => invokeCommand<Json>("create_offense", { token, request }),
  updateOffense: (token: string, offenseId: string, request: Json) =>
    invokeCommand<Json>("update_offense", { token, offenseId, request }),
  deleteOffense: (token: string, offenseId: string) => invokeCommand<null>("delete_offense", { token, offenseId }),
  importOffenses: (token: string, offenses: Json) => invokeCommand<Json>("import_offenses", { token, offenses }),
};

export const reportsApi = {
  getReports: (token: string) => invokeCommand<Json[]>("get_reports", { token }),
  getReportById: (token: string, reportId: string) => invokeCommand<Json>("get_report_by_id", { token, reportId }),
  createReport: (token: string, request: Json) => invokeCommand<Json>("create_report", { token, request }),
  updateReport: (token: string, reportId: string, request: Json) =>
    invokeCommand<Json>("update_report", { token, reportId, request }),
  deleteReport: (token: string, reportId: string) => invokeCommand<null>("delete_report", { token, reportId }),
  uploadReportImage: (token: string, request: Json) => invokeCommand<Json>("upload_report_image", { token, request }),
  readReportImage: (token: string, filePath: string) =>
    invokeCommand<string>("read_report_image", { token, filePath }),
};

export const activitiesApi = {
  logPatrolSearch: (token: string, request: Json) => invokeCommand<Json>("log_patrol_search", { token, request }),
  logTrack: (token: string, request: Json) => invokeCommand<Json>("log_track", { token, request }),
  logDetection: (token: string, request: Json) => invokeCommand<Json>("log_detection", { token, request }),
  logHandlerActivity: (token: string, request: Json) =>
    invokeCommand<Json>("log_handler_activity", { token, request }),
  logHandlerProtection: (token: string, request: Json) =>
    invokeCommand<Json>("log_handler_protection", { token, request }),
  getAnalytics: (token: string, month?: string) => invokeCommand<Json>("get_activity_analytics", { token, month }),
  getTrends: (token: string, month?: string) => invokeCommand<Json>("get_activity_trends", { token, month }),
  getTeamStats: (token: string, teamId: string, month?: string) =>
    invokeCommand<Json>("get_team_activity_stats", { token, teamId, month }),
  uploadActivityMedia: (token: string, request: Json) =>
    invokeCommand<Json>("upload_activity_media", { token, request }),
  getActivityMedia: (token: string, activityType: string, activityId: string) =>
    invokeCommand<Json[]>("get_activity_media", { token, activityType, activityId }),
  getRecentActivities: (token: string, limit?: number) =>
    invokeCommand<Json[]>("get_recent_activities", { token, limit }),
  getLinkedReports: (token: string, month?: string) => invokeCommand<Json[]>("get_linked_reports", { token, month }),
  getLinkedReportPdf: (token: string, id: string) => invokeCommand<Json>("get_linked_report_pdf", { token, id }),
  updatePatrolSearch: (token: string, id: string, request: Json) =>
    invokeCommand<Json>("update_patrol_search", { token, id, request }),
  updateTrack: (token: string, id: string, request: Json) => invokeCommand<Json>("update_track", { token, id, request }),
  updateDetection: (token: string, id: string, request: Json) =>
    invokeCommand<Json>("update_detection", { token, id, request }),
  updateHandlerActivity: (token: string, id: string, request: Json) =>
    invokeCommand<Json>("update_handler_activity", { token, id, request }),
  updateHandlerProtection: (token: string, id: string, request: Json) =>
    invokeCommand<Json>("update_handler_protection", { token, id, request }),
};

export const tasksApi = {
  getAssigneeOptions: (token: string) => invokeCommand<Json[]>("get_assignee_options", { token }),
  createTask: (token: string, request: Json) => invokeCommand<Json>("create_task", { token, request }),
  getMyTasks: (token: string) => invokeCommand<Json[]>("get_my_tasks", { token }),
  getAllTasks: (token: string) => invokeCommand<Json[]>("get_all_tasks", { token }),
  updateTask: (token: string, taskId: string, request: Json) =>
    invokeCommand<Json>("update_task", { token, taskId, request }),
  deleteTask: (token: string, taskId: string) => invokeCommand<null>("delete_task", { token, taskId }),
  uploadTaskFile: (token: string, taskId: string, filePath: string) =>
    invokeCommand<Json>("upload_task_file", { token, taskId, filePath }),
  deleteTaskFile: (token: string, fileId: string) => invokeCommand<null>("delete_task_file", { token, fileId }),
};
