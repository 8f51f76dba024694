// Reading K9 training logs from a CSV file, and the template offered for it.
import Papa from "papaparse";
import type { K9TrainingLogRequest, Team } from "../../api/types";
import { restoredCell } from "../../lib/csv";
import { RATINGS } from "./entry";
import { splitList, teamLabel } from "./trainingLogs";

export const TEMPLATE_FILE_NAME = "K9_Training_Template.csv";

export const TEMPLATE_COLUMNS = [
  "Team Name",
  "Training Date",
  "Training Site",
  "Training Types",
  "Scenario Description",
  "Performance Rating",
  "Skills Demonstrated",
  "Areas for Improvement",
  "Remediation Notes",
  "Trainer Name",
  "Trainer Organization",
  "Duration (minutes)",
  "Weather",
  "Temperature",
  "Notes",
  "Document File",
] as const;

const SAMPLE_LINE = [
  "Officer Reyes & Rex",
  "2026-01-22",
  "Main Training Facility",
  '"Tracking,Apprehension"',
  "Urban track 200 yards with multiple turns",
  "Pass",
  "Excellent scent work and focus",
  "None",
  "None",
  "Sgt. Dana Miller",
  "K9 Training Services",
  "120",
  "Clear",
  "65F",
  "Dog showed great improvement",
  "scan_001.pdf",
].join(",");

/** The header line and one sample line, each ended by a line feed. */
export const TEMPLATE_TEXT = TEMPLATE_COLUMNS.join(",") + "\n" + SAMPLE_LINE + "\n";

export type CsvRow = Record<string, string>;

export class CsvError extends Error {}

/**
 * The rows of a CSV text, each mapping the header's names (trimmed) to the
 * fields at the same place (trimmed; empty where the row is shorter).
 * Quoted fields may hold commas, doubled quotes and line breaks (quotes are
 * read before the text is cut into lines); lines of white space alone are
 * dropped. A cell that the program's own export neutralised reads back as
 * it was before.
 */
export function parseCsv(text: string): CsvRow[] {
  // One kind of line break throughout, whatever mix the file was saved with.
  const parsed = Papa.parse<string[]>(text.replace(/\r\n?/g, "\n"), { newline: "\n", skipEmptyLines: "greedy" });
  const lines = parsed.data.filter((fields) => fields.some((f) => f.trim() !== ""));
  if (lines.length < 2) throw new CsvError("CSV file is empty or invalid");
  const columns = lines[0].map((name) => name.trim());
  return lines.slice(1).map((fields) => {
    const row: CsvRow = {};
    columns.forEach((name, i) => {
      row[name] = restoredCell((fields[i] ?? "").trim());
    });
    return row;
  });
}

/**
 * Where each request field is found in a row: the template's column, its
 * snake-case key, and the column of the screens' own export, so an exported
 * file reads back as it was written.
 */
const FIELD_COLUMNS = {
  team_name: ["Team Name", "team_name", "Team"],
  training_date: ["Training Date", "training_date", "Date"],
  training_types: ["Training Types", "training_types", "Training Types"],
  scenario_description: ["Scenario Description", "scenario_description", "Scenario"],
  performance_rating: ["Performance Rating", "performance_rating", "Performance"],
  skills_demonstrated: ["Skills Demonstrated", "skills_demonstrated", "Skills"],
  areas_for_improvement: ["Areas for Improvement", "areas_for_improvement", "Improvements"],
  remediation_notes: ["Remediation Notes", "remediation_notes", "Remediation"],
  trainer_name: ["Trainer Name", "trainer_name", "Trainer"],
  trainer_organization: ["Trainer Organization", "trainer_organization", "Trainer Organization"],
  duration_minutes: ["Duration (minutes)", "duration_minutes", "Duration"],
  weather_conditions: ["Weather", "weather", "Weather"],
  temperature: ["Temperature", "temperature", "Temperature"],
  notes: ["Notes", "notes", "Notes"],
} as const;

type Field = keyof typeof FIELD_COLUMNS;

/** A row's value of a field: the first of its columns that the row has a value in. */
export function rowValue(row: CsvRow, field: Field): string {
  for (const column of FIELD_COLUMNS[field]) {
    if (row[column]) return row[column];
  }
  return "";
}

/** The first team named by its label, or by its dog's name alone. */
export function findTeam(teams: readonly Team[], name: string): Team | undefined {
  return teams.find((t) => teamLabel(t) === name || t.k9_name === name);
}

export type RowOutcome = { request: K9TrainingLogRequest } | { error: string };

/** The request a row makes, or the error line that refuses it. */
export function rowRequest(row: CsvRow, teams: readonly Team[]): RowOutcome {
  const teamName = rowValue(row, "team_name");
  const team = findTeam(teams, teamName);
  if (!team) return { error: "Team not found: " + teamName };
  const rating = rowValue(row, "performance_rating") || "Pass";
  if (!(RATINGS as readonly string[]).includes(rating)) {
    return { error: `Invalid performance rating for ${teamName}: ${rating}` };
  }
  const optional = (field: Field) => rowValue(row, field) || undefined;
  const duration = Number.parseInt(rowValue(row, "duration_minutes"), 10);
  return {
    request: {
      team_id: team.id,
      training_date: rowValue(row, "training_date"),
      training_types: splitList(rowValue(row, "training_types")),
      scenario_description: optional("scenario_description"),
      performance_rating: rating,
      skills_demonstrated: optional("skills_demonstrated"),
      areas_for_improvement: optional("areas_for_improvement"),
      remediation_notes: optional("remediation_notes"),
      trainer_name: optional("trainer_name"),
      trainer_organization: optional("trainer_organization"),
      duration_minutes: Number.isFinite(duration) && duration !== 0 ? duration : undefined,
      weather_conditions: optional("weather_conditions"),
      temperature: optional("temperature"),
      notes: optional("notes"),
    },
  };
}

/** The four values the preview table shows of a row. */
export function previewCells(row: CsvRow): [string, string, string, string] {
  return [rowValue(row, "team_name"), rowValue(row, "training_date"), rowValue(row, "training_types"), rowValue(row, "performance_rating")];
}
