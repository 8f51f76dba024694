// The fonts of the PDF documents the page writes. The writer's built-in
// Helvetica spells only WinAnsi, which turns names such as "Łukasz Wróbel" or
// "Иван" into wrong letters; so every document embeds Liberation Sans, which
// has Helvetica's metrics (positions and line breaks stay as laid out),
// DejaVu Sans for the letters and symbols Liberation Sans lacks (Arabic,
// some emoji), and Symbola for the symbols and emoji beyond both. Each line is
// set by textSetting (bidirectional order, HarfBuzz shaping) and drawn here
// glyph by glyph at the shaper's positions; the document embeds only the
// glyphs it draws, each face under its own name, with a map from each drawn
// glyph back to the characters it stands for.
import type { Font, jsPDF, jsPDFOptions, TextOptionsLight } from "jspdf";
import { setLine, type HarfBuzzModule, type SetLine, type SettingFace } from "./textSetting";
import subsetterAddress from "harfbuzzjs/dist/harfbuzz-subset.wasm?url";
import { embeddedSubset, glyphCountOf, loadSubsetter, pageFile, type FontSubsetter, type ShiftedGlyph } from "./fontSubset";

/** The family every document writes in. */
export const PDF_FONT = "LiberationSans";
const FALLBACK_FONT = "DejaVuSans";
const SYMBOL_FONT = "Symbola";

/** The font files by name, as binary strings (as the writer reads them) and as bytes, the shaper that sets text in them and the subsetter that cuts them down. */
export interface PdfFonts {
  readonly files: Readonly<Record<string, string>>;
  readonly bytes: Readonly<Record<string, Uint8Array>>;
  readonly harfBuzz: HarfBuzzModule;
  readonly subsetter: FontSubsetter;
}

const FACES = [
  { file: "LiberationSans-Regular", family: PDF_FONT, style: "normal" },
  { file: "LiberationSans-Bold", family: PDF_FONT, style: "bold" },
  { file: "LiberationSans-Italic", family: PDF_FONT, style: "italic" },
  { file: "DejaVuSans", family: FALLBACK_FONT, style: "normal" },
  { file: "DejaVuSans-Bold", family: FALLBACK_FONT, style: "bold" },
  { file: "Symbola", family: SYMBOL_FONT, style: "normal" },
] as const;
const SYMBOLIC_FAMILIES = new Set<string>([SYMBOL_FONT]);

let loading: Promise<PdfFonts> | null = null;

/**
 * Loads the font files, the shaper and the subsetter once; each is a chunk
 * of its own (the shaper and the subsetter WebAssembly files beside the
 * page), fetched when a screen that makes documents first opens (see
 * preparePdfDocuments) or the first document is made, so the page starts
 * without them.
 */
export function loadPdfFonts(): Promise<PdfFonts> {
  loading ??= Promise.all([import("virtual:pdf-fonts").then((fonts) => fontFiles(fonts.default)), import("harfbuzzjs"), loadSubsetter(subsetterAddress)]).then(
    ([{ files, bytes }, harfBuzz, subsetter]) => ({ files, bytes, harfBuzz, subsetter }),
    (error: unknown) => {
      loading = null;
      throw error;
    },
  );
  return loading;
}

/** Every font file, fetched at once, by name. */
async function fontFiles(addresses: Readonly<Record<string, string>>): Promise<Pick<PdfFonts, "files" | "bytes">> {
  const read = await Promise.all(Object.entries(addresses).map(async ([name, address]) => [name, await pageFile(address)] as const));
  return { files: Object.fromEntries(read.map(([name, bytes]) => [name, binary(bytes)])), bytes: Object.fromEntries(read) };
}

/**
 * A new A4 portrait document in millimetres, writing in PDF_FONT. Its streams
 * are deflated and it names only the fonts it uses, so a document with plain
 * text stays small although its fonts are embedded.
 */
export function pdfDocument(JsPDF: new (options: jsPDFOptions) => jsPDF, fonts: PdfFonts): jsPDF {
  const doc = new JsPDF({ orientation: "portrait", unit: "mm", format: "a4", compress: true, putOnlyUsedFonts: true });
  usePdfFonts(doc, fonts);
  return doc;
}

type Face = (typeof FACES)[number];
type SetFont = (name: string, style?: string, weight?: string | number) => jsPDF;
type JsFont = Font & { id: string; objectNumber?: number; isAlreadyPutted?: boolean; encoding?: string };

