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
    // Marks and the invisible direction marks that bound a run are left out.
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
