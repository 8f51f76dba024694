import { invokeCommand } from "./invoke";
import type { BugReportInput } from "./types";

export const diagnosticsApi = {
  testDatabaseWrite: () => invokeCommand<string>("test_database_write", {}),
  testDatabaseInfo: () => invokeCommand<string>("test_database_info", {}),
};

export const bugReportApi = {
  submit: (request: BugReportInput) => invokeCommand<null>("submit_bug_report", { request }),
};
