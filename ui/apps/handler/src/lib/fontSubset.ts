// The part of a TrueType face that a PDF document embeds, made by HarfBuzz's
// own subsetter (harfbuzzjs's hb-subset, a WebAssembly module of its own):
// the outlines of the glyphs the document draws and of the glyphs those are
// built from, at their own glyph numbers (the document names glyphs by
// number), with every table a font must have, so any reader can take it.
// Hinting is left out (it tunes outlines to a screen's pixels, which PDF
// viewers and printers do without), and so are the layout tables, since the
// page has shaped its text already.

/** The subsetter's exports, as the module gives them. */
interface SubsetExports {
  memory: WebAssembly.Memory;
  malloc(size: number): number;
  free(pointer: number): void;
  hb_blob_create(data: number, length: number, mode: number, user: number, destroy: number): number;
  hb_blob_destroy(blob: number): void;
  hb_blob_get_data(blob: number, length: number): number;
  hb_face_create(blob: number, index: number): number;
  hb_face_destroy(face: number): void;
  hb_face_reference_blob(face: number): number;
  hb_set_add(set: number, value: number): void;
  hb_set_invert(set: number): void;
  hb_subset_input_create_or_fail(): number;
  hb_subset_input_destroy(input: number): void;
  hb_subset_input_glyph_set(input: number): number;
  hb_subset_input_set(input: number, which: number): number;
  hb_subset_input_get_flags(input: number): number;
  hb_subset_input_set_flags(input: number, flags: number): void;
  hb_subset_input_keep_everything(input: number): void;
  hb_subset_or_fail(face: number, input: number): number;
}

const MEMORY_MODE_READONLY = 1;
const SETS_DROP_TABLE_TAG = 3;
const FLAG_NO_HINTING = 0x1;
const FLAG_RETAIN_GIDS = 0x2;
const FLAG_GLYPH_NAMES = 0x80;

/** HarfBuzz's subsetter, ready to use. */
export interface FontSubsetter {
  readonly exports: SubsetExports;
  /** Each font file's face in the subsetter's memory, by the file's bytes. */
  readonly faces: WeakMap<Uint8Array, number>;
  /** Frees a face and its copy of the file once its bytes are gone. */
  readonly release: FinalizationRegistry<{ face: number; data: number }>;
}

/** The subsetter over its WebAssembly module (a compiled module or its bytes). */
export async function subsetterOf(source: WebAssembly.Module | BufferSource | Promise<WebAssembly.WebAssemblyInstantiatedSource>): Promise<FontSubsetter> {
  let instance: WebAssembly.Instance;
  if (source instanceof Promise) instance = (await source).instance;
  else if (source instanceof WebAssembly.Module) instance = await WebAssembly.instantiate(source, {});
  else instance = (await WebAssembly.instantiate(source, {})).instance;
  const exports = instance.exports as unknown as SubsetExports & { _initialize?: () => void };
  exports._initialize?.();
  const release = new FinalizationRegistry<{ face: number; data: number }>(({ face, data }) => {
    exports.hb_face_destroy(face);
    exports.free(data);
  });
  return { exports, faces: new WeakMap(), release };
}

/**
 * The bytes of a file of the page build at its address. Under the tests, in
 * Node, the address is a path: below the page's folder, or after "/@fs" a
 * path of its own, as the build's development server gives them.
 */
export async function pageFile(address: string): Promise<Uint8Array> {
  if (typeof window !== "undefined") {
    const response = await fetch(address);
    if (!response.ok) throw new Error(`The page's file ${address} could not be read (${response.status})`);
    return new Uint8Array(await response.arrayBuffer());
  }
  const builtin = (name: string) => import(/* @vite-ignore */ name);
  const [fs, path] = await Promise.all([builtin("node:fs/promises"), builtin("node:path")]);
  const file = address.startsWith("/@fs/") ? address.slice("/@fs".length) : path.join(process.cwd(), address);
  return new Uint8Array(await fs.readFile(file));
}

/** The subsetter from its WebAssembly file at the address the page build gave it, compiled as it arrives. */
export function loadSubsetter(address: string): Promise<FontSubsetter> {
  if (typeof window !== "undefined") return subsetterOf(WebAssembly.instantiateStreaming(fetch(address), {}));
  return pageFile(address).then(subsetterOf);
}

const tagValue = (tag: string) => ((tag.charCodeAt(0) << 24) | (tag.charCodeAt(1) << 16) | (tag.charCodeAt(2) << 8) | tag.charCodeAt(3)) >>> 0;

