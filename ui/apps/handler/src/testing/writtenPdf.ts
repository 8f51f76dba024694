// Reads a document the page wrote the way a person's tools do: the file is
// written to a temporary folder, read back with poppler's pdftotext and
// pdffonts and with MuPDF's mutool, and checked with qpdf.
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import * as harfBuzz from "harfbuzzjs";
import type { jsPDF } from "jspdf";
import { afterAll, expect } from "vitest";
import scriptNames from "../../../../../tests/fixtures/script-names.json";

export interface WrittenPdf {
  file: string;
  /** The text page by page, in reading order (poppler). */
  pages: string[];
  /** The text as MuPDF reads it, all pages. */
  mupdfText: string;
  /** pdffonts' rows: the font's name, its type and whether it is embedded. */
  fonts: { name: string; type: string; embedded: boolean }[];
  /** What qpdf --check said when it found a fault, else "". */
  fault: string;
  /** What poppler's tools wrote to standard error: its warnings about the file. */
  warnings: string;
  /** Each embedded font the OpenType sanitizer refuses, with what it said. */
  refusedFonts: { name: string; said: string }[];
  bytes: number;
}

const folder = mkdtempSync(join(tmpdir(), "written-pdf-"));
afterAll(() => rmSync(folder, { recursive: true, force: true }));

