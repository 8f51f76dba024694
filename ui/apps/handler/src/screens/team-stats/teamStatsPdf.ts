// "Team Stats Report": the month's figures and pictures of the screen's
// charts in an A4 document built in the page.
import { toCanvas } from "html-to-image";
import { jsPDF } from "jspdf";
import { autoTable } from "jspdf-autotable";
import type { ActivityAnalytics } from "../../api/types";
import { PDF_FONT, pdfDocument, loadPdfFonts, wrappedToWidth, type PdfFonts } from "../../lib/pdfFonts";
import { figure, hoursAndMinutes, percent, type Analytics } from "./teamStats";

type RGB = [number, number, number];
const SLATE: RGB = [15, 23, 42];
const CYAN: RGB = [6, 182, 212];
const PINK: RGB = [236, 72, 153];
const PURPLE: RGB = [139, 92, 246];
const MINT: RGB = [16, 185, 129];
const AMBER: RGB = [217, 119, 6];
const MUTED: RGB = [100, 116, 139];
const WHITE: RGB = [255, 255, 255];

const PAGE_WIDTH = 210;
const PAGE_HEIGHT = 297;
const MARGIN = 14;
const CONTENT_WIDTH = PAGE_WIDTH - 2 * MARGIN;
const RIGHT = PAGE_WIDTH - MARGIN;
const TOP_OF_NEW_PAGE = 18;
/** The lowest baseline in the header band, and the step between the wrapped lines of one header line. */
const HEADER_BOTTOM = 31;
const WRAPPED_STEP = 3.5;

export interface ChartSource {
  title: string;
  element: HTMLElement | null | undefined;
}

export interface ChartPicture {
  title: string;
  /** The picture as a data address of the format below. */
  data: string;
  format: "JPEG" | "PNG";
  width: number;
  height: number;
}

export interface ReportInput {
  monthLabel: string;
  analytics: Analytics;
  handlerName?: string | null;
  teamText?: string | null;
}

/** Team_Stats_March_2026.pdf: every character of the label that is not an ASCII letter or digit becomes "_". */
export function reportFileName(monthLabel: string): string {
  return "Team_Stats_" + monthLabel.replace(/[^A-Za-z0-9]/g, "_") + ".pdf";
}

/** The lines of the header's right column, top down from y 13 in steps of 5. */
export function headerLines(input: ReportInput, generated: string): string[] {
  const lines: string[] = [];
  if (input.teamText) lines.push("Team: " + input.teamText);
  if (input.handlerName) lines.push("Handler: " + input.handlerName);
  lines.push("Generated " + generated);
  return lines;
}

interface Section {
  heading: string;
  color: RGB;
  rows: [string, string][];
}

function sections(a: Analytics): Section[] {
  const n = (k: keyof ActivityAnalytics) => String(figure(a, k));
  const p = (k: keyof ActivityAnalytics) => percent(figure(a, k));
  return [
    {
      heading: "Patrol & Tracking",
      color: CYAN,
      rows: [
        ["Patrol Searches", n("total_patrol_searches")],
        ["Tracks", n("total_tracks")],
        ["Locates", n("total_locates")],
        ["Apprehensions", n("total_apprehensions")],
        ["Surrenders", n("total_surrenders")],
        ["Guard & Bark", n("total_guard_and_bark")],
        ["Success Rate", p("patrol_success_rate")],
      ],
    },
    {
      heading: "Detection",
      color: PURPLE,
      rows: [
        ["Callouts", n("detection_callouts")],
        ["Total Searches", n("total_searches")],
        ["Alerts", n("total_alerts")],
        ["Alert Accuracy", p("alert_accuracy")],
        ["Contraband Finds", n("total_contraband")],
        ["Contraband Hit Rate", p("contraband_hit_rate")],
        ["Business Environment", n("detection_business")],
        ["Residence Environment", n("detection_residence")],
        ["Vehicle Environment", n("detection_vehicle")],
      ],
    },
    {
      heading: "Handler Stats",
      color: PINK,
      rows: [
        ["Arrests", n("total_arrests")],
        ["Citations", n("total_citations")],
        ["Cases Taken", n("total_cases_taken")],
        ["Vehicles Towed", n("total_vehicles_towed")],
        ["Protection Incidents", n("total_protection")],
      ],
    },
  ];
}

