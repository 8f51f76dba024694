import { jsPDF } from "jspdf";
import { autoTable } from "jspdf-autotable";
import { describe, expect, test } from "vitest";
import { pdfDocument, loadPdfFonts } from "../../lib/pdfFonts";
import { expectNoTextOverTextNorOffThePage, expectReadsBackAsTyped, LONG_NAMES, mupdfText, readText, SCRIPT_NAMES, TYPED_TEXTS, writtenPdf } from "../../testing/writtenPdf";
import { drawFundraiserReport, reportSurface, type ReportInput, type ReportSurface } from "./finalReport";

const fonts = await loadPdfFonts();

interface Drawn {
  text: string;
  x: number;
  y: number;
  size: number;
}

// Records what the report draws; every table is 40 mm high.
function recorder() {
  const texts: Drawn[] = [];
  const tables: { startY: number; head: string[]; rows: string[][] }[] = [];
  let saved = "";
  const surface: ReportSurface = {
    text: (text, x, y, { size }) => texts.push({ text, x, y, size }),
    lines: (text) => [text],
    table: (startY, head, rows) => {
      tables.push({ startY, head, rows });
      return startY + 40;
    },
    save: (name) => (saved = name),
  };
  return { surface, texts, tables, saved: () => saved };
}

const base: ReportInput = {
  fundraiser: { fundraiser_name: "Spring Gala", fundraiser_type: "Gala", fundraiser_date: "2025-03-01", location: "Hall", status: "active" },
  stats: { money_received: 100, total_overhead: 1334.5, outstanding: 0.125, net_proceeds: -1234.5 },
  donations: [],
  costs: [],
};
const at = (drawn: Drawn[], prefix: string) => drawn.find((d) => d.text.startsWith(prefix));

describe("the final report's layout", () => {
  test("without donations or costs the footer stands at 265 and 270", () => {
    const r = recorder();
    drawFundraiserReport(r.surface, base, new Date(2025, 3, 2, 10, 30));
    expect(r.tables).toEqual([]);
    expect(at(r.texts, "Generated on ")?.y).toBe(265);
    expect(at(r.texts, "Project Halvern")?.y).toBe(270);
    expect(at(r.texts, "Status: ")?.text).toBe("Status: ACTIVE");
    expect(at(r.texts, "Net Proceeds: ")).toMatchObject({ text: "Net Proceeds: $-1,234.50", y: 115, size: 14 });
    expect(at(r.texts, "Outstanding: ")?.text).toBe("Outstanding: $0.125");
    expect(r.saved()).toBe("Spring_Gala_Report.pdf");
  });

  test("costs without donations: the expense table starts at 155", () => {
    const r = recorder();
    drawFundraiserReport(r.surface, { ...base, costs: [{ date: "2025-03-01", cost_type: "Food", description: "Rolls", amount: 7 }] }, new Date());
    expect(at(r.texts, "Income Details")).toBeUndefined();
    expect(at(r.texts, "Expense Details")?.y).toBe(150);
    expect(r.tables).toEqual([{ startY: 155, head: ["Date", "Category", "Description", "Amount"], rows: [[expect.any(String), "Food", "Rolls", "$7.00"]] }]);
    expect(at(r.texts, "Generated on ")?.y).toBe(155 + 40 + 15);
  });

  test("both tables: the expenses follow the income table's lower end", () => {
    const r = recorder();
    drawFundraiserReport(
      r.surface,
      {
        ...base,
        donations: [
          { date: "2025-03-02", business_name: "Acme", received: true, amount: 100 },
          { date: "2025-03-01", business_name: "Bolt", received: false, amount: 0.125 },
        ],
        costs: [{ date: "2025-03-01", cost_type: "Food", description: "Rolls", amount: 7 }],
      },
      new Date(),
    );
    expect(r.tables.map((t) => t.startY)).toEqual([135, 195]);
    expect(r.tables[0].rows.map((row) => row.slice(1))).toEqual([
      ["Acme", "Received", "$100.00"],
      ["Bolt", "Pending", "$0.125"],
    ]);
    expect(at(r.texts, "Expense Details")?.y).toBe(190);
    expect(at(r.texts, "Project Halvern")?.y).toBe(255);
  });
});