interface SubsetRequest {
  glyphs?: Iterable<number>;
  keepEverything?: boolean;
  /** Tables left out of the subset. */
  dropped?: readonly string[];
  /** Tables kept in the subset; every other is left out. */
  keptOnly?: readonly string[];
}

/**
 * The font file's face in the subsetter: the file is copied into its memory
 * and read the first time it is subset, and kept for every later document
 * of the run (a face of the page build is subset again and again).
 */
function faceOf(subsetter: FontSubsetter, font: Uint8Array): number {
  const hb = subsetter.exports;
  let face = subsetter.faces.get(font);
  if (face === undefined) {
    const data = hb.malloc(font.length);
    if (!data) throw new Error("The font subsetter ran out of memory");
    new Uint8Array(hb.memory.buffer).set(font, data);
    // The face reads the copy where it lies, kept while the bytes are (for
    // the page build's faces, the whole run).
    const blob = hb.hb_blob_create(data, font.length, MEMORY_MODE_READONLY, 0, 0);
    face = hb.hb_face_create(blob, 0);
    hb.hb_blob_destroy(blob);
    subsetter.faces.set(font, face);
    subsetter.release.register(font, { face, data });
  }
  return face;
}

function runSubset(subsetter: FontSubsetter, font: Uint8Array, request: SubsetRequest): Uint8Array {
  const hb = subsetter.exports;
  const face = faceOf(subsetter, font);
  const input = hb.hb_subset_input_create_or_fail();
  if (!input) throw new Error("The font subsetter ran out of memory");
  let flags = FLAG_NO_HINTING | FLAG_RETAIN_GIDS;
  if (request.keepEverything) {
    hb.hb_subset_input_keep_everything(input);
    flags = (hb.hb_subset_input_get_flags(input) | flags) & ~FLAG_GLYPH_NAMES;
  }
  hb.hb_subset_input_set_flags(input, flags);
  const glyphSet = hb.hb_subset_input_glyph_set(input);
  for (const glyph of request.glyphs ?? []) hb.hb_set_add(glyphSet, glyph);
  const dropSet = hb.hb_subset_input_set(input, SETS_DROP_TABLE_TAG);
  for (const tag of request.dropped ?? request.keptOnly ?? []) hb.hb_set_add(dropSet, tagValue(tag));
  if (request.keptOnly) hb.hb_set_invert(dropSet);
  const subset = hb.hb_subset_or_fail(face, input);
  hb.hb_subset_input_destroy(input);
  if (!subset) throw new Error("The font subsetter could not subset the font");
  const result = hb.hb_face_reference_blob(subset);
  hb.hb_face_destroy(subset);
  const lengthAt = hb.malloc(4);
  const at = hb.hb_blob_get_data(result, lengthAt);
  const length = new DataView(hb.memory.buffer).getUint32(lengthAt, true);
  hb.free(lengthAt);
  const out = new Uint8Array(hb.memory.buffer, at, length).slice();
  hb.hb_blob_destroy(result);
  if (length === 0) throw new Error("The font subsetter could not subset the font");
  return out;
}

// Tables that served the shaping done in the page, or a screen's pixel grid.
const NOT_EMBEDDED = ["GSUB", "GPOS", "GDEF", "kern", "hdmx", "VDMX", "LTSH", "gasp", "FFTM", "PfEd", "TeX ", "MATH"];

/** A glyph drawn away from its own origin (a mark set on its letter) or without its advance (a blank of no width). */
export interface ShiftedGlyph {
  glyph: number;
  dx: number;
  dy: number;
}

/**
 * The face as a document embeds it: the glyphs numbered in used (and their
 * components) at their own numbers, glyph 0 always. Each shifted glyph is
 * added after the subset's own glyphs, in order (the first is numbered the
 * file's glyph count less their number), as that glyph moved by its offset,
 * in font units, with no advance, so a mark can be drawn on its letter from
 * the pen's position and a blank takes no room.
 */
export function embeddedSubset(subsetter: FontSubsetter, font: Uint8Array, used: Iterable<number>, shifted: readonly ShiftedGlyph[] = []): Uint8Array {
  const glyphs = new Set([0, ...used, ...shifted.map((s) => s.glyph)]);
  const subset = runSubset(subsetter, font, { glyphs, dropped: NOT_EMBEDDED });
  return shifted.length > 0 ? withShiftedGlyphs(subset, shifted) : subset;
}

/**
 * Every glyph of the face without hinting and with only the tables named
 * (and the ones every font has), as the page build carries a face for the
 * documents' writer and shaper.
 */
