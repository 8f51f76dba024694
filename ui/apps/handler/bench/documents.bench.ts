// The page's documents, timed where their text setting shows: one line of
// 5,000 and of 10,000 characters drawn whole (target: the longer within 2.5
// times the shorter), and case reports and certification
// summaries naming 200 different people, one after another, as a unit prints
// them (each name is set anew; the fonts and the shaper are loaded once).
// Run by ./scripts/bench.sh documents; it is not a test and asserts nothing.
import { jsPDF } from "jspdf";
import { bench, describe } from "vitest";
import type { AnnualCertification } from "../src/api/types";
import { drawCaseReport, narrativeLinesOfText } from "../src/lib/caseReportPdf";
import { loadPdfFonts, pdfDocument } from "../src/lib/pdfFonts";
import { pdfSurface } from "../src/screens/training/certificatePdf";
import { drawCertificate } from "../src/screens/training/certifications";

const fonts = await loadPdfFonts();
const generatedAt = new Date(2026, 2, 5, 8, 0);
const report = (name: string) => ({ case_number: "2026/0012", report_types: ["tracking"], description: "Seen: " + name, handler_name: name, created_at: "2026-03-04T15:20:00Z" });

/** A whole document, written out as the page saves it. */
function caseReport(name: string, narrative: string): number {
  const doc = pdfDocument(jsPDF, fonts);
  drawCaseReport(doc, { report: report(name), lines: narrativeLinesOfText(narrative), photos: [], generatedAt });
  return doc.output("arraybuffer").byteLength;
}

// A line of words of one script (so it is one run, set in one go), as long as asked.
const LATIN = ["The", "dog", "indicated", "at", "the", "trunk", "near", "Nguyễn", "Łukasz", "12", "Main", "St."];
const ARABIC = ["مُحَمَّد", "علي", "حسن", "وصل", "الكلب", "إلى", "الباب", "عَلِيّ"];
const lineOf = (words: readonly string[], length: number) => {
  let line = "";
  for (let k = 0; line.length < length; k += 1) line += words[k % words.length] + " ";
  return line.slice(0, length);
};

/** One line drawn whole (measured, set and drawn), written out. */
function oneLine(line: string): number {
  const doc = pdfDocument(jsPDF, fonts);
  doc.text(line, 10, 20);
  return doc.output("arraybuffer").byteLength;
}

const FIRST = ["Dana", "محمد", "דוד", "Łukasz", "Nguyễn", "Иван", "Zoë", "Şahin", "عَلِيّ", "נֹחַ"];
const LAST = ["Reyes", "علي", "כהן", "Wróbel", "Văn An", "Petrov", "Okafor", "Dvořák", "حسن", "Levi", "Kim", "Moreau", "Santos", "Novak", "Haddad", "Berg", "Rossi", "Tanaka", "Silva", "Ivanova"];
const names = FIRST.flatMap((first) => LAST.map((last) => `${first} ${last}`));
let nextName = 0;
const distinct = () => names[nextName++ % names.length];

const certification = (name: string) =>
  ({
    id: "c",
    team_id: "t1",
    cert_year: "2026",
    cert_date: "2026-03-05",
    expiration_date: null,
    issuing_agency: "State K9 Association",
    evaluator_name: name,
    specialties: [{ specialty: "Narcotics", result: "pass", score: "92", notes: "Handled by " + name }],
    overall_notes: "Overall: " + name,
    certificate_files: [{ name: name + ".pdf", path: "/records/" + name + ".pdf" }],
    evaluation_files: [],
    video_files: [],
  }) as unknown as AnnualCertification;

const once = { iterations: 8, time: 0, warmupIterations: 2, warmupTime: 0 };
const everyName = { iterations: names.length, time: 0, warmupIterations: 0, warmupTime: 0 };

describe("one long line", () => {
  for (const [script, words] of [["Latin", LATIN], ["Arabic", ARABIC]] as const)
    for (const length of [5000, 10000]) bench(`${length} characters of ${script}`, () => void oneLine(lineOf(words, length)), once);
});

describe("200 different names", () => {
  bench("a case report", () => {
    const name = distinct();
    caseReport(name, `${name} was seen at the gate.\nK9 Rex indicated; ${name} ran north.`);
  }, everyName);
  bench("a certification summary", () => {
    const doc = pdfDocument(jsPDF, fonts);
    const name = distinct();
    drawCertificate({ ...pdfSurface(doc), save: () => doc.output("arraybuffer") }, certification(name), "Team " + name);
  }, everyName);
});
