// The team detail screen's month: its deployment figures, its deployments
// from the feed and the training sessions of the month.
import type { ActivityAnalytics, DetailedTeamStats, TrainingLog } from "../../api/types";
import { listedPathsOfEitherForm } from "../../lib/fileLists";
import { inMonth } from "../../lib/months";
import { parseLocalDate } from "../activities/feed";

export const STAT_KEYS = [
  "total_deployments",
  "suspect_located",
  "give_ups",
  "apprehensions",
  "hits",
  "assist_by_presence",
  "physical_deployments",
  "house_searches",
  "vehicle_searches",
  "yard_searches",
  "tracking",
  "article_searches",
  "detection_searches",
] as const satisfies readonly (keyof DetailedTeamStats)[];

export const CHART_COLORS = ["#00D9FF", "#10B981", "#F59E0B", "#EF4444", "#8B5CF6", "#EC4899"];

/** "give_ups" -> "Give Ups". */
export function statTitle(key: string): string {
  return key
    .split("_")
    .map((w) => w.charAt(0).toUpperCase() + w.slice(1))
    .join(" ");
}

/** The thirteen figures from a team's analytics of the month; what analytics cannot fill is 0. */
export function statsFromAnalytics(a: Partial<ActivityAnalytics>): DetailedTeamStats {
  const n = (k: keyof ActivityAnalytics) => (typeof a[k] === "number" ? (a[k] as number) : 0);
  const stats = Object.fromEntries(STAT_KEYS.map((k) => [k, 0])) as unknown as DetailedTeamStats;
  stats.total_deployments = n("total_patrol_searches") + n("total_tracks");
  stats.apprehensions = n("total_apprehensions");
  stats.hits = n("total_alerts");
  stats.tracking = n("total_tracks");
  stats.detection_searches = n("total_detections");
  return stats;
}

/**
 * The figures of the month's deployments themselves, as the team's analytics
 * would count those records: so the tiles and the list never disagree.
 */
export function statsFromDeployments(entries: Record<string, unknown>[]): DetailedTeamStats {
  const of = (type: string) => entries.filter((e) => e.type === type);
  const detections = of("detection");
  return statsFromAnalytics({
    total_patrol_searches: of("patrol").length,
    total_tracks: of("track").length,
    total_detections: detections.length,
    total_apprehensions: entries.filter((e) => (e.type === "patrol" || e.type === "track") && e.apprehension === true).length,
    total_alerts: detections.reduce((sum, d) => sum + (d.alerts === true && typeof d.alert_count === "number" ? d.alert_count : 0), 0),
  });
}

/** The team's patrol searches, tracks and detections of the month among the feed's entries. */
export function monthDeployments<T extends Record<string, unknown>>(entries: T[], teamId: string, month: string): T[] {
  return entries.filter(
    (e) =>
      e.team_id === teamId &&
      (e.type === "patrol" || e.type === "track" || e.type === "detection") &&
      inMonth(typeof e.activity_date === "string" ? e.activity_date : "", month),
  );
}

export function monthLogs(logs: TrainingLog[], month: string): TrainingLog[] {
  return logs.filter((l) => inMonth(l.training_date, month));
}

/** The paths of a stored file list: a JSON list when the text is one, else a comma list. */
export const fileList = listedPathsOfEitherForm;

type LogWithFiles = TrainingLog & { photo_files?: string | null; document_files?: string | null; location?: string | null };

export function documentationPaths(log: LogWithFiles): string[] {
  return [log.document_files, log.photo_files, log.video_files].flatMap(fileList);
}

export function trainingFigures(logs: LogWithFiles[]) {
  const minutes = logs.reduce((s, l) => s + (l.duration_minutes ?? 0), 0);
  return {
    sessions: logs.length,
    hours: Math.round(minutes / 60),
    averageMinutes: logs.length > 0 ? Math.round(minutes / logs.length) : 0,
    withDocumentation: logs.filter((l) => fileList(l.video_files).length > 0 || fileList(l.photo_files).length > 0).length,
  };
}

/** Sessions by training type, named with a capital first letter, in order of first appearance. */
export function typeBreakdown(logs: TrainingLog[]): { name: string; value: number }[] {
  const counts = new Map<string, number>();
  for (const l of logs) {
    const name = l.training_type.charAt(0).toUpperCase() + l.training_type.slice(1);
    counts.set(name, (counts.get(name) ?? 0) + 1);
  }
  return [...counts].map(([name, value]) => ({ name, value }));
}

/** "1h 30m" from an hour on, else "45m". */
export function durationText(minutes: number): string {
  return minutes >= 60 ? `${Math.floor(minutes / 60)}h ${minutes % 60}m` : `${minutes}m`;
}

/** "Mar 05, 2026, 02:30 PM"-style US English, read as a local date. */
export function sessionDate(text: string): string {
  const when = parseLocalDate(text);
  if (Number.isNaN(when.getTime())) return text;
  return when.toLocaleString("en-US", { month: "short", day: "numeric", year: "numeric", hour: "2-digit", minute: "2-digit" });
}
