// Sets one line of a document's text: ordered by the Unicode bidirectional
// algorithm as a whole, cut into pieces by face and embedding level, and each
// piece shaped by HarfBuzz with its face's own tables (Arabic joining, mark
// positioning, the font's ligatures). The result says which glyph goes where
// and which characters each glyph stands for, so the writer can draw the line
// and a reader can give it back as it was typed; where a right-to-left stretch
// needs it, a glyph's text for readers that sort by position carries a mark
// of direction, so those read the stretch as typed too.
import bidiFactory from "bidi-js";
import type * as HarfBuzz from "harfbuzzjs";

export type HarfBuzzModule = typeof HarfBuzz;

/** A face as the setter uses it: HarfBuzz's font over the file and whether it maps a character. */
export interface SettingFace {
  readonly shaper: HarfBuzz.Font;
  readonly unitsPerEm: number;
  has(code: number): boolean;
}

export interface SetGlyph {
  id: number;
  /** Advance and offsets in the face's font units. */
  advance: number;
  dx: number;
  dy: number;
  /**
   * Where its origin stands from the pen, on the baseline, in font units: a
   * mark of right-to-left text stands a unit before its letter's left edge
   * (its outline a unit further right), so a reader that sorts by position
   * puts it beside its letter, not between two.
   */
  shift: number;
  /** The characters this glyph stands for (a ligature's several, a mark its own; "" for the second glyph of one character). */
  text: string;
  /** Its text with a mark of direction beside it, for a reader that orders by position (see closeStretches). */
  actualText?: string;
}

export interface SetPiece<F extends SettingFace> {
  face: F;
  /** From left to right (glyphs of no advance where their shift puts them); a right-to-left piece is drawn from its last glyph to its first. */
  glyphs: SetGlyph[];
  /** The right-to-left run the piece belongs to (runs are numbered in the line), or -1. */
  run: number;
  /** Where the piece starts in the line as typed, in characters. */
  start: number;
  /** Its glyphs are in visual order, as always; they were shaped right to left. */
  rightToLeft: boolean;
}

export interface SetLine<F extends SettingFace> {
  /** The pieces from left to right. */
  pieces: SetPiece<F>[];
  /** The line's width in ems. */
  width: number;
}

// Printed for a character no face has (a Chinese letter, say): a visible
// mark, never another letter.
export const REPLACEMENT = 0xfffd;

const bidi = bidiFactory();
const IGNORABLE = /^\p{Default_Ignorable_Code_Point}$/u;
const MARK = /^\p{M}$/u;
const LETTER_OR_MARK = /^[\p{L}\p{M}]$/u;
const LETTER = /^\p{L}$/u;
// Spaces, digits and punctuation: in right-to-left text they stay in the
// face of the word before them, so a name's words are one piece.
const SHARED = /^[\p{Script=Common}\p{Script=Inherited}]$/u;

const UNDECIDED = -1;

interface Piece {
  start: number;
  length: number;
  face: number;
  level: number;
  run: number;
}

/** Rule L2 of the bidirectional algorithm on whole pieces: from the highest level down to the lowest odd one, every stretch at that level or above is reversed. */
function reorder<T extends { level: number }>(pieces: T[]): T[] {
  const out = [...pieces];
  const levels = out.map((p) => p.level);
  const highest = Math.max(0, ...levels);
  const odd = levels.filter((l) => l % 2 === 1);
  if (odd.length === 0) return out;
  const lowestOdd = Math.min(...odd);
  for (let level = highest; level >= lowestOdd; level -= 1) {
    for (let at = 0; at < out.length; ) {
      if (out[at].level < level) {
        at += 1;
        continue;
      }
      let end = at;
      while (end < out.length && out[end].level >= level) end += 1;
      out.splice(at, end - at, ...out.slice(at, end).reverse());
      at = end;
    }
  }
  return out;
}

