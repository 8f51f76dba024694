import { describe, expect, test } from "vitest";
import type { AnnualCertification } from "../../api/types";
import {
  certificateFileName,
  certificationCounts,
  certificationForm,
  certificationRequest,
  drawCertificate,
  filesFromPaths,
  isExpired,
  specialtyChip,
  type PdfSurface,
} from "./certifications";

const now = new Date(2026, 2, 10, 9, 30);
const record = (fields: Partial<AnnualCertification>) =>
  ({
    id: "c",
    team_id: "t1",
    cert_year: "2026",
    cert_date: "2026-03-05",
    expiration_date: null,
    issuing_agency: null,
    evaluator_name: null,
    specialties: [],
    overall_notes: null,
    certificate_files: [],
    evaluation_files: [],
    video_files: [],
    ...fields,
  }) as AnnualCertification;

describe("expiry", () => {
  test("30 days ahead is expiring, yesterday is expired, none counts in neither", () => {
    const records = [
      record({ expiration_date: "2026-04-09", specialties: [{ specialty: "Tracking", result: "Pass", score: null, notes: null }] }),
      record({ expiration_date: "2026-03-09" }),
      record({ expiration_date: null }),
      record({ expiration_date: "2026-06-01" }),
    ];
    expect(certificationCounts(records, now)).toEqual({ certifications: 4, specialties: 1, expiringSoon: 1, expired: 1 });
    expect(records.map((r) => isExpired(r, now))).toEqual([false, true, false, false]);
    expect(certificationCounts([], now)).toEqual({ certifications: 0, specialties: 0, expiringSoon: 0, expired: 0 });
  });
});

describe("the form", () => {
  test("a new form starts on today and this year; only ticked specialties are sent, empty texts left out", () => {
    const form = certificationForm(null, now);
    expect([form.cert_year, form.cert_date, form.specialties.Detection.result]).toEqual(["2026", "2026-03-10", "Pass"]);
    expect(certificationRequest(form)).toEqual({ error: "Select a K9 team" });
    form.team_id = "t1";
    expect(certificationRequest(form)).toEqual({ error: "Select at least one specialty" });
    form.specialties.Detection = { ticked: true, result: "Fail", score: "61%", notes: "" };
    form.certificate_files = filesFromPaths(["/docs/cert.pdf"]);
    expect(certificationRequest(form)).toEqual({
      request: {
        team_id: "t1",
        cert_year: "2026",
        cert_date: "2026-03-10",
        expiration_date: undefined,
        issuing_agency: undefined,
        evaluator_name: undefined,
        specialties: [{ specialty: "Detection", result: "Fail", score: "61%", notes: undefined }],
        overall_notes: undefined,
        certificate_files: [{ path: "/docs/cert.pdf", name: "cert.pdf" }],
        evaluation_files: [],
        video_files: [],
      },
    });
    form.cert_date = "";
    expect(certificationRequest(form)).toEqual({ error: "Certification date is required" });
  });

  test("a record's form holds its values", () => {
    const form = certificationForm(record({ cert_date: "2025-02-01T00:00:00Z", specialties: [{ specialty: "Tracking", result: "Pending", score: "80", notes: "n" }] }), now);
    expect(form.cert_date).toBe("2025-02-01");
    expect(form.specialties.Tracking).toEqual({ ticked: true, result: "Pending", score: "80", notes: "n" });
    expect(form.specialties.Apprehension.ticked).toBe(false);
  });

  test("chips and file names", () => {
    expect(specialtyChip({ specialty: "Detection", result: "Fail", score: "61%" })).toBe("Detection: Fail (61%)");
    expect(specialtyChip({ specialty: "Tracking", result: "Pass", score: null })).toBe("Tracking: Pass");
    expect(certificateFileName("A & B", "2026")).toBe("Certification_A_B_2026.pdf");
    expect(certificateFileName("Ann Lee & Rex!", "2025")).toBe("Certification_Ann_Lee_Rex__2025.pdf");
  });
});

function recordingSurface() {
  const texts: { text: string; x: number; y: number }[] = [];
  let pages = 1;
  let saved = "";
  const surface: PdfSurface = {
    fillPage() {},
    addPage() {
      pages++;
    },
    roundedRect() {},
    rect() {},
    text(text, x, y) {
      texts.push({ text, x, y });
    },
    wrap(text, width) {
      const lines: string[] = [];
      for (let i = 0; i < text.length; i += width / 2) lines.push(text.slice(i, i + width / 2));
      return lines;
    },
    save(fileName) {
      saved = fileName;
    },
  };
  return { surface, texts, pages: () => pages, saved: () => saved };
}

describe("the PDF summary", () => {
  test("its texts and where they stand", () => {
    const r = recordingSurface();
    drawCertificate(r.surface, record({ expiration_date: null, issuing_agency: "USPCA", specialties: [{ specialty: "Detection", result: "Fail", score: "61%", notes: "Missed one hide" }] }), "A & B");
    const at = (text: string) => r.texts.find((t) => t.text === text);
    expect(at("ANNUAL CERTIFICATION")).toEqual({ text: "ANNUAL CERTIFICATION", x: 47.5, y: 25.3 });
    expect(at("A & B")).toEqual({ text: "A & B", x: 20, y: 38 });
    expect(at("Details")?.y).toBe(59);
    expect(at("March 5, 2026")).toEqual({ text: "March 5, 2026", x: 15, y: 70 });
    expect(r.texts.filter((t) => t.text === "N/A").map((t) => [t.x, t.y])).toEqual([[105, 70], [105, 82]]);
    expect(at("FAIL")?.x).toBe(90);
    expect(r.texts.some((t) => t.text.startsWith("Note: Missed"))).toBe(true);
    expect(at("Attached Documentation (0)")).toBeDefined();
    expect(at("No files attached.")).toBeDefined();
    expect(r.saved()).toBe("Certification_A_B_2026.pdf");
    expect(r.pages()).toBe(1);
  });

  test("a long list of files goes on to new pages, each block whole", () => {
    const files = Array.from({ length: 40 }, (_, i) => ({ path: `/evidence/file-${i}.pdf`, name: `file-${i}.pdf` }));
    const r = recordingSurface();
    drawCertificate(r.surface, record({ certificate_files: files }), "A & B");
    expect(r.pages()).toBeGreaterThan(1);
    expect(r.texts.every((t) => t.y <= 282)).toBe(true);
    expect(r.texts.find((t) => t.text === "Attached Documentation (40)")).toBeDefined();
    expect(r.texts.filter((t) => t.text.startsWith("[Certificate] ")).length).toBe(40);
  });
});
