import { describe, expect, it } from "vitest";
import {
  cardSummary,
  cleanDictatedText,
  dictatedPieces,
  needsLeadingSpace,
  newReportRequest,
  reportSummaryText,
  reportType,
  toggleType,
} from "./reports";

describe("report types", () => {
  it("labels known types and shows an unknown value as it stands, in grey", () => {
    expect(reportType("tracking").label).toBe("Tracking");
    const unknown = reportType("k9-bite");
    expect(unknown.label).toBe("k9-bite");
    expect(unknown.tone).toBe(reportType("other").tone);
  });

  it("keeps the order of selection and takes a type out on a second click", () => {
    let selected: string[] = [];
    for (const click of ["tracking", "apprehension", "other", "tracking"]) selected = toggleType(selected, click);
    expect(selected).toEqual(["apprehension", "other"]);
    expect(toggleType(["tracking"], "apprehension")).toEqual(["tracking", "apprehension"]);
  });
});

describe("card summary", () => {
  it.each([
    [{ description: "  Vehicle search  ", content: "<p>ignored</p>" }, "Vehicle search"],
    [{ description: "   ", content: "<p>Dog&nbsp;<b>located</b></p>" }, "Dog located"],
    [{ description: null, content: "<p>one</p><p>two</p>\n<br>three" }, "one two three"],
    [{ description: null, content: null }, "No content yet."],
    [{ content: "<p><br></p>" }, "No content yet."],
  ])("%j reads %j", (report, summary) => {
    expect(cardSummary(report)).toBe(summary);
  });

  it("gives empty text for no content", () => {
    expect(reportSummaryText(undefined)).toBe("");
    expect(reportSummaryText("")).toBe("");
  });
});

describe("new report request", () => {
  it.each([
    ["   ", "", [], "Case number is required"],
    ["", "", ["tracking"], "Case number is required"],
    ["2026-001", "", [], "Select at least one report type"],
  ])("case %j with types %j is refused", (caseNumber, description, types, error) => {
    expect(newReportRequest(caseNumber, description, types)).toEqual({ error });
  });

  it("sends the trimmed case number, the types in selection order and empty content, leaving out an empty description", () => {
    expect(newReportRequest(" 2026-001 ", "  ", ["tracking", "apprehension"])).toEqual({
      request: { case_number: "2026-001", report_types: ["tracking", "apprehension"], content: "" },
    });
    expect(newReportRequest("7", " Bite at the park ", ["other"])).toEqual({
      request: { case_number: "7", report_types: ["other"], description: "Bite at the park", content: "" },
    });
  });
});

describe("dictated text", () => {
  it.each([
    ["suspect fled north period new paragraph k9 deployed comma tracked east", "Suspect fled north.\u2029K9 deployed, tracked east"],
    ["3.5", "3.5"],
    ["three period five", "Three. Five"],
    ["is he there question mark yes exclamation point", "Is he there? Yes!"],
    ["stop exclamation mark", "Stop!"],
    ["PERIOD", "."],
    ["periods of rain", "Periods of rain"],
    ["time colon noon semicolon clear", "Time: noon; clear"],
    ["dog open paren rex close paren indicated", "Dog (rex) indicated"],
    ["dog open parenthesis rex close parenthesis", "Dog (rex)"],
    ["first new line second", "First\nSecond"],
    ["one new paragraph new paragraph two", "One\u2029\u2029Two"],
    ["end full stop", "End."],
    ["  many    spaces \t here  ", "Many spaces here"],
    ["a\tb", "A\tb"],
    ["a,b", "A, b"],
  ])("%j becomes %j", (spoken, written) => {
    expect(cleanDictatedText(spoken)).toBe(written);
  });

  it.each([
    ["", "Dog located.", false],
    ["Track started", "Dog located.", true],
    ["Track started ", "Dog located.", false],
    ["Track started", "\u2029Next", false],
    ["Track started", "\nNext", false],
  ])("after %j, %j needs a space first: %j", (existing, cleaned, space) => {
    expect(needsLeadingSpace(existing, cleaned)).toBe(space);
  });

  it("cuts the text at each break, keeping the breaks in order", () => {
    expect(dictatedPieces("One.\u2029Two\nthree\n")).toEqual([
      { kind: "text", text: "One." },
      { kind: "paragraph" },
      { kind: "text", text: "Two" },
      { kind: "line" },
      { kind: "text", text: "three" },
      { kind: "line" },
    ]);
  });
});
