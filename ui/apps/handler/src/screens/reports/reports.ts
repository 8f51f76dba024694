// What the reports screen works out without the page: report types and their
// chips, card summaries, the new-report form's checks, and the clean-up of
// dictated text before it goes into the narrative.
import type { CreateReportRequest } from "../../api/types";

export interface ReportType {
  value: string;
  label: string;
  /** Chip classes. */
  tone: string;
}

const GREY = "bg-slate-500/15 text-slate-600 dark:text-slate-300";

export const REPORT_TYPES: readonly ReportType[] = [
  { value: "apprehension", label: "Apprehension", tone: "bg-orange-500/15 text-orange-600 dark:text-orange-400" },
  { value: "detection", label: "Detection", tone: "bg-blue-500/15 text-blue-600 dark:text-blue-400" },
  { value: "tracking", label: "Tracking", tone: "bg-purple-500/15 text-purple-600 dark:text-purple-400" },
  { value: "other", label: "Other", tone: GREY },
];

/** The type's label and chip; a value the table does not know shows as it stands, in grey. */
export function reportType(value: string): ReportType {
  return REPORT_TYPES.find((t) => t.value === value) ?? { value, label: value, tone: GREY };
}

/** The selection after a click on a type: added at the end, or taken out. */
export function toggleType(selected: readonly string[], value: string): string[] {
  return selected.includes(value) ? selected.filter((v) => v !== value) : [...selected, value];
}

/** The narrative as plain text: tags and non-breaking spaces become spaces, white space collapses. */
export function reportSummaryText(content: string | null | undefined): string {
  if (!content) return "";
  return content
    .replace(/<[^>]*>/g, " ")
    .replace(/&nbsp;/g, " ")
    .replace(/\s+/g, " ")
    .trim();
}

/** What a card shows under its chips. */
export function cardSummary(report: { description?: string | null; content?: string | null }): string {
  const description = (report.description ?? "").trim();
  if (description !== "") return description;
  const text = reportSummaryText(report.content);
  return text !== "" ? text : "No content yet.";
}

/** The create request for the dialog's fields, or the message that refuses them. */
export function newReportRequest(caseNumber: string, description: string, types: readonly string[]): { request: CreateReportRequest } | { error: string } {
  const number = caseNumber.trim();
  if (number === "") return { error: "Case number is required" };
  if (types.length === 0) return { error: "Select at least one report type" };
  const brief = description.trim();
  return {
    request: { case_number: number, report_types: [...types], ...(brief !== "" ? { description: brief } : {}), content: "" },
  };
}

// ---- Dictated text ----

export const PARAGRAPH = "\u2029";

// Spoken punctuation and breaks, in the order they are replaced.
const SPOKEN: readonly [RegExp, string][] = [
  [/\bnew paragraph\b/gi, PARAGRAPH],
  [/\bnew line\b/gi, "\n"],
  [/\bfull stop\b/gi, "."],
  [/\bperiod\b/gi, "."],
  [/\bcomma\b/gi, ","],
  [/\bquestion mark\b/gi, "?"],
  [/\bexclamation (?:point|mark)\b/gi, "!"],
  [/\bsemicolon\b/gi, ";"],
  [/\bcolon\b/gi, ":"],
  [/\bopen paren(?:thesis)?\b/gi, "("],
  [/\bclose paren(?:thesis)?\b/gi, ")"],
];

/** A transcript as narrative text: spoken punctuation and breaks written out, spacing mended, sentences capitalised. */
export function cleanDictatedText(transcript: string): string {
  let text = " " + transcript + " ";
  for (const [spoken, written] of SPOKEN) text = text.replace(spoken, written);
  text = text.replace(/\s+([.,!?;:)])/g, "$1");
  text = text.replace(/([.,!?;:])(?=[^\s\d\u2029\n])/g, "$1 ");
  text = text.replace(/\(\s+/g, "(");
  // (A separator is white space too: two in a row stay two paragraphs.)
  text = text.replace(/[^\S\u2029]*\u2029[^\S\u2029]*/g, PARAGRAPH);
  text = text.replace(/ *\n */g, "\n");
  text = text.replace(/[ \t]{2,}/g, " ");
  text = text.trim();
  return text.replace(/(^|[.!?]\s+|[\n\u2029])([a-z])/g, (_m, before: string, letter: string) => before + letter.toUpperCase());
}

/** Whether a space must go before the inserted text so it does not run into what is there. */
export function needsLeadingSpace(existingText: string, cleaned: string): boolean {
  return existingText !== "" && !/\s$/.test(existingText) && !/^[\u2029\n]/.test(cleaned);
}

export type DictatedPiece = { kind: "paragraph" } | { kind: "line" } | { kind: "text"; text: string };

/** The text cut at paragraph and line breaks, in order, each break a piece of its own. */
export function dictatedPieces(text: string): DictatedPiece[] {
  const pieces: DictatedPiece[] = [];
  for (const part of text.split(/([\u2029\n])/)) {
    if (part === PARAGRAPH) pieces.push({ kind: "paragraph" });
    else if (part === "\n") pieces.push({ kind: "line" });
    else if (part !== "") pieces.push({ kind: "text", text: part });
  }
  return pieces;
}

/** The local date of a report's last change, for its card. */
export function cardDate(updatedAt: string): string {
  const date = new Date(updatedAt);
  return Number.isNaN(date.getTime()) ? updatedAt : date.toLocaleDateString();
}
