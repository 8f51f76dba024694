import { describe, expect, it } from "vitest";
import { dailyPoints, environmentLines, headlineCards, hoursAndMinutes, loggedWithinADay, mixSlices, sliceLabel, teamRowFigures, trendPoints } from "./teamStats";

describe("team statistics figures", () => {
  it("shows a month without records as zeros", () => {
    expect(headlineCards(null).map((c) => [c.value, c.line])).toEqual([
      ["0", "0 patrol/track · 0 detection"],
      ["0.0%", "0 locates + apps"],
      ["0.0%", "0 of 0 callouts"],
      ["0h 0m", "0.0 hours logged"],
    ]);
    expect(mixSlices({})).toEqual([]);
    expect(environmentLines({}).map((l) => l.share)).toEqual([0, 0, 0]);
  });

  it.each([
    [125, "2h 5m"],
    [59, "0h 59m"],
    [60, "1h 0m"],
  ])("%i training minutes read %s", (minutes, text) => {
    expect(hoursAndMinutes(minutes)).toBe(text);
  });

  it("writes 125 minutes as 2.1 hours logged", () => {
    expect(headlineCards({ total_training_minutes: 125 })[3].line).toBe("2.1 hours logged");
  });

  it("labels trend points by their own month and days by their number", () => {
    const trends = {
      monthly: [{ month: "2026-02", patrol: 1, tracks: 0, detections: 2, deployments: 3, locates: 0, apprehensions: 0, contraband: 1 }, { month: "2026-03", patrol: 0, tracks: 0, detections: 0, deployments: 0, locates: 0, apprehensions: 0, contraband: 0 }],
      daily: [{ day: "2026-03-09", patrol: 1, tracks: 2, detections: 0, deployments: 3 }],
    };
    expect(trendPoints(trends).map((p) => p.label)).toEqual(["Feb", "Mar"]);
    expect(dailyPoints(trends)).toEqual([{ day: 9, patrol: 1, tracks: 2, detections: 0 }]);
  });

  it("leaves empty slices out and labels the rest with their share", () => {
    const slices = mixSlices({ total_patrol_searches: 1, total_tracks: 0, total_detections: 3 });
    expect(slices.map((s) => s.name)).toEqual(["Patrol", "Detection"]);
    expect(slices.map((s) => sliceLabel(s, slices))).toEqual(["Patrol 25%", "Detection 75%"]);
  });

  it("shows a team's training as 0 hours, since team figures count none", () => {
    expect(teamRowFigures({ total_patrol_searches: 2, total_detections: 1, total_tracks: 3, total_apprehensions: 1, total_training_minutes: 0 })).toEqual([2, 1, 3, 1, 0]);
    expect(teamRowFigures(null)).toEqual([0, 0, 0, 0, 0]);
  });

  it("keeps the entries created in the last 24 hours", () => {
    const now = new Date("2026-03-10T12:00:00Z");
    const entries = [
      { id: "a", created_at: "2026-03-10T11:59:00+00:00" },
      { id: "b", created_at: "2026-03-09T12:30:00+00:00" },
      { id: "c", created_at: "2026-03-09T11:00:00+00:00" },
      { id: "d", created_at: null },
    ];
    expect(loggedWithinADay(entries, now).map((e) => e.id)).toEqual(["a", "b"]);
  });
});