/** Lays the report out; the chart pictures are already taken. */
export function buildTeamStatsPdf(input: ReportInput, charts: ChartPicture[], generated: string, fonts: PdfFonts): jsPDF {
  const doc = pdfDocument(jsPDF, fonts);
  const a = input.analytics;
  doc.setFont(PDF_FONT, "normal");

  // Header band.
  doc.setFillColor(...SLATE);
  doc.rect(0, 0, PAGE_WIDTH, 34, "F");
  doc.setFillColor(...CYAN);
  doc.rect(0, 34, PAGE_WIDTH, 1.5, "F");
  doc.setFont(PDF_FONT, "bold");
  doc.setFontSize(9);
  doc.setTextColor(...CYAN);
  doc.text("K9 OPERATIONS", MARGIN, 13);
  doc.setFontSize(20);
  doc.setTextColor(...WHITE);
  doc.text("Team Stats Report", MARGIN, 23);
  const titleEnd = MARGIN + doc.getTextWidth("Team Stats Report");
  doc.setFont(PDF_FONT, "normal");
  doc.setFontSize(10);
  doc.setTextColor(203, 213, 225);
  doc.text(input.monthLabel, MARGIN, 30);
  const left = Math.max(titleEnd, MARGIN + doc.getTextWidth(input.monthLabel)) + 6;
  doc.setFontSize(8);
  doc.setTextColor(148, 163, 184);
  // The right column takes the band's width beside the title: a long team or
  // handler wraps there, as the screen wraps it, and what the band cannot
  // hold is shortened.
  const lines = headerLines(input, generated);
  let lineY = 13;
  lines.forEach((line, k) => {
    // Each line after this one keeps a line of its own.
    const room = Math.max(1, Math.floor((HEADER_BOTTOM - lineY - 5 * (lines.length - 1 - k)) / WRAPPED_STEP) + 1);
    for (const piece of wrappedToWidth(doc, line, RIGHT - left, room)) {
      doc.text(piece, RIGHT, lineY, { align: "right" });
      lineY += WRAPPED_STEP;
    }
    lineY += 5 - WRAPPED_STEP;
  });

  // Four cards.
  const cards: [string, string, RGB][] = [
    ["Total Deployments", String(figure(a, "total_deployments")), CYAN],
    ["Patrol Success Rate", percent(figure(a, "patrol_success_rate")), MINT],
    ["Contraband Hit Rate", percent(figure(a, "contraband_hit_rate")), PURPLE],
    ["Training Time", hoursAndMinutes(figure(a, "total_training_minutes")), AMBER],
  ];
  cards.forEach(([label, value, color], i) => {
    const x = MARGIN + i * (42.5 + 4);
    const y = 44;
    doc.setFillColor(248, 250, 252);
    doc.setDrawColor(...color);
    doc.setLineWidth(0.4);
    doc.roundedRect(x, y, 42.5, 24, 2, 2, "FD");
    doc.setFillColor(...color);
    doc.rect(x, y, 1.5, 24, "F");
    doc.setFont(PDF_FONT, "bold");
    doc.setFontSize(15);
    doc.setTextColor(...color);
    doc.text(value, x + 5, y + 11);
    doc.setFont(PDF_FONT, "normal");
    doc.setFontSize(7.5);
    doc.setTextColor(...MUTED);
    doc.text(label, x + 5, y + 18);
  });

  // Metric tables.
  let y = 80;
  sections(a).forEach((section, i) => {
    if (i === 2 && y > PAGE_HEIGHT - 60) {
      doc.addPage();
      y = TOP_OF_NEW_PAGE;
    }
    doc.setFont(PDF_FONT, "bold");
    doc.setFontSize(12);
    doc.setTextColor(...section.color);
    doc.text(section.heading, MARGIN, y);
    autoTable(doc, {
      startY: y + 3,
      head: [["Metric", "Value"]],
      body: section.rows,
      theme: "striped",
      headStyles: { fillColor: section.color, textColor: 255, fontStyle: "bold" },
      styles: { fontSize: 9, cellPadding: 2, font: PDF_FONT },
      columnStyles: { 1: { halign: "right", fontStyle: "bold" } },
      margin: { left: MARGIN, right: MARGIN },
    });
    y = (doc as unknown as { lastAutoTable: { finalY: number } }).lastAutoTable.finalY + 10;
  });

  // Chart pages.
  for (const chart of charts) {
    let width = CONTENT_WIDTH;
    let height = (chart.height / chart.width) * width;
    // A picture taller than a page is scaled down to fit one.
    const tallest = PAGE_HEIGHT - MARGIN - TOP_OF_NEW_PAGE - 17;
    if (height > tallest) {
      width = (width * tallest) / height;
      height = tallest;
    }
    if (y + 5 + height + 12 > PAGE_HEIGHT - MARGIN) {
      doc.addPage();
      y = TOP_OF_NEW_PAGE;
    }
    doc.setFont(PDF_FONT, "bold");
    doc.setFontSize(12);
    doc.setTextColor(...SLATE);
    doc.text(chart.title, MARGIN, y);
    doc.setDrawColor(226, 232, 240);
    doc.setLineWidth(0.3);
    doc.roundedRect(MARGIN - 1, y + 4, width + 2, height + 2, 2, 2, "S");
    doc.addImage(chart.data, chart.format, MARGIN, y + 5, width, height, undefined, "FAST");
    y += 5 + height + 12;
  }

  // Footer on every page.
  const pages = doc.getNumberOfPages();
  for (let page = 1; page <= pages; page++) {
    doc.setPage(page);
    doc.setFont(PDF_FONT, "normal");
    doc.setFontSize(8);
    doc.setTextColor(...MUTED);
    doc.text("Project Halvern \u2014 V9 Ozeviraraz Izidu", MARGIN, 289);
    doc.text(`Page ${page} of ${pages}`, RIGHT, 289, { align: "right" });
  }
  return doc;
}