let warnings = "";
const run = (tool: string, args: string[]) => {
  const result = spawnSync(tool, args, { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"], maxBuffer: 1 << 28 });
  if (result.status !== 0) throw Object.assign(new Error(`${tool} failed: ${result.stderr}`), { stdout: result.stdout });
  if (tool !== "qpdf" && tool !== "mutool") warnings += result.stderr;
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
  const mupdfText = run("mutool", ["draw", "-q", "-F", "txt", "-o", "-", file]);
  const refusedFonts: WrittenPdf["refusedFonts"] = [];
  for (const [name, program] of embeddedPrograms(file)) {
    const font = join(folder, `document-${written}-${name}.ttf`);
    writeFileSync(font, program);
    const checked = spawnSync("ots-sanitize", [font], { encoding: "utf8" });
    if (checked.error) throw checked.error;
    if (checked.status !== 0) refusedFonts.push({ name, said: (checked.stderr + checked.stdout).trim() });
  }
  return { file, pages, mupdfText, fonts, fault, warnings, refusedFonts, bytes: bytes.length };
}

/** The font program of each embedded face, by its name in the file. */
function embeddedPrograms(file: string): Map<string, Uint8Array> {
  const source = readFileSync(file).toString("latin1");
  const programs = new Map<string, Uint8Array>();
  for (const [, name, object] of source.matchAll(/\/FontName \/([A-Z]{6}\+[\w-]+) [^>]*?\/FontFile2 (\d+) 0 R/g)) {
    const shown = spawnSync("mutool", ["show", "-b", file, object], { maxBuffer: 1 << 28 });
    if (shown.status !== 0) throw new Error(`mutool show failed: ${String(shown.stderr)}`);
    programs.set(name, new Uint8Array(shown.stdout as Buffer));
  }
  return programs;
}

/** A reader's text as a search compares it with what was typed: in composed form. */
const asRead = (text: string) => text.normalize("NFC");

/**
 * The text as a search over pdftotext's text sees it: in composed form,
 * passing over the marks of direction it orders by, which it gives back
 * with the text (the embeddings it puts round each part it turns round, and
 * the marks the document gives it where a part ends or begins otherwise
 * than at a letter).
 */
export function readText(written: WrittenPdf): string {
  return asRead(written.pages.join("\n")).replace(/[\u200E\u200F\u202A-\u202E]/g, "");
}

/**
 * What pdftotext gives back for a name of SCRIPT_NAMES: what the table says
 * it reads where it reads a name otherwise whatever the file holds (on a page
 * of left-to-right text digits break a right-to-left stretch and keep their
 * place, so "דוד 12" reads "12 דוד"), else the name as typed.
 */
export function popplerReads(read: string): string {
  const wanted = read.normalize("NFC");
  const entry = SCRIPT_NAMES.find((name) => name.read.normalize("NFC") === wanted);
  return (entry?.poppler ?? read).normalize("NFC");
}

/** The text as MuPDF reads it, as a search sees it: in composed form, every character it gives back. */
export function mupdfText(written: WrittenPdf): string {
  return asRead(written.mupdfText);
}

/**
 * Names in every script the documents must print so they read back as typed:
 * what is typed, and what a reader gets back (in composed form; the format
 * controls typed are not drawn), and what pdftotext gives back instead where
 * it differs.
 * One table for every document writer of the program.
 */
export const SCRIPT_NAMES: { script: string; typed: string; read: string; poppler?: string; order?: string[] }[] = scriptNames;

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
 * times in poppler and in MuPDF, neither reads the replacement mark, each
 * mark is drawn on its letter, every face is named as itself, and the
 * reader neither warns nor fails.
 */
export function expectReadsBackAsTyped(written: WrittenPdf, read: string, times: number): void {
  const wanted = read.normalize("NFC");
  for (const [reader, text, gives] of [
    ["poppler", readText(written), popplerReads(wanted)],
    ["MuPDF", mupdfText(written), wanted],
  ]) {
    expect(occurrences(text, gives), `${reader} reads ${JSON.stringify(text)}`).toBe(times);
    expect(text, reader).not.toContain("\uFFFD");
    // No format control that was not typed: a search for the name would stop at it.
    expect(text, reader).not.toMatch(/\p{Cf}/u);
  }
  const order = SCRIPT_NAMES.find((name) => name.read.normalize("NFC") === wanted)?.order;
  if (order) expectDrawnInOrder(written, wanted, order, times);
  expectMarksOnTheirLetters(written);
  expectFacesNamedAsThemselves(written);
  expect(written.refusedFonts).toEqual([]);
  expect(written.warnings).toBe("");
  expect(written.fault).toBe("");
}

/** A glyph as MuPDF draws it: its text, where it stands and where its ink is (PDF points, y up). */
export interface DrawnGlyph {
  text: string;
  /** The glyph's number in the embedded font. */
  glyph: number;
  x: number;
  y: number;
  size: number;
  ink: { left: number; right: number; bottom: number; top: number } | null;
}

const xmlText = (value: string) =>
  value
    .replace(/&#x([0-9a-f]+);/gi, (_, hex: string) => String.fromCodePoint(parseInt(hex, 16)))
    .replace(/&#(\d+);/g, (_, dec: string) => String.fromCodePoint(Number(dec)))
    .replace(/&quot;/g, '"')
    .replace(/&apos;/g, "'")
    .replace(/&lt;/g, "<")
    .replace(/&gt;/g, ">")
    .replace(/&amp;/g, "&");

/**
 * Every glyph of the document in the order drawn, with its ink box read from
 * the font program embedded in the file (by HarfBuzz), at the position
 * mutool's trace gives it.
 */
export function drawnGlyphs(written: WrittenPdf): DrawnGlyph[][] {
  const programs = new Map<string, { font: InstanceType<typeof harfBuzz.Font>; unitsPerEm: number }>();
  for (const [name, bytes] of embeddedPrograms(written.file)) {
    const face = new harfBuzz.Face(new harfBuzz.Blob(bytes));
    programs.set(name, { font: new harfBuzz.Font(face), unitsPerEm: face.upem });
  }
  const spans: DrawnGlyph[][] = [];
  let program: { font: InstanceType<typeof harfBuzz.Font>; unitsPerEm: number } | undefined;
  let size = 0;
  for (const line of run("mutool", ["trace", written.file]).split("\n")) {
    const span = /<span font="([^"]+)".* trm="([-\d.]+) /.exec(line);
    if (span) {
      program = programs.get(span[1]);
      size = Number(span[2]);
      spans.push([]);
      continue;
    }
    const glyph = /<g unicode="([^"]*)"(?: glyph="(\d+)")? x="([-\d.]+)" y="([-\d.]+)"/.exec(line);
    if (!glyph || spans.length === 0) continue;
    const current = spans[spans.length - 1];
    const text = xmlText(glyph[1]);
    // A glyph that stands for several characters is traced once for each.
    if (glyph[2] === undefined) {
      if (current.length > 0) current[current.length - 1].text += text;
      continue;
    }
    const x = Number(glyph[3]);
    const y = Number(glyph[4]);
    const extents = program?.font.glyphExtents(Number(glyph[2]));
    const scale = program ? size / program.unitsPerEm : 0;
    const ink =
      extents && extents.width !== 0
        ? { left: x + extents.xBearing * scale, right: x + (extents.xBearing + extents.width) * scale, top: y + extents.yBearing * scale, bottom: y + (extents.yBearing + extents.height) * scale }
        : null;
    current.push({ text, glyph: Number(glyph[2]), x, y, size, ink });
  }
  return spans;
}

