import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { deflateSync } from "node:zlib";
import { jsPDF } from "jspdf";
import { afterAll, describe, expect, test } from "vitest";
import {
  caseReportFileName,
  chipLayout,
  drawCaseReport,
  factsRow,
  formatReportDate,
  isNarrativeHeading,
  narrativeLinesOfText,
  photoGrid,
  type CaseReportFields,
  type NarrativeLine,
  type PdfImage,
} from "./caseReportPdf";
import { pdfDocument, loadPdfFonts } from "./pdfFonts";
import { expectNoTextOverTextNorOffThePage, expectReadsBackAsTyped, LONG_NAMES, SCRIPT_NAMES, TYPED_TEXTS, writtenPdf } from "../testing/writtenPdf";

const fonts = await loadPdfFonts();

describe("the header's chips and facts", () => {
  test("types are laid from the right edge inwards, the last type rightmost", () => {
    const chips = chipLayout(["detection", "tracking"], (text) => text.length * 2);
    expect(chips).toEqual([
      { text: "TRACKING", fill: "#8B5CF6", x: 195 - 24, width: 24 },
      { text: "DETECTION", fill: "#3B82F6", x: 195 - 24 - 3 - 26, width: 26 },
    ]);
  });

  test.each([
    ["all fit", 200, ["TRACKING", "DETECTION"]],
    ["the longer cut to the width that fits", 8 + 16 + 3 + 8 + 16, ["TRACKING", "DETECTIO"]],
    ["both cut to one width", 8 + 10 + 3 + 8 + 10, ["TRACK", "DETEC"]],
  ])("chips given a room: %s", (_, room, texts) => {
    // Two millimetres a letter; shortening keeps the letters that fit.
    const chips = chipLayout(["detection", "tracking"], (text) => text.length * 2, (text, width) => text.slice(0, Math.floor(width / 2)), room);
    expect(chips.map((chip) => chip.text)).toEqual(texts);
    expect(195 - Math.min(...chips.map((chip) => chip.x))).toBeLessThanOrEqual(room);
  });

  test.each([
    ["apprehension", "APPREHENSION", "#F97316"],
    ["other", "OTHER", "#6B7280"],
    ["k9 bite", "K9 BITE", "#6B7280"],
  ])("a chip for %s reads %s on %s", (type, text, fill) => {
    expect(chipLayout([type], () => 10)).toEqual([{ text, fill, x: 195 - 18, width: 18 }]);
  });

  test("without a handler name or a creation time the one fact spans the width", () => {
    const at = new Date(2026, 11, 16, 9, 5);
    expect(factsRow({ handler_name: null, created_at: "" }, at)).toEqual([
      { label: "GENERATED", value: "December 16, 2026 at 09:05 AM", left: 15, width: 180 },
    ]);
    const all = factsRow({ handler_name: "Dana Reyes", created_at: "not a time" }, at);
    expect(all.map((f) => [f.label, f.value, f.left, f.width])).toEqual([
      ["HANDLER", "Dana Reyes", 15, 60],
      ["REPORT DATE", "not a time", 75, 60],
      ["GENERATED", "December 16, 2026 at 09:05 AM", 135, 60],
    ]);
  });

  test.each([
    [null, ""],
    [undefined, ""],
    ["", ""],
    ["yesterday", "yesterday"],
    [new Date(2026, 0, 2, 14, 30).toISOString(), "January 2, 2026 at 02:30 PM"],
  ])("the date text of %s is %s", (value, text) => {
    expect(formatReportDate(value)).toBe(text);
  });

  test.each([
    ["2026/0012 A", "Case_2026_0012_A_Report.pdf"],
    ["", "Case_report_Report.pdf"],
    ["K9-7", "Case_K9_7_Report.pdf"],
    ["Fall\u00e9", "Case_Fall__Report.pdf"],
  ])("case number %j gives the file name %s", (caseNumber, name) => {
    expect(caseReportFileName(caseNumber)).toBe(name);
  });
});

