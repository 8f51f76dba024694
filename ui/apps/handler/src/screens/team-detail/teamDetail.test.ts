import { describe, expect, it } from "vitest";
import type { TrainingLog } from "../../api/types";
import { documentationPaths, durationText, monthDeployments, monthLogs, statTitle, statsFromAnalytics, statsFromDeployments, STAT_KEYS, trainingFigures, typeBreakdown } from "./teamDetail";

const log = (over: Partial<TrainingLog & { photo_files: string | null }>): TrainingLog =>
  ({ id: "l", handler_id: "h", training_type: "obedience", training_date: "2026-03-05", duration_minutes: 30, description: "", skills_practiced: null, notes: null, video_files: null, created_at: "", ...over }) as TrainingLog;

describe("team detail", () => {
  it("fills five of the thirteen figures from the analytics", () => {
    const stats = statsFromAnalytics({ total_patrol_searches: 2, total_tracks: 3, total_apprehensions: 1, total_alerts: 4, total_detections: 5 });
    expect(STAT_KEYS.map((k) => stats[k])).toEqual([5, 0, 0, 1, 4, 0, 0, 0, 0, 0, 3, 0, 5]);
    expect(STAT_KEYS.map(statTitle).slice(0, 3)).toEqual(["Total Deployments", "Suspect Located", "Give Ups"]);
  });

  it("counts the figures from the listed deployments as the analytics would", () => {
    const entries = [
      { type: "patrol", apprehension: true },
      { type: "patrol", apprehension: false },
      { type: "track", apprehension: true },
      { type: "detection", alerts: true, alert_count: 3, apprehension: true },
      { type: "detection", alerts: false, alert_count: 5 },
      { type: "detection", alerts: true, alert_count: 2 },
    ];
    const stats = statsFromDeployments(entries);
    expect(STAT_KEYS.map((k) => stats[k])).toEqual([3, 0, 0, 2, 5, 0, 0, 0, 0, 0, 1, 0, 3]);
    expect(STAT_KEYS.map((k) => statsFromDeployments([])[k]).every((v) => v === 0)).toBe(true);
  });

  it("keeps the team's deployments of the month, and only deployments", () => {
    const entries = [
      { id: "last-minute", type: "patrol", team_id: "t", activity_date: "2026-03-31T23:59" },
      { id: "next-month", type: "track", team_id: "t", activity_date: "2026-04-01T00:00" },
      { id: "handler", type: "handler", team_id: "t", activity_date: "2026-03-10T10:00" },
      { id: "protection", type: "protection", team_id: "t", activity_date: "2026-03-10T10:00" },
      { id: "other-team", type: "detection", team_id: "u", activity_date: "2026-03-10T10:00" },
      { id: "first", type: "detection", team_id: "t", activity_date: "2026-03-01T00:00" },
    ];
    expect(monthDeployments(entries, "t", "2026-03").map((e) => e.id)).toEqual(["last-minute", "first"]);
  });

  it("takes December's logs up to, not including, the new year", () => {
    const logs = [log({ id: "a", training_date: "2025-12-31" }), log({ id: "b", training_date: "2026-01-01" }), log({ id: "c", training_date: "2025-12-01" })];
    expect(monthLogs(logs, "2025-12").map((l) => l.id)).toEqual(["a", "c"]);
  });

  it("sums the sessions and counts those with pictures or videos", () => {
    const logs = [log({ duration_minutes: 90, video_files: '["/v/a.mp4"]' }), log({ duration_minutes: 45, training_type: "tracking" }), log({ duration_minutes: 30, photo_files: "/p/1.jpg, ,/p/2.jpg" })];
    expect(trainingFigures(logs)).toEqual({ sessions: 3, hours: 3, averageMinutes: 55, withDocumentation: 2 });
    expect(typeBreakdown(logs)).toEqual([
      { name: "Obedience", value: 2 },
      { name: "Tracking", value: 1 },
    ]);
    expect(documentationPaths(logs[2])).toEqual(["/p/1.jpg", "/p/2.jpg"]);
    expect(documentationPaths(logs[0])).toEqual(["/v/a.mp4"]);
  });

  it.each([
    [45, "45m"],
    [60, "1h 0m"],
    [135, "2h 15m"],
  ])("%i minutes read %s", (minutes, text) => {
    expect(durationText(minutes)).toBe(text);
  });
});
