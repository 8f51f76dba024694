// What the PDF writer does not read from a TrueType font itself: the glyphs
// of characters beyond the Basic Multilingual Plane (its cmap reader knows
// only the 16-bit subtable).

/** The glyph of each character beyond U+FFFF the font maps, from its 32-bit (format 12) cmap subtable. */
export function glyphsBeyondBmp(font: Uint8Array): Map<number, number> {
  const view = new DataView(font.buffer, font.byteOffset, font.byteLength);
  const glyphs = new Map<number, number>();
  let cmap = -1;
  for (let i = 0; i < view.getUint16(4); i += 1) {
    const entry = 12 + 16 * i;
    if (String.fromCharCode(...font.subarray(entry, entry + 4)) === "cmap") cmap = view.getUint32(entry + 8);
  }
  if (cmap < 0) return glyphs;
  for (let i = 0; i < view.getUint16(cmap + 2); i += 1) {
    const record = cmap + 4 + 8 * i;
    const platform = view.getUint16(record);
    const encoding = view.getUint16(record + 2);
    const table = cmap + view.getUint32(record + 4);
    const unicodeFull = (platform === 3 && encoding === 10) || (platform === 0 && (encoding === 4 || encoding === 6));
    if (!unicodeFull || view.getUint16(table) !== 12) continue;
    const groups = view.getUint32(table + 12);
    for (let g = 0; g < groups; g += 1) {
      const at = table + 16 + 12 * g;
      const first = view.getUint32(at);
      const last = view.getUint32(at + 4);
      const glyph = view.getUint32(at + 8);
      for (let code = Math.max(first, 0x10000); code <= last; code += 1) glyphs.set(code, glyph + code - first);
    }
    break;
  }
  return glyphs;
}