describe("the narrative's lines", () => {
  test.each([
    ["SUSPECT INFORMATION:", true],
    ["  NOTES:   ", true],
    ["Suspect information:", false],
    ["A".repeat(39) + ":", true],
    ["A".repeat(40) + ":", false],
    ["SUSPECT INFORMATION", false],
    ["12:", false],
    [":", false],
    ["UNIT 12, K9 ONE:", true],
  ])("%j is a heading: %s", (line, heading) => {
    expect(isNarrativeHeading(line)).toBe(heading);
  });

  test("non-breaking spaces become spaces, trailing white space goes, blank lines stay", () => {
    const lines: NarrativeLine[] = narrativeLinesOfText("  Dog\u00a0located \t\n\u00a0\nSUSPECT INFORMATION:  \nWhite male:\n");
    expect(lines).toEqual([
      { kind: "text", text: "  Dog located" },
      { kind: "blank" },
      { kind: "heading", text: "SUSPECT INFORMATION:" },
      { kind: "text", text: "White male:" },
      { kind: "blank" },
    ]);
  });
});

describe("the photo grid", () => {
  const square = { width: 100, height: 100 };

  test("five photos: four on the addendum's first page, the fifth at the top left of the next", () => {
    const cells = photoGrid(Array(5).fill(square));
    expect(cells.map((c) => [c.page, c.cellLeft, c.rowTop, c.caption])).toEqual([
      [0, 15, 32, "Photo 1 of 5"],
      [0, 109, 32, "Photo 2 of 5"],
      [0, 15, 128, "Photo 3 of 5"],
      [0, 109, 128, "Photo 4 of 5"],
      [1, 15, 19, "Photo 5 of 5"],
    ]);
    // Later pages begin higher and still hold two rows.
    expect(photoGrid(Array(9).fill(square)).map((c) => c.page)).toEqual([0, 0, 0, 0, 1, 1, 1, 1, 2]);
  });

  test.each([
    ["wide", { width: 200, height: 100 }, { x: 15, y: 32 + 3 + (78 - 43) / 2, width: 86, height: 43 }],
    ["tall", { width: 100, height: 200 }, { x: 15 + (86 - 39) / 2, y: 35, width: 39, height: 78 }],
    ["square", square, { x: 15 + 4, y: 35, width: 78, height: 78 }],
    ["of no size", { width: 0, height: 0 }, { x: 15, y: 35 + (78 - 64.5) / 2, width: 86, height: 64.5 }],
  ])("a %s picture is fitted into its cell and centred", (_, size, placed) => {
    const [cell] = photoGrid([size]);
    expect(cell.image.x).toBeCloseTo(placed.x, 6);
    expect(cell.image.y).toBeCloseTo(placed.y, 6);
    expect(cell.image.width).toBeCloseTo(placed.width, 6);
    expect(cell.image.height).toBeCloseTo(placed.height, 6);
  });
});

// ---- Small real pictures ----

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes: Buffer): number {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 255] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function pngChunk(type: string, data: Buffer): Buffer {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

/** An 8-bit RGB PNG of one colour. */
function solidPng(width: number, height: number, [r, g, b]: number[]): string {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const row = [0, ...Array.from({ length: width }, () => [r, g, b]).flat()];
  const pixels = Buffer.from(Array.from({ length: height }, () => row).flat());
  const png = Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk("IHDR", header),
    pngChunk("IDAT", deflateSync(pixels)),
    pngChunk("IEND", Buffer.alloc(0)),
  ]);
  return "data:image/png;base64," + png.toString("base64");
}

/**
 * A baseline grey JPEG of mid grey, width and height multiples of 8: every
 * block's coefficients are zero, so each block is a zero DC difference and an
 * end of block, one bit each under one-code Huffman tables.
 */
