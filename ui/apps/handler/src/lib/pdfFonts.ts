// The fonts of the PDF documents the page writes. The writer's built-in
// Helvetica spells only WinAnsi, which turns names such as "Łukasz Wróbel" or
// "Иван" into wrong letters; so every document embeds Liberation Sans, which
// has Helvetica's metrics (positions and line breaks stay as laid out),
// DejaVu Sans for the letters and symbols Liberation Sans lacks (Arabic,
// some emoji), and Symbola for the symbols and emoji beyond both. Each line is
// ordered by the Unicode bidirectional algorithm as a whole before it is cut
// where its font changes, so right-to-left names read right; Arabic is
// joined. The writer embeds only the glyphs a document uses, each face under
// its own name.
import bidiFactory from "bidi-js";
import type { Font, jsPDF, jsPDFOptions, TextOptionsLight } from "jspdf";
import { glyphsBeyondBmp } from "./fontTables";
import { subsetTrueType } from "./trueTypeSubset";

/** The family every document writes in. */
export const PDF_FONT = "LiberationSans";
const FALLBACK_FONT = "DejaVuSans";
const SYMBOL_FONT = "Symbola";

/** The font files by name, as Base64 (the page build embeds them). */
export type PdfFontFiles = Readonly<Record<string, string>>;

const FACES = [
  { file: "LiberationSans-Regular", family: PDF_FONT, style: "normal" },
  { file: "LiberationSans-Bold", family: PDF_FONT, style: "bold" },
  { file: "LiberationSans-Italic", family: PDF_FONT, style: "italic" },
  { file: "DejaVuSans", family: FALLBACK_FONT, style: "normal" },
  { file: "DejaVuSans-Bold", family: FALLBACK_FONT, style: "bold" },
  { file: "Symbola", family: SYMBOL_FONT, style: "normal" },
] as const;
const SYMBOLIC_FAMILIES = new Set<string>([SYMBOL_FONT]);

// Printed for a character no font has (a Chinese letter, say): a visible
// mark, never another letter.
const REPLACEMENT = "\uFFFD";

const bidi = bidiFactory();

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

type Face = (typeof FACES)[number];
type SetFont = (name: string, style?: string, weight?: string | number) => jsPDF;

/** What the writer reads from a face, and what this module adds to it. */
interface FaceMetadata {
  rawData: Uint8Array;
  subset: { encode: (ids: number[]) => Uint8Array };
  glyIdsUsed: number[];
  toUnicode: Record<number, number>;
  Unicode: { widths: (number | number[])[] };
  cmap: { unicode: { codeMap: Record<number, number> } };
  name: { postscriptName: string };
  head: { macStyle: number; unitsPerEm: number; xMin: number; yMin: number; xMax: number; yMax: number };
  hhea: { ascender: number; decender: number };
  os2: { exists: boolean; weightClass: number; capHeight: number };
  post: { exists: boolean; italicAngle: number; isFixedPitch: number };
  characterToGlyph: (code: number) => number;
  /** Characters beyond U+FFFF, each drawn through a private-use code of its own. */
  beyondBmp?: { glyphs: Map<number, number>; codes: Map<number, string>; texts: Map<string, string> };
}

const metadataOf = (font: Font) => font.metadata as FaceMetadata;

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
  const metadata = metadataOf(doc.getFont());
  metadata.subset.encode = (ids) => subsetTrueType(metadata.rawData, ids);
  select(selected.fontName, selected.fontStyle);
}

// The runs are already in the order they are seen: the writer's own
// reordering (which takes a line for visual order and turns it back) is
// told that they stay as they are.
const AS_DRAWN = { isInputVisual: true, isOutputVisual: true, isInputRtl: false, isOutputRtl: false } as const;

type TextCall = (text: string | string[], x: number, y: number, options?: TextOptionsLight, transform?: unknown) => jsPDF;

function glyphOf(font: Font, character: string): number {
  const code = character.codePointAt(0) ?? 0;
  const metadata = metadataOf(font);
  if (code <= 0xffff) return metadata.characterToGlyph?.(code) ?? 0;
  metadata.beyondBmp ??= { glyphs: glyphsBeyondBmp(metadata.rawData), codes: new Map(), texts: new Map() };
  return metadata.beyondBmp.glyphs.get(code) ?? 0;
}

const hasGlyph = (font: Font, character: string) => glyphOf(font, character) > 0;

/**
 * The writer spells text in UTF-16 code units, one glyph each: a character
 * beyond them is drawn through a private-use code that the face's map sends to
 * its glyph, and that the document's text map sends back to the character.
 */
