import { invokeCommand } from "./invoke";
import type { BugReportInput } from "./types";

export const bugReportApi = {
  submit: (request: BugReportInput) => invokeCommand<null>("submit_bug_report", { request }),
};
