// Reads a document the page wrote the way a person's tools do: the file is
// written to a temporary folder and read back with poppler's pdftotext and
// pdffonts and checked with qpdf.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { jsPDF } from "jspdf";
import { afterAll } from "vitest";

export interface WrittenPdf {
  /** The text page by page, in reading order. */
  pages: string[];
  /** pdffonts' rows: the font's name, its type and whether it is embedded. */
  fonts: { name: string; type: string; embedded: boolean }[];
  /** What qpdf --check said when it found a fault, else "". */
  fault: string;
  bytes: number;
}

const folder = mkdtempSync(join(tmpdir(), "written-pdf-"));
afterAll(() => rmSync(folder, { recursive: true, force: true }));

// Poppler's notes on stderr (the writer names its fonts' character collection
// in a form poppler does not know) are not the test's output.
const run = (tool: string, args: string[]) => execFileSync(tool, args, { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] });

let written = 0;

export function writtenPdf(doc: jsPDF): WrittenPdf {
  const bytes = Buffer.from(doc.output("arraybuffer"));
  const file = join(folder, `document-${++written}.pdf`);
  writeFileSync(file, bytes);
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
  return { pages, fonts, fault, bytes: bytes.length };
}

/** The names and narratives every document must print as typed. */
export const TYPED_TEXTS = ["Łukasz Wróbel", "Nguyễn Văn An", "Dvořák ✓ → Δ", "Иван", "Şahin", "Dana Reyes"];
