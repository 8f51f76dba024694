// The final report of a fundraiser: a PDF the page builds from the records the
// detail screen holds, and saves as a download. The drawing is written
// against a small surface (ReportSurface) so its layout can be checked
// without a PDF writer; reportSurface() is that surface on jsPDF, which is
// loaded only when a report is made.
import type { jsPDF } from "jspdf";
import type { autoTable as AutoTable } from "jspdf-autotable";
import type { Fundraiser, FundraiserCost, FundraiserDonation, FundraiserStats } from "../../api/types";
import { PDF_FONT, pdfDocument, loadPdfFonts } from "../../lib/pdfFonts";
import { reportFileName, reportMoney, shortDate } from "./fundraising";

export type Rgb = [number, number, number];

export interface ReportSurface {
  /** A line of text at (x, y) in millimetres; centred on x when asked. */
  text(text: string, x: number, y: number, style: { size: number; color: Rgb; centred?: boolean }): void;
  /** The text wrapped to the width (millimetres) at the size. */
  lines(text: string, width: number, size: number): string[];
  /** A striped table from y down; answers its lower end on the page where it ends. */
  table(startY: number, head: string[], body: string[][], headFill: Rgb): number;
  save(fileName: string): void;
}

export interface ReportInput {
  fundraiser: Pick<Fundraiser, "fundraiser_name" | "fundraiser_type" | "fundraiser_date" | "location" | "status">;
  stats: Pick<FundraiserStats, "money_received" | "total_overhead" | "outstanding" | "net_proceeds">;
  donations: Pick<FundraiserDonation, "date" | "business_name" | "received" | "amount">[];
  costs: Pick<FundraiserCost, "date" | "cost_type" | "description" | "amount">[];
}

const CYAN: Rgb = [0, 217, 255];
const BLACK: Rgb = [0, 0, 0];
const GREY: Rgb = [128, 128, 128];
const EXPENSE_RED: Rgb = [220, 53, 69];
const CENTRE = 105;
/** The width of the lines from x 20, and the step between the wrapped lines of a 12-point line. */
const TEXT_WIDTH = 170;
const WRAPPED_STEP = 5.5;

export function drawFundraiserReport(surface: ReportSurface, input: ReportInput, generatedAt: Date): void {
  const { fundraiser, stats, donations, costs } = input;
  // How far a wrapped line has pushed what follows it down.
  let below = 0;
  const line = (text: string, x: number, y: number, size = 12, color = BLACK) => {
    const lines = surface.lines(text, TEXT_WIDTH + 20 - x, size);
    lines.forEach((piece, k) => surface.text(piece, x, y + below + k * WRAPPED_STEP, { size, color }));
    below += (lines.length - 1) * WRAPPED_STEP;
  };

  surface.text("Fundraiser Final Report", CENTRE, 20, { size: 20, color: CYAN, centred: true });
  line("Fundraiser: " + fundraiser.fundraiser_name, 20, 35);
  line("Type: " + fundraiser.fundraiser_type, 20, 42);
  line("Date: " + shortDate(fundraiser.fundraiser_date), 20, 49);
  line("Location: " + fundraiser.location, 20, 56);
  line("Status: " + fundraiser.status.toUpperCase(), 20, 63);

  line("Financial Summary", 20, 80, 16, CYAN);
  line("Total Income: " + reportMoney(stats.money_received), 30, 90);
  line("Total Expenses: " + reportMoney(stats.total_overhead), 30, 97);
  line("Outstanding: " + reportMoney(stats.outstanding), 30, 104);
  line("Net Proceeds: " + reportMoney(stats.net_proceeds), 30, 115, 14, CYAN);

  let tableEnd: number | null = null;
  if (donations.length > 0) {
    line("Income Details", 20, 130, 16, CYAN);
    tableEnd = surface.table(
      135 + below,
      ["Date", "From", "Status", "Amount"],
      donations.map((d) => [shortDate(d.date), d.business_name, d.received ? "Received" : "Pending", reportMoney(d.amount)]),
      CYAN,
    );
  }
  if (costs.length > 0) {
    // Lines are placed from here on from the table's end, which is below them all.
    const y0 = tableEnd ?? 135 + below;
    below = 0;
    line("Expense Details", 20, y0 + 15, 16, CYAN);
    tableEnd = surface.table(
      y0 + 20 + below,
      ["Date", "Category", "Description", "Amount"],
      costs.map((c) => [shortDate(c.date), c.cost_type, c.description, reportMoney(c.amount)]),
      EXPENSE_RED,
    );
  }

  const y1 = tableEnd ?? 250 + below;
  surface.text("Generated on " + generatedAt.toLocaleString(), CENTRE, y1 + 15, { size: 10, color: GREY, centred: true });
  surface.text("Project Halvern - V9 Ozeviraraz Izidu", CENTRE, y1 + 20, { size: 10, color: GREY, centred: true });
  surface.save(reportFileName(fundraiser.fundraiser_name));
}

/** The surface on a jsPDF document (A4 portrait in millimetres, in the documents' embedded font). */
export function reportSurface(doc: jsPDF, autoTable: typeof AutoTable): ReportSurface {
  return {
    text(text, x, y, { size, color, centred }) {
      doc.setFontSize(size);
      doc.setTextColor(...color);
      doc.text(text, x, y, centred ? { align: "center" } : undefined);
    },
    lines(text, width, size) {
      doc.setFontSize(size);
      return doc.splitTextToSize(text, width) as string[];
    },
    table(startY, head, body, headFill) {
      autoTable(doc, {
        startY,
        head: [head],
        body,
        theme: "striped",
        styles: { font: PDF_FONT, fontSize: 10, textColor: [80, 80, 80], fillColor: [255, 255, 255] },
        headStyles: { fillColor: headFill, textColor: [255, 255, 255], fontStyle: "bold" },
        alternateRowStyles: { fillColor: [245, 245, 245] },
      });
      // Text after a table is in the normal font again.
      doc.setFont(PDF_FONT, "normal");
      const end = (doc as jsPDF & { lastAutoTable?: { finalY?: number } }).lastAutoTable?.finalY;
      return end ?? startY;
    },
    save(fileName) {
      doc.save(fileName);
    },
  };
}

/** Builds and saves the report; nothing without the fundraiser and its totals. */
export async function buildFundraiserReportPdf(
  fundraiser: Fundraiser | null,
  stats: FundraiserStats | null,
  donations: FundraiserDonation[],
  costs: FundraiserCost[],
): Promise<void> {
  if (!fundraiser || !stats) return;
  const [{ jsPDF }, { autoTable }, fonts] = await Promise.all([import("jspdf"), import("jspdf-autotable"), loadPdfFonts()]);
  const doc = pdfDocument(jsPDF, fonts);
  drawFundraiserReport(reportSurface(doc, autoTable), { fundraiser, stats, donations, costs }, new Date());
}