function greyJpeg(width: number, height: number): string {
  const segment = (marker: number, body: number[]) => [0xff, marker, (body.length + 2) >> 8, (body.length + 2) & 255, ...body];
  const oneCodeTable = (tableClass: number) => [tableClass, 1, ...Array(15).fill(0), 0];
  const blocks = (width / 8) * (height / 8);
  const bits = "0".repeat(2 * blocks).padEnd(Math.ceil((2 * blocks) / 8) * 8, "1");
  const scan = (bits.match(/.{8}/g) ?? []).map((byte) => parseInt(byte, 2));
  const jpeg = [
    0xff, 0xd8,
    ...segment(0xdb, [0, ...Array(64).fill(1)]),
    ...segment(0xc0, [8, height >> 8, height & 255, width >> 8, width & 255, 1, 1, 0x11, 0]),
    ...segment(0xc4, oneCodeTable(0x00)),
    ...segment(0xc4, oneCodeTable(0x10)),
    ...segment(0xda, [1, 1, 0x00, 0, 63, 0]),
    ...scan,
    0xff, 0xd9,
  ];
  return "data:image/jpeg;base64," + Buffer.from(jpeg).toString("base64");
}

// ---- The whole document ----

const folder = mkdtempSync(join(tmpdir(), "case-report-"));
afterAll(() => rmSync(folder, { recursive: true, force: true }));

interface Made {
  pages: string[];
  images: { page: number; width: number; height: number; encoding: string }[];
}

/** The document's text page by page and its pictures, as the poppler tools read the written file. */
function made(content: Parameters<typeof drawCaseReport>[1], name: string): Made {
  const doc = pdfDocument(jsPDF, fonts);
  drawCaseReport(doc, content);
  const file = join(folder, name);
  writeFileSync(file, Buffer.from(doc.output("arraybuffer")));
  const text = execFileSync("pdftotext", ["-layout", file, "-"], { encoding: "utf8" });
  const list = execFileSync("pdfimages", ["-list", file], { encoding: "utf8" }).split("\n").slice(2).filter((l) => l.trim());
  const images = list.map((line) => {
    const cells = line.trim().split(/\s+/);
    return { page: Number(cells[0]), width: Number(cells[3]), height: Number(cells[4]), encoding: cells[8] };
  });
  return { pages: text.split("\f").slice(0, -1), images };
}

const report: CaseReportFields = {
  case_number: "2026/0012 A",
  report_types: ["detection", "tracking"],
  description: "  Vehicle sniff at the county line.  ",
  handler_name: "Dana Reyes",
  created_at: "2026-03-04T15:20:00Z",
};
const generatedAt = new Date(2026, 2, 5, 8, 0);