describe("the report on the PDF writer", () => {
  test("a long table goes on to a second page and the footer follows it there", () => {
    const saved: string[] = [];
    const doc = pdfDocument(jsPDF, fonts);
    const surface = reportSurface(doc, autoTable);
    const pdf = { ...surface, save: (name: string) => saved.push(name) };
    const donations = Array.from({ length: 60 }, (_, k) => ({ date: "2025-03-01", business_name: `Donor ${k}`, received: k % 2 === 0, amount: k }));
    let end = 0;
    drawFundraiserReport(
      { ...pdf, table: (y, head, body, fill) => (end = surface.table(y, head, body, fill)) },
      { ...base, donations },
      new Date(),
    );
    expect(saved).toEqual(["Spring_Gala_Report.pdf"]);
    expect(end).toBeGreaterThan(20);
    expect(end).toBeLessThan(297);
    expect(doc.getNumberOfPages()).toBeGreaterThan(1);
  });

  test.each(TYPED_TEXTS)("the fundraiser, its place and the table cells print %s as typed, in embedded fonts", (typed) => {
    const doc = pdfDocument(jsPDF, fonts);
    const surface = { ...reportSurface(doc, autoTable), save: () => {} };
    drawFundraiserReport(
      surface,
      {
        ...base,
        fundraiser: { ...base.fundraiser, fundraiser_name: typed, location: typed },
        donations: [{ date: "2025-03-02", business_name: typed, received: true, amount: 100 }],
        costs: [{ date: "2025-03-01", cost_type: typed, description: "Rolls", amount: 7 }],
      },
      new Date(),
    );
    const written = writtenPdf(doc);
    const text = written.pages.join("\n");
    for (const line of ["Fundraiser: " + typed, "Location: " + typed]) expect(text).toContain(line);
    expect(text.split(typed).length - 1).toBe(4);
    expect(written.fonts.length).toBeGreaterThan(0);
    expect(written.fonts.filter((font) => !font.embedded)).toEqual([]);
    expect(written.fault).toBe("");
  });
});

describe("the final report reads right in every script", () => {
  test.each(SCRIPT_NAMES)("a $script name reads back as typed", ({ typed, read }) => {
    const doc = pdfDocument(jsPDF, fonts);
    drawFundraiserReport(
      { ...reportSurface(doc, autoTable), save: () => {} },
      {
        ...base,
        fundraiser: { ...base.fundraiser, fundraiser_name: typed, location: typed },
        donations: [{ date: "2025-03-02", business_name: typed, received: true, amount: 100 }],
        costs: [{ date: "2025-03-01", cost_type: typed, description: "Rolls", amount: 7 }],
      },
      new Date(),
    );
    // The name, the place, and a cell of each table.
    expectReadsBackAsTyped(writtenPdf(doc), read, 4);
  });
});

// A long name, type or place wraps within the page and pushes what follows
// down; a long cell wraps in its column.
describe("the final report keeps every long value in its room", () => {
  test.each(LONG_NAMES)("%s as name, type, place, donor, category and description", (name) => {
    const doc = pdfDocument(jsPDF, fonts);
    drawFundraiserReport(
      { ...reportSurface(doc, autoTable), save: () => {} },
      {
        ...base,
        fundraiser: { ...base.fundraiser, fundraiser_name: name, fundraiser_type: name, location: name },
        donations: [{ date: "2025-03-02", business_name: name, received: true, amount: 100 }],
        costs: [{ date: "2025-03-01", cost_type: name, description: name, amount: 7 }],
      },
      new Date(),
    );
    const written = writtenPdf(doc);
    expectNoTextOverTextNorOffThePage(written);
    expect(written.pages.join("\n")).toContain("Net Proceeds:");
  });
});

// A unit's donors, two words each in several scripts, a right-to-left word
// first or last, marked or not: a search for each finds it as typed in what
// either reader gives back.
describe("every donor of a long report is found as typed", () => {
  test("200 donors in Latin, Arabic, Hebrew and Cyrillic", () => {
    const first = ["Dana", "محمد", "דוד", "Łukasz", "Nguyễn", "Иван", "Zoë", "Şahin", "عَلِيّ", "נֹחַ"];
    const last = ["Reyes", "علي", "כהן", "Wróbel", "Văn An", "Petrov", "Okafor", "Dvořák", "حسن", "Levi", "Kim", "Moreau", "Santos", "Novak", "Haddad", "Berg", "Rossi", "Tanaka", "Silva", "Ivanova"];
    const names = first.flatMap((a) => last.map((b) => `${a} ${b}`));
    const doc = pdfDocument(jsPDF, fonts);
    drawFundraiserReport(
      { ...reportSurface(doc, autoTable), save: () => {} },
      { ...base, donations: names.map((name) => ({ date: "2025-03-02", business_name: name, received: true, amount: 10 })) },
      new Date(),
    );
    const written = writtenPdf(doc);
    for (const [reader, text] of [["MuPDF", mupdfText(written)], ["poppler", readText(written)]])
      expect(names.filter((name) => !text.includes(name.normalize("NFC"))), reader).toEqual([]);
  });
});