function drawable(font: Font, character: string): string {
  if (character.length === 1) return character;
  const metadata = metadataOf(font);
  const extra = metadata.beyondBmp!;
  let code = extra.codes.get(character.codePointAt(0)!);
  if (code === undefined) {
    const codeMap = metadata.cmap.unicode.codeMap;
    let free = 0xf8ff - extra.codes.size;
    while (codeMap[free] !== undefined && free >= 0xe000) free -= 1;
    codeMap[free] = glyphOf(font, character);
    code = String.fromCharCode(free);
    extra.codes.set(character.codePointAt(0)!, code);
    extra.texts.set(code, character);
  }
  return code;
}

interface Run {
  text: string;
  font: Font;
}

const IGNORABLE = /^\p{Default_Ignorable_Code_Point}$/u;
const MARK = /^\p{M}$/u;
const RIGHT_TO_LEFT = /[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF\u200F\u202B\u202E\u2067]|[\u{10800}-\u{10FFF}\u{1E800}-\u{1EFFF}]/u;

/**
 * The line as it is seen, from left to right: ordered by the bidirectional
 * algorithm as a whole, then cut where its font changes. Control characters
 * become spaces, default-ignorable characters (bidi isolates, joiners,
 * variation selectors, the soft hyphen) are not drawn, and a character no
 * font has becomes the replacement mark.
 */
function lineRuns(line: string, chain: (() => Font)[], shape: (text: string) => string): Run[] {
  const shaped = shape(line.replace(/[\u0000-\u001f\u007f]/g, " "));
  const embedding = bidi.getEmbeddingLevels(shaped, "auto");
  const mirrored = bidi.getMirroredCharactersMap(shaped, embedding.levels);
  // Clusters (a character with the marks that follow it) in logical order.
  const clusters: { start: number; text: string }[] = [];
  for (let at = 0; at < shaped.length; ) {
    const character = String.fromCodePoint(shaped.codePointAt(at)!);
    const text = mirrored.get(at) ?? character;
    const last = clusters[clusters.length - 1];
    if (last && MARK.test(character)) last.text += text;
    else clusters.push({ start: at, text });
    at += character.length;
  }
  const clusterAt = new Map<number, number>();
  let index = -1;
  for (let at = 0; at < shaped.length; at += 1) {
    if (clusters[index + 1]?.start === at) index += 1;
    clusterAt.set(at, index);
  }
  const order = clusters.map((_, k) => k);
  for (const [start, end] of bidi.getReorderSegments(shaped, embedding)) {
    const from = clusterAt.get(start)!;
    const to = clusterAt.get(end)!;
    const reversed = order.slice(from, to + 1).reverse();
    order.splice(from, reversed.length, ...reversed);
  }

  // Each face is read the first time a character needs it.
  const faces = function* () {
    for (const face of chain) yield face();
  };
  const find = (test: (font: Font) => boolean) => {
    for (const font of faces()) if (test(font)) return font;
    return undefined;
  };
  const runs: Run[] = [];
  for (const k of order) {
    const characters = [...clusters[k].text].filter((c) => !IGNORABLE.test(c));
    if (characters.length === 0) continue;
    let font = find((f) => characters.every((c) => hasGlyph(f, c))) ?? find((f) => hasGlyph(f, characters[0]));
    let text: string;
    if (font) {
      text = characters.filter((c) => hasGlyph(font!, c)).map((c) => drawable(font!, c)).join("");
    } else {
      font = find((f) => hasGlyph(f, REPLACEMENT)) ?? chain[0]();
      text = REPLACEMENT;
    }
    const last = runs[runs.length - 1];
    if (last && last.font === font) last.text += text;
    else runs.push({ text, font });
  }
  return runs;
}

// ---- The faces as the file describes them ----

function hex16(text: string): string {
  return [...text].map((c) => {
    const units = c.length === 2 ? [c.charCodeAt(0), c.charCodeAt(1)] : [c.charCodeAt(0)];
    return units.map((u) => u.toString(16).toUpperCase().padStart(4, "0")).join("");
  }).join("");
}

/** The text each drawn glyph shows: joined Arabic forms read as their letters, private codes as their characters. */
function glyphTexts(metadata: FaceMetadata): Map<number, string> {
  const texts = new Map<number, string>();
  for (const [glyph, code] of Object.entries(metadata.toUnicode)) {
    const drawn = String.fromCharCode(code);
    const shown = metadata.beyondBmp?.texts.get(drawn) ?? (/[\uFB50-\uFDFF\uFE70-\uFEFF]/.test(drawn) ? drawn.normalize("NFKC") : drawn);
    texts.set(Number(glyph), shown);
  }
  return texts;
}

