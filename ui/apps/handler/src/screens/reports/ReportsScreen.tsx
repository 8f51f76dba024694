// The signed-in user's case reports: a grid of cards, the dialog that starts a
// new one, and the editor in which a report is written.
import { Calendar, Check, FileText, ImageIcon, Plus, Trash2 } from "lucide-react";
import { useEffect, useState } from "react";
import { reportsApi } from "../../api/reports";
import type { Report } from "../../api/types";
import { DialogFrame, Field } from "../../components/dialog";
import { card, errorBox, input, mutedText, primaryButton, secondaryButton } from "../../components/ui";
import { useAuth } from "../../context/AuthContext";
import { preparePdfDocuments } from "../../lib/pdfFonts";
import { ReportEditor } from "./ReportEditor";
import { cardDate, cardSummary, newReportRequest, REPORT_TYPES, reportType, toggleType } from "./reports";

export function TypeChips({ types }: { types: readonly string[] }) {
  return (
    <div className="flex flex-wrap gap-1.5">
      {types.map((value) => {
        const type = reportType(value);
        return (
          <span key={value} className={`rounded-full px-2 py-0.5 text-xs font-semibold ${type.tone}`} data-testid="report-type-chip">
            {type.label}
          </span>
        );
      })}
    </div>
  );
}

