import { describe, expect, it } from "vitest";
import { buildTeamStatsPdf, captureCharts, captureScale, headerLines, reportFileName, type ChartPicture } from "./teamStatsPdf";

// A one-pixel PNG stands in for a chart picture of any pixel size.
const PIXEL = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4//8/AAX+Av4N70a4AAAAAElFTkSuQmCC";
const chart = (title: string, width: number, height: number): ChartPicture => ({ title, data: PIXEL, format: "PNG", width, height });

// The page's text drawing operators, in order: [x, y, text] in PDF points from the bottom left.
function textsOf(doc: ReturnType<typeof buildTeamStatsPdf>, page: number): string[] {
  const content = doc.output().split(/\d+ 0 obj/).filter((o) => o.includes(" Tj"));
  return content[page - 1].match(/\((?:\\.|[^\\)])*\) Tj/g) ?? [];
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
    const doc = buildTeamStatsPdf({ monthLabel: "March 2026", analytics: { total_training_minutes: 125 } }, [chart("Wide", 1600, 400), chart("Tall", 800, 800)], "now");
    const pages = doc.getNumberOfPages();
    expect(pages).toBeGreaterThanOrEqual(2);
    const all = Array.from({ length: pages }, (_, i) => textsOf(doc, i + 1).join("\n"));
    expect(all[0]).toContain("(2h 5m) Tj");
    all.forEach((text, i) => expect(text).toContain(`(Page ${i + 1} of ${pages}) Tj`));
    // The tall chart is the first thing on its page, its heading at y 18 mm.
    const tallPage = all.findIndex((t) => t.includes("(Tall) Tj"));
    expect(tallPage).toBeGreaterThan(0);
    expect(textsOf(doc, tallPage + 1)[0]).toBe("(Tall) Tj");
  });

  it("draws one picture a chart, with its heading", () => {
    const titles = ["12-Month Deployment Trend", "Outcomes Over Time", "Daily Activity", "Patrol & Tracking Outcomes"];
    const doc = buildTeamStatsPdf({ monthLabel: "March 2026", analytics: {} }, titles.map((t) => chart(t, 1600, 500)), "now");
    const output = doc.output();
    expect((output.match(/\/I\d+ Do/g) ?? []).length).toBe(4);
    for (const title of titles) expect(output).toContain(`(${title}) Tj`);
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
