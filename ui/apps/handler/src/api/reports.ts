import { invokeCommand } from "./invoke";
import type {
  CreateReportRequest,
  Report,
  UpdateReportRequest,
  UploadReportImageRequest,
  UploadedReportImageInfo,
} from "./types";

export const reportsApi = {
  getReports: (token: string) => invokeCommand<Report[]>("get_reports", { token }),
  getReportById: (token: string, reportId: string) => invokeCommand<Report>("get_report_by_id", { token, reportId }),
  createReport: (token: string, request: CreateReportRequest) => invokeCommand<Report>("create_report", { token, request }),
  updateReport: (token: string, reportId: string, request: UpdateReportRequest) =>
    invokeCommand<Report>("update_report", { token, reportId, request }),
  deleteReport: (token: string, reportId: string) => invokeCommand<null>("delete_report", { token, reportId }),
  uploadReportImage: (token: string, request: UploadReportImageRequest) =>
    invokeCommand<UploadedReportImageInfo>("upload_report_image", { token, request }),
  /** The stored image as a data address ("data:image/jpeg;base64,..."), ready to show. */
  readReportImage: (token: string, filePath: string) =>
    invokeCommand<string>("read_report_image", { token, filePath }),
};