const MARK = /^\p{M}+$/u;
const LETTER = /\p{L}/u;

/**
 * Each mark drawn with ink of its own lies on the letter drawn before it (a
 * document holds each mark after its letter): its middle within the letter's
 * ink from left to right, and no further than a fifth of the size above or
 * below it.
 */
export function expectMarksOnTheirLetters(written: WrittenPdf): void {
  for (const span of drawnGlyphs(written))
    span.forEach((glyph, k) => {
      if (!MARK.test(glyph.text) || !glyph.ink) return;
      const letter = span.slice(0, k).reverse().find((g) => LETTER.test(g.text));
      expect(letter, `the letter of ${JSON.stringify(glyph.text)}`).toBeDefined();
      const mark = glyph.ink;
      const base = letter!.ink!;
      const middle = (mark.left + mark.right) / 2;
      const where = `${JSON.stringify(glyph.text)} on ${JSON.stringify(letter!.text)}`;
      expect(middle, where).toBeGreaterThanOrEqual(base.left);
      expect(middle, where).toBeLessThanOrEqual(base.right);
      expect(mark.bottom - base.top, where).toBeLessThanOrEqual(glyph.size / 5);
      expect(base.bottom - mark.top, where).toBeLessThanOrEqual(glyph.size / 5);
    });
}

/** The names and narratives every document must print as typed. */
export const TYPED_TEXTS = ["Łukasz Wróbel", "Nguyễn Văn An", "Dvořák ✓ → Δ", "Иван", "Şahin", "Dana Reyes"];

/**
 * Each line that holds the text draws its parts from left to right in the
 * order listed: the ink of every glyph of one part lies left of the ink of
 * every glyph of the next (glyphs without ink, such as spaces, aside). A
 * line is the glyphs drawn one after another on one baseline; the text is
 * found in what its glyphs stand for, in the order drawn, and each part
 * within it. At least `times` lines hold the text.
 */
export function expectDrawnInOrder(written: WrittenPdf, read: string, parts: readonly string[], times: number): void {
  const wanted = asRead(read);
  const lines: DrawnGlyph[][] = [];
  for (const glyph of drawnGlyphs(written).flat()) {
    const line = lines[lines.length - 1];
    if (line && Math.abs(line[0].y - glyph.y) < 0.01) line.push(glyph);
    else lines.push([glyph]);
  }
  let checked = 0;
  for (const line of lines) {
    // The line's text, with the glyph each character came from.
    let text = "";
    const glyphOf: number[] = [];
    line.forEach((glyph, k) => {
      const characters = asRead(glyph.text);
      text += characters;
      for (let n = 0; n < characters.length; n += 1) glyphOf.push(k);
    });
    const from = text.indexOf(wanted);
    if (from < 0) continue;
    const spans = parts.map((part) => {
      const at = wanted.indexOf(asRead(part));
      expect(at, `${JSON.stringify(part)} in ${JSON.stringify(wanted)}`).toBeGreaterThanOrEqual(0);
      const glyphs = new Set(glyphOf.slice(from + at, from + at + asRead(part).length));
      return [...glyphs].map((k) => line[k].ink).filter((ink) => ink !== null);
    });
    checked += 1;
    for (let k = 0; k + 1 < parts.length; k += 1) {
      const right = Math.max(...spans[k].map((ink) => ink.right));
      const left = Math.min(...spans[k + 1].map((ink) => ink.left));
      expect(right, `${JSON.stringify(parts[k])} left of ${JSON.stringify(parts[k + 1])} in ${JSON.stringify(text)}`).toBeLessThanOrEqual(left + 0.01);
    }
  }
  expect(checked, `lines holding ${JSON.stringify(parts)}`).toBeGreaterThanOrEqual(times);
}