/** What the writer reads from a face. */
interface FaceMetadata {
  glyIdsUsed: number[];
  /** The face's embedded program for the glyphs numbered. */
  subset: { encode: (ids: number[], shifted: ShiftedGlyph[]) => Uint8Array };
  name: { postscriptName: string };
  head: { macStyle: number; unitsPerEm: number; xMin: number; yMin: number; xMax: number; yMax: number };
  hhea: { ascender: number; decender: number };
  os2: { exists: boolean; weightClass: number; capHeight: number };
  post: { exists: boolean; italicAngle: number; isFixedPitch: number };
}

const metadataOf = (font: Font) => font.metadata as FaceMetadata;

/**
 * A face of the document: the writer's font (its resource name and style),
 * the shaper's font over the same file, and the codes the document has drawn
 * in it. Codes are given out in the order first drawn, one for each glyph,
 * advance and text, so a glyph that stands for different characters in two
 * places (a precomposed and a decomposed letter, say) reads back as each.
 */
interface DocumentFace extends SettingFace {
  readonly font: JsFont;
  readonly codeOf: Map<string, number>;
  readonly codes: DrawnCode[];
}

/** What one code of a face draws: a glyph, moved by (dx, dy) font units when it is a mark set on its letter. */
interface DrawnCode {
  glyph: number;
  dx: number;
  dy: number;
  advance: number;
  text: string;
}

const SHAPING_FONTS = new WeakMap<PdfFonts, Map<string, { shaper: SettingFace["shaper"]; unitsPerEm: number }>>();

/** HarfBuzz's font over a face's file, read once for every document. */
function shapingFont(fonts: PdfFonts, face: Face, data: Uint8Array) {
  let byFile = SHAPING_FONTS.get(fonts);
  if (!byFile) SHAPING_FONTS.set(fonts, (byFile = new Map()));
  let found = byFile.get(face.file);
  if (!found) {
    const hbFace = new fonts.harfBuzz.Face(new fonts.harfBuzz.Blob(data));
    found = { shaper: new fonts.harfBuzz.Font(hbFace), unitsPerEm: hbFace.upem };
    byFile.set(face.file, found);
  }
  return found;
}

const READ_FACES = new WeakMap<PdfFonts, Map<string, FaceMetadata>>();

/**
 * Adds the face to the document the first time the document selects it.
 * The writer reads the whole font file to add it (the file's bytes copied
 * out of its string, every table parsed), so the first document of a run
 * lets it read each face, and every later document is given that reading
 * instead (the document's text is set and drawn here, not by the writer),
 * with what is the document's own on top: the glyphs the writer's text
 * used, and the subset it embeds.
 */
function addFace(doc: jsPDF, fonts: PdfFonts, face: Face): JsFont {
  const data = fonts.files[face.file];
  if (!data) throw new Error(`The PDF font ${face.file} is missing from the page build`);
  let read = READ_FACES.get(fonts);
  if (!read) READ_FACES.set(fonts, (read = new Map()));
  const known = read.get(face.file);
  const topics = (doc.internal as unknown as { events: { getTopics: () => Topics } }).events.getTopics();
  const readers = topics.addFont;
  let added: JsFont | undefined;
  topics.addFont = {
    faces: [
      function (this: unknown, event: { font: JsFont }) {
        added = event.font;
        if (known) event.font.metadata = Object.create(known) as FaceMetadata;
        else for (const [reader] of Object.values(readers ?? {})) (reader as (this: unknown, event: unknown) => void).call(this, event);
        const metadata = metadataOf(event.font);
        metadata.glyIdsUsed = [0];
        // The writer's own subset keeps every glyph's name and metrics: ours
        // keeps only what the document draws.
        metadata.subset = { encode: (ids, shifted) => embeddedSubset(fonts.subsetter, fonts.bytes[face.file], ids, shifted) };
      },
      false,
    ],
  };
  try {
    if (!known) doc.addFileToVFS(face.file + ".ttf", data);
    doc.addFont(face.file + ".ttf", face.family, face.style, undefined, "Identity-H");
  } finally {
    if (readers) topics.addFont = readers;
    else delete topics.addFont;
  }
  if (!added) throw new Error(`The PDF font ${face.file} could not be added`);
  if (!known) read.set(face.file, metadataOf(added));
  return added;
}

