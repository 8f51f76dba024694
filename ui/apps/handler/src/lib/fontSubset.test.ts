import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { jsPDF } from "jspdf";
import { afterAll, describe, expect, test } from "vitest";
import { pdfDocument, loadPdfFonts, PDF_FONT } from "./pdfFonts";
import { writtenPdf } from "../testing/writtenPdf";

const fonts = await loadPdfFonts();
const folder = mkdtempSync(join(tmpdir(), "font-subset-"));
afterAll(() => rmSync(folder, { recursive: true, force: true }));

/** The page as poppler draws it, as raw pixels. */
function pixels(doc: jsPDF, name: string): Buffer {
  const file = join(folder, name + ".pdf");
  writeFileSync(file, Buffer.from(doc.output("arraybuffer")));
  execFileSync("pdftoppm", ["-r", "150", "-gray", file, join(folder, name)]);
  return readFileSync(join(folder, name + "-1.pgm"));
}

// The same text in the same fonts, once with the document's own subsets and
// once with the whole font files embedded: every glyph, simple or built from
// others, must be drawn alike.
describe("the embedded subsets draw each glyph as the whole font does", () => {
  test.each([
    ["Latin and Vietnamese letters built from accents", "Nguyễn Văn An Łukasz Wróbel Şahin Ǻ"],
    ["Cyrillic, Greek and symbols", "Иван Δ → ✓ € № ½"],
  ])("%s", (name, text) => {
    const draw = (doc: jsPDF) => {
      for (const [k, style] of (["normal", "bold", "italic"] as const).entries()) {
        doc.setFont(PDF_FONT, style);
        doc.setFontSize(18);
        doc.text(text, 10, 20 + 12 * k);
      }
      return doc;
    };
    const subset = draw(pdfDocument(jsPDF, fonts));
    const whole = draw(pdfDocument(jsPDF, fonts));
    for (const [family, styles] of Object.entries(whole.getFontList()))
      for (const style of styles) {
        whole.setFont(family, style);
        const metadata = whole.getFont().metadata as { rawData?: Uint8Array; subset?: { encode: () => Uint8Array } } | undefined;
        if (metadata?.rawData && metadata.subset) metadata.subset.encode = () => metadata.rawData as Uint8Array;
      }
    const file = name.replace(/\W+/g, "-");
    expect(pixels(subset, file + "-subset").equals(pixels(whole, file + "-whole"))).toBe(true);
    const size = (which: string) => readFileSync(join(folder, `${file}-${which}.pdf`)).length;
    expect(size("subset") * 10).toBeLessThan(size("whole"));
  });
});

// Every face the documents embed, each with marks moved onto their letters,
// is a font the OpenType sanitizer takes as it is.
describe("every embedded face is a valid font", () => {
  test.each(["normal", "bold", "italic"] as const)("the %s faces with their fallbacks", (style) => {
    const doc = pdfDocument(jsPDF, fonts);
    doc.setFont(PDF_FONT, style);
    doc.text("Łukasz Wróbel مُحَمَّد עָלִיּ Rex 🐕 ✓", 10, 20);
    const written = writtenPdf(doc);
    expect(written.fonts.length).toBe(3);
    expect(written.refusedFonts).toEqual([]);
  });
});
