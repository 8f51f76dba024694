import { describe, expect, it } from "vitest";
import { feedDate, feedSummary, kindStyle, parseLocalDate, teamLine, timeSince } from "./feed";

describe("feed summaries", () => {
  it.each([
    [{ type: "patrol", environment: "residence,yard", locate: true, apprehension: true }, "residence, yard - Locate: Yes, Apprehension"],
    [{ type: "track", subject_type: "suspect", locate: false, apprehension: false }, "Suspect - Locate: No"],
    [{ type: "track", subject_type: "missing_person", locate: true }, "Missing Person - Locate: Yes"],
    [{ type: "detection", specialty: "narcotics", quantity: 4, alerts: false }, "narcotics - 4 searches, No alerts"],
    [{ type: "detection", specialty: "narcotics", quantity: 2, alerts: true, alert_count: 3, contraband_located: true }, "narcotics - 2 searches, 3 alerts, Contraband found"],
    [{ type: "handler", arrests: 2, cases_taken: 0, citations_issued: 0, vehicles_towed: 1 }, "2 arrests, 1 vehicles towed"],
    [{ type: "handler", arrests: 0, cases_taken: 0, citations_issued: 0, vehicles_towed: 0 }, "No activity recorded"],
    [{ type: "protection", incident_description: "" }, "Protection deployment"],
    [{ type: "protection", incident_description: "Bite hold" }, "Bite hold"],
    [{ type: "other", notes: null }, "Activity logged"],
  ])("%j reads %s", (entry, summary) => {
    expect(feedSummary(entry)).toBe(summary);
  });

  it("names the team by what it has", () => {
    expect(teamLine({ handler_name: "Ann", k9_name: "Rex" })).toBe("Ann & Rex");
    expect(teamLine({ handler_name: "Ann", k9_name: null })).toBe("Ann");
    expect(teamLine({ handler_name: null, k9_name: null })).toBe("");
    expect(kindStyle("nothing")).toEqual({ label: "Activity", color: null });
  });
});

describe("feed dates", () => {
  it("writes a local date-time in US English", () => {
    expect(feedDate("2026-01-05T15:07")).toBe("Jan 5, 2026, 3:07 PM");
  });

  it("reads a date alone as local midnight", () => {
    const d = parseLocalDate("2026-03-01");
    expect([d.getFullYear(), d.getMonth(), d.getDate(), d.getHours()]).toEqual([2026, 2, 1, 0]);
  });

  it.each([
    [30, "Just now"],
    [59 * 60 + 59, "59 minutes ago"],
    [3600, "1 hours ago"],
    [86399, "23 hours ago"],
  ])("%i seconds old reads %s", (seconds, text) => {
    const now = new Date("2026-03-10T12:00:00Z");
    expect(timeSince(new Date(now.getTime() - seconds * 1000).toISOString(), now)).toBe(text);
  });
});
