// The case report PDF: a report's header band with its type chips, the facts
// row, the brief description, the narrative with its headings, and the photos
// as an addendum, in an A4 document the page builds itself and offers as a
// download. The layout rules are small pure functions; drawCaseReport lays
// them onto a jsPDF document, and buildCaseReportPdf gathers what it needs
// (the narrative's lines, the loaded photos) from the page.
import type { jsPDF } from "jspdf";
import { reportsApi } from "../api/reports";
import type { Report } from "../api/types";
import { downloadBlob } from "./download";
import { PDF_FONT, pdfDocument, loadPdfFonts, shortenedToWidth, wrappedToWidth } from "./pdfFonts";
import { sanitizeReportHtml } from "./reportHtml";
import { isDesktopShell, resolvePickedPath, toAssetUrl } from "./shell";

type Rgb = [number, number, number];

/** "#0F172A" as its three channels. */
function rgb(hex: string): Rgb {
  const value = parseInt(hex.slice(1), 16);
  return [(value >> 16) & 255, (value >> 8) & 255, value & 255];
}

const HEADER_BACKGROUND = rgb("#0F172A");
const ACCENT = rgb("#00D9FF");
const DEEP_ACCENT = rgb("#0E7490");
const DARK_TEXT = rgb("#1F2937");
const LIGHT_TEXT = rgb("#6B7280");
const BORDER = rgb("#E5E7EB");
const BOX_BACKGROUND = rgb("#ECFEFF");
const WHITE = rgb("#FFFFFF");

const PAGE_WIDTH = 210;
const PAGE_HEIGHT = 297;
const MARGIN = 15;
const CONTENT_WIDTH = PAGE_WIDTH - 2 * MARGIN;
const RIGHT = PAGE_WIDTH - MARGIN;
/** Where text on a page after the first begins. */
const CONTINUED_TOP = MARGIN + 4;
/** The lowest a narrative piece may reach before it goes on to a new page. */
const NARRATIVE_BOTTOM = PAGE_HEIGHT - 16;

export type CaseReportFields = Pick<Report, "case_number" | "report_types" | "description" | "handler_name" | "created_at">;

// ---- Type chips ----

const CHIP_STYLES: Record<string, { label: string; fill: string }> = {
  apprehension: { label: "Apprehension", fill: "#F97316" },
  detection: { label: "Detection", fill: "#3B82F6" },
  tracking: { label: "Tracking", fill: "#8B5CF6" },
  other: { label: "Other", fill: "#6B7280" },
};

/** A type's chip: its label (an unknown type is labelled with its own value) and fill colour. */
export function chipStyle(type: string): { label: string; fill: string } {
  return CHIP_STYLES[type] ?? { label: type, fill: CHIP_STYLES.other.fill };
}

export interface Chip {
  text: string;
  fill: string;
  x: number;
  width: number;
}

/**
 * The header's chips, laid from the right edge inwards with the last type
 * rightmost; textWidth measures an upper-cased label in bold 9. When they
 * would take more than the room (millimetres), the longest labels are cut
 * by shorten to one width, the widest that lets them fit.
 */
export function chipLayout(
  types: readonly string[],
  textWidth: (text: string) => number,
  shorten: (text: string, width: number) => string = (text) => text,
  room = Infinity,
): Chip[] {
  const chips: Chip[] = [];
  const labels = [...types].reverse().map((type) => ({ style: chipStyle(type), text: chipStyle(type).label.toUpperCase() }));
  const widths = labels.map((label) => textWidth(label.text)).sort((a, b) => a - b);
  let left = room - 8 * labels.length - 3 * Math.max(0, labels.length - 1);
  let widest = Infinity;
  widths.forEach((width, k) => {
    const share = left / (widths.length - k);
    if (widest === Infinity && width > share) widest = Math.max(0, share);
    else if (widest === Infinity) left -= width;
  });
  let x = RIGHT;
  for (const { style, text: whole } of labels) {
    const text = textWidth(whole) > widest ? shorten(whole, widest) : whole;
    const width = textWidth(text) + 8;
    x -= width;
    chips.push({ text, fill: style.fill, x, width });
    x -= 3;
  }
  return chips;
}

// ---- Facts row ----

/** "December 16, 2026 at 01:50 PM" in local time; a text that is no date stays as it is. */
export function formatReportDate(value: string | Date | null | undefined): string {
  if (value === null || value === undefined || value === "") return "";
  const date = value instanceof Date ? value : new Date(value);
  if (Number.isNaN(date.getTime())) return String(value);
  return date.toLocaleString("en-US", { year: "numeric", month: "long", day: "numeric", hour: "2-digit", minute: "2-digit" });
}

export interface Fact {
  label: string;
  value: string;
  left: number;
  width: number;
}