export function withoutHinting(subsetter: FontSubsetter, font: Uint8Array, kept: readonly string[]): Uint8Array {
  const always = ["cmap", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "name", "OS/2", "post"];
  return runSubset(subsetter, font, { keepEverything: true, keptOnly: [...always, ...kept] });
}

// ---- The font file's tables ----

/** The glyph count of a font file; a document numbers shifted glyphs from the subset's count. */
export function glyphCountOf(font: Uint8Array): number {
  const maxp = tablesOf(font).get("maxp");
  if (!maxp || maxp.length < 6) throw new Error("The font has no maxp table");
  return new DataView(maxp.buffer, maxp.byteOffset, maxp.byteLength).getUint16(4);
}

function tablesOf(font: Uint8Array): Map<string, Uint8Array> {
  const view = new DataView(font.buffer, font.byteOffset, font.byteLength);
  const tables = new Map<string, Uint8Array>();
  const count = view.getUint16(4);
  for (let i = 0; i < count; i += 1) {
    const at = 12 + 16 * i;
    const tag = String.fromCharCode(...font.subarray(at, at + 4));
    const offset = view.getUint32(at + 8);
    const length = view.getUint32(at + 12);
    if (offset + length > font.length) throw new Error(`The font's ${tag.trim()} table runs past its end`);
    tables.set(tag, font.subarray(offset, offset + length));
  }
  return tables;
}

function checksum(data: Uint8Array): number {
  let sum = 0;
  for (let i = 0; i < data.length; i += 4) {
    const word = ((data[i] << 24) | ((data[i + 1] ?? 0) << 16) | ((data[i + 2] ?? 0) << 8) | (data[i + 3] ?? 0)) >>> 0;
    sum = (sum + word) >>> 0;
  }
  return sum;
}

/** A TrueType file of the tables: the directory, then each table on a 4-byte boundary, with their checksums. */
function fontFileOf(tables: Map<string, Uint8Array>): Uint8Array {
  const tags = [...tables.keys()].sort();
  const directorySize = 12 + 16 * tags.length;
  let total = directorySize;
  for (const tag of tags) total += (tables.get(tag)!.length + 3) & ~3;
  const file = new Uint8Array(total);
  const view = new DataView(file.buffer);
  const power = 2 ** Math.floor(Math.log2(tags.length));
  view.setUint32(0, 0x00010000);
  view.setUint16(4, tags.length);
  view.setUint16(6, power * 16);
  view.setUint16(8, Math.log2(power));
  view.setUint16(10, tags.length * 16 - power * 16);
  let at = directorySize;
  let headAt = -1;
  tags.forEach((tag, i) => {
    const data = tables.get(tag)!;
    const entry = 12 + 16 * i;
    for (let k = 0; k < 4; k += 1) file[entry + k] = tag.charCodeAt(k);
    view.setUint32(entry + 8, at);
    view.setUint32(entry + 12, data.length);
    file.set(data, at);
    if (tag === "head") {
      headAt = at;
      view.setUint32(at + 8, 0); // checkSumAdjustment, set below
    }
    view.setUint32(entry + 4, checksum(file.subarray(at, at + data.length)));
    at += (data.length + 3) & ~3;
  });
  if (headAt >= 0) view.setUint32(headAt + 8, (0xb1b0afba - checksum(file)) >>> 0);
  return file;
}

// Component flags of a composite glyph.
const ARGS_ARE_WORDS = 0x0001;
const ARGS_ARE_XY_VALUES = 0x0002;

/**
 * The subset with each shifted glyph added after its own glyphs: a composite
 * glyph of one component, the glyph moved by its offset, with no advance of
 * its own, since the pen does not move for a mark. glyf, loca (in long
 * offsets), hmtx, hhea and maxp are written anew, every other table is kept
 * as it is.
 */
