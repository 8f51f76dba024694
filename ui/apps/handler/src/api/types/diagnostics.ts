// Bug reports.

export interface BugReportInput {
  title: string;
  description: string;
  steps_to_reproduce?: string;
  severity?: string;
  app_version?: string;
  reporter_name?: string;
}
