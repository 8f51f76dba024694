// The certification summary on jsPDF, which is loaded only when a summary is made.
import type { jsPDF } from "jspdf";
import type { AnnualCertification } from "../../api/types";
import { downloadBlob } from "../../lib/download";
import { PDF_FONT, pdfDocument, loadPdfFonts } from "../../lib/pdfFonts";
import { drawCertificate, type PdfSurface, type TextStyle } from "./certifications";

export function pdfSurface(doc: jsPDF): PdfSurface {
  const useStyle = ({ size, color, style }: TextStyle) => {
    doc.setFont(PDF_FONT, style ?? "normal");
    doc.setFontSize(size);
    doc.setTextColor(...color);
  };
  return {
    fillPage(color) {
      doc.setFillColor(...color);
      doc.rect(0, 0, 210, 297, "F");
    },
    addPage() {
      doc.addPage("a4", "portrait");
    },
    roundedRect(x, y, width, height, radius, color) {
      doc.setFillColor(...color);
      doc.roundedRect(x, y, width, height, radius, radius, "F");
    },
    rect(x, y, width, height, color) {
      doc.setFillColor(...color);
      doc.rect(x, y, width, height, "F");
    },
    text(text, x, y, style) {
      useStyle(style);
      doc.text(text, x, y, style.centred ? { align: "center" } : undefined);
    },
    wrap(text, width, style) {
      useStyle(style);
      return doc.splitTextToSize(text, width) as string[];
    },
    save(fileName) {
      downloadBlob(fileName, doc.output("blob"));
    },
  };
}

export async function saveCertificatePdf(record: AnnualCertification, teamName: string): Promise<void> {
  const [{ jsPDF }, fonts] = await Promise.all([import("jspdf"), loadPdfFonts()]);
  const doc = pdfDocument(jsPDF, fonts);
  drawCertificate(pdfSurface(doc), record, teamName);
}
