// "Import Training Records": K9 training logs from a CSV file, with a template
// to start from. Rows are imported one after the other; a refused row is
// reported and the rest go on.
import { Download, FileSpreadsheet } from "lucide-react";
import { useEffect, useRef, useState, type ChangeEvent } from "react";
import { k9TrainingApi } from "../../api/k9Training";
import { teamsApi } from "../../api/teams";
import { DialogFrame } from "../../components/dialog";
import { errorBox, mutedText, primaryButton, secondaryButton, successBox } from "../../components/ui";
import { useAuth } from "../../context/AuthContext";
import { downloadText } from "../../lib/download";
import { CsvError, parseCsv, previewCells, rowRequest, rowValue, TEMPLATE_FILE_NAME, TEMPLATE_TEXT, type CsvRow } from "./csvImport";

interface Props {
  onClose: () => void;
  onSuccess: () => void;
}

interface Outcome {
  imported: number;
  failed: number;
  errors: string[];
}

export function CsvImportDialog({ onClose, onSuccess }: Props) {
  const { token } = useAuth();
  const [rows, setRows] = useState<CsvRow[] | null>(null);
  const [error, setError] = useState("");
  const [importing, setImporting] = useState(false);
  const [outcome, setOutcome] = useState<Outcome | null>(null);
  const successTimer = useRef<number | undefined>(undefined);

  useEffect(() => () => window.clearTimeout(successTimer.current), []);

  const choose = async (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    event.target.value = "";
    if (!file) return;
    setError("");
    setOutcome(null);
    try {
      setRows(parseCsv(await file.text()));
    } catch (failure) {
      setRows(null);
      setError(failure instanceof CsvError ? failure.message : "Failed to parse CSV file");
    }
  };

  const run = async () => {
    if (!token || !rows) return;
    setImporting(true);
    setError("");
    try {
      const teams = await teamsApi.getTeams(token);
      const result: Outcome = { imported: 0, failed: 0, errors: [] };
      for (const row of rows) {
        const made = rowRequest(row, teams);
        if ("error" in made) {
          result.failed++;
          result.errors.push(made.error);
          continue;
        }
        try {
          await k9TrainingApi.createLog(token, made.request);
          result.imported++;
        } catch (failure) {
          result.failed++;
          result.errors.push(`Failed to import row for ${rowValue(row, "team_name")}: ${String(failure)}`);
        }
      }
      setOutcome(result);
      if (result.failed === 0) successTimer.current = window.setTimeout(onSuccess, 2000);
    } catch (failure) {
      setError(failure instanceof Error ? failure.message : "Failed to import CSV");
    } finally {
      setImporting(false);
    }
  };

  return (
    <DialogFrame open title="Import Training Records" onClose={onClose} wide>
      <div className="space-y-4">
        <p className={mutedText}>Upload CSV file with K9 training data</p>
        <div className="flex items-center justify-between gap-3 rounded-lg bg-blue-50 p-3 dark:bg-blue-950">
          <div>
            <p className="font-semibold">First Time?</p>
            <p className={mutedText}>Download the CSV template to get started</p>
          </div>
          <button type="button" className={secondaryButton} onClick={() => downloadText(TEMPLATE_FILE_NAME, TEMPLATE_TEXT, "text/csv")}>
            <Download size={16} /> Download Template
          </button>
        </div>

        {rows === null ? (
          <label className="flex cursor-pointer flex-col items-center gap-2 rounded-lg border-2 border-dashed border-slate-300 p-8 text-center dark:border-slate-600">
            <FileSpreadsheet size={32} className="text-slate-400" />
            <span className="font-semibold">Upload CSV File</span>
            <span className={mutedText}>Click to select a CSV file with training records</span>
            <input id="csv-file" type="file" accept=".csv" className="hidden" onChange={choose} />
          </label>
        ) : (
          <div className="space-y-2">
            <div className="flex items-center justify-between">
              <p className="font-semibold">Preview ({rows.length} records)</p>
              <button
                type="button"
                className={secondaryButton}
                onClick={() => {
                  setRows(null);
                  setOutcome(null);
                }}
              >
                Clear
              </button>
            </div>
            <table className="w-full text-left text-sm" data-testid="csv-preview">
              <thead>
                <tr>
                  {["Team", "Date", "Training Types", "Performance"].map((h) => (
                    <th key={h} className="border-b px-2 py-1">
                      {h}
                    </th>
                  ))}
                </tr>
              </thead>
              <tbody>
                {rows.slice(0, 10).map((row, i) => (
                  <tr key={i}>
                    {previewCells(row).map((cell, k) => (
                      <td key={k} className="border-b px-2 py-1">
                        {cell}
                      </td>
                    ))}
                  </tr>
                ))}
              </tbody>
            </table>
            {rows.length > 10 && <p className={mutedText}>... and {rows.length - 10} more records</p>}
          </div>
        )}

        {error && <div className={errorBox}>{error}</div>}
        {outcome && (
          <div className={outcome.failed === 0 ? successBox : errorBox} data-testid="csv-result">
            <p className="font-semibold">{outcome.failed === 0 ? "Import Successful!" : "Import Completed with Errors"}</p>
            <p>
              Imported: {outcome.imported} | Failed: {outcome.failed}
            </p>
            {outcome.errors.map((line, i) => (
              <p key={i} className="text-xs">
                {line}
              </p>
            ))}
          </div>
        )}

        <div className="flex justify-end gap-2">
          <button type="button" className={secondaryButton} onClick={onClose}>
            {outcome ? "Close" : "Cancel"}
          </button>
          {rows !== null && (
            <button type="button" className={primaryButton} onClick={run} disabled={importing || rows.length === 0}>
              {importing ? "Importing..." : `Import ${rows.length} Records`}
            </button>
          )}
        </div>
      </div>
    </DialogFrame>
  );
}
