// The annual certifications tab's pure logic: expiry counts, the form's
// request, and the one-record PDF summary drawn on a small surface so its
// layout can be checked without a PDF writer.
import type { AnnualCertification, AnnualCertificationRequest, CertFile, SpecialtyEntry } from "../../api/types";
import { localDate, longUsDate, todayText } from "../../lib/dates";

export const SPECIALTIES = ["Apprehension", "Detection", "Tracking"] as const;
export const RESULTS = ["Pass", "Fail", "Pending"] as const;

const DAY_MS = 24 * 60 * 60 * 1000;

/** The expiration date (local midnight) or null when the record has none or it does not read. */
function expiration(record: Pick<AnnualCertification, "expiration_date">): Date | null {
  if (!record.expiration_date) return null;
  const date = localDate(record.expiration_date.slice(0, 10));
  return Number.isNaN(date.getTime()) ? null : date;
}

export function isExpired(record: Pick<AnnualCertification, "expiration_date">, now: Date = new Date()): boolean {
  const date = expiration(record);
  return date !== null && date.getTime() < now.getTime();
}

export function expiresWithin60Days(record: Pick<AnnualCertification, "expiration_date">, now: Date = new Date()): boolean {
  const date = expiration(record);
  return date !== null && date.getTime() >= now.getTime() && date.getTime() <= now.getTime() + 60 * DAY_MS;
}

export interface CertificationCounts {
  certifications: number;
  specialties: number;
  expiringSoon: number;
  expired: number;
}

export function certificationCounts(records: readonly AnnualCertification[], now: Date = new Date()): CertificationCounts {
  return {
    certifications: records.length,
    specialties: records.reduce((sum, r) => sum + r.specialties.length, 0),
    expiringSoon: records.filter((r) => expiresWithin60Days(r, now)).length,
    expired: records.filter((r) => isExpired(r, now)).length,
  };
}

/** "Detection: Fail (61%)". */
export function specialtyChip(entry: Pick<SpecialtyEntry, "specialty" | "result" | "score">): string {
  return `${entry.specialty}: ${entry.result}` + (entry.score ? ` (${entry.score})` : "");
}

export type ResultTone = "success" | "danger" | "warning";

export function resultTone(result: string | null | undefined): ResultTone {
  if (result === "Pass") return "success";
  if (result === "Fail") return "danger";
  return "warning";
}

// ---- The form ----

export interface SpecialtyForm {
  ticked: boolean;
  result: string;
  score: string;
  notes: string;
}

export interface CertificationForm {
  team_id: string;
  cert_year: string;
  cert_date: string;
  expiration_date: string;
  issuing_agency: string;
  evaluator_name: string;
  overall_notes: string;
  specialties: Record<(typeof SPECIALTIES)[number], SpecialtyForm>;
  certificate_files: CertFile[];
  evaluation_files: CertFile[];
  video_files: CertFile[];
}

export function certificationForm(record: AnnualCertification | null, now: Date = new Date()): CertificationForm {
  const specialty = (name: string): SpecialtyForm => {
    const entry = record?.specialties.find((s) => s.specialty === name);
    return { ticked: entry !== undefined, result: entry?.result ?? "Pass", score: entry?.score ?? "", notes: entry?.notes ?? "" };
  };
  return {
    team_id: record?.team_id ?? "",
    cert_year: record?.cert_year ?? String(now.getFullYear()),
    cert_date: record ? record.cert_date.slice(0, 10) : todayText(now),
    expiration_date: record?.expiration_date ? record.expiration_date.slice(0, 10) : "",
    issuing_agency: record?.issuing_agency ?? "",
    evaluator_name: record?.evaluator_name ?? "",
    overall_notes: record?.overall_notes ?? "",
    specialties: { Apprehension: specialty("Apprehension"), Detection: specialty("Detection"), Tracking: specialty("Tracking") },
    certificate_files: record?.certificate_files ?? [],
    evaluation_files: record?.evaluation_files ?? [],
    video_files: record?.video_files ?? [],
  };
}