type TextCall = (text: string | string[], x: number, y: number, options?: TextOptionsLight, transform?: unknown) => jsPDF;
type UnitWidth = (text: string, options?: { font?: Font }) => number;

// ---- The faces as the file describes them ----

function hex16(text: string): string {
  let hex = "";
  for (let at = 0; at < text.length; at += 1) hex += text.charCodeAt(at).toString(16).toUpperCase().padStart(4, "0");
  return hex;
}

const hexCode = (code: number) => code.toString(16).toUpperCase().padStart(4, "0");

function toUnicodeCmap(face: DocumentFace): string {
  const entries = face.codes.map((code, cid) => [cid, code.text] as const).filter(([, text]) => text !== "");
  let cmap =
    "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n" +
    "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n" +
    "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  for (let at = 0; at < entries.length; at += 100) {
    const block = entries.slice(at, at + 100);
    cmap += `${block.length} beginbfchar\n`;
    for (const [cid, text] of block) cmap += `<${hexCode(cid)}> <${hex16(text)}>\n`;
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
  font: JsFont;
  out: (line: string) => void;
  newObject: () => number;
  putStream: (options: { data: string; addLength1?: boolean; objectId: number }) => void;
}

// Bytes as a string of one character each, as the writer takes files and
// streams: each byte widened to a UTF-16 unit and decoded at once (a font of
// megabytes in a second's worth of fromCharCode calls otherwise).
const wide = new TextDecoder("utf-16le");
const binary = (bytes: Uint8Array) => wide.decode(new Uint16Array(bytes));

/** A number for the content stream: at most three decimals, no exponent. */
const num = (value: number) => {
  const rounded = Math.round(value * 1000) / 1000;
  return Object.is(rounded, -0) ? "0" : String(rounded);
};

/**
 * One face as a Type 0 font over a CID-keyed TrueType face: the document's
 * codes as CIDs (Identity-H), a CIDToGIDMap from each to its glyph, only the
 * drawn glyphs, its own PostScript name with a subset tag, a descriptor of
 * its own style, each code's advance, and the map back to the text each code
 * stands for.
 */
function putFace({ font, out, newObject, putStream }: PutFontArgs, face: DocumentFace): void {
  const metadata = metadataOf(font);
  const glyphs = [...new Set(face.codes.map((code) => code.glyph))].sort((a, b) => a - b);
  // A code whose glyph the shaper moved (a mark set on its letter), or that
  // is drawn without the advance its glyph has (a blank that carries a
  // mark's text or a mark of direction), draws a glyph of its own, added
  // after the subset's with no advance: a reader that takes a glyph's
  // advance from the face (MuPDF) then finds the next glyph where it
  // expects it, not a line break away.
  const shifted: ShiftedGlyph[] = [];
  const shiftedAt = new Map<string, number>();
  const shiftedOfCode = face.codes.map(({ glyph, dx, dy, advance }, code) => {
    const losesAdvance = code > 0 && advance === 0 && face.shaper.glyphHAdvance(glyph) !== 0;
    if (dx === 0 && dy === 0 && !losesAdvance) return -1;
    const key = `${glyph} ${dx} ${dy}`;
    let at = shiftedAt.get(key);
    if (at === undefined) {
      at = shifted.length;
      shifted.push({ glyph, dx, dy });
      shiftedAt.set(key, at);
    }
    return at;
  });
  const name = `${subsetTag(metadata.name.postscriptName, glyphs)}+${metadata.name.postscriptName}`;
  const scale = 1000 / metadata.head.unitsPerEm;

  const embedded = metadata.subset.encode(glyphs, shifted);
  const firstShifted = glyphCountOf(embedded) - shifted.length;
  const glyphOfCode = face.codes.map(({ glyph }, code) => (shiftedOfCode[code] < 0 ? glyph : firstShifted + shiftedOfCode[code]));
  const program = newObject();
  putStream({ data: binary(embedded), addLength1: true, objectId: program });
  out("endobj");
  const toUnicode = newObject();
  putStream({ data: toUnicodeCmap(face), objectId: toUnicode });
  out("endobj");
  const cidToGid = newObject();
  putStream({ data: glyphOfCode.map((glyph) => String.fromCharCode(glyph >> 8, glyph & 0xff)).join(""), objectId: cidToGid });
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

  const widths = face.codes.map((code) => num(code.advance * scale)).join(" ");
  const descendant = newObject();
  out(
    `<< /Type /Font /Subtype /CIDFontType2 /BaseFont /${name} ` +
      `/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> ` +
      `/FontDescriptor ${descriptor} 0 R /W [0 [${widths}]] /CIDToGIDMap ${cidToGid} 0 R >>`,
  );
  out("endobj");
  font.objectNumber = newObject();
  out(`<< /Type /Font /Subtype /Type0 /BaseFont /${name} /Encoding /Identity-H /DescendantFonts [${descendant} 0 R] /ToUnicode ${toUnicode} 0 R >>`);
  out("endobj");
  font.isAlreadyPutted = true;
}