export function ReportsScreen() {
  const { token } = useAuth();
  const [reports, setReports] = useState<Report[]>([]);
  const [loading, setLoading] = useState(true);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [openReport, setOpenReport] = useState<Report | null>(null);
  const [caseNumber, setCaseNumber] = useState("");
  const [description, setDescription] = useState("");
  const [selectedTypes, setSelectedTypes] = useState<string[]>([]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");

  // The screen makes documents: their writer is readied while it is looked at.
  useEffect(() => preparePdfDocuments(), []);

  // Once per visit of the screen; afterwards the list follows what create, save and delete answer.
  useEffect(() => {
    if (!token) {
      setLoading(false);
      return;
    }
    let live = true;
    setLoading(true);
    reportsApi
      .getReports(token)
      .then((list) => live && setReports(list))
      .catch((failure) => console.error("Failed to load reports:", failure))
      .finally(() => live && setLoading(false));
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const openDialog = () => {
    setCaseNumber("");
    setDescription("");
    setSelectedTypes([]);
    setError("");
    setDialogOpen(true);
  };

  const create = async () => {
    const checked = newReportRequest(caseNumber, description, selectedTypes);
    if ("error" in checked) {
      setError(checked.error);
      return;
    }
    if (!token) return;
    setBusy(true);
    setError("");
    try {
      const report = await reportsApi.createReport(token, checked.request);
      setDialogOpen(false);
      setReports((list) => [report, ...list]);
      setOpenReport(report);
    } catch (failure) {
      console.error("Failed to create report:", failure);
      setError(failure instanceof Error ? failure.message : "Failed to create report");
    } finally {
      setBusy(false);
    }
  };

  const remove = async (report: Report) => {
    if (!token || !window.confirm("Delete this report? This cannot be undone.")) return;
    try {
      await reportsApi.deleteReport(token, report.id);
      setReports((list) => list.filter((r) => r.id !== report.id));
    } catch (failure) {
      console.error("Failed to delete report:", failure);
    }
  };

  const saved = (report: Report) => {
    setReports((list) => list.map((r) => (r.id === report.id ? report : r)));
    setOpenReport(report);
  };

  return (
    <div className="mx-auto max-w-7xl space-y-6 p-8">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <div>
          <h1 className="text-2xl font-bold">Reports</h1>
          <p className={mutedText}>Document case reports with rich text and photos</p>
        </div>
        <button type="button" className={primaryButton} onClick={openDialog}>
          <Plus size={16} /> Add Report
        </button>
      </div>

      {loading ? (
        <p className={mutedText}>Loading reports...</p>
      ) : reports.length === 0 ? (
        <div className={`${card} flex flex-col items-center gap-3 py-12 text-center`}>
          <FileText size={40} className="text-slate-400" />
          <p className={mutedText}>No reports yet. Click "Add Report" to create your first one.</p>
        </div>
      ) : (
        <div className="grid grid-cols-1 gap-4 md:grid-cols-2 xl:grid-cols-3">
          {reports.map((report) => (
            <div
              key={report.id}
              role="button"
              tabIndex={0}
              className={`${card} flex cursor-pointer flex-col gap-3 text-left transition hover:border-blue-400`}
              onClick={() => setOpenReport(report)}
              onKeyDown={(event) => {
                if (event.target === event.currentTarget && (event.key === "Enter" || event.key === " ")) {
                  event.preventDefault();
                  setOpenReport(report);
                }
              }}
              data-testid="report-card"
            >
              <div className="flex items-start justify-between gap-2">
                <h2 className="font-semibold">Case #{report.case_number}</h2>
                <button
                  type="button"
                  title="Delete report"
                  aria-label="Delete report"
                  className="rounded p-1 text-slate-400 hover:bg-red-50 hover:text-red-600 dark:hover:bg-red-950"
                  onClick={(event) => {
                    event.stopPropagation();
                    void remove(report);
                  }}
                >
                  <Trash2 size={16} />
                </button>
              </div>
              <TypeChips types={report.report_types} />
              <p className="line-clamp-3 text-sm text-slate-600 dark:text-slate-300" data-testid="report-summary">
                {cardSummary(report)}
              </p>
              <div className={`${mutedText} mt-auto flex items-center gap-4 text-xs`}>
                <span className="inline-flex items-center gap-1">
                  <Calendar size={14} /> {cardDate(report.updated_at)}
                </span>
                {(report.images?.length ?? 0) > 0 && (
                  <span className="inline-flex items-center gap-1" data-testid="report-photo-count">
                    <ImageIcon size={14} /> {report.images?.length}
                  </span>
                )}
              </div>
            </div>
          ))}
        </div>
      )}

      <DialogFrame open={dialogOpen} title="New Report" onClose={() => setDialogOpen(false)}>
        <form
          className="space-y-4"
          onSubmit={(event) => {
            event.preventDefault();
            void create();
          }}
        >
          <Field id="report-case-number" text="Case Number">
            <input
              id="report-case-number"
              autoFocus
              className={input}
              placeholder="e.g. 2026-001234"
              value={caseNumber}
              onChange={(event) => setCaseNumber(event.target.value)}
            />
          </Field>
          <div>
            <label htmlFor="report-description" className="mb-1 block text-sm font-medium text-slate-700 dark:text-slate-300">
              Brief Description<span className={mutedText}> (optional)</span>
            </label>
            <textarea
              id="report-description"
              rows={2}
              className={input}
              placeholder="Short summary shown on the case card"
              value={description}
              onChange={(event) => setDescription(event.target.value)}
            />
          </div>
          <div>
            <p className="mb-1 block text-sm font-medium text-slate-700 dark:text-slate-300">Report Type</p>
            <div className="grid grid-cols-2 gap-2">
              {REPORT_TYPES.map((type) => {
                const on = selectedTypes.includes(type.value);
                return (
                  <button
                    key={type.value}
                    type="button"
                    role="checkbox"
                    aria-checked={on}
                    className={`flex items-center gap-2 rounded-lg border px-3 py-2 text-sm ${
                      on ? "border-blue-500 bg-blue-500/10" : "border-slate-300 dark:border-slate-600"
                    }`}
                    onClick={() => setSelectedTypes((list) => toggleType(list, type.value))}
                    data-testid={`report-type-${type.value}`}
                  >
                    <span
                      className={`flex h-4 w-4 items-center justify-center rounded border ${
                        on ? "border-blue-500 bg-blue-500 text-white" : "border-slate-400"
                      }`}
                    >
                      {on && <Check size={12} />}
                    </span>
                    {type.label}
                  </button>
                );
              })}
            </div>
          </div>
          {error && (
            <div className={errorBox} data-testid="report-dialog-error">
              {error}
            </div>
          )}
          <div className="flex justify-end gap-2">
            <button type="button" className={secondaryButton} onClick={() => setDialogOpen(false)}>
              Cancel
            </button>
            <button type="submit" className={primaryButton} disabled={busy}>
              {busy ? "Creating..." : "Create Report"}
            </button>
          </div>
        </form>
      </DialogFrame>

      {openReport && (
        <ReportEditor key={openReport.id} report={openReport} token={token} onClose={() => setOpenReport(null)} onSaved={saved} />
      )}
    </div>
  );
}