/** The form's request, or the error that stops the save. */
export function certificationRequest(form: CertificationForm): { request: AnnualCertificationRequest } | { error: string } {
  if (!form.team_id) return { error: "Select a K9 team" };
  if (!form.cert_date) return { error: "Certification date is required" };
  const specialties = SPECIALTIES.filter((name) => form.specialties[name].ticked).map((name) => {
    const s = form.specialties[name];
    return { specialty: name, result: s.result, score: s.score || undefined, notes: s.notes || undefined };
  });
  if (specialties.length === 0) return { error: "Select at least one specialty" };
  return {
    request: {
      team_id: form.team_id,
      cert_year: form.cert_year,
      cert_date: form.cert_date,
      expiration_date: form.expiration_date || undefined,
      issuing_agency: form.issuing_agency || undefined,
      evaluator_name: form.evaluator_name || undefined,
      specialties,
      overall_notes: form.overall_notes || undefined,
      certificate_files: form.certificate_files,
      evaluation_files: form.evaluation_files,
      video_files: form.video_files,
    },
  };
}

/** Picked paths as files, each named by its last path segment. */
export function filesFromPaths(paths: readonly string[]): CertFile[] {
  return paths.map((path) => ({ path, name: path.split(/[\\/]/).pop() ?? path }));
}

// ---- The PDF summary ----

export type Rgb = [number, number, number];

export interface TextStyle {
  size: number;
  color: Rgb;
  style?: "normal" | "bold" | "italic";
  centred?: boolean;
}

export interface PdfSurface {
  fillPage(color: Rgb): void;
  addPage(): void;
  roundedRect(x: number, y: number, width: number, height: number, radius: number, color: Rgb): void;
  rect(x: number, y: number, width: number, height: number, color: Rgb): void;
  text(text: string, x: number, y: number, style: TextStyle): void;
  /** The text broken into lines no wider than width at that size and style. */
  wrap(text: string, width: number, style: TextStyle): string[];
  save(fileName: string): void;
}

const hex = (text: string): Rgb => [1, 3, 5].map((i) => Number.parseInt(text.slice(i, i + 2), 16)) as Rgb;
const PRIMARY = hex("#00D9FF");
const PRIMARY_LIGHT = hex("#E0F7FF");
const SUCCESS = hex("#10B981");
const DANGER = hex("#EF4444");
const WARNING = hex("#F59E0B");
const DARK = hex("#1F2937");
const LIGHT = hex("#6B7280");
const BACKGROUND = hex("#F9FAFB");
const WHITE = hex("#FFFFFF");

const MARGIN = 15;
const WIDTH = 180;
const BOTTOM = 297 - MARGIN;

export function certificateFileName(teamName: string, certYear: string): string {
  return `Certification_${teamName.replace(/[^A-Za-z0-9]+/g, "_")}_${certYear}.pdf`;
}

function pdfDate(text: string | null | undefined): string {
  return text ? longUsDate(text.slice(0, 10)) : "N/A";
}

