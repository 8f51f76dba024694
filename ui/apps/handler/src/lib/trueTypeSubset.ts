// The part of a TrueType font a PDF document embeds: the outlines of the
// glyphs it draws (and the glyphs those are built from), at their own glyph
// numbers, since the document names glyphs by number. Every other glyph is
// left empty, and the tables a PDF viewer does not read (glyph names,
// layout, kerning) are left out, so a page of plain text carries a few
// kilobytes of font rather than the whole file.

// Hinting (the glyphs' instructions and the cvt, fpgm and prep tables they
// call) is left out as well: it tunes outlines to a screen's pixel grid, and
// PDF viewers and printers draw the outlines without it.
const KEPT_RAW = ["OS/2", "cmap"];

interface Table {
  offset: number;
  length: number;
}

function tablesOf(font: Uint8Array): Map<string, Table> {
  const view = new DataView(font.buffer, font.byteOffset, font.byteLength);
  const tables = new Map<string, Table>();
  const count = view.getUint16(4);
  for (let i = 0; i < count; i += 1) {
    const at = 12 + 16 * i;
    const tag = String.fromCharCode(...font.subarray(at, at + 4));
    tables.set(tag, { offset: view.getUint32(at + 8), length: view.getUint32(at + 12) });
  }
  return tables;
}

// Component flags of a composite glyph.
const ARGS_ARE_WORDS = 0x0001;
const HAS_SCALE = 0x0008;
const MORE_COMPONENTS = 0x0020;
const HAS_XY_SCALE = 0x0040;
const HAS_TWO_BY_TWO = 0x0080;
const HAS_INSTRUCTIONS = 0x0100;

/** Where each component record of a composite glyph starts, and where the last one ends. */
function componentsOf(glyph: DataView): { starts: number[]; end: number } {
  const starts: number[] = [];
  let at = 10;
  for (;;) {
    starts.push(at);
    const flags = glyph.getUint16(at);
    at += 4 + (flags & ARGS_ARE_WORDS ? 4 : 2);
    if (flags & HAS_SCALE) at += 2;
    else if (flags & HAS_XY_SCALE) at += 4;
    else if (flags & HAS_TWO_BY_TWO) at += 8;
    if (!(flags & MORE_COMPONENTS)) return { starts, end: at };
  }
}

/** The glyph's outline without its hinting instructions. */
function withoutInstructions(glyph: Uint8Array): Uint8Array {
  if (glyph.length < 10) return glyph;
  const view = new DataView(glyph.buffer, glyph.byteOffset, glyph.byteLength);
  const contours = view.getInt16(0);
  if (contours >= 0) {
    const lengthAt = 10 + 2 * contours;
    const instructions = view.getUint16(lengthAt);
    const out = new Uint8Array(glyph.length - instructions);
    out.set(glyph.subarray(0, lengthAt));
    out.set(glyph.subarray(lengthAt + 2 + instructions), lengthAt + 2);
    return out;
  }
  const { starts, end } = componentsOf(view);
  const out = glyph.slice(0, end);
  const outView = new DataView(out.buffer);
  for (const at of starts) outView.setUint16(at, outView.getUint16(at) & ~HAS_INSTRUCTIONS);
  return out;
}

function checksum(data: Uint8Array): number {
  let sum = 0;
  for (let i = 0; i < data.length; i += 4) {
    const word = ((data[i] << 24) | ((data[i + 1] ?? 0) << 16) | ((data[i + 2] ?? 0) << 8) | (data[i + 3] ?? 0)) >>> 0;
    sum = (sum + word) >>> 0;
  }
  return sum;
}

/** A glyph drawn away from its own origin: a mark set on its letter. */
export interface ShiftedGlyph {
  glyph: number;
  dx: number;
  dy: number;
}

/** The number of glyphs in the font; shifted glyphs are numbered from here on. */
export function glyphCountOf(font: Uint8Array): number {
  const maxp = tablesOf(font).get("maxp");
  if (!maxp) throw new Error("The font has no maxp table");
  return new DataView(font.buffer, font.byteOffset, font.byteLength).getUint16(maxp.offset + 4);
}

const ARGS_ARE_XY_VALUES = 0x0002;