function toUnicodeCmap(texts: Map<number, string>): string {
  const entries = [...texts].filter(([, text]) => text !== "").sort(([a], [b]) => a - b);
  let cmap =
    "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n" +
    "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n" +
    "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  for (let at = 0; at < entries.length; at += 100) {
    const block = entries.slice(at, at + 100);
    cmap += `${block.length} beginbfchar\n`;
    for (const [glyph, text] of block) cmap += `<${glyph.toString(16).toUpperCase().padStart(4, "0")}> <${hex16(text)}>\n`;
    cmap += "endbfchar\n";
  }
  return cmap + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

/** Six capitals that change with the glyphs kept, as a subset's name carries. */
function subsetTag(name: string, glyphs: number[]): string {
  let hash = 0x811c9dc5;
  for (const value of [...[...name].map((c) => c.charCodeAt(0)), ...glyphs]) hash = Math.imul(hash ^ value, 0x01000193) >>> 0;
  let tag = "";
  for (let k = 0; k < 6; k += 1, hash = Math.floor(hash / 26)) tag += String.fromCharCode(65 + (hash % 26));
  return tag;
}

interface PutFontArgs {
  font: Font & { objectNumber?: number; isAlreadyPutted?: boolean; encoding?: string };
  out: (line: string) => void;
  newObject: () => number;
  putStream: (options: { data: string; addLength1?: boolean; objectId: number }) => void;
}

const binary = (bytes: Uint8Array) => {
  let text = "";
  for (let at = 0; at < bytes.length; at += 0x8000) text += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
  return text;
};

/**
 * One face as a Type 0 font over a CID-keyed TrueType face: glyph numbers as
 * codes, only the drawn glyphs, its own PostScript name with a subset tag, a
 * descriptor of its own style, and the map back to the text each glyph shows.
 */
function putFace({ font, out, newObject, putStream }: PutFontArgs): void {
  const metadata = metadataOf(font);
  const glyphs = [...new Set([0, ...metadata.glyIdsUsed])].sort((a, b) => a - b);
  const name = `${subsetTag(metadata.name.postscriptName, glyphs)}+${metadata.name.postscriptName}`;
  const scale = 1000 / metadata.head.unitsPerEm;

  const program = newObject();
  putStream({ data: binary(metadata.subset.encode(glyphs)), addLength1: true, objectId: program });
  out("endobj");
  const toUnicode = newObject();
  putStream({ data: toUnicodeCmap(glyphTexts(metadata)), objectId: toUnicode });
  out("endobj");

  const weight = metadata.os2.exists && metadata.os2.weightClass ? metadata.os2.weightClass : 400;
  const italicAngle = metadata.post.exists ? (metadata.post.italicAngle >> 0) / 65536 : 0;
  const bold = (metadata.head.macStyle & 1) !== 0 || weight >= 600;
  const italic = (metadata.head.macStyle & 2) !== 0 || italicAngle !== 0;
  const flags =
    (metadata.post.isFixedPitch ? 1 : 0) | (SYMBOLIC_FAMILIES.has(font.fontName) ? 4 : 32) | (italic ? 64 : 0) | (bold ? 1 << 18 : 0);
  // The usual estimate of the vertical stems' width from the weight class.
  const stemV = Math.round(50 + (weight / 65) ** 2);
  const units = (value: number) => Math.round(value * scale);
  const { head } = metadata;
  const descriptor = newObject();
  out(
    `<< /Type /FontDescriptor /FontName /${name} /Flags ${flags} ` +
      `/FontBBox [${units(head.xMin)} ${units(head.yMin)} ${units(head.xMax)} ${units(head.yMax)}] ` +
      `/ItalicAngle ${Math.round(italicAngle * 1000) / 1000} /Ascent ${units(metadata.hhea.ascender)} /Descent ${units(metadata.hhea.decender)} ` +
      `/CapHeight ${units(metadata.os2.exists && metadata.os2.capHeight ? metadata.os2.capHeight : metadata.hhea.ascender)} ` +
      `/StemV ${stemV} /FontFile2 ${program} 0 R >>`,
  );
  out("endobj");

  const widths: string[] = [];
  const recorded = metadata.Unicode.widths;
  for (let at = 0; at + 1 < recorded.length; at += 2) widths.push(`${recorded[at]} [${(recorded[at + 1] as number[])[0]}]`);
  const descendant = newObject();
  out(
    `<< /Type /Font /Subtype /CIDFontType2 /BaseFont /${name} ` +
      `/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> ` +
      `/FontDescriptor ${descriptor} 0 R /W [${widths.join(" ")}] /CIDToGIDMap /Identity >>`,
  );
  out("endobj");
  font.objectNumber = newObject();
  out(`<< /Type /Font /Subtype /Type0 /BaseFont /${name} /Encoding /Identity-H /DescendantFonts [${descendant} 0 R] /ToUnicode ${toUnicode} 0 R >>`);
  out("endobj");
  font.isAlreadyPutted = true;
}

