// The dashboard's figures, all read from the month's analytics record; a
// field that is absent counts as 0.
import type { ActivityAnalytics } from "../../api/types";

export type Analytics = Partial<ActivityAnalytics> | null | undefined;

export const PALETTE = ["#00D9FF", "#7B61FF", "#00FF87", "#FFB800", "#FF4757"];

export function figure(a: Analytics, key: keyof ActivityAnalytics): number {
  const v = a?.[key];
  return typeof v === "number" && Number.isFinite(v) ? v : 0;
}

/** A percentage with one decimal: 0.0%. */
export const percent = (value: number) => value.toFixed(1) + "%";

/** Training minutes as whole hours, halves rounded up. */
export const trainingHours = (minutes: number) => Math.round(minutes / 60);

export interface StatCard {
  label: string;
  value: string;
  line: string;
}

export function statCards(a: Analytics): StatCard[] {
  const f = (k: keyof ActivityAnalytics) => figure(a, k);
  return [
    { label: "Deployments", value: String(f("patrol_tracking_deployments")), line: "Patrol searches + tracks" },
    { label: "Success Rate", value: percent(f("patrol_success_rate")), line: "Locates + apprehensions" },
    { label: "Detection Callouts", value: String(f("detection_callouts")), line: `${f("total_searches")} searches` },
    { label: "Contraband Hit Rate", value: percent(f("contraband_hit_rate")), line: `${f("total_contraband")} w/ contraband` },
    { label: "Alert Accuracy", value: percent(f("alert_accuracy")), line: `${f("total_alerts")} total alerts` },
    { label: "Training Hours", value: String(trainingHours(f("total_training_minutes"))), line: "This month" },
  ];
}

export interface ChartEntry {
  name: string;
  value: number;
  color: string;
}

/** Drops the empty entries and colours the rest from the palette in turn. */
function colored(entries: { name: string; value: number }[]): ChartEntry[] {
  return entries.filter((e) => e.value !== 0).map((e, i) => ({ ...e, color: PALETTE[i % PALETTE.length] }));
}

export function snapshotBars(a: Analytics): ChartEntry[] {
  return colored([
    { name: "Tracks", value: figure(a, "total_tracks") },
    { name: "Patrol", value: figure(a, "total_patrol_searches") },
    { name: "Detections", value: figure(a, "total_detections") },
  ]);
}

export function locationSlices(a: Analytics): ChartEntry[] {
  return colored([
    { name: "Business", value: figure(a, "detection_business") },
    { name: "Residence", value: figure(a, "detection_residence") },
    { name: "Vehicle", value: figure(a, "detection_vehicle") },
  ]);
}

/** "3 (75%)": the value and its whole-percent share of the sum. */
export function legendValue(value: number, sum: number): string {
  return `${value} (${sum > 0 ? Math.round((value / sum) * 100) : 0}%)`;
}

export function patrolOutcomes(a: Analytics): ChartEntry[] {
  return [
    { name: "Locates", value: figure(a, "total_locates"), color: "#00D9FF" },
    { name: "Apprehensions", value: figure(a, "total_apprehensions"), color: "#FF4757" },
    { name: "Surrenders", value: figure(a, "total_surrenders"), color: "#00FF87" },
    { name: "Guard & Bark", value: figure(a, "total_guard_and_bark"), color: "#FFB800" },
  ];
}