type Topics = Record<string, Record<string, [(this: unknown, args: PutFontArgs) => void, boolean]>>;

/** The document writes our faces itself and leaves every other font to the writer's own handlers. */
function writeFacesItself(doc: jsPDF, faceOf: (font: JsFont) => DocumentFace | undefined): void {
  const events = (doc.internal as unknown as { events: { getTopics: () => Topics } }).events;
  const topics = events.getTopics();
  const writers = Object.values(topics.putFont ?? {});
  topics.putFont = {
    faces: [
      function (this: unknown, args: PutFontArgs) {
        const face = faceOf(args.font);
        if (face) putFace(args, face);
        else for (const [writer] of writers) writer.call(this, args);
      },
      false,
    ],
  };
}

/**
 * Makes the document write in PDF_FONT, and every text call (the document's
 * own and the table plug-in's) set and draw its lines itself: each line is
 * set by textSetting in the selected face with DejaVu Sans and Symbola behind
 * it, aligned as a whole, and drawn glyph by glyph in the order typed, so a
 * reader gives it back in logical order. Text widths are measured the same way.
 */
export function usePdfFonts(doc: jsPDF, fonts: PdfFonts): void {
  const select = doc.setFont.bind(doc) as SetFont;
  const draw = doc.text.bind(doc) as TextCall;
  const unitWidth = (doc.getStringUnitWidth as UnitWidth).bind(doc);
  const added = new Map<Face, DocumentFace>();
  const byId = new Map<string, DocumentFace>();
  const used = new Set<DocumentFace>();

  const setFont: SetFont = (name, style, weight) => {
    const face = FACES.find((f) => f.family === name && f.style === (style ?? "normal"));
    if (face && !added.has(face)) {
      const font = addFace(doc, fonts, face);
      const { shaper, unitsPerEm } = shapingFont(fonts, face, fonts.bytes[face.file]);
      const documentFace: DocumentFace = {
        font,
        shaper,
        unitsPerEm,
        has: (code) => (shaper.nominalGlyph(code) ?? 0) > 0,
        codeOf: new Map(),
        codes: [{ glyph: 0, dx: 0, dy: 0, advance: 0, text: "" }],
      };
      added.set(face, documentFace);
      byId.set(font.id, documentFace);
    }
    return select(name, style, weight);
  };
  (doc as unknown as { setFont: SetFont }).setFont = setFont;
  doc.setFont(PDF_FONT, "normal");
  writeFacesItself(doc, (font) => byId.get(font.id));

  const faceNamed = (family: string, style: string) => () => {
    const face = FACES.find((f) => f.family === family && f.style === style)!;
    if (!added.has(face)) {
      const selected = doc.getFont();
      doc.setFont(family, style);
      doc.setFont(selected.fontName, selected.fontStyle);
    }
    return added.get(face)!;
  };
  const chainOf = (face: DocumentFace) => [
    () => face,
    faceNamed(FALLBACK_FONT, face.font.fontStyle === "bold" ? "bold" : "normal"),
    faceNamed(SYMBOL_FONT, "normal"),
  ];
  // Tables measure each cell's text more than once before drawing it.
  const setLines = new Map<string, SetLine<DocumentFace>>();
  const set = (face: DocumentFace, line: string) => {
    const key = face.font.id + "\u0000" + line;
    let found = setLines.get(key);
    if (!found) {
      found = setLine(fonts.harfBuzz, line, chainOf(face));
      setLines.set(key, found);
    }
    return found;
  };

  const codeFor = (face: DocumentFace, drawn: DrawnCode) => {
    const key = `${drawn.glyph} ${drawn.dx} ${drawn.dy} ${drawn.advance} ${drawn.text}`;
    let code = face.codeOf.get(key);
    if (code === undefined) {
      code = face.codes.length;
      if (code > 0xffff) throw new Error("The document draws more different glyphs than a font can name");
      face.codes.push(drawn);
      face.codeOf.set(key, code);
    }
    return code;
  };

  // The page's content so far; each write adds one entry.
  const write = (line: string) => (doc.internal as unknown as { write: (line: string) => string[] }).write(line);

  // The writer names a font in the document's resources only once its own
  // text call has used it: each face is used once so, and what that call
  // wrote is taken back out of the page.
  const markUsed = (face: DocumentFace) => {
    if (used.has(face)) return;
    used.add(face);
    const selected = doc.getFont();
    select(face.font.fontName, face.font.fontStyle);
    const content = write("");
    const written = content.length - 1;
    draw(" ", 0, 0);
    content.length = written;
    select(selected.fontName, selected.fontStyle);
  };

  const colour = () => {
    const hex = doc.getTextColor();
    const channels = /^#?([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(hex);
    if (!channels) return "0 g";
    return channels.slice(1).map((c) => num(parseInt(c, 16) / 255)).join(" ") + " rg";
  };

  /**
   * One set line with its left end at x and its baseline at y (millimetres).
   * Glyphs stand where the shaper put them, each on the baseline at the
   * pen's position (a mark's offset is part of its own glyph) moved by its
   * shift, but the page holds them in the order they were typed: a
   * right-to-left run's pieces in logical order and each right-to-left
   * piece's glyphs from its right end, each mark after its letter. Readers
   * that take text in the order it is drawn read it as typed, and so do
   * those that sort it by position and turn right-to-left stretches round:
   * a glyph the setter gave a mark of direction is drawn in a marked-content
   * span with that ActualText, which pdftotext reads in place of the glyph's
   * text (laid out across the glyph's box) and MuPDF's text device of Debian
   * 12 does not read. (A span with a whole run's ActualText would not do:
   * pdftotext lays such a text out from left to right and then turns it
   * round, reading the run backwards.)
   */
  const drawLine = (line: SetLine<DocumentFace>, x: number, y: number) => {
    const k = doc.internal.scaleFactor;
    const size = doc.getFontSize();
    const baseline = doc.internal.pageSize.getHeight() * k - y * k;
    const fill = colour();
    let pen = x * k;
    const placed = line.pieces.map((piece) => {
      const em = size / piece.face.unitsPerEm;
      const glyphs = piece.glyphs.map(({ id, advance, dx, dy, shift, text, actualText }) => {
        const at = { x: pen + shift * em, drawn: { glyph: id, dx, dy, advance, text }, actualText };
        pen += advance * em;
        return at;
      });
      return { piece, glyphs: piece.rightToLeft ? glyphs.reverse() : glyphs };
    });
    const groups: (typeof placed)[] = [];
    for (const one of placed) {
      const last = groups[groups.length - 1];
      if (last && one.piece.run >= 0 && last[0].piece.run === one.piece.run) last.push(one);
      else groups.push([one]);
    }
    const show = (face: DocumentFace, glyphs: { x: number; drawn: DrawnCode; actualText?: string }[]) => {
      markUsed(face);
      const em = size / face.unitsPerEm;
      // Numbers in TJ move the next glyph left by thousandths of the size.
      const perMille = 1000 / size;
      let shows = "";
      let body = "";
      let expected = glyphs[0].x;
      for (const { x, drawn, actualText } of glyphs) {
        const move = num((expected - x) * perMille);
        const shown = (move !== "0" ? move : "") + `<${hexCode(codeFor(face, drawn))}>`;
        if (actualText === undefined) shows += shown;
        else {
          if (shows) body += `[${shows}] TJ\n`;
          body += `/Span <</ActualText <FEFF${hex16(actualText)}>>> BDC\n[${shown}] TJ\nEMC\n`;
          shows = "";
        }
        expected = x + drawn.advance * em;
      }
      if (shows) body += `[${shows}] TJ\n`;
      write(`BT\n/${face.font.id} ${num(size)} Tf\n${fill}\n1 0 0 1 ${num(glyphs[0].x)} ${num(baseline)} Tm\n${body}ET`);
    };
    for (const group of groups)
      for (const { piece, glyphs } of [...group].sort((p, q) => p.piece.start - q.piece.start)) show(piece.face, glyphs);
  };

  const current = () => byId.get((doc.getFont() as JsFont).id);

  const text: TextCall = (text, x, y, options, transform) => {
    const face = current();
    if (!face) return draw(text, x, y, options, transform);
    const lines = (Array.isArray(text) ? text : [text]).flatMap((t) => String(t).split(/\r\n|\r|\n/));
    const { align, maxWidth } = options ?? {};
    const shown = maxWidth ? lines.flatMap((line) => doc.splitTextToSize(line, maxWidth) as string[]) : lines;
    const size = doc.getFontSize();
    const step = (size * doc.getLineHeightFactor()) / doc.internal.scaleFactor;
    shown.forEach((line, index) => {
      const setOne = set(face, line);
      const width = (setOne.width * size) / doc.internal.scaleFactor;
      const left = align === "center" ? x - width / 2 : align === "right" ? x - width : x;
      drawLine(setOne, left, y + index * step);
    });
    return doc;
  };
  const getStringUnitWidth: UnitWidth = (text, options) => {
    const face = byId.get(((options?.font ?? doc.getFont()) as JsFont).id);
    return face ? set(face, String(text)).width : unitWidth(text, options);
  };
  // The table plug-in selects fonts, measures and draws through the
  // document's own calls, so the faces are added and the lines set there
  // rather than in each writer.
  (doc as unknown as { text: TextCall }).text = text;
  (doc as unknown as { getStringUnitWidth: UnitWidth }).getStringUnitWidth = getStringUnitWidth;
}