type Topics = Record<string, Record<string, [(this: unknown, args: PutFontArgs) => void, boolean]>>;

/** The document writes our faces itself and leaves every other font to the writer's own handlers. */
function writeFacesItself(doc: jsPDF): void {
  const events = (doc.internal as unknown as { events: { getTopics: () => Topics } }).events;
  const topics = events.getTopics();
  const writers = Object.values(topics.putFont ?? {});
  const families = new Set<string>(FACES.map((face) => face.family));
  topics.putFont = {
    faces: [
      function (this: unknown, args: PutFontArgs) {
        if (families.has(args.font.fontName) && args.font.encoding === "Identity-H") putFace(args);
        else for (const [writer] of writers) writer.call(this, args);
      },
      false,
    ],
  };
}

/**
 * Makes the document write in PDF_FONT, and every text call (the document's
 * own and the table plug-in's) print each character as typed: a line that
 * is not plain left-to-right text in the main font is ordered, cut into runs
 * by font, and drawn run by run, aligned as a whole.
 */
export function usePdfFonts(doc: jsPDF, files: PdfFontFiles): void {
  const select = doc.setFont.bind(doc) as SetFont;
  const added = new Set<Face>();
  const setFont: SetFont = (name, style, weight) => {
    const face = FACES.find((f) => f.family === name && f.style === (style ?? "normal"));
    if (face && !added.has(face)) {
      added.add(face);
      addFace(doc, files, face, select);
    }
    return select(name, style, weight);
  };
  (doc as unknown as { setFont: SetFont }).setFont = setFont;
  doc.setFont(PDF_FONT, "normal");
  writeFacesItself(doc);

  const fontOf = (family: string, style: string) => {
    let font: Font | undefined;
    return () => {
      if (!font) {
        const selected = doc.getFont();
        doc.setFont(family, style);
        font = doc.getFont();
        doc.setFont(selected.fontName, selected.fontStyle);
      }
      return font;
    };
  };
  const shape = (text: string) => (doc as unknown as { processArabic?: (t: string) => string }).processArabic?.(text) ?? text;
  const draw = doc.text.bind(doc) as TextCall;
  const text: TextCall = (text, x, y, options, transform) => {
    const current = doc.getFont();
    const lines = (Array.isArray(text) ? text : [text]).flatMap((t) => String(t).split(/\r\n|\r|\n/));
    const plain = (line: string) => !RIGHT_TO_LEFT.test(line) && [...line].every((c) => !IGNORABLE.test(c) && hasGlyph(current, c));
    if (current.fontName !== PDF_FONT || lines.every(plain)) return draw(text, x, y, options, transform);

    const faces = [() => current, fontOf(FALLBACK_FONT, current.fontStyle === "bold" ? "bold" : "normal"), fontOf(SYMBOL_FONT, "normal")];

    const { align, maxWidth, ...rest } = options ?? {};
    const shown = maxWidth ? lines.flatMap((line) => doc.splitTextToSize(line, maxWidth) as string[]) : lines;
    const step = (doc.getFontSize() * doc.getLineHeightFactor()) / doc.internal.scaleFactor;
    shown.forEach((line, index) => {
      const runs = lineRuns(line, faces, shape);
      const widths = runs.map((run) => {
        doc.setFont(run.font.fontName, run.font.fontStyle);
        return doc.getTextWidth(run.text);
      });
      const total = widths.reduce((sum, width) => sum + width, 0);
      let at = align === "center" ? x - total / 2 : align === "right" ? x - total : x;
      runs.forEach((run, k) => {
        doc.setFont(run.font.fontName, run.font.fontStyle);
        draw(run.text, at, y + index * step, { ...rest, ...AS_DRAWN });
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