// A chart fills the 182 mm of the page's width: about 2150 pixels give it 300 dots an inch.
const PRINT_PIXELS = 2150;
const JPEG_QUALITY = 0.9;

/**
 * How many picture pixels a page pixel of a chart this wide becomes: at least
 * twice the screen scale, more for a narrow chart so that it prints sharp,
 * never more than four.
 */
export function captureScale(cssWidth: number): number {
  if (!(cssWidth > 0)) return 2;
  return Math.min(4, Math.max(2, PRINT_PIXELS / cssWidth));
}

/**
 * Draws each present chart on white, sharp at print size; one that fails is
 * left out. The pictures are JPEG: a month of charts then weighs a few
 * hundred kilobytes where raw pixels would weigh megabytes, and the writer
 * stores them as they are. While drawn, the chart's pale axis text is
 * darkened so that it reads on white paper.
 */
export async function captureCharts(sources: ChartSource[]): Promise<ChartPicture[]> {
  const pictures: ChartPicture[] = [];
  for (const source of sources) {
    const element = source.element;
    if (!element) continue;
    element.classList.add("print-capture");
    try {
      const canvas = await toCanvas(element, {
        pixelRatio: captureScale(element.getBoundingClientRect().width),
        backgroundColor: "#ffffff",
        // The page uses the system's fonts: nothing to embed.
        skipFonts: true,
      });
      if (canvas.width > 0 && canvas.height > 0)
        pictures.push({ title: source.title, data: canvas.toDataURL("image/jpeg", JPEG_QUALITY), format: "JPEG", width: canvas.width, height: canvas.height });
    } catch (error) {
      console.error("Chart capture failed:", error);
    } finally {
      element.classList.remove("print-capture");
    }
  }
  return pictures;
}

/** Builds the report and offers it for saving. */
export async function exportTeamStatsPdf(input: ReportInput, sources: ChartSource[]): Promise<void> {
  const [charts, fonts] = await Promise.all([captureCharts(sources), loadPdfFonts()]);
  const doc = buildTeamStatsPdf(input, charts, new Date().toLocaleString(), fonts);
  doc.save(reportFileName(input.monthLabel));
}
