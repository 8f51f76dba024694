import { invokeCommand } from "./invoke";
import type { LinkedReport } from "./types";

// Approved reviews from linked machines. No back-end command answers these
// yet, so every call fails with the unknown-command text; the screens go on
// without them (the contract test lists them as known).
export const linkedReportsApi = {
  getLinkedReports: (token: string, month?: string) =>
    invokeCommand<LinkedReport[]>("get_linked_reports", { token, month }),
  /** The review's PDF as Base64 text. */
  getLinkedReportPdf: (token: string, id: string) => invokeCommand<string>("get_linked_report_pdf", { token, id }),
};
