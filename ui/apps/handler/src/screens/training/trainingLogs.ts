// The K9 training log screens' pure logic: the month's logs, their counts,
// what a card shows of a log, and the month's CSV export.
import Papa from "papaparse";
import type { K9TrainingLog, Team } from "../../api/types";
import { neutralisedCell } from "../../lib/csv";
import { monthRange } from "../../lib/dates";
import { listedPaths } from "../../lib/fileLists";
import { pathFileName } from "../../lib/paths";

/** Teams offered in lists: those whose status is active or training. */
export function activeTeams(teams: readonly Team[]): Team[] {
  return teams.filter((t) => t.status === "active" || t.status === "training");
}

export function teamLabel(team: Pick<Team, "handler_name" | "k9_name">): string {
  return `${team.handler_name} & ${team.k9_name}`;
}

/** The team's label, or "Unknown Team" when the list has no team of that id. */
export function teamNameOf(teams: readonly Team[], teamId: string): string {
  const team = teams.find((t) => t.id === teamId);
  return team ? teamLabel(team) : "Unknown Team";
}

/** Logs whose training date lies in the month, compared as texts. */
export function logsInMonth<T extends { training_date: string }>(logs: readonly T[], month: string): T[] {
  const { start, end } = monthRange(month);
  return logs.filter((log) => log.training_date >= start && log.training_date < end);
}

export function percentOf(part: number, total: number): string {
  return (total === 0 ? 0 : Math.round((part / total) * 100)) + "%";
}

export interface RatingCounts {
  total: number;
  passed: number;
  needsWork: number;
  failed: number;
}

export function ratingCounts(logs: readonly Pick<K9TrainingLog, "performance_rating">[]): RatingCounts {
  const count = (rating: string) => logs.filter((l) => l.performance_rating === rating).length;
  return { total: logs.length, passed: count("Pass"), needsWork: count("Needs Work"), failed: count("Fail") };
}

/** The pieces of a ","-joined list, trimmed, empty ones dropped. */
export function splitList(text: string | null | undefined): string[] {
  return (text ?? "")
    .split(",")
    .map((piece) => piece.trim())
    .filter((piece) => piece !== "");
}

export { pathFileName };

export interface AttachedFile {
  path: string;
  name: string;
  video: boolean;
}

/** Documents, then photos, then videos. */
export function attachedFiles(log: Pick<K9TrainingLog, "document_files" | "photo_files" | "video_files">): AttachedFile[] {
  const files = (text: string | null, video: boolean) =>
    listedPaths(text, "comma").map((path) => ({ path, name: pathFileName(path), video }));
  return [...files(log.document_files, false), ...files(log.photo_files, false), ...files(log.video_files, true)];
}

export const CSV_HEADER = "Team,Date,Training Types,Scenario,Performance,Skills,Improvements,Remediation,Trainer,Duration,Weather,Notes";

export function csvFileName(month: string): string {
  return `K9_Training_Logs_${month}.csv`;
}

/**
 * The export: the header as it stands, then one line a log with every value
 * in double quotes (a quote inside written twice), lines joined by a line
 * feed and no line feed at the end. A value a spreadsheet would run as a
 * formula is written behind an apostrophe (the import takes it off).
 */
export function logsCsv(logs: readonly K9TrainingLog[], teams: readonly Team[]): string {
  const rows = logs.map((log) => [
    teamNameOf(teams, log.team_id),
    log.training_date,
    log.training_types,
    log.scenario_description ?? "",
    log.performance_rating,
    log.skills_demonstrated ?? "",
    log.areas_for_improvement ?? "",
    log.remediation_notes ?? "",
    log.trainer_name ?? "",
    log.duration_minutes ? String(log.duration_minutes) : "",
    log.weather_conditions ?? "",
    log.notes ?? "",
  ]);
  if (rows.length === 0) return CSV_HEADER;
  const cells = rows.map((row) => row.map(neutralisedCell));
  return CSV_HEADER + "\n" + Papa.unparse(cells, { quotes: true, newline: "\n", escapeFormulae: false });
}