describe("the case report document", () => {
  test("one page: header, chips, facts, brief description, narrative with its heading, footer", () => {
    const lines = narrativeLinesOfText("SUSPECT INFORMATION:\nTall, dark coat.\n\nK9 Rex indicated at the trunk.");
    const { pages, images } = made({ report, lines, photos: [], generatedAt }, "one.pdf");
    expect(pages).toHaveLength(1);
    const page = pages[0];
    for (const text of [
      "K9 UNIT \u2014 CASE REPORT",
      "Case #2026/0012 A",
      "DETECTION",
      "TRACKING",
      "HANDLER",
      "Dana Reyes",
      "REPORT DATE",
      formatReportDate(report.created_at),
      "GENERATED",
      "BRIEF DESCRIPTION",
      "Vehicle sniff at the county line.",
      "NARRATIVE",
      "SUSPECT INFORMATION:",
      "Tall, dark coat.",
      "K9 Rex indicated at the trunk.",
      "Generated " + generatedAt.toLocaleString(),
      "K9 OPERATIONS",
      "Page 1 of 1",
    ]) {
      expect(page).toContain(text);
    }
    // Tracking, the last type, stands at the right edge with Detection to its left.
    expect(page).toMatch(/DETECTION\s+TRACKING/);
    expect(page).not.toContain("No narrative content.");
    expect(page).not.toContain("PHOTO ADDENDUM");
    expect(images).toEqual([]);
  });

  test("an empty narrative and case number, no description, handler or date", () => {
    const bare = { case_number: "", report_types: [], description: "   ", handler_name: null, created_at: "" };
    const { pages } = made({ report: bare, lines: narrativeLinesOfText("\n \n\u00a0"), photos: [], generatedAt }, "bare.pdf");
    expect(pages).toHaveLength(1);
    expect(pages[0]).toContain("Case #N/A");
    expect(pages[0]).toContain("No narrative content.");
    expect(pages[0]).not.toContain("BRIEF DESCRIPTION");
    expect(pages[0]).not.toContain("HANDLER");
    expect(pages[0]).toContain("GENERATED");
  });

  test("a long narrative goes on to further pages, each with its footer", () => {
    const paragraph = "The dog worked the fence line toward the north gate while the perimeter held. ".repeat(6);
    const text = Array.from({ length: 30 }, (_, k) => `NOTE ${k + 1}:\n${paragraph}`).join("\n");
    const { pages } = made({ report, lines: narrativeLinesOfText(text), photos: [], generatedAt }, "long.pdf");
    expect(pages.length).toBeGreaterThan(2);
    pages.forEach((page, i) => expect(page).toContain(`Page ${i + 1} of ${pages.length}`));
    expect(pages[pages.length - 1]).toContain("NOTE 30:");
    // Each piece is written once, none lost at a page break.
    const all = pages.join("\n");
    for (let k = 1; k <= 30; k += 1) expect(all.split(`NOTE ${k}:`).length).toBe(2);
  });

  test("five photos make an addendum of two pages with the pictures embedded", () => {
    const photos: PdfImage[] = [
      { dataUrl: solidPng(40, 30, [200, 30, 30]), format: "PNG", width: 40, height: 30 },
      { dataUrl: greyJpeg(16, 8), format: "JPEG", width: 16, height: 8 },
      { dataUrl: solidPng(10, 20, [30, 200, 30]), format: "PNG", width: 10, height: 20 },
      { dataUrl: greyJpeg(8, 8), format: "JPEG", width: 8, height: 8 },
      { dataUrl: solidPng(12, 12, [30, 30, 200]), format: "PNG", width: 12, height: 12 },
    ];
    const { pages, images } = made({ report, lines: narrativeLinesOfText("Found."), photos, generatedAt }, "photos.pdf");
    expect(pages).toHaveLength(3);
    expect(pages[1]).toContain("PHOTO ADDENDUM");
    expect(pages[1]).toContain("Case #2026/0012 A");
    for (let k = 1; k <= 4; k += 1) expect(pages[1]).toContain(`Photo ${k} of 5`);
    expect(pages[1]).not.toContain("Photo 5 of 5");
    expect(pages[2]).toContain("Photo 5 of 5");
    expect(pages[2]).not.toContain("PHOTO ADDENDUM");
    expect(pages[2]).toContain("Page 3 of 3");
    expect(images.map((i) => [i.page, i.width, i.height, i.encoding])).toEqual([
      [2, 40, 30, "image"],
      [2, 16, 8, "jpeg"],
      [2, 10, 20, "image"],
      [2, 8, 8, "jpeg"],
      [3, 12, 12, "image"],
    ]);
  });

  test("a picture the writer cannot take leaves its cell empty and the rest in place", () => {
    const photos: PdfImage[] = [
      { dataUrl: "data:image/png;base64,AAAA", format: "PNG", width: 4, height: 3 },
      { dataUrl: solidPng(4, 3, [0, 0, 0]), format: "PNG", width: 4, height: 3 },
    ];
    const errors: unknown[] = [];
    const original = console.error;
    console.error = (...args: unknown[]) => errors.push(args[0]);
    try {
      const { pages, images } = made({ report, lines: [], photos, generatedAt }, "broken.pdf");
      expect(pages[1]).toContain("Photo 1 of 2");
      expect(pages[1]).toContain("Photo 2 of 2");
      expect(images.map((i) => [i.page, i.width])).toEqual([[2, 4]]);
    } finally {
      console.error = original;
    }
    expect(errors).toEqual(["addImage failed:"]);
  });
});

