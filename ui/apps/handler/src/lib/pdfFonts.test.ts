import { jsPDF } from "jspdf";
import { describe, expect, test } from "vitest";
import { drawnGlyphs, expectReadsBackAsTyped, writtenPdf } from "../testing/writtenPdf";
import { loadPdfFonts, pdfDocument } from "./pdfFonts";

const fonts = await loadPdfFonts();

// Vowel marks sit on the letters and change nothing about them: each letter
// takes the joining form the font gives it in the plain spelling.
describe("Arabic letters join alike with and without their marks", () => {
  test.each([
    ["مُحَمَّد", "محمد"],
    ["محمّد", "محمد"],
    ["عَلِيّ", "علي"],
    ["حَسَن", "حسن"],
  ])("%s draws the letters of %s", (vocalized, plain) => {
    const doc = pdfDocument(jsPDF, fonts);
    doc.text(vocalized, 20, 20);
    doc.text(plain, 20, 40);
    // Marks are left out.
    const [marked, bare] = drawnGlyphs(writtenPdf(doc)).map((span) =>
      span.filter((glyph) => !/^[\p{M}\p{Cf}]+$/u.test(glyph.text)).map((glyph) => glyph.glyph),
    );
    expect(bare.length).toBe([...plain].length);
    expect(marked).toEqual(bare);
  });
});

// The same glyph can stand for different typed text on one page (a letter
// typed whole and the same letter typed as letter and marks) and the same
// letters can be drawn with and without marks: each name reads back as its own.
describe("two spellings on one page each read back as typed", () => {
  test.each([
    ["مُحَمَّد", "محمد"],
    ["Nguyễn", "Nguye\u0302\u0303n"],
    ["שָׁלוֹם", "שלום"],
  ])("%s and %s", (first, second) => {
    const doc = pdfDocument(jsPDF, fonts);
    doc.text(first, 20, 20);
    doc.text(second, 20, 40);
    const written = writtenPdf(doc);
    const same = first.normalize("NFC") === second.normalize("NFC");
    for (const name of [first, second]) expectReadsBackAsTyped(written, name, same ? 2 : 1);
  });
});

// Reading a face takes the writer a while (the file copied out of its string
// and every table parsed): it reads each face once in a run, not for every
// document that draws in it.
describe("each face is read once for every document", () => {
  test("a later document in every face reads none of them again", () => {
    const draw = () => {
      const doc = pdfDocument(jsPDF, fonts);
      for (const [k, style] of ["normal", "bold", "italic"].entries()) {
        doc.setFont("LiberationSans", style);
        doc.text("Łukasz محمد דוד Rex 🐕", 20, 20 + 10 * k);
      }
      return doc;
    };
    writtenPdf(draw());
    const ttf = (jsPDF as unknown as { API: { TTFFont: { open: (file: Uint8Array) => unknown } } }).API.TTFFont;
    const open = ttf.open;
    let opened = 0;
    ttf.open = (file) => {
      opened += 1;
      return open(file);
    };
    try {
      const later = writtenPdf(draw());
      expect(opened).toBe(0);
      expect(later.fonts.length).toBe(6);
      expectReadsBackAsTyped(later, "Łukasz محمد דוד Rex 🐕", 3);
    } finally {
      ttf.open = open;
    }
  });
});