// A character of each bidirectional class from the Basic Multilingual Plane,
// to stand for a character beyond it: the bidirectional algorithm then sees
// one character of the right class where the line holds two UTF-16 units
// (an emoji or a mathematical letter), as it does in every other writer.
const STAND_IN: Record<string, string> = {
  L: "a",
  R: "\u05D0",
  AL: "\u0627",
  EN: "0",
  ES: "+",
  ET: "#",
  AN: "\u0660",
  CS: ",",
  B: "\u2029",
  S: "\t",
  WS: " ",
  ON: "!",
  BN: "\u00AD",
  NSM: "\u0300",
  LRO: "\u202D",
  RLO: "\u202E",
  LRE: "\u202A",
  RLE: "\u202B",
  PDF: "\u202C",
  LRI: "\u2066",
  RLI: "\u2067",
  FSI: "\u2068",
  PDI: "\u2069",
};

/**
 * Each character's embedding level, by code point. Every line is a
 * left-to-right paragraph, as the page's own fields show it, whatever letter
 * it begins with: a right-to-left name inside it is a run of its own.
 */
function embeddingLevels(codes: readonly number[]): number[] {
  let standIn = "";
  for (const code of codes) {
    const character = String.fromCodePoint(code);
    standIn += code > 0xffff ? (STAND_IN[bidi.getBidiCharTypeName(character)] ?? "!") : character;
  }
  return Array.from(bidi.getEmbeddingLevels(standIn, "ltr").levels);
}

/**
 * The line set in the chain of faces (the first that has a character draws
 * it). Control characters become spaces, default-ignorable characters (bidi
 * isolates, joiners, variation selectors, the soft hyphen) are not drawn, and
 * a character no face has is drawn as the replacement mark.
 */