let preparing = false;

/**
 * Readies the documents while the user is on a screen that makes them: just
 * after the screen is drawn, the writer, the fonts, the shaper and the
 * subsetter are loaded, and then one small document in each face is written
 * and thrown away, so the engine has compiled their code. The user's first
 * document then takes about as long as the next, where it otherwise waited
 * for all of that. A failure here is not shown: the document itself loads
 * again and says what failed.
 */
export function preparePdfDocuments(): void {
  if (preparing) return;
  preparing = true;
  const failed = () => {
    preparing = false;
  };
  window.setTimeout(() => {
    Promise.all([import("jspdf"), loadPdfFonts()]).then(
      ([{ jsPDF }, fonts]) =>
        window.setTimeout(() => {
          try {
            writeThrowawayDocument(jsPDF, fonts);
          } catch {
            failed();
          }
        }, 0),
      failed,
    );
  }, 0);
}

/** A document with a line of Latin, Arabic and Hebrew letters in the regular and the bold face, as every document draws them. */
function writeThrowawayDocument(JsPDF: new (options: jsPDFOptions) => jsPDF, fonts: PdfFonts): void {
  const doc = pdfDocument(JsPDF, fonts);
  for (const style of ["normal", "bold"]) {
    doc.setFont(PDF_FONT, style);
    doc.text("Łukasz Wróbel, محمد علي, דוד כהן ✓ 12.", 20, 20, { maxWidth: 120 });
  }
  doc.output("arraybuffer");
}

