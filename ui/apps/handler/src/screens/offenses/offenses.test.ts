import { describe, expect, test } from "vitest";
import type { Offense } from "../../api/types";
import { emptyOffenseForm, importedLine, offenseCounts, offenseRequest, readReferenceFile, referenceFile, shownOffenses } from "./offenses";

const offense = (id: string, jurisdiction: string, code: string, description: string, offense_type: string | null = null, notes: string | null = null) =>
  ({ id, jurisdiction, code, description, offense_type, sentencing_exposure: null, notes }) as Offense;

const library = [
  offense("1", "state", "PC 211", "Robbery", "Felony"),
  offense("2", "state", "VC 12500", "Unlicensed driving", "Infraction"),
  offense("3", "federal", "18 USC 922", "Firearms", "felony", "Interstate"),
  offense("4", "case_law", "Terry v. Ohio (1968)", "Stop and frisk"),
  offense("5", "state", "PC 459", "Burglary", "Wobbler"),
];

describe("counts, filter and search", () => {
  test("type cards count in any case; an infraction counts only in the total", () => {
    expect(offenseCounts(library)).toEqual({
      total: 5,
      felonies: 2,
      misdemeanors: 0,
      wobblers: 1,
      byJurisdiction: { all: 5, state: 3, federal: 1, case_law: 1 },
    });
  });

  test.each([
    ["all", "robbery", ["1"]],
    ["all", "case law", ["4"]],
    ["all", "  INTERSTATE ", ["3"]],
    ["state", "felony", ["1"]],
    ["federal", "", ["3"]],
    ["case_law", "robbery", []],
  ])("%s / %j", (jurisdiction, search, ids) => {
    expect(shownOffenses(library, jurisdiction, search).map((o) => o.id)).toEqual(ids);
  });
});

describe("the form", () => {
  test("codes and descriptions are required and trimmed; case law drops its type and sentencing", () => {
    expect(offenseRequest(emptyOffenseForm())).toEqual({ error: "Code and Description are required." });
    expect(offenseRequest(emptyOffenseForm("case_law"))).toEqual({ error: "Citation and Holding are required." });
    const form = { ...emptyOffenseForm("case_law"), code: " Terry ", description: "Frisk ", offense_type: "Felony", sentencing_exposure: "2 years", notes: " n " };
    expect(offenseRequest(form)).toEqual({
      request: { jurisdiction: "case_law", code: "Terry", description: "Frisk", offense_type: "", sentencing_exposure: "", notes: " n " },
    });
  });
});

describe("the reference file", () => {
  test("exported entries read back as the same requests", () => {
    const text = referenceFile(library, new Date(Date.UTC(2026, 2, 5, 8, 0, 0, 7)));
    const parsed = JSON.parse(text);
    expect(parsed.kind).toBe("halvern.offense-reference");
    expect(parsed.version).toBe(1);
    expect(parsed.exported_at).toBe("2026-03-05T08:00:00.007Z");
    expect(text.split("\n")[1]).toBe('  "kind": "halvern.offense-reference",');
    const { found, offenses } = readReferenceFile(text);
    expect(found).toBe(5);
    expect(offenses[3]).toEqual({ jurisdiction: "case_law", code: "Terry v. Ohio (1968)", description: "Stop and frisk", offense_type: "", sentencing_exposure: "", notes: "" });
    expect(offenses.map((o) => o.code)).toEqual(library.map((o) => o.code));
  });

  test("a bare list, jurisdictions in any case, unknown ones as state, entries without code and description dropped", () => {
    const { found, offenses } = readReferenceFile(
      JSON.stringify([
        { jurisdiction: "FEDERAL", code: "18 USC 1", description: "x" },
        { jurisdiction: "county", code: "C 1", description: "y" },
        { description: "  Only a holding " },
        { code: "", description: "" },
        "not an entry",
      ]),
    );
    expect(found).toBe(5);
    expect(offenses.map((o) => [o.jurisdiction, o.code, o.description])).toEqual([
      ["federal", "18 USC 1", "x"],
      ["state", "C 1", "y"],
      ["state", "", "Only a holding"],
    ]);
    expect(readReferenceFile(JSON.stringify({ kind: "x" })).found).toBe(0);
    expect(() => readReferenceFile("nope")).toThrow();
    expect([importedLine(1), importedLine(3)]).toEqual(["Imported 1 offense.", "Imported 3 offenses."]);
  });
});
