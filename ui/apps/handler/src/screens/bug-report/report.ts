import type { BugReportInput } from "../../api/types";

export const severities = [
  { value: "low", label: "Low" },
  { value: "medium", label: "Medium" },
  { value: "high", label: "High" },
  { value: "critical", label: "Critical" },
] as const;

export interface BugReportFields {
  title: string;
  description: string;
  steps: string;
  severity: string;
}

export const BLANK_REPORT_ERROR = "Title and description are required.";

export function reportIsBlank(fields: BugReportFields): boolean {
  return fields.title.trim() === "" || fields.description.trim() === "";
}

/** The request as sent: trimmed, and optional keys left out when they have nothing to say. */
export function buildBugReport(
  fields: BugReportFields,
  appVersion: string | null,
  reporterName: string | null | undefined,
): BugReportInput {
  const request: BugReportInput = {
    title: fields.title.trim(),
    description: fields.description.trim(),
    severity: fields.severity,
  };
  const steps = fields.steps.trim();
  if (steps) request.steps_to_reproduce = steps;
  if (appVersion) request.app_version = appVersion;
  if (reporterName) request.reporter_name = reporterName;
  return request;
}