function withShiftedGlyphs(font: Uint8Array, shifted: readonly ShiftedGlyph[]): Uint8Array {
  const tables = tablesOf(font);
  const table = (tag: string) => {
    const found = tables.get(tag);
    if (!found) throw new Error(`The font's subset has no ${tag} table`);
    return new DataView(found.buffer, found.byteOffset, found.byteLength);
  };
  const head = table("head");
  const hhea = table("hhea");
  const maxp = table("maxp");
  const loca = table("loca");
  const glyf = table("glyf");
  const hmtx = table("hmtx");
  const count = maxp.getUint16(4);
  const longOffsets = head.getInt16(50) === 1;
  const metricCount = hhea.getUint16(34);
  if (metricCount === 0 || metricCount > count || hmtx.byteLength < 4 * metricCount + 2 * (count - metricCount))
    throw new Error("The font's subset has a bad hmtx table");
  if (loca.byteLength < (longOffsets ? 4 : 2) * (count + 1)) throw new Error("The font's subset has a bad loca table");
  const glyphRange = (id: number): [number, number] =>
    longOffsets ? [loca.getUint32(4 * id), loca.getUint32(4 * id + 4)] : [2 * loca.getUint16(2 * id), 2 * loca.getUint16(2 * id + 2)];
  const bearing = (id: number) => (id < metricCount ? hmtx.getInt16(4 * id + 2) : hmtx.getInt16(4 * metricCount + 2 * (id - metricCount)));

  const total = count + shifted.length;
  const outlines: Uint8Array[] = [];
  const offsets = new DataView(new ArrayBuffer(4 * (total + 1)));
  const metrics = new DataView(new ArrayBuffer(4 * total));
  const glyfBytes = new Uint8Array(glyf.buffer, glyf.byteOffset, glyf.byteLength);
  let size = 0;
  const put = (id: number, outline: Uint8Array) => {
    offsets.setUint32(4 * id, size);
    outlines.push(outline);
    size += outline.length;
    // Each outline starts on an even offset.
    if (outline.length % 2) {
      outlines.push(new Uint8Array(1));
      size += 1;
    }
  };
  for (let id = 0; id < count; id += 1) {
    const [start, end] = glyphRange(id);
    if (start > end || end > glyf.byteLength) throw new Error("The font's subset has a bad loca table");
    put(id, glyfBytes.subarray(start, end));
    metrics.setUint16(4 * id, hmtx.getUint16(4 * Math.min(id, metricCount - 1)));
    metrics.setInt16(4 * id + 2, bearing(id));
  }
  shifted.forEach(({ glyph, dx, dy }, k) => {
    const id = count + k;
    metrics.setUint16(4 * id, 0);
    metrics.setInt16(4 * id + 2, glyph < count ? bearing(glyph) + dx : 0);
    const [start, end] = glyph < count ? glyphRange(glyph) : [0, 0];
    // A glyph without an outline moves nothing.
    if (end - start < 10) return put(id, new Uint8Array(0));
    const outline = new DataView(new ArrayBuffer(18));
    outline.setInt16(0, -1);
    outline.setInt16(2, glyf.getInt16(start + 2) + dx);
    outline.setInt16(4, glyf.getInt16(start + 4) + dy);
    outline.setInt16(6, glyf.getInt16(start + 6) + dx);
    outline.setInt16(8, glyf.getInt16(start + 8) + dy);
    outline.setUint16(10, ARGS_ARE_WORDS | ARGS_ARE_XY_VALUES);
    outline.setUint16(12, glyph);
    outline.setInt16(14, dx);
    outline.setInt16(16, dy);
    put(id, new Uint8Array(outline.buffer));
  });
  offsets.setUint32(4 * total, size);
  const glyfData = new Uint8Array(size);
  let at = 0;
  for (const outline of outlines) {
    glyfData.set(outline, at);
    at += outline.length;
  }

  const copy = (tag: string) => {
    const data = tables.get(tag)!.slice();
    return { data, view: new DataView(data.buffer) };
  };
  const newHead = copy("head");
  newHead.view.setInt16(50, 1); // long loca offsets
  const newHhea = copy("hhea");
  newHhea.view.setUint16(34, total);
  const newMaxp = copy("maxp");
  newMaxp.view.setUint16(4, total);
  // A shifted glyph is one component deeper than the glyph it moves, with
  // as many points and contours.
  if (newMaxp.data.length >= 32) {
    newMaxp.view.setUint16(10, Math.max(maxp.getUint16(10), maxp.getUint16(6)));
    newMaxp.view.setUint16(12, Math.max(maxp.getUint16(12), maxp.getUint16(8)));
    newMaxp.view.setUint16(28, Math.max(1, maxp.getUint16(28)));
    newMaxp.view.setUint16(30, maxp.getUint16(30) + 1);
  }
  const out = new Map(tables);
  out.set("glyf", glyfData);
  out.set("loca", new Uint8Array(offsets.buffer));
  out.set("hmtx", new Uint8Array(metrics.buffer));
  out.set("head", newHead.data);
  out.set("hhea", newHhea.data);
  out.set("maxp", newMaxp.data);
  return fontFileOf(out);
}
