import { jsPDF } from "jspdf";
import { describe, expect, test } from "vitest";
import type { AnnualCertification } from "../../api/types";
import { pdfDocument, loadPdfFonts } from "../../lib/pdfFonts";
import { expectNoTextOverTextNorOffThePage, expectReadsBackAsTyped, LONG_NAMES, SCRIPT_NAMES, TYPED_TEXTS, writtenPdf } from "../../testing/writtenPdf";
import { pdfSurface } from "./certificatePdf";
import { drawCertificate } from "./certifications";

const fonts = await loadPdfFonts();

const record = (typed: string) =>
  ({
    id: "c",
    team_id: "t1",
    cert_year: "2026",
    cert_date: "2026-03-05",
    expiration_date: null,
    issuing_agency: typed,
    evaluator_name: typed,
    specialties: [{ specialty: typed, result: "pass", score: "92", notes: "Handled by " + typed }],
    overall_notes: "Overall: " + typed,
    certificate_files: [{ name: typed + ".pdf", path: "/records/" + typed + ".pdf" }],
    evaluation_files: [],
    video_files: [],
  }) as unknown as AnnualCertification;

describe("the certification summary on the PDF writer", () => {
  test.each(TYPED_TEXTS)("the team, agency, evaluator, specialty, notes and files print %s as typed", (typed) => {
    const doc = pdfDocument(jsPDF, fonts);
    let saved = "";
    drawCertificate({ ...pdfSurface(doc), save: (name) => (saved = name) }, record(typed), "Team " + typed);
    const written = writtenPdf(doc);
    const text = written.pages.join("\n");
    for (const line of ["Team " + typed, "Note: Handled by " + typed, "Overall: " + typed, `[Certificate] ${typed}.pdf`, `/records/${typed}.pdf`])
      expect(text).toContain(line);
    // Team, agency, evaluator, specialty, note, notes, file name and path.
    expect(text.split(typed).length - 1).toBe(8);
    expect(saved).not.toBe("");
    expect(written.fonts.length).toBeGreaterThan(0);
    expect(written.fonts.filter((font) => !font.embedded)).toEqual([]);
    expect(written.fault).toBe("");
  });
});

describe("the certification summary reads right in every script", () => {
  test.each(SCRIPT_NAMES)("a $script name reads back as typed", ({ typed, read }) => {
    const doc = pdfDocument(jsPDF, fonts);
    drawCertificate({ ...pdfSurface(doc), save: () => {} }, record(typed), typed);
    // Team, agency, evaluator, specialty, note, notes, file name and path.
    expectReadsBackAsTyped(writtenPdf(doc), read, 8);
  });
});

// A value in a place of one line is shortened to its room; notes and paths wrap.
describe("the certification summary keeps every long value in its room", () => {
  test.each(LONG_NAMES)("%s as team, agency, evaluator, specialty, score and file", (name) => {
    const doc = pdfDocument(jsPDF, fonts);
    const long = { ...record(name), specialties: [{ specialty: name, result: name, score: name, notes: name }] } as AnnualCertification;
    drawCertificate({ ...pdfSurface(doc), save: () => {} }, long, "Team " + name);
    const written = writtenPdf(doc);
    expectNoTextOverTextNorOffThePage(written);
    expect(written.pages[0]).toContain("ANNUAL CERTIFICATION");
  });
});
