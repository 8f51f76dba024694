import { describe, expect, test } from "vitest";
import type { K9TrainingLog, Team } from "../../api/types";
import { activeTeams, attachedFiles, csvFileName, logsCsv, logsInMonth, percentOf, ratingCounts, splitList, teamNameOf } from "./trainingLogs";

const team = (id: string, handler_name: string, k9_name: string, status = "active") => ({ id, handler_name, k9_name, status }) as Team;
const log = (fields: Partial<K9TrainingLog>) =>
  ({ id: "l", team_id: "t1", training_date: "2026-03-02T10:00", training_types: "Tracking", performance_rating: "Pass", ...fields }) as K9TrainingLog;

describe("the month's logs and their counts", () => {
  test("the month holds its last minute and not the next month's first day", () => {
    const logs = [log({ id: "a", training_date: "2026-03-31T23:30" }), log({ id: "b", training_date: "2026-04-01" }), log({ id: "c", training_date: "2026-03-01" }), log({ id: "d", training_date: "2026-02-28T23:59" })];
    expect(logsInMonth(logs, "2026-03").map((l) => l.id)).toEqual(["a", "c"]);
  });

  test("two passes, one needs-work and two fails are 40%, 20% and 40%", () => {
    const counts = ratingCounts(["Pass", "Fail", "Needs Work", "Pass", "Fail"].map((performance_rating) => log({ performance_rating })));
    expect(counts).toEqual({ total: 5, passed: 2, needsWork: 1, failed: 2 });
    expect([percentOf(counts.passed, 5), percentOf(counts.needsWork, 5), percentOf(counts.failed, 5)]).toEqual(["40%", "20%", "40%"]);
    expect(percentOf(0, 0)).toBe("0%");
    expect(percentOf(1, 3)).toBe("33%");
  });

  test("teams: only active and training ones are offered; a retired team's log is an unknown team's", () => {
    const teams = [team("t1", "Ann", "Rex"), team("t2", "Bo", "Max", "retired"), team("t3", "Cy", "Zed", "training")];
    expect(activeTeams(teams).map((t) => t.id)).toEqual(["t1", "t3"]);
    expect(teamNameOf(activeTeams(teams), "t1")).toBe("Ann & Rex");
    expect(teamNameOf(activeTeams(teams), "t2")).toBe("Unknown Team");
  });
});

describe("what a card shows", () => {
  test("types split at commas and trimmed", () => {
    expect(splitList("Tracking, Apprehension")).toEqual(["Tracking", "Apprehension"]);
    expect(splitList(" , Obedience,")).toEqual(["Obedience"]);
    expect(splitList(null)).toEqual([]);
  });

  test("attached files: documents, photos, then videos, named by their last segment", () => {
    const files = attachedFiles({ document_files: "/a/form.pdf, C:\\scans\\b.pdf", photo_files: "", video_files: "/v/run.mp4" });
    expect(files).toEqual([
      { path: "/a/form.pdf", name: "form.pdf", video: false },
      { path: "C:\\scans\\b.pdf", name: "b.pdf", video: false },
      { path: "/v/run.mp4", name: "run.mp4", video: true },
    ]);
  });
});

describe("the CSV export", () => {
  test("every value quoted, inner quotes doubled, missing values and a zero duration empty, no final line feed", () => {
    const teams = [team("t1", "Ann", "Rex")];
    const logs = [
      log({ training_types: "Tracking,Apprehension", scenario_description: "Urban, 200 yd", performance_rating: "Needs Work", trainer_name: "Sgt. Lee", duration_minutes: 45, weather_conditions: "Rain", notes: 'Dog "locked on" early' }),
      log({ team_id: "gone", training_date: "2026-03-05", duration_minutes: 0, skills_demonstrated: "Focus", areas_for_improvement: "Pace", remediation_notes: "Drills\nweekly" }),
    ];
    expect(logsCsv(logs, teams)).toBe(
      "Team,Date,Training Types,Scenario,Performance,Skills,Improvements,Remediation,Trainer,Duration,Weather,Notes\n" +
        '"Ann & Rex","2026-03-02T10:00","Tracking,Apprehension","Urban, 200 yd","Needs Work","","","","Sgt. Lee","45","Rain","Dog ""locked on"" early"\n' +
        '"Unknown Team","2026-03-05","Tracking","","Pass","Focus","Pace","Drills\nweekly","","","",""',
    );
    expect(csvFileName("2026-03")).toBe("K9_Training_Logs_2026-03.csv");
  });
});
