// The fonts of the PDF documents the page writes. The writer's built-in
// Helvetica spells only WinAnsi, which turns names such as "Łukasz Wróbel" or
// "Иван" into wrong letters; so every document embeds Liberation Sans, which
// has Helvetica's metrics (positions and line breaks stay as laid out), and
// DejaVu Sans for the letters and symbols Liberation Sans lacks. The writer
// embeds only the glyphs a document uses.
import type { Font, jsPDF, jsPDFOptions, TextOptionsLight } from "jspdf";
import { subsetTrueType } from "./trueTypeSubset";

/** The family every document writes in. */
export const PDF_FONT = "LiberationSans";
const FALLBACK_FONT = "DejaVuSans";

/** The font files by name, as Base64 (the page build embeds them). */
export type PdfFontFiles = Readonly<Record<string, string>>;

const FACES = [
  { file: "LiberationSans-Regular", family: PDF_FONT, style: "normal" },
  { file: "LiberationSans-Bold", family: PDF_FONT, style: "bold" },
  { file: "LiberationSans-Italic", family: PDF_FONT, style: "italic" },
] as const;
const FALLBACK_FACES = [
  { file: "DejaVuSans", family: FALLBACK_FONT, style: "normal" },
  { file: "DejaVuSans-Bold", family: FALLBACK_FONT, style: "bold" },
] as const;

// Printed for a character neither font has (CJK, emoji): a visible mark,
// never another letter.
const REPLACEMENT = "\uFFFD";

let loading: Promise<PdfFontFiles> | null = null;

/** Loads the font files once; they are a chunk of their own, fetched the first time a document is made. */
export function pdfFontFiles(): Promise<PdfFontFiles> {
  loading ??= import("virtual:pdf-fonts").then(
    (module) => module.default,
    (error: unknown) => {
      loading = null;
      throw error;
    },
  );
  return loading;
}

/**
 * A new A4 portrait document in millimetres, writing in PDF_FONT. Its streams
 * are deflated and it names only the fonts it uses, so a document with plain
 * text stays small although its fonts are embedded.
 */
export function pdfDocument(JsPDF: new (options: jsPDFOptions) => jsPDF, files: PdfFontFiles): jsPDF {
  const doc = new JsPDF({ orientation: "portrait", unit: "mm", format: "a4", compress: true, putOnlyUsedFonts: true });
  usePdfFonts(doc, files);
  return doc;
}

type Face = { readonly file: string; readonly family: string; readonly style: string };
type SetFont = (name: string, style?: string, weight?: string | number) => jsPDF;

// Reading a font file takes a while, so each face is added the first time the
// document selects it.
function addFace(doc: jsPDF, files: PdfFontFiles, face: Face, select: SetFont): void {
  const data = files[face.file];
  if (!data) throw new Error(`The PDF font ${face.file} is missing from the page build`);
  doc.addFileToVFS(face.file + ".ttf", data);
  doc.addFont(face.file + ".ttf", face.family, face.style, undefined, "Identity-H");
  // The writer's own subset keeps every glyph's name and metrics: ours
  // keeps only what the document draws.
  const selected = doc.getFont();
  select(face.family, face.style);
  const metadata = doc.getFont().metadata as { rawData: Uint8Array; subset: { encode: (ids: number[]) => Uint8Array } };
  metadata.subset.encode = (ids) => subsetTrueType(metadata.rawData, ids);
  select(selected.fontName, selected.fontStyle);
}

type TextCall = (text: string | string[], x: number, y: number, options?: TextOptionsLight, transform?: unknown) => jsPDF;

function hasGlyph(font: Font, character: string): boolean {
  const code = character.codePointAt(0) ?? 0;
  // The writer spells text in UTF-16 code units: a character beyond them cannot be carried.
  return code <= 0xffff && font.metadata?.characterToGlyph?.(code) > 0;
}

interface Run {
  text: string;
  fallback: boolean;
}

/**
 * The line cut where it changes between the main font and the fallback;
 * control characters become spaces and a character neither font has becomes
 * the replacement mark.
 */
function fontRuns(line: string, inMain: (c: string) => boolean, inFallback: (c: string) => boolean): Run[] {
  const runs: Run[] = [];
  for (const raw of line) {
    const character = raw < " " ? " " : raw;
    const fallback = !inMain(character);
    const drawn = fallback && !inFallback(character) ? REPLACEMENT : character;
    const last = runs[runs.length - 1];
    if (last && last.fallback === fallback) last.text += drawn;
    else runs.push({ text: drawn, fallback });
  }
  return runs;
}

/**
 * Makes the document write in PDF_FONT, and every text call (the document's
 * own and the table plug-in's) print each character as typed: a line with a
 * character the main font lacks is drawn in runs, those characters in the
 * fallback font, aligned as a whole.
 */
export function usePdfFonts(doc: jsPDF, files: PdfFontFiles): void {
  const select = doc.setFont.bind(doc) as SetFont;
  const added = new Set<Face>();
  const setFont: SetFont = (name, style, weight) => {
    const face = [...FACES, ...FALLBACK_FACES].find((f) => f.family === name && f.style === (style ?? "normal"));
    if (face && !added.has(face)) {
      added.add(face);
      addFace(doc, files, face, select);
    }
    return select(name, style, weight);
  };
  (doc as unknown as { setFont: SetFont }).setFont = setFont;
  doc.setFont(PDF_FONT, "normal");

  const fallbackStyle = (style: string) => (style === "bold" ? "bold" : "normal");
  const draw = doc.text.bind(doc) as TextCall;
  const text: TextCall = (text, x, y, options, transform) => {
    const current = doc.getFont();
    const lines = (Array.isArray(text) ? text : [text]).flatMap((t) => String(t).split(/\r\n|\r|\n/));
    if (current.fontName !== PDF_FONT || lines.every((line) => [...line].every((c) => hasGlyph(current, c))))
      return draw(text, x, y, options, transform);

    doc.setFont(FALLBACK_FONT, fallbackStyle(current.fontStyle));
    const fallback = doc.getFont();
    doc.setFont(current.fontName, current.fontStyle);

    const { align, maxWidth, ...rest } = options ?? {};
    const shown = maxWidth ? lines.flatMap((line) => doc.splitTextToSize(line, maxWidth) as string[]) : lines;
    const step = (doc.getFontSize() * doc.getLineHeightFactor()) / doc.internal.scaleFactor;
    shown.forEach((line, index) => {
      const runs = fontRuns(line, (c) => hasGlyph(current, c), (c) => hasGlyph(fallback, c));
      const widths = runs.map((run) => {
        doc.setFont(run.fallback ? fallback.fontName : current.fontName, run.fallback ? fallback.fontStyle : current.fontStyle);
        return doc.getTextWidth(run.text);
      });
      const total = widths.reduce((sum, width) => sum + width, 0);
      let at = align === "center" ? x - total / 2 : align === "right" ? x - total : x;
      runs.forEach((run, k) => {
        doc.setFont(run.fallback ? fallback.fontName : current.fontName, run.fallback ? fallback.fontStyle : current.fontStyle);
        draw(run.text, at, y + index * step, rest);
        at += widths[k];
      });
    });
    doc.setFont(current.fontName, current.fontStyle);
    return doc;
  };
  // The table plug-in selects fonts and draws through the document's own
  // calls, so the faces are added and the runs drawn there rather than in
  // each writer.
  (doc as unknown as { text: TextCall }).text = text;
}