describe("the case report prints every name and narrative as typed", () => {
  test.each(TYPED_TEXTS)("%s", (typed) => {
    const doc = pdfDocument(jsPDF, fonts);
    const typedReport = { ...report, case_number: typed, handler_name: typed, description: "Seen: " + typed };
    drawCaseReport(doc, { report: typedReport, lines: narrativeLinesOfText(`${typed}:\nThe suspect ${typed} ran north.`), photos: [], generatedAt });
    const written = writtenPdf(doc);
    const page = written.pages.join("\n");
    for (const text of ["Case #" + typed, "Seen: " + typed, typed + ":", `The suspect ${typed} ran north.`]) expect(page).toContain(text);
    expect(page.split(typed).length - 1).toBe(5);
    expect(written.fonts.length).toBeGreaterThan(0);
    expect(written.fonts.filter((font) => !font.embedded)).toEqual([]);
    expect(written.fault).toBe("");
  });

  test("a character no embedded font has prints as the replacement mark, the rest of the line as typed", () => {
    const doc = pdfDocument(jsPDF, fonts);
    drawCaseReport(doc, { report: { ...report, handler_name: "王 Rex" }, lines: narrativeLinesOfText("Dog 🫠 found Δ here."), photos: [], generatedAt });
    const page = writtenPdf(doc).pages[0];
    expect(page).toContain("\uFFFD Rex");
    expect(page).toContain("Dog \uFFFD found Δ here.");
  });
});

describe("the case report reads right in every script", () => {
  test.each(SCRIPT_NAMES)("a $script name reads back as typed", ({ typed, read }) => {
    const doc = pdfDocument(jsPDF, fonts);
    // No chips: the case number has the whole band, so a whole line is not shortened.
    const named = { ...report, report_types: [], case_number: typed, handler_name: typed, description: typed };
    drawCaseReport(doc, { report: named, lines: narrativeLinesOfText(`${typed}\nSeen: ${typed}`), photos: [], generatedAt });
    // The case number in the header and the footer's line, the handler, the description and two narrative lines.
    expectReadsBackAsTyped(writtenPdf(doc), read, 5);
  });
});

describe("the case report's faces", () => {
  test("each face is described as itself: its style's flags, italic angle and stem width", () => {
    const doc = pdfDocument(jsPDF, fonts);
    drawCaseReport(doc, { report, lines: [], photos: [], generatedAt });
    const file = Buffer.from(doc.output("arraybuffer")).toString("latin1");
    const descriptors = [...file.matchAll(/\/FontName \/[A-Z]{6}\+([\w-]+) \/Flags (\d+) .*?\/ItalicAngle ([-\d.]+) .*?\/StemV (\d+)/g)];
    const faces = Object.fromEntries(descriptors.map(([, name, flags, angle, stem]) => [name, { flags: Number(flags), angle: Number(angle), stem: Number(stem) }]));
    // Text faces (nonsymbolic); the bold one forces bold, the italic one leans.
    expect(faces).toEqual({
      LiberationSans: { flags: 32, angle: 0, stem: 88 },
      "LiberationSans-Bold": { flags: 32 | (1 << 18), angle: 0, stem: 166 },
      "LiberationSans-Italic": { flags: 32 | 64, angle: -12, stem: 88 },
    });
  });
});

// A value longer than its room wraps or is shortened, as the screen does:
// it never runs over the text beside it nor off the page.
describe("the case report keeps every long value in its room", () => {
  test.each(LONG_NAMES)("%s as case number, type, handler, description and narrative", (name) => {
    const doc = pdfDocument(jsPDF, fonts);
    const long = { ...report, report_types: ["detection", name, "tracking"], case_number: name, handler_name: name, description: name };
    const photos: PdfImage[] = [{ dataUrl: solidPng(40, 30, [200, 30, 30]), format: "PNG", width: 40, height: 30 }];
    drawCaseReport(doc, { report: long, lines: narrativeLinesOfText(`${name}\nSeen: ${name}`), photos, generatedAt });
    const written = writtenPdf(doc);
    expectNoTextOverTextNorOffThePage(written);
    expect(written.pages[0]).toContain("K9 UNIT \u2014 CASE REPORT");
  });
});
