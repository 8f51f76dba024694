import Papa from "papaparse";
import { describe, expect, test } from "vitest";
import type { K9TrainingLog, Team } from "../../api/types";
import { CsvError, findTeam, parseCsv, previewCells, rowRequest, TEMPLATE_TEXT } from "./csvImport";
import { logsCsv } from "./trainingLogs";

const team = (id: string, handler_name: string, k9_name: string) => ({ id, handler_name, k9_name, status: "active" }) as Team;
const teams = [team("t1", "Officer Reyes", "Rex"), team("t2", "Ann Lee", "Max")];

describe("reading CSV text", () => {
  test("quoted fields keep commas, doubled quotes and line breaks; blank lines are dropped; short rows fill with empty texts", () => {
    const rows = parseCsv(' Team Name , Notes ,Weather\r\n\r\n"Ann Lee & Max","said ""heel"", then\nsat"\n   \nRex\n');
    expect(rows).toEqual([
      { "Team Name": "Ann Lee & Max", Notes: 'said "heel", then\nsat', Weather: "" },
      { "Team Name": "Rex", Notes: "", Weather: "" },
    ]);
  });

  test.each([[""], ["Team Name,Notes\n"], ["\n  \n"]])("%j is refused as empty", (text) => {
    expect(() => parseCsv(text)).toThrow(new CsvError("CSV file is empty or invalid"));
  });
});

describe("rows as requests", () => {
  test("the template's sample line reads back with two training types, or names its missing team", () => {
    const [row] = parseCsv(TEMPLATE_TEXT);
    expect(TEMPLATE_TEXT.endsWith("scan_001.pdf\n")).toBe(true);
    expect(previewCells(row)).toEqual(["Officer Reyes & Rex", "2026-01-22", "Tracking,Apprehension", "Pass"]);
    expect(rowRequest(row, teams)).toEqual({
      request: {
        team_id: "t1",
        training_date: "2026-01-22",
        training_types: ["Tracking", "Apprehension"],
        scenario_description: "Urban track 200 yards with multiple turns",
        performance_rating: "Pass",
        skills_demonstrated: "Excellent scent work and focus",
        areas_for_improvement: "None",
        remediation_notes: "None",
        trainer_name: "Sgt. Dana Miller",
        trainer_organization: "K9 Training Services",
        duration_minutes: 120,
        weather_conditions: "Clear",
        temperature: "65F",
        notes: "Dog showed great improvement",
      },
    });
    expect(rowRequest(row, [teams[1]])).toEqual({ error: "Team not found: Officer Reyes & Rex" });
  });

  test.each([
    ["an empty rating is a pass", "Max,,30", { performance_rating: "Pass", duration_minutes: 30 }],
    ["a dog's name alone finds its team", "Max,Fail,0", { team_id: "t2", performance_rating: "Fail", duration_minutes: undefined }],
    ["a duration that is no number is left out", "Max,Needs Work,soon", { performance_rating: "Needs Work", duration_minutes: undefined }],
  ])("%s", (_, line, expected) => {
    const [row] = parseCsv("Team Name,Performance Rating,Duration (minutes)\n" + line);
    const outcome = rowRequest(row, teams);
    expect("request" in outcome && outcome.request).toMatchObject(expected);
  });

  test("a rating in the wrong case is refused", () => {
    const [row] = parseCsv("Team Name,Performance Rating\nMax,pass");
    expect(rowRequest(row, teams)).toEqual({ error: "Invalid performance rating for Max: pass" });
  });

  test("the screens' own export reads back unchanged", () => {
    const logs = [
      { team_id: "t2", training_date: "2026-03-02T10:00", training_types: "Tracking,Obedience", performance_rating: "Fail", scenario_description: 'Yard "B", north', notes: "two\nlines", duration_minutes: 20 },
    ] as K9TrainingLog[];
    const [row] = parseCsv(logsCsv(logs, teams));
    expect(rowRequest(row, teams)).toEqual({
      request: expect.objectContaining({
        team_id: "t2",
        training_date: "2026-03-02T10:00",
        training_types: ["Tracking", "Obedience"],
        performance_rating: "Fail",
        scenario_description: 'Yard "B", north',
        notes: "two\nlines",
        duration_minutes: 20,
      }),
    });
    expect(findTeam(teams, "Ann Lee & Max")?.id).toBe("t2");
  });

  test("cells a spreadsheet would run as formulas are written neutralised and read back as they were", () => {
    const risky = ["=HYPERLINK(\"http://x\")", "+1", "-3 dogs", "@SUM(1)", "'=quoted"];
    const logs = [
      {
        team_id: "t2",
        training_date: "2026-03-02T10:00",
        training_types: "Tracking",
        performance_rating: "Pass",
        scenario_description: risky[0],
        skills_demonstrated: risky[1],
        areas_for_improvement: risky[2],
        trainer_name: risky[3],
        notes: risky[4],
      },
    ] as K9TrainingLog[];
    const text = logsCsv(logs, teams);
    const cells = Papa.parse<string[]>(text).data[1];
    for (const cell of cells) expect(cell).not.toMatch(/^[=+\-@\t\r]/);
    const [row] = parseCsv(text);
    expect(rowRequest(row, teams)).toEqual({
      request: expect.objectContaining({
        scenario_description: risky[0],
        skills_demonstrated: risky[1],
        areas_for_improvement: risky[2],
        trainer_name: risky[3],
        notes: risky[4],
      }),
    });
  });
});