/** Handler and report date when the report has them, the time of generation always, sharing the width equally. */
export function factsRow(report: Pick<CaseReportFields, "handler_name" | "created_at">, generatedAt: Date): Fact[] {
  const entries: [string, string][] = [];
  if (report.handler_name) entries.push(["Handler", report.handler_name]);
  if (report.created_at) entries.push(["Report Date", formatReportDate(report.created_at)]);
  entries.push(["Generated", formatReportDate(generatedAt)]);
  const width = CONTENT_WIDTH / entries.length;
  return entries.map(([label, value], i) => ({ label: label.toUpperCase(), value, left: MARGIN + i * width, width }));
}

// ---- Narrative ----

export type NarrativeLine = { kind: "blank" } | { kind: "heading"; text: string } | { kind: "text"; text: string };

/** A short upper-case line ending in a colon, such as "SUSPECT INFORMATION:". */
export function isNarrativeHeading(line: string): boolean {
  const text = line.trim();
  return text.length >= 1 && text.length <= 40 && text.endsWith(":") && text === text.toUpperCase() && /[A-Z]/.test(text);
}

/** The narrative's visible text as lines: non-breaking spaces made plain, trailing white space gone. */
export function narrativeLinesOfText(text: string): NarrativeLine[] {
  return text.split("\n").map((raw): NarrativeLine => {
    const line = raw.replace(/\u00a0/g, " ").trimEnd();
    if (line.trim() === "") return { kind: "blank" };
    if (isNarrativeHeading(line)) return { kind: "heading", text: line.trim() };
    return { kind: "text", text: line };
  });
}

/**
 * The narrative's lines as the page would show its HTML: it is rendered, out
 * of sight and with white space kept, and its visible text is read back.
 */
export function narrativeLines(html: string): NarrativeLine[] {
  const holder = document.createElement("div");
  holder.style.position = "absolute";
  holder.style.left = "-10000px";
  holder.style.top = "0";
  holder.style.width = "800px";
  holder.style.whiteSpace = "pre-wrap";
  holder.innerHTML = sanitizeReportHtml(html);
  document.body.appendChild(holder);
  try {
    return narrativeLinesOfText(holder.innerText);
  } finally {
    holder.remove();
  }
}

// ---- Photo addendum ----

export interface PdfImage {
  dataUrl: string;
  format: "PNG" | "JPEG";
  width: number;
  height: number;
}

export interface PhotoCell {
  /** Page of the addendum, 0 for its first. */
  page: number;
  cellLeft: number;
  rowTop: number;
  image: { x: number; y: number; width: number; height: number };
  caption: string;
}

const CELL_WIDTH = 86;
const CELL_HEIGHT = 88;
const IMAGE_AREA = 78;
const COLUMN_STEP = CELL_WIDTH + 8;
const ROW_STEP = CELL_HEIGHT + 8;
const FIRST_ROW_TOP = 32;
const GRID_BOTTOM = PAGE_HEIGHT - 14;

/** Two columns of captioned cells, each image fitted into its cell and centred there. */
export function photoGrid(sizes: readonly { width: number; height: number }[]): PhotoCell[] {
  const cells: PhotoCell[] = [];
  let page = 0;
  let rowTop = FIRST_ROW_TOP;
  sizes.forEach((size, k) => {
    const column = k % 2;
    if (column === 0 && rowTop + CELL_HEIGHT > GRID_BOTTOM) {
      page += 1;
      rowTop = CONTINUED_TOP;
    }
    const ratio = size.height / size.width;
    const aspect = Number.isFinite(ratio) && ratio !== 0 ? ratio : 0.75;
    let width = CELL_WIDTH;
    let height = CELL_WIDTH * aspect;
    if (height > IMAGE_AREA) {
      height = IMAGE_AREA;
      width = IMAGE_AREA / aspect;
    }
    const cellLeft = MARGIN + column * COLUMN_STEP;
    cells.push({
      page,
      cellLeft,
      rowTop,
      image: { x: cellLeft + (CELL_WIDTH - width) / 2, y: rowTop + 3 + (IMAGE_AREA - height) / 2, width, height },
      caption: `Photo ${k + 1} of ${sizes.length}`,
    });
    if (column === 1) rowTop += ROW_STEP;
  });
  return cells;
}

// ---- The document ----

/** Case_2026_0012_A_Report.pdf: every character that is not an ASCII letter or digit becomes "_". */
export function caseReportFileName(caseNumber: string): string {
  return "Case_" + (caseNumber || "report").replace(/[^A-Za-z0-9]/g, "_") + "_Report.pdf";
}

function caseLabel(caseNumber: string): string {
  return "Case #" + (caseNumber || "N/A");
}

