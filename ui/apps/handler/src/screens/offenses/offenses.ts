// The offense reference's pure logic: counts, the search and filter, the
// form's request, and the reference file it writes and reads.
import type { CreateOffenseRequest, Offense } from "../../api/types";

export const JURISDICTIONS = [
  ["state", "State"],
  ["federal", "Federal"],
  ["case_law", "Case Law"],
] as const;

export const OFFENSE_TYPES = ["Felony", "Misdemeanor", "Wobbler", "Infraction"] as const;

export function jurisdictionLabel(key: string): string {
  return JURISDICTIONS.find(([k]) => k === key)?.[1] ?? key;
}

export interface OffenseCounts {
  total: number;
  felonies: number;
  misdemeanors: number;
  wobblers: number;
  byJurisdiction: Record<string, number>;
}

export function offenseCounts(offenses: readonly Offense[]): OffenseCounts {
  const ofType = (type: string) => offenses.filter((o) => (o.offense_type ?? "").toLowerCase() === type).length;
  const byJurisdiction: Record<string, number> = { all: offenses.length };
  for (const [key] of JURISDICTIONS) byJurisdiction[key] = offenses.filter((o) => o.jurisdiction === key).length;
  return { total: offenses.length, felonies: ofType("felony"), misdemeanors: ofType("misdemeanor"), wobblers: ofType("wobbler"), byJurisdiction };
}

/** The entries of the jurisdiction ("all" for every one) that contain the search text in any field, in any case. */
export function shownOffenses(offenses: readonly Offense[], jurisdiction: string, search: string): Offense[] {
  const needle = search.trim().toLowerCase();
  return offenses.filter((o) => {
    if (jurisdiction !== "all" && o.jurisdiction !== jurisdiction) return false;
    if (needle === "") return true;
    return [o.code, o.description, o.offense_type, o.sentencing_exposure, o.notes, jurisdictionLabel(o.jurisdiction)].some((field) =>
      (field ?? "").toLowerCase().includes(needle),
    );
  });
}

export interface OffenseForm {
  jurisdiction: string;
  code: string;
  description: string;
  offense_type: string;
  sentencing_exposure: string;
  notes: string;
}

export const emptyOffenseForm = (jurisdiction = "state"): OffenseForm => ({
  jurisdiction,
  code: "",
  description: "",
  offense_type: "",
  sentencing_exposure: "",
  notes: "",
});

export function offenseForm(o: Offense): OffenseForm {
  return {
    jurisdiction: o.jurisdiction,
    code: o.code,
    description: o.description,
    offense_type: o.offense_type ?? "",
    sentencing_exposure: o.sentencing_exposure ?? "",
    notes: o.notes ?? "",
  };
}

export function offenseRequest(form: OffenseForm): { request: Required<CreateOffenseRequest> } | { error: string } {
  const caseLaw = form.jurisdiction === "case_law";
  const code = form.code.trim();
  const description = form.description.trim();
  if (code === "" || description === "") {
    return { error: caseLaw ? "Citation and Holding are required." : "Code and Description are required." };
  }
  return {
    request: {
      jurisdiction: form.jurisdiction,
      code,
      description,
      offense_type: caseLaw ? "" : form.offense_type,
      sentencing_exposure: caseLaw ? "" : form.sentencing_exposure,
      notes: form.notes,
    },
  };
}

export function referenceFileName(today: string): string {
  return `offense_reference_${today}.json`;
}

/** The reference file of every entry, indented by two spaces. */
export function referenceFile(offenses: readonly Offense[], now: Date = new Date()): string {
  return JSON.stringify(
    {
      kind: "halvern.offense-reference",
      version: 1,
      exported_at: now.toISOString(),
      offenses: offenses.map((o) => ({
        jurisdiction: o.jurisdiction,
        code: o.code,
        description: o.description,
        offense_type: o.offense_type ?? "",
        sentencing_exposure: o.sentencing_exposure ?? "",
        notes: o.notes ?? "",
      })),
    },
    null,
    2,
  );
}

const textOf = (value: unknown) => (typeof value === "string" ? value : value === undefined || value === null ? "" : String(value));

/**
 * The entries a reference file (or a bare list of entries) holds, as
 * requests: entries without code and description are dropped, an unknown
 * jurisdiction reads as state; `found` counts the listed elements before
 * any is dropped. Throws on text that is not JSON.
 */
export function readReferenceFile(text: string): { found: number; offenses: Required<CreateOffenseRequest>[] } {
  const parsed: unknown = JSON.parse(text);
  const list = Array.isArray(parsed)
    ? parsed
    : parsed && typeof parsed === "object" && Array.isArray((parsed as { offenses?: unknown }).offenses)
      ? (parsed as { offenses: unknown[] }).offenses
      : [];
  const offenses = list.flatMap((item): Required<CreateOffenseRequest>[] => {
    if (!item || typeof item !== "object" || Array.isArray(item)) return [];
    const o = item as Record<string, unknown>;
    const code = textOf(o.code).trim();
    const description = textOf(o.description).trim();
    if (code === "" && description === "") return [];
    const jurisdiction = textOf(o.jurisdiction || "state").toLowerCase();
    return [
      {
        jurisdiction: jurisdiction === "federal" || jurisdiction === "case_law" ? jurisdiction : "state",
        code,
        description,
        offense_type: textOf(o.offense_type),
        sentencing_exposure: textOf(o.sentencing_exposure),
        notes: textOf(o.notes),
      },
    ];
  });
  return { found: list.length, offenses };
}

export function importedLine(count: number): string {
  return `Imported ${count} offense${count === 1 ? "" : "s"}.`;
}