export function drawCertificate(surface: PdfSurface, record: AnnualCertification, teamName: string): void {
  surface.fillPage(BACKGROUND);
  let y = MARGIN;
  const room = (needed: number) => {
    if (y + needed > BOTTOM) {
      surface.addPage();
      surface.fillPage(BACKGROUND);
      y = MARGIN;
    }
  };
  const heading = (text: string) => surface.text(text, MARGIN, y, { size: 11, color: DARK, style: "bold" });
  // A value in a place of one line is shortened to its width, at a word's end
  // where one is near; an ellipsis takes about an em.
  const fitted = (text: string, width: number, style: TextStyle) => {
    if (surface.wrap(text, width, style).length <= 1) return text;
    return surface.wrap(text, width - style.size * 0.36, style)[0].trimEnd() + "\u2026";
  };
  const line = (text: string, x: number, top: number, width: number, style: TextStyle) => surface.text(fitted(text, width, style), x, top, style);

  // Header.
  surface.roundedRect(MARGIN, y, WIDTH, 34, 3, PRIMARY_LIGHT);
  surface.roundedRect(20, y + 5, 55, 8, 2, PRIMARY);
  surface.text("ANNUAL CERTIFICATION", 47.5, y + 10.3, { size: 9, color: WHITE, style: "bold", centred: true });
  line(teamName, 20, y + 23, WIDTH - 10, { size: 19, color: DARK, style: "bold" });
  line("Certification Year: " + record.cert_year, 20, y + 30, WIDTH - 10, { size: 10, color: LIGHT });
  y += 44;

  // Details.
  heading("Details");
  y += 6;
  const items: [string, string][] = [
    ["Certified Date", pdfDate(record.cert_date)],
    ["Expiration Date", pdfDate(record.expiration_date)],
    ["Issuing Agency", record.issuing_agency || "N/A"],
    ["Evaluator", record.evaluator_name || "N/A"],
  ];
  items.forEach(([name, value], i) => {
    const x = i % 2 === 0 ? MARGIN : MARGIN + 90;
    const top = y + Math.floor(i / 2) * 12;
    surface.text(name.toUpperCase(), x, top, { size: 8, color: LIGHT });
    line(value, x, top + 5, 86, { size: 11, color: DARK, style: "bold" });
  });
  y += 12 + 16;

  // Specialty results.
  room(20);
  heading("Specialty Results");
  y += 6;
  surface.roundedRect(MARGIN, y, WIDTH, 8, 1, PRIMARY);
  for (const [text, x] of [["SPECIALTY", 18], ["RESULT", 90], ["SCORE", 125]] as const) {
    surface.text(text, x, y + 5.5, { size: 9, color: WHITE, style: "bold" });
  }
  y += 8;
  if (record.specialties.length === 0) {
    surface.text("No specialties recorded.", 18, y + 6, { size: 9, color: LIGHT, style: "italic" });
    y += 10;
  } else {
    record.specialties.forEach((entry, i) => {
      room(12);
      if (i % 2 === 0) surface.rect(MARGIN, y, WIDTH, 9, WHITE);
      const result = (entry.result || "Pending").toUpperCase();
      const tone = result === "PASS" ? SUCCESS : result === "FAIL" ? DANGER : WARNING;
      line(entry.specialty || "—", 18, y + 6, 70, { size: 10, color: DARK, style: "bold" });
      line(result, 90, y + 6, 33, { size: 10, color: tone, style: "bold" });
      line(entry.score || "—", 125, y + 6, MARGIN + WIDTH - 127, { size: 10, color: LIGHT });
      y += 9;
      if (entry.notes) {
        room(8);
        const style: TextStyle = { size: 8, color: LIGHT };
        const lines = surface.wrap("Note: " + entry.notes, 174, style);
        lines.forEach((line, k) => surface.text(line, 21, y + 4 + k * 4, style));
        y += 4 + 4 * lines.length;
      }
    });
  }
  y += 8;

  // Overall notes.
  if (record.overall_notes) {
    room(20);
    heading("Overall Notes");
    y += 6;
    const style: TextStyle = { size: 10, color: LIGHT };
    const lines = surface.wrap(record.overall_notes, WIDTH, style);
    lines.forEach((line, k) => surface.text(line, MARGIN, y + k * 5, style));
    y += 5 * lines.length + 6;
  }

  // Attached documentation.
  const groups: [string, CertFile[]][] = [
    ["Certificate", record.certificate_files],
    ["Evaluation", record.evaluation_files],
    ["Test Video", record.video_files],
  ];
  const total = groups.reduce((sum, [, files]) => sum + files.length, 0);
  room(20);
  heading(`Attached Documentation (${total})`);
  y += 6;
  if (total === 0) {
    surface.text("No files attached.", MARGIN, y + 4, { size: 9, color: LIGHT, style: "italic" });
    y += 10;
  } else {
    for (const [group, files] of groups) {
      for (const file of files) {
        room(10);
        line(`[${group}] ${file.name}`, MARGIN, y + 4, WIDTH, { size: 9, color: DARK, style: "bold" });
        const style: TextStyle = { size: 7.5, color: LIGHT };
        const lines = surface.wrap(file.path, WIDTH, style);
        lines.forEach((line, k) => surface.text(line, MARGIN, y + 8 + k * 3.5, style));
        y += 8 + 3.5 * lines.length + 2;
      }
    }
  }

  surface.save(certificateFileName(teamName, record.cert_year));
}