const graphemes = new Intl.Segmenter(undefined, { granularity: "grapheme" });

/**
 * The text as it fits the width (millimetres) in the document's current
 * font and size: whole, or cut after its last letter that fits (never
 * inside a letter and its marks) and ended with "…".
 */
export function shortenedToWidth(doc: jsPDF, text: string, width: number): string {
  if (doc.getTextWidth(text) <= width) return text;
  const parts = [...graphemes.segment(text)].map((part) => part.segment);
  let fits = 0;
  for (let low = 0, high = parts.length - 1; low <= high; ) {
    const middle = (low + high) >> 1;
    if (doc.getTextWidth(parts.slice(0, middle).join("").trimEnd() + "\u2026") <= width) {
      fits = middle;
      low = middle + 1;
    } else high = middle - 1;
  }
  return parts.slice(0, fits).join("").trimEnd() + "\u2026";
}

/** The text wrapped to the width (millimetres) in at most `most` lines, the last shortened when more would be needed. */
export function wrappedToWidth(doc: jsPDF, text: string, width: number, most = Infinity): string[] {
  const lines = doc.splitTextToSize(text, width) as string[];
  if (lines.length <= most) return lines;
  const kept = lines.slice(0, most);
  kept[most - 1] = shortenedToWidth(doc, lines.slice(most - 1).join(" "), width);
  return kept;
}