/**
 * The font with only the glyphs numbered in used (and their components)
 * drawn; glyph 0 is always kept. Tables named in alsoKept are copied as they
 * are. Each shifted glyph is added after the font's own glyphs (numbered from
 * glyphCountOf) as a glyph made of that glyph moved by its offset, in font
 * units, so a mark can be drawn on its letter from the pen's position.
 */
export function subsetTrueType(font: Uint8Array, used: Iterable<number>, alsoKept: readonly string[] = [], shifted: readonly ShiftedGlyph[] = []): Uint8Array {
  const view = new DataView(font.buffer, font.byteOffset, font.byteLength);
  const tables = tablesOf(font);
  const table = (tag: string): Table => {
    const found = tables.get(tag);
    if (!found) throw new Error(`The font has no ${tag.trim()} table`);
    return found;
  };
  const head = table("head");
  const longOffsets = view.getInt16(head.offset + 50) === 1;
  const glyphCount = view.getUint16(table("maxp").offset + 4);
  const loca = table("loca");
  const glyf = table("glyf");
  const glyphRange = (id: number): [number, number] => {
    if (longOffsets) return [view.getUint32(loca.offset + 4 * id), view.getUint32(loca.offset + 4 * id + 4)];
    return [2 * view.getUint16(loca.offset + 2 * id), 2 * view.getUint16(loca.offset + 2 * id + 2)];
  };

  // The glyphs to keep, with the components of composite glyphs.
  const keep = new Set<number>();
  const pending = [0, ...used, ...shifted.map((s) => s.glyph)].filter((id) => Number.isInteger(id) && id >= 0 && id < glyphCount);
  while (pending.length > 0) {
    const id = pending.pop() as number;
    if (keep.has(id)) continue;
    keep.add(id);
    const [start, end] = glyphRange(id);
    if (end - start < 10 || view.getInt16(glyf.offset + start) >= 0) continue;
    const glyph = new DataView(font.buffer, font.byteOffset + glyf.offset + start, end - start);
    for (const at of componentsOf(glyph).starts) {
      const component = glyph.getUint16(at + 2);
      if (component < glyphCount && !keep.has(component)) pending.push(component);
    }
  }
  const last = Math.max(...keep);
  const count = shifted.length > 0 ? glyphCount + shifted.length : last + 1;
  const outlineOf = (id: number) => {
    const [start, end] = glyphRange(id);
    return withoutInstructions(font.subarray(glyf.offset + start, glyf.offset + end));
  };
  const shiftedOutline = ({ glyph, dx, dy }: ShiftedGlyph): Uint8Array => {
    const [start, end] = glyphRange(glyph);
    if (end - start < 10) return new Uint8Array(0);
    const component = new DataView(font.buffer, font.byteOffset + glyf.offset + start, 10);
    const out = new Uint8Array(18);
    const outView = new DataView(out.buffer);
    outView.setInt16(0, -1);
    outView.setInt16(2, component.getInt16(2) + dx);
    outView.setInt16(4, component.getInt16(4) + dy);
    outView.setInt16(6, component.getInt16(6) + dx);
    outView.setInt16(8, component.getInt16(8) + dy);
    outView.setUint16(10, ARGS_ARE_WORDS | ARGS_ARE_XY_VALUES);
    outView.setUint16(12, glyph);
    outView.setInt16(14, dx);
    outView.setInt16(16, dy);
    return out;
  };

  // glyf and loca (long offsets) with the kept outlines at their numbers.
  const outlines: Uint8Array[] = [];
  const offsets = new Uint8Array(4 * (count + 1));
  const offsetView = new DataView(offsets.buffer);
  let size = 0;
  for (let id = 0; id < count; id += 1) {
    offsetView.setUint32(4 * id, size);
    const outline = id >= glyphCount ? shiftedOutline(shifted[id - glyphCount]) : keep.has(id) ? outlineOf(id) : null;
    if (!outline) continue;
    outlines.push(outline);
    size += outline.length;
    // Each outline starts on an even offset.
    if (outline.length % 2) {
      outlines.push(new Uint8Array(1));
      size += 1;
    }
  }
  offsetView.setUint32(4 * count, size);
  const glyfData = new Uint8Array(size);
  let put = 0;
  for (const outline of outlines) {
    glyfData.set(outline, put);
    put += outline.length;
  }

  // hmtx with a full entry for every glyph up to the last kept, zero for the others.
  const hhea = table("hhea");
  const metricCount = view.getUint16(hhea.offset + 34);
  const hmtx = table("hmtx");
  const metrics = new Uint8Array(4 * count);
  const metricView = new DataView(metrics.buffer);
  for (const id of keep) {
    const advanceAt = hmtx.offset + 4 * Math.min(id, metricCount - 1);
    const bearingAt = id < metricCount ? hmtx.offset + 4 * id + 2 : hmtx.offset + 4 * metricCount + 2 * (id - metricCount);
    metricView.setUint16(4 * id, view.getUint16(advanceAt));
    metricView.setInt16(4 * id + 2, view.getInt16(bearingAt));
  }
  // A shifted glyph takes no room of its own: the pen does not move for a mark.
  shifted.forEach(({ glyph, dx }, k) => {
    const bearingAt = glyph < metricCount ? hmtx.offset + 4 * glyph + 2 : hmtx.offset + 4 * metricCount + 2 * (glyph - metricCount);
    metricView.setInt16(4 * (glyphCount + k) + 2, view.getInt16(bearingAt) + dx);
  });

  const copy = (tag: string) => font.slice(tables.get(tag)!.offset, tables.get(tag)!.offset + tables.get(tag)!.length);
  const headData = copy("head");
  new DataView(headData.buffer).setUint32(8, 0); // checkSumAdjustment, set below
  new DataView(headData.buffer).setInt16(50, 1); // long loca offsets
  const hheaData = copy("hhea");
  new DataView(hheaData.buffer).setUint16(34, count);
  const maxpData = copy("maxp");
  const maxpView = new DataView(maxpData.buffer);
  maxpView.setUint16(4, count);
  // A shifted glyph is one component deeper than the glyph it moves.
  if (shifted.length > 0 && maxpData.length >= 32) {
    maxpView.setUint16(28, Math.max(1, maxpView.getUint16(28)));
    maxpView.setUint16(30, maxpView.getUint16(30) + 1);
  }
  // post version 3: no glyph names, the rest of its header as it was.
  const postData = copy("post").slice(0, 32);
  new DataView(postData.buffer).setUint32(0, 0x00030000);

  const out = new Map<string, Uint8Array>([
    ["glyf", glyfData],
    ["head", headData],
    ["hhea", hheaData],
    ["hmtx", metrics],
    ["loca", offsets],
    ["maxp", maxpData],
    ["post", postData],
  ]);
  for (const tag of [...KEPT_RAW, ...alsoKept]) if (tables.has(tag)) out.set(tag, copy(tag));

  // The file: the table directory, then each table on a 4-byte boundary.
  const tags = [...out.keys()].sort();
  const directorySize = 12 + 16 * tags.length;
  let total = directorySize;
  for (const tag of tags) total += (out.get(tag)!.length + 3) & ~3;
  const file = new Uint8Array(total);
  const fileView = new DataView(file.buffer);
  const power = 2 ** Math.floor(Math.log2(tags.length));
  fileView.setUint32(0, 0x00010000);
  fileView.setUint16(4, tags.length);
  fileView.setUint16(6, power * 16);
  fileView.setUint16(8, Math.log2(power));
  fileView.setUint16(10, tags.length * 16 - power * 16);
  let at = directorySize;
  let headAt = 0;
  tags.forEach((tag, i) => {
    const data = out.get(tag)!;
    const entry = 12 + 16 * i;
    for (let k = 0; k < 4; k += 1) file[entry + k] = tag.charCodeAt(k);
    fileView.setUint32(entry + 4, checksum(data));
    fileView.setUint32(entry + 8, at);
    fileView.setUint32(entry + 12, data.length);
    file.set(data, at);
    if (tag === "head") headAt = at;
    at += (data.length + 3) & ~3;
  });
  fileView.setUint32(headAt + 8, (0xb1b0afba - checksum(file)) >>> 0);
  return file;
}

/** Every glyph of the font, without hinting and without the tables the PDF writer does not read. */
export function withoutHinting(font: Uint8Array, alsoKept: readonly string[]): Uint8Array {
  const view = new DataView(font.buffer, font.byteOffset, font.byteLength);
  const maxp = tablesOf(font).get("maxp");
  if (!maxp) throw new Error("The font has no maxp table");
  const count = view.getUint16(maxp.offset + 4);
  return subsetTrueType(font, Array.from({ length: count }, (_, id) => id), alsoKept);
}
