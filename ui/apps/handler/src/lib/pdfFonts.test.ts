import { jsPDF } from "jspdf";
import { describe, expect, test } from "vitest";
import { drawnGlyphs, writtenPdf } from "../testing/writtenPdf";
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
    const [marked, bare] = drawnGlyphs(writtenPdf(doc)).map((span) =>
      span.filter((glyph) => !/^\p{M}+$/u.test(glyph.text)).map((glyph) => glyph.glyph),
    );
    expect(bare.length).toBe([...plain].length);
    expect(marked).toEqual(bare);
  });
});
