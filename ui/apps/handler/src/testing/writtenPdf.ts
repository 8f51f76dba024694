// Reads a document the page wrote the way a person's tools do: the file is
// written to a temporary folder and read back with poppler's pdftotext and
// pdffonts and checked with qpdf.
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { jsPDF } from "jspdf";
import { afterAll, expect } from "vitest";

export interface WrittenPdf {
  /** The text page by page, in reading order. */
  pages: string[];
  /** pdffonts' rows: the font's name, its type and whether it is embedded. */
  fonts: { name: string; type: string; embedded: boolean }[];
  /** What qpdf --check said when it found a fault, else "". */
  fault: string;
  /** What poppler's tools wrote to standard error: its warnings about the file. */
  warnings: string;
  bytes: number;
}

const folder = mkdtempSync(join(tmpdir(), "written-pdf-"));
afterAll(() => rmSync(folder, { recursive: true, force: true }));

let warnings = "";
const run = (tool: string, args: string[]) => {
  const result = spawnSync(tool, args, { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
  if (result.status !== 0) throw Object.assign(new Error(`${tool} failed: ${result.stderr}`), { stdout: result.stdout });
  if (tool !== "qpdf") warnings += result.stderr;
  return result.stdout;
};

let written = 0;

export function writtenPdf(doc: jsPDF): WrittenPdf {
  const bytes = Buffer.from(doc.output("arraybuffer"));
  const file = join(folder, `document-${++written}.pdf`);
  writeFileSync(file, bytes);
  warnings = "";
  const pages = run("pdftotext", [file, "-"]).split("\f").slice(0, -1);
  const fonts = run("pdffonts", [file])
    .split("\n")
    .slice(2)
    .filter((line) => line.trim())
    .map((line) => {
      // The name is one word; "yes"/"no" columns follow the type and encoding.
      const cells = line.trim().split(/\s+/);
      const flags = cells.slice(-5, -2);
      return { name: cells[0], type: cells.slice(1, -6).join(" "), embedded: flags[0] === "yes" };
    });
  let fault = "";
  try {
    run("qpdf", ["--check", file]);
  } catch (error) {
    fault = String((error as { stdout?: string }).stdout ?? error);
  }
  return { pages, fonts, fault, warnings, bytes: bytes.length };
}

/**
 * The text as read, without the embedding controls pdftotext puts around a
 * right-to-left stretch in its output.
 */
export function readText(written: WrittenPdf): string {
  return written.pages.join("\n").replace(/[\u200E\u200F\u202A-\u202E\u2066-\u2069]/g, "");
}

/**
 * Names in every script the documents must print so they read back as typed:
 * what is typed, and what a reader gets back (the isolates around a pasted
 * name are invisible).
 */
export const SCRIPT_NAMES: { script: string; typed: string; read: string }[] = [
  { script: "Hebrew", typed: "דוד כהן", read: "דוד כהן" },
  { script: "Arabic", typed: "محمد علي", read: "محمد علي" },
  { script: "Vietnamese", typed: "Nguyễn Văn An", read: "Nguyễn Văn An" },
  { script: "Polish", typed: "Łukasz Wróbel", read: "Łukasz Wróbel" },
  { script: "isolated", typed: "\u2066Lee\u2069", read: "Lee" },
  { script: "beyond the BMP", typed: "Zoë 😀", read: "Zoë 😀" },
  { script: "only in Symbola", typed: "Rex 🐕", read: "Rex 🐕" },
  { script: "joiners and a soft hyphen", typed: "co\u00ADop\u200Der ✓\uFE0F", read: "cooper ✓" },
  { script: "plain", typed: "Dana Reyes", read: "Dana Reyes" },
];

/** How often the text holds the part. */
export const occurrences = (text: string, part: string) => text.split(part).length - 1;

/** Each font a face of our own, embedded once under its PostScript name with a subset tag. */
export function expectFacesNamedAsThemselves(written: WrittenPdf): void {
  expect(written.fonts.length).toBeGreaterThan(0);
  for (const font of written.fonts) {
    expect(font.name).toMatch(/^[A-Z]{6}\+(LiberationSans(-Bold|-Italic)?|DejaVuSans(-Bold)?|Symbola)$/);
    expect(font.embedded).toBe(true);
  }
  const names = written.fonts.map((font) => font.name.slice(7));
  expect(new Set(names).size).toBe(names.length);
}

/**
 * A document drawn with a name of SCRIPT_NAMES: the name reads back `times`
 * times, nothing prints as the replacement mark, every face is named as
 * itself, and the reader neither warns nor fails.
 */
export function expectReadsBackAsTyped(written: WrittenPdf, read: string, times: number): void {
  const text = readText(written);
  expect(occurrences(text, read)).toBe(times);
  expect(text).not.toContain("\uFFFD");
  expectFacesNamedAsThemselves(written);
  expect(written.warnings).toBe("");
  expect(written.fault).toBe("");
}

/** The names and narratives every document must print as typed. */
export const TYPED_TEXTS = ["Łukasz Wróbel", "Nguyễn Văn An", "Dvořák ✓ → Δ", "Иван", "Şahin", "Dana Reyes"];