export function setLine<F extends SettingFace>(harfBuzz: HarfBuzzModule, line: string, chain: readonly (() => F)[]): SetLine<F> {
  const text = line.replace(/[\u0000-\u001f\u007f]/g, " ");
  const codes = Array.from(text, (character) => character.codePointAt(0)!);
  const levels = embeddingLevels(codes);
  const n = codes.length;
  const faces: F[] = [];
  const faceAt = (index: number) => (faces[index] ??= chain[index]());

  // Each character's face.
  const faceOf = new Array<number>(n).fill(UNDECIDED);
  let previous = -1;
  for (let i = 0; i < n; i += 1) {
    const character = String.fromCodePoint(codes[i]);
    if (IGNORABLE.test(character)) continue;
    const stays =
      previous >= 0 &&
      (MARK.test(character) || (levels[i] % 2 === 1 && levels[previous] === levels[i] && SHARED.test(character))) &&
      faceAt(faceOf[previous]).has(codes[i]);
    if (stays) faceOf[i] = faceOf[previous];
    else
      for (let k = 0; k < chain.length && faceOf[i] === UNDECIDED; k += 1) if (faceAt(k).has(codes[i])) faceOf[i] = k;
    if (faceOf[i] === UNDECIDED) {
      codes[i] = REPLACEMENT;
      faceOf[i] = 0;
      for (let k = 0; k < chain.length; k += 1)
        if (faceAt(k).has(REPLACEMENT)) {
          faceOf[i] = k;
          break;
        }
    }
    previous = i;
  }
  const firstDrawn = faceOf.findIndex((f) => f !== UNDECIDED);
  if (firstDrawn < 0) return { pieces: [], width: 0 };
  // An invisible character goes with its neighbours, so it never splits a piece.
  for (let i = 0; i < n; i += 1) {
    if (faceOf[i] !== UNDECIDED) continue;
    const from = i < firstDrawn ? firstDrawn : i - 1;
    faceOf[i] = faceOf[from];
    levels[i] = levels[from];
  }

  // Right-to-left runs: stretches above the left-to-right level that hold
  // right-to-left text (digits inside them belong to them).
  const runOf = new Array<number>(n).fill(-1);
  let runs = 0;
  for (let i = 0; i < n; ) {
    if (levels[i] === 0) {
      i += 1;
      continue;
    }
    let end = i;
    while (end < n && levels[end] > 0) end += 1;
    if (levels.slice(i, end).some((l) => l % 2 === 1)) runOf.fill(runs++, i, end);
    i = end;
  }

  const pieces: Piece[] = [];
  for (let i = 0; i < n; i += 1) {
    const last = pieces[pieces.length - 1];
    if (last && last.face === faceOf[i] && last.level === levels[i] && last.run === runOf[i]) last.length += 1;
    else pieces.push({ start: i, length: 1, face: faceOf[i], level: levels[i], run: runOf[i] });
  }

  const set: (SetPiece<F> & { level: number })[] = [];
  let width = 0;
  for (const piece of pieces) {
    const face = faceAt(piece.face);
    const rightToLeft = piece.level % 2 === 1;
    const buffer = new harfBuzz.Buffer();
    // The whole line is the context, so letters join across a change of face.
    buffer.addCodePoints(codes, piece.start, piece.length);
    buffer.setDirection(rightToLeft ? harfBuzz.Direction.RTL : harfBuzz.Direction.LTR);
    buffer.guessSegmentProperties();
    buffer.setClusterLevel(harfBuzz.ClusterLevel.MONOTONE_CHARACTERS);
    // A mark typed without a letter is drawn as it is, without the dotted
    // circle a shaper would put under it (a glyph that stands for nothing typed).
    buffer.setFlags(
      harfBuzz.BufferFlag.REMOVE_DEFAULT_IGNORABLES |
        harfBuzz.BufferFlag.DO_NOT_INSERT_DOTTED_CIRCLE |
        (piece.start === 0 ? harfBuzz.BufferFlag.BOT : 0) |
        (piece.start + piece.length === n ? harfBuzz.BufferFlag.EOT : 0),
    );
    // Left-to-right text keeps each glyph's own advance, as the layout
    // measured it; right-to-left scripts get their fonts' whole shaping.
    harfBuzz.shape(face.shaper, buffer, rightToLeft ? undefined : LEFT_TO_RIGHT_FEATURES(harfBuzz));
    const infos = buffer.getGlyphInfos();
    const positions = buffer.getGlyphPositions();
    // A cluster's characters run to the next cluster in logical order. Each
    // of its glyphs that is a character's own glyph stands for that
    // character (a mark the shaper moved into a letter's cluster); the
    // letters left go to the first other glyph (a ligature, a precomposed
    // letter), and the marks left to a mark glyph of the cluster when there
    // is one, so no glyph that a reader turns round with its right-to-left
    // neighbours holds a letter and a mark. Each text is in composed form.
    // The glyphs of each cluster are gathered in one pass over the run, so
    // a long line takes time in proportion to its length.
    const membersOf = new Map<number, number[]>();
    infos.forEach((glyph, k) => {
      const members = membersOf.get(glyph.cluster);
      if (members) members.push(k);
      else membersOf.set(glyph.cluster, [k]);
    });
    const starts = [...membersOf.keys()].sort((a, b) => a - b);
    const texts = new Array<string>(infos.length).fill("");
    for (const [index, cluster] of starts.entries()) {
      const next = starts[index + 1] ?? piece.start + piece.length;
      const left = codes.slice(cluster, next).filter((c) => !IGNORABLE.test(String.fromCodePoint(c)));
      const members = membersOf.get(cluster)!;
      const unmatched: number[] = [];
      for (const k of members) {
        const own = left.findIndex((c) => face.shaper.nominalGlyph(c) === infos[k].codepoint);
        if (own >= 0) texts[k] = String.fromCodePoint(...left.splice(own, 1));
        else unmatched.push(k);
      }
      const isMark = (c: number) => MARK.test(String.fromCodePoint(c));
      const letters = left.filter((c) => !isMark(c));
      const marks = left.filter(isMark);
      const letterGlyph = unmatched[0] ?? members[0];
      texts[letterGlyph] += String.fromCodePoint(...letters);
      const markGlyph = members.find((k) => texts[k] !== "" && [...texts[k]].every((c) => MARK.test(c))) ?? letterGlyph;
      texts[markGlyph] += String.fromCodePoint(...marks);
    }
    for (let k = 0; k < texts.length; k += 1) texts[k] = texts[k].normalize("NFC");
    const glyphs: SetGlyph[] = [];
    const blank = blankOf(face);
    const place = (id: number, advance: number, dx: number, dy: number, text: string) => {
      // A right-to-left mark stands a unit before its letter's left edge;
      // its outline stays where the shaper put it.
      const nudge = rightToLeft && advance === 0 ? 1 : 0;
      glyphs.push({ id, advance, dx: dx + nudge, dy, shift: -nudge, text });
    };
    infos.forEach((glyph, k) => {
      const { xAdvance, xOffset, yOffset } = positions[k];
      width += xAdvance / face.unitsPerEm;
      let text = texts[k];
      // A right-to-left letter drawn with its marks in one glyph (a
      // precomposed vav with holam, say) keeps the letter; its marks go on
      // a blank glyph of no width after it, as a separate mark would be.
      const firstMark = [...text].findIndex((c) => MARK.test(c));
      if (rightToLeft && blank !== undefined && firstMark > 0) {
        const characters = [...text];
        text = characters.slice(0, firstMark).join("");
        place(blank, 0, 0, 0, characters.slice(firstMark).join(""));
      }
      place(glyph.codepoint, xAdvance, xOffset, yOffset, text);
    });
    if (glyphs.length > 0) set.push({ face, glyphs, run: piece.run, start: piece.start, rightToLeft, level: piece.level });
  }
  const ordered = reorder(set).map(({ level: _, ...piece }) => piece);
  closeStretches(ordered);
  return { pieces: ordered, width };
}

