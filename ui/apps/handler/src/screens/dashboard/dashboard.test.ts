import { describe, expect, it } from "vitest";
import { PALETTE, legendValue, locationSlices, snapshotBars, statCards } from "./dashboard";

describe("dashboard figures", () => {
  it("shows zeros for a month without records", () => {
    expect(statCards({}).map((c) => c.value)).toEqual(["0", "0.0%", "0", "0.0%", "0.0%", "0"]);
    expect(snapshotBars(null)).toEqual([]);
    expect(locationSlices(undefined)).toEqual([]);
  });

  it.each([
    [90, "2"],
    [29, "0"],
    [30, "1"],
  ])("%i training minutes show as %s hours", (minutes, hours) => {
    expect(statCards({ total_training_minutes: minutes })[5].value).toBe(hours);
  });

  it("writes the cards' lines and rates", () => {
    const cards = statCards({ patrol_tracking_deployments: 5, patrol_success_rate: 66.666, detection_callouts: 3, total_searches: 7, total_contraband: 1, alert_accuracy: 50, total_alerts: 4 });
    expect(cards.map((c) => [c.label, c.value, c.line])).toEqual([
      ["Deployments", "5", "Patrol searches + tracks"],
      ["Success Rate", "66.7%", "Locates + apprehensions"],
      ["Detection Callouts", "3", "7 searches"],
      ["Contraband Hit Rate", "0.0%", "1 w/ contraband"],
      ["Alert Accuracy", "50.0%", "4 total alerts"],
      ["Training Hours", "0", "This month"],
    ]);
  });

  it("colours what is left after the empty entries are dropped", () => {
    expect(locationSlices({ detection_residence: 3 })).toEqual([{ name: "Residence", value: 3, color: PALETTE[0] }]);
    expect(legendValue(3, 3)).toBe("3 (100%)");
    expect(snapshotBars({ total_tracks: 0, total_patrol_searches: 2, total_detections: 1 })).toEqual([
      { name: "Patrol", value: 2, color: PALETTE[0] },
      { name: "Detections", value: 1, color: PALETTE[1] },
    ]);
    expect(legendValue(1, 3)).toBe("1 (33%)");
  });
});