export interface CaseReportContent {
  report: CaseReportFields;
  lines: readonly NarrativeLine[];
  photos: readonly PdfImage[];
  generatedAt: Date;
}

/** Lays the whole report onto a new A4 document (portrait, millimetres). */
export function drawCaseReport(doc: jsPDF, content: CaseReportContent): void {
  const { report, lines, photos, generatedAt } = content;
  const font = (style: "normal" | "bold" | "italic", size: number, color: Rgb) => {
    doc.setFont(PDF_FONT, style);
    doc.setFontSize(size);
    doc.setTextColor(...color);
  };

  doc.setFillColor(...HEADER_BACKGROUND);
  doc.rect(0, 0, PAGE_WIDTH, 34, "F");
  doc.setFillColor(...ACCENT);
  doc.rect(0, 34, PAGE_WIDTH, 1.4, "F");
  font("bold", 9, ACCENT);
  doc.text("K9 UNIT \u2014 CASE REPORT", MARGIN, 13);
  // The chips take what they need of the band's width, and at least half of
  // it when the case number needs the rest; the case number takes what is
  // left of them.
  font("bold", 22, WHITE);
  const chipsRoom = Math.max(CONTENT_WIDTH / 2, CONTENT_WIDTH - doc.getTextWidth(caseLabel(report.case_number)) - 4);
  font("bold", 9, WHITE);
  const chips = chipLayout(report.report_types ?? [], (text) => doc.getTextWidth(text), (text, width) => shortenedToWidth(doc, text, width), chipsRoom);
  const caseRoom = Math.min(RIGHT, ...chips.map((chip) => chip.x)) - 4 - MARGIN;
  font("bold", 22, WHITE);
  doc.text(shortenedToWidth(doc, caseLabel(report.case_number), caseRoom), MARGIN, 25);

  font("bold", 9, WHITE);
  for (const chip of chips) {
    doc.setFillColor(...rgb(chip.fill));
    doc.roundedRect(chip.x, 17, chip.width, 8, 2, 2, "F");
    doc.text(chip.text, chip.x + chip.width / 2, 22.3, { align: "center" });
  }

  for (const fact of factsRow(report, generatedAt)) {
    font("normal", 9, LIGHT_TEXT);
    doc.text(fact.label, fact.left, 44);
    font("bold", 9, DARK_TEXT);
    // Three lines stand above the rule; a value longer than that is shortened.
    doc.text(wrappedToWidth(doc, fact.value, fact.width - 4, 3), fact.left, 49);
  }

  doc.setDrawColor(...BORDER);
  doc.setLineWidth(0.3);
  doc.line(MARGIN, 58, RIGHT, 58);
  let y = 66;

  const description = (report.description ?? "").trim();
  if (description) {
    font("normal", 10, DARK_TEXT);
    const wrapped = doc.splitTextToSize(description, 168) as string[];
    const height = 5 * wrapped.length + 12;
    doc.setFillColor(...BOX_BACKGROUND);
    doc.setDrawColor(...ACCENT);
    doc.setLineWidth(0.4);
    doc.roundedRect(MARGIN, y, CONTENT_WIDTH, height, 2, 2, "FD");
    doc.setFillColor(...ACCENT);
    doc.rect(MARGIN, y, 1.6, height, "F");
    font("bold", 8, DEEP_ACCENT);
    doc.text("BRIEF DESCRIPTION", 21, y + 6);
    font("normal", 10, DARK_TEXT);
    doc.text(wrapped, 21, y + 12);
    y += height + 8;
  }

  font("bold", 11, DEEP_ACCENT);
  doc.text("NARRATIVE", MARGIN, y);
  y += 6;
  const room = (height: number) => {
    if (y + height > NARRATIVE_BOTTOM) {
      doc.addPage();
      y = CONTINUED_TOP;
    }
  };
  if (lines.every((line) => line.kind === "blank")) {
    font("italic", 10, LIGHT_TEXT);
    doc.text("No narrative content.", MARGIN, y + 2);
    y += 8;
  } else {
    for (const line of lines) {
      if (line.kind === "blank") {
        y += 3;
      } else if (line.kind === "heading") {
        room(9);
        y += 2;
        font("bold", 10.5, DEEP_ACCENT);
        doc.text(line.text, MARGIN, y + 3);
        y += 8;
      } else {
        font("normal", 10, DARK_TEXT);
        for (const piece of doc.splitTextToSize(line.text, CONTENT_WIDTH) as string[]) {
          room(5.5);
          doc.text(piece, MARGIN, y + 3);
          y += 5.2;
        }
        y += 1.5;
      }
    }
  }

  if (photos.length > 0) drawPhotoAddendum(doc, report.case_number, photos);

  const pages = doc.getNumberOfPages();
  const generated = "Generated " + generatedAt.toLocaleString();
  for (let i = 1; i <= pages; i += 1) {
    doc.setPage(i);
    doc.setDrawColor(...BORDER);
    doc.setLineWidth(0.3);
    doc.line(MARGIN, 285, RIGHT, 285);
    font("normal", 8, LIGHT_TEXT);
    doc.text(generated, MARGIN, 288);
    doc.text(`Page ${i} of ${pages}`, RIGHT, 288, { align: "right" });
    font("bold", 8, DEEP_ACCENT);
    doc.text("K9 OPERATIONS", PAGE_WIDTH / 2, 288, { align: "center" });
  }
}