/** The face's blank (its space glyph), which carries what draws nothing: a precomposed letter's marks. */
const blankOf = (face: SettingFace) => {
  const blank = face.shaper.nominalGlyph(0x20);
  return blank ? blank : undefined;
};

/**
 * Two readers, two ways of reading a right-to-left stretch of a line back.
 * MuPDF takes the text in the order it is drawn, and so reads every stretch
 * as typed. pdftotext sorts the line's text by where it stands and turns
 * round each part that runs from a right-to-left letter to the next
 * left-to-right letter or digit: a mark on the stretch's last letter stands
 * first by position (a unit before its letter) and, being no letter, is read
 * before the stretch; and the spaces and punctuation after the stretch are
 * taken into it and read before it. Only a character of a direction starts
 * or ends such a part, and pdftotext gives back every character it orders
 * by, so it reads these lines as typed only with a mark in its text. The
 * marks go where only such a reader looks: in a glyph's ActualText (which
 * MuPDF does not read), in place of the glyph's own text.
 * - a mark on the last letter of a stretch's last right-to-left word reads
 *   as a right-to-left mark and the mark, so the part turned round begins
 *   there;
 * - when the line goes on after a stretch, the stretch's rightmost glyph
 *   reads as its text and a left-to-right mark, so the part ends there.
 * The pieces are from left to right, each right-to-left piece drawn from its
 * last glyph to its first and a stretch's pieces in the order typed.
 */
function closeStretches<F extends SettingFace>(pieces: SetPiece<F>[]): void {
  const firstShown = (glyph: SetGlyph) => String.fromCodePoint(glyph.text.codePointAt(0) ?? 0x20);
  // The runs a right-to-left letter has been drawn in so far, from the left.
  const lettered = new Set<number>();
  for (const piece of pieces) {
    if (!piece.rightToLeft) continue;
    piece.glyphs.forEach((glyph, k) => {
      const shown = firstShown(glyph);
      // A mark with no letter or mark left of it is on a word's last letter;
      // one with a right-to-left letter further left is inside the part.
      if (MARK.test(shown) && (k === 0 || !LETTER_OR_MARK.test(firstShown(piece.glyphs[k - 1]))) && !lettered.has(piece.run))
        glyph.actualText = "\u200F" + glyph.text;
      if (LETTER.test(shown)) lettered.add(piece.run);
    });
  }
  for (let at = 0; at < pieces.length; ) {
    let end = at + 1;
    if (pieces[at].run < 0) {
      at = end;
      continue;
    }
    while (end < pieces.length && pieces[end].run === pieces[at].run) end += 1;
    const rightmost = pieces[end - 1];
    const edge = rightmost.glyphs[rightmost.glyphs.length - 1];
    if (rightmost.rightToLeft && end < pieces.length && edge) edge.actualText = (edge.actualText ?? edge.text) + "\u200E";
    at = end;
  }
}

let leftToRight: HarfBuzz.Feature[] | undefined;
const LEFT_TO_RIGHT_FEATURES = (harfBuzz: HarfBuzzModule) =>
  (leftToRight ??= ["-kern", "-liga"].map((feature) => harfBuzz.Feature.fromString(feature)!));
