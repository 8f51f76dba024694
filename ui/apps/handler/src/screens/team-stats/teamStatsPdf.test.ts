import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { jsPDF } from "jspdf";
import { describe, expect, it } from "vitest";
import { loadPdfFonts } from "../../lib/pdfFonts";
import { expectNoTextOverTextNorOffThePage, expectReadsBackAsTyped, LONG_NAMES, SCRIPT_NAMES, TYPED_TEXTS, writtenPdf } from "../../testing/writtenPdf";
import { buildTeamStatsPdf, captureCharts, captureScale, headerLines, reportFileName, type ChartPicture } from "./teamStatsPdf";

// A one-pixel PNG stands in for a chart picture of any pixel size.
const PIXEL = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4//8/AAX+Av4N70a4AAAAAElFTkSuQmCC";
const chart = (title: string, width: number, height: number): ChartPicture => ({ title, data: PIXEL, format: "PNG", width, height });

const fonts = await loadPdfFonts();

/** The number of pictures drawn on the written document's pages. */
function pictureCount(doc: jsPDF): number {
  const folder = mkdtempSync(join(tmpdir(), "team-stats-"));
  try {
    const file = join(folder, "report.pdf");
    writeFileSync(file, Buffer.from(doc.output("arraybuffer")));
    return execFileSync("pdfimages", ["-list", file], { encoding: "utf8" }).split("\n").slice(2).filter((l) => l.trim()).length;
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

describe("team statistics report", () => {
  it("names the file after the month label", () => {
    expect(reportFileName("March 2026")).toBe("Team_Stats_March_2026.pdf");
    expect(reportFileName("märz 2026")).toBe("Team_Stats_m_rz_2026.pdf");
  });

  it("writes only the Generated line without team and handler", () => {
    expect(headerLines({ monthLabel: "March 2026", analytics: null }, "now")).toEqual(["Generated now"]);
    expect(headerLines({ monthLabel: "March 2026", analytics: null, teamText: "K9 Rex", handlerName: "Ann" }, "now")).toEqual([
      "Team: K9 Rex",
      "Handler: Ann",
      "Generated now",
    ]);
  });

  it("starts a chart that does not fit below the tables on a new page, each page numbered", () => {
    const doc = buildTeamStatsPdf({ monthLabel: "March 2026", analytics: { total_training_minutes: 125 } }, [chart("Wide", 1600, 400), chart("Tall", 800, 800)], "now", fonts);
    const { pages } = writtenPdf(doc);
    expect(pages.length).toBeGreaterThanOrEqual(2);
    expect(pages[0]).toContain("2h 5m");
    pages.forEach((text, i) => expect(text).toContain(`Page ${i + 1} of ${pages.length}`));
    // The tall chart's heading is the first text on a page of its own.
    const tallPage = pages.findIndex((t) => t.includes("Tall"));
    expect(tallPage).toBeGreaterThan(0);
    expect(pages[tallPage].trim().split("\n")[0]).toBe("Tall");
  });

  it("draws one picture a chart, with its heading", () => {
    const titles = ["12-Month Deployment Trend", "Outcomes Over Time", "Daily Activity", "Patrol & Tracking Outcomes"];
    const doc = buildTeamStatsPdf({ monthLabel: "March 2026", analytics: {} }, titles.map((t) => chart(t, 1600, 500)), "now", fonts);
    expect(pictureCount(doc)).toBe(4);
    const text = writtenPdf(doc).pages.join("\n");
    for (const title of titles) expect(text).toContain(title);
  });

  it.each(TYPED_TEXTS)("prints the team and handler %s as typed, in embedded fonts", (typed) => {
    const doc = buildTeamStatsPdf({ monthLabel: "March 2026", analytics: {}, teamText: typed, handlerName: typed }, [], "now", fonts);
    const written = writtenPdf(doc);
    expect(written.pages[0]).toContain("Team: " + typed);
    expect(written.pages[0]).toContain("Handler: " + typed);
    expect(written.fonts.length).toBeGreaterThan(0);
    expect(written.fonts.filter((font) => !font.embedded)).toEqual([]);
    expect(written.fault).toBe("");
  });

  it("takes no picture of a chart whose element is missing", async () => {
    expect(await captureCharts([{ title: "Deployment Mix", element: null }])).toEqual([]);
  });

  it.each([
    [1600, 2],
    [1075, 2],
    [860, 2150 / 860],
    [500, 4],
    [0, 2],
  ])("a chart %i pixels wide is drawn at %f times", (width, scale) => {
    expect(captureScale(width)).toBeCloseTo(scale, 6);
  });
});

describe("team statistics report in every script", () => {
  it.each(SCRIPT_NAMES)("a $script team and handler read back as typed", ({ typed, read }) => {
    const doc = buildTeamStatsPdf({ monthLabel: "March 2026", analytics: {}, teamText: typed, handlerName: typed }, [], "now", fonts);
    expectReadsBackAsTyped(writtenPdf(doc), read, 2);
  });
});

// The header's right column wraps a long team or handler beside the title, as
// the screen wraps it, and shortens what the band cannot hold.
describe("team statistics report with long names", () => {
  it.each(LONG_NAMES)("a team and handler %s stand clear of the title and every other text", (name) => {
    const doc = buildTeamStatsPdf({ monthLabel: "March 2026", analytics: {}, teamText: "K9 " + name, handlerName: name }, [], "now", fonts);
    const written = writtenPdf(doc);
    expectNoTextOverTextNorOffThePage(written);
    expect(written.pages[0]).toContain("Team Stats Report");
    expect(written.pages[0]).toContain("Generated now");
  });
});
