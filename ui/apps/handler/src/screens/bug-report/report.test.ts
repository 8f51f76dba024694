import { describe, expect, it } from "vitest";
import { buildBugReport, reportIsBlank, type BugReportFields } from "./report";

const fields: BugReportFields = { title: " Crash ", description: " It broke \n", steps: "", severity: "medium" };

describe("bug report", () => {
  it.each([
    [{ title: "   " }, true],
    [{ description: "\t\n" }, true],
    [{ title: "", description: "" }, true],
    [{}, false],
  ] as [Partial<BugReportFields>, boolean][])("%j is blank: %s", (change, blank) => {
    expect(reportIsBlank({ ...fields, ...change })).toBe(blank);
  });

  it("leaves out what has nothing to say", () => {
    expect(buildBugReport(fields, null, null)).toStrictEqual({
      title: "Crash",
      description: "It broke",
      severity: "medium",
    });
  });

  it("sends steps, version and reporter when there are some", () => {
    expect(buildBugReport({ ...fields, steps: " 1. open \n", severity: "critical" }, "0.1.0", "Jane Doe")).toStrictEqual({
      title: "Crash",
      description: "It broke",
      severity: "critical",
      steps_to_reproduce: "1. open",
      app_version: "0.1.0",
      reporter_name: "Jane Doe",
    });
  });
});
