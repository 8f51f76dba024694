// The team statistics screen's figures and chart data, read from the
// month's analytics and trends; absent fields count as 0.
import type { ActivityAnalytics, ActivityTrends } from "../../api/types";
import { shortEnglishMonth } from "../../lib/months";

export type Analytics = Partial<ActivityAnalytics> | null | undefined;

export const COLORS = {
  cyan: "#06B6D4",
  pink: "#EC4899",
  purple: "#8B5CF6",
  mint: "#34D399",
  amber: "#F59E0B",
  red: "#FF4757",
} as const;

export function figure(a: Analytics, key: keyof ActivityAnalytics): number {
  const v = a?.[key];
  return typeof v === "number" && Number.isFinite(v) ? v : 0;
}

export const percent = (value: number) => value.toFixed(1) + "%";

/** "2h 5m": whole hours of the minutes and the minutes left. */
export function hoursAndMinutes(minutes: number): string {
  const whole = Math.max(0, Math.trunc(minutes));
  return `${Math.floor(whole / 60)}h ${whole % 60}m`;
}

export interface Headline {
  label: string;
  value: string;
  line: string;
  color: string;
}

export function headlineCards(a: Analytics): Headline[] {
  const f = (k: keyof ActivityAnalytics) => figure(a, k);
  return [
    {
      label: "Total Deployments",
      value: String(f("total_deployments")),
      line: `${f("patrol_tracking_deployments")} patrol/track · ${f("total_detections")} detection`,
      color: COLORS.cyan,
    },
    {
      label: "Patrol Success Rate",
      value: percent(f("patrol_success_rate")),
      line: `${f("total_locates") + f("total_apprehensions")} locates + apps`,
      color: COLORS.mint,
    },
    {
      label: "Contraband Hit Rate",
      value: percent(f("contraband_hit_rate")),
      line: `${f("total_contraband")} of ${f("detection_callouts")} callouts`,
      color: COLORS.purple,
    },
    {
      label: "Training Time",
      value: hoursAndMinutes(f("total_training_minutes")),
      line: `${(f("total_training_minutes") / 60).toFixed(1)} hours logged`,
      color: COLORS.amber,
    },
  ];
}

export interface TrendPoint {
  label: string;
  patrol: number;
  tracks: number;
  detections: number;
  locates: number;
  apprehensions: number;
  contraband: number;
}

export function trendPoints(trends: ActivityTrends | null | undefined): TrendPoint[] {
  return (trends?.monthly ?? []).map((p) => ({
    label: shortEnglishMonth(p.month),
    patrol: p.patrol ?? 0,
    tracks: p.tracks ?? 0,
    detections: p.detections ?? 0,
    locates: p.locates ?? 0,
    apprehensions: p.apprehensions ?? 0,
    contraband: p.contraband ?? 0,
  }));
}

export interface DailyPoint {
  day: number;
  patrol: number;
  tracks: number;
  detections: number;
}

export function dailyPoints(trends: ActivityTrends | null | undefined): DailyPoint[] {
  return (trends?.daily ?? []).map((p) => ({
    day: Number(p.day.slice(-2)),
    patrol: p.patrol ?? 0,
    tracks: p.tracks ?? 0,
    detections: p.detections ?? 0,
  }));
}

export interface Slice {
  name: string;
  value: number;
  color: string;
}

export function mixSlices(a: Analytics): Slice[] {
  return [
    { name: "Patrol", value: figure(a, "total_patrol_searches"), color: COLORS.cyan },
    { name: "Tracks", value: figure(a, "total_tracks"), color: COLORS.pink },
    { name: "Detection", value: figure(a, "total_detections"), color: COLORS.purple },
  ].filter((s) => s.value !== 0);
}

/** "Patrol 50%": a slice's name and its whole-percent share. */
export function sliceLabel(slice: Slice, slices: Slice[]): string {
  const sum = slices.reduce((s, e) => s + e.value, 0);
  return `${slice.name} ${sum > 0 ? Math.round((slice.value / sum) * 100) : 0}%`;
}

export function outcomeBars(a: Analytics): Slice[] {
  return [
    { name: "Locates", value: figure(a, "total_locates"), color: COLORS.mint },
    { name: "Apprehensions", value: figure(a, "total_apprehensions"), color: COLORS.pink },
    { name: "Surrenders", value: figure(a, "total_surrenders"), color: COLORS.cyan },
    { name: "Guard & Bark", value: figure(a, "total_guard_and_bark"), color: COLORS.amber },
  ];
}

export interface EnvironmentLine extends Slice {
  /** Share of the three values' sum, 0 to 1 (a sum of 0 counts as 1). */
  share: number;
}

export function environmentLines(a: Analytics): EnvironmentLine[] {
  const lines = [
    { name: "Business", value: figure(a, "detection_business"), color: COLORS.mint },
    { name: "Residence", value: figure(a, "detection_residence"), color: COLORS.cyan },
    { name: "Vehicle", value: figure(a, "detection_vehicle"), color: COLORS.purple },
  ];
  const sum = lines.reduce((s, l) => s + l.value, 0) || 1;
  return lines.map((l) => ({ ...l, share: l.value / sum }));
}

export function handlerTiles(a: Analytics): Slice[] {
  return [
    { name: "Arrests", value: figure(a, "total_arrests"), color: COLORS.pink },
    { name: "Citations", value: figure(a, "total_citations"), color: COLORS.cyan },
    { name: "Cases Taken", value: figure(a, "total_cases_taken"), color: COLORS.mint },
    { name: "Vehicles Towed", value: figure(a, "total_vehicles_towed"), color: COLORS.amber },
    { name: "Protection", value: figure(a, "total_protection"), color: COLORS.purple },
  ];
}

/** A team row's figures: patrol, detections, tracks, apprehensions, training hours. */
export function teamRowFigures(a: Analytics): number[] {
  return [
    figure(a, "total_patrol_searches"),
    figure(a, "total_detections"),
    figure(a, "total_tracks"),
    figure(a, "total_apprehensions"),
    Math.round(figure(a, "total_training_minutes") / 60),
  ];
}

/** The entries created in the 24 hours up to `now`, in the order given. */
export function loggedWithinADay<T extends { created_at?: unknown }>(entries: T[], now: Date): T[] {
  const since = now.getTime() - 86_400_000;
  return entries.filter((e) => {
    const at = typeof e.created_at === "string" ? Date.parse(e.created_at) : Number.NaN;
    return !Number.isNaN(at) && at > since && at <= now.getTime() + 60_000;
  });
}