/** A word as MuPDF places it: its text and box, in points from the page's top left corner. */
export interface WordBox {
  page: number;
  text: string;
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/**
 * Every word of the document with its box, from the glyphs' own positions
 * (MuPDF's structured text): across, from where each glyph starts to where
 * its advance ends; up and down, from the baseline to three quarters of the
 * size above it and a fifth below, the same for every face (the faces' own
 * ascents differ, Symbola's reaching into the line above). A word is the
 * glyphs of one line between spaces that stand next to each other.
 */
export function wordBoxes(written: WrittenPdf): WordBox[] {
  const words: WordBox[] = [];
  let page = -1;
  let size = 0;
  let word: WordBox | null = null;
  const end = () => {
    if (word) words.push(word);
    word = null;
  };
  for (const line of run("mutool", ["draw", "-q", "-F", "stext", "-o", "-", written.file]).split("\n")) {
    if (line.startsWith("<page ")) page += 1;
    if (line.startsWith("<line ") || line.startsWith("</line")) end();
    const font = /^<font name="[^"]*" size="([\d.]+)"/.exec(line);
    if (font) size = Number(font[1]);
    const glyph = /^<char quad="([^"]+)" x="([-\d.]+)" y="([-\d.]+)".* c="(.*)"\/>$/.exec(line);
    if (!glyph) continue;
    const xs = glyph[1].split(" ").filter((_, k) => k % 2 === 0).map(Number);
    const box = { page, text: xmlText(glyph[4]), left: Math.min(...xs), right: Math.max(...xs), top: Number(glyph[3]) - 0.75 * size, bottom: Number(glyph[3]) + 0.2 * size };
    if (/^\s*$/.test(box.text)) {
      end();
      continue;
    }
    const current: WordBox | null = word;
    const beside = current !== null && (Math.abs(box.left - current.right) < 0.3 * size || Math.abs(box.right - current.left) < 0.3 * size) && Math.abs(box.bottom - current.bottom) < 0.01;
    if (current && beside) {
      current.text += box.text;
      current.left = Math.min(current.left, box.left);
      current.right = Math.max(current.right, box.right);
    } else {
      end();
      word = box;
    }
  }
  end();
  return words;
}

/**
 * No text stands over other text: no two words' boxes share more than a
 * twentieth of a point each way (neighbours in a line only touch), and every
 * word lies within its page.
 */
export function expectNoTextOverTextNorOffThePage(written: WrittenPdf, page: { width: number; height: number } = { width: 595.28, height: 841.89 }): void {
  const words = wordBoxes(written);
  expect(words.length).toBeGreaterThan(0);
  const share = (a: WordBox, b: WordBox) => Math.min(a.right, b.right) - Math.max(a.left, b.left) > 0.05 && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 0.05;
  const over: string[] = [];
  words.forEach((word, k) => {
    if (word.left < 0 || word.top < 0 || word.right > page.width || word.bottom > page.height) over.push(`${JSON.stringify(word.text)} runs off page ${word.page + 1}`);
    for (const other of words.slice(k + 1))
      if (other.page === word.page && share(word, other)) over.push(`${JSON.stringify(word.text)} and ${JSON.stringify(other.text)} on page ${word.page + 1}`);
  });
  expect(over).toEqual([]);
}

/** A name of 95 characters in five scripts, as a unit may have it, and the table's longest lines. */
export const LONG_NAMES = [
  "Sgt. Łukasz Wróbel-Nguyễn Văn An محمد علي حسن דוד כהן Иван Петров Şahin Dvořák 🐕 Okafor-Moreaux",
  ...[...SCRIPT_NAMES].sort((a, b) => [...b.typed].length - [...a.typed].length).slice(0, 3).map((name) => name.typed),
];