function drawPhotoAddendum(doc: jsPDF, caseNumber: string, photos: readonly PdfImage[]): void {
  doc.addPage();
  doc.setFillColor(...HEADER_BACKGROUND);
  doc.rect(0, 0, PAGE_WIDTH, 22, "F");
  doc.setFillColor(...ACCENT);
  doc.rect(0, 22, PAGE_WIDTH, 1.2, "F");
  doc.setFont(PDF_FONT, "bold");
  doc.setFontSize(14);
  doc.setTextColor(...WHITE);
  doc.text("PHOTO ADDENDUM", MARGIN, 14);
  const titleEnd = MARGIN + doc.getTextWidth("PHOTO ADDENDUM");
  doc.setFont(PDF_FONT, "normal");
  doc.setFontSize(9);
  doc.setTextColor(...ACCENT);
  doc.text(shortenedToWidth(doc, caseLabel(caseNumber), RIGHT - titleEnd - 6), RIGHT, 14, { align: "right" });

  let page = 0;
  photoGrid(photos).forEach((cell, k) => {
    if (cell.page > page) {
      doc.addPage();
      page = cell.page;
    }
    doc.setFillColor(...WHITE);
    doc.setDrawColor(...BORDER);
    doc.setLineWidth(0.3);
    doc.roundedRect(cell.cellLeft, cell.rowTop, CELL_WIDTH, CELL_HEIGHT, 2, 2, "FD");
    const photo = photos[k];
    try {
      doc.addImage(photo.dataUrl, photo.format, cell.image.x, cell.image.y, cell.image.width, cell.image.height, undefined, "FAST");
    } catch (error) {
      console.error("addImage failed:", error);
    }
    doc.setFont(PDF_FONT, "bold");
    doc.setFontSize(8);
    doc.setTextColor(...LIGHT_TEXT);
    doc.text(cell.caption, cell.cellLeft + CELL_WIDTH / 2, cell.rowTop + 86, { align: "center" });
  });
}

// ---- Photos for the document ----

function decodeImage(address: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.crossOrigin = "anonymous";
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error("img load failed"));
    image.src = address;
  });
}

async function photoAddress(path: string, token: string | null): Promise<string> {
  if (!isDesktopShell()) return resolvePickedPath(path);
  if (path.includes("halvern_files") && token) return reportsApi.readReportImage(token, path);
  return toAssetUrl(path);
}

/** A photo as the PDF writer takes it, or null when it cannot be read or drawn. */
export async function loadPdfImage(path: string, token: string | null): Promise<PdfImage | null> {
  let address: string;
  let image: HTMLImageElement;
  try {
    address = await photoAddress(path, token);
    image = await decodeImage(address);
  } catch (error) {
    console.error("Failed to load report image for PDF:", path, error);
    return null;
  }
  const width = image.naturalWidth;
  const height = image.naturalHeight;
  if (address.startsWith("data:image/png")) return { dataUrl: address, format: "PNG", width, height };
  if (address.startsWith("data:image/jpeg")) return { dataUrl: address, format: "JPEG", width, height };
  // Asset addresses, GIF and WebP go to the writer as a PNG drawn from the decoded picture.
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext("2d");
  if (!context) return null;
  context.drawImage(image, 0, 0);
  return { dataUrl: canvas.toDataURL("image/png"), format: "PNG", width, height };
}

/** Builds the report's PDF from the narrative's HTML and the photos, and offers it for saving. */
export async function buildCaseReportPdf(
  report: CaseReportFields,
  html: string,
  photos: readonly string[],
  token: string | null,
): Promise<void> {
  const lines = narrativeLines(html);
  const loaded: PdfImage[] = [];
  for (const path of photos) {
    const image = await loadPdfImage(path, token);
    if (image) loaded.push(image);
  }
  const [{ jsPDF }, fonts] = await Promise.all([import("jspdf"), loadPdfFonts()]);
  const doc = pdfDocument(jsPDF, fonts);
  drawCaseReport(doc, { report, lines, photos: loaded, generatedAt: new Date() });
  downloadBlob(caseReportFileName(report.case_number), doc.output("blob"));
}
