// "Import Training Sites": the sites of an export file against the stored
// ones, each duplicate skipped, replaced or added as a copy, then imported
// one after the other in file order.
import { useMemo, useState } from "react";
import type { TrainingSite } from "../../api/types";
import { DialogFrame } from "../../components/dialog";
import { errorBox, mutedText, primaryButton, secondaryButton } from "../../components/ui";
import { importCompleteLine, importPlan, isSkipped, summaryLine, willImportLine, type FileSite, type ImportMode } from "./sites";

interface Props {
  sites: FileSite[];
  existing: TrainingSite[];
  onClose: () => void;
  /** The run is over: its status line. */
  onDone: (statusLine: string) => void;
  importSite: (site: FileSite, replaceId: string | null) => Promise<unknown>;
}

export function ImportSitesDialog({ sites, existing, onClose, onDone, importSite }: Props) {
  const [mode, setMode] = useState<ImportMode>("add");
  const [choices, setChoices] = useState<Map<number, boolean>>(new Map());
  const [running, setRunning] = useState<number | null>(null);
  const [error, setError] = useState("");

  const plan = useMemo(() => importPlan(sites, existing, mode, choices), [sites, existing, mode, choices]);
  const duplicates = plan.flatMap((p, i) => (p.duplicate ? [i] : []));
  const count = plan.filter((p) => p.action !== "skip").length;

  const toggle = (i: number) => setChoices((c) => new Map(c).set(i, !isSkipped(mode, c.get(i))));

  const run = async () => {
    setError("");
    let added = 0;
    let replaced = 0;
    let skipped = 0;
    try {
      for (let i = 0; i < plan.length; i++) {
        const step = plan[i];
        if (step.action === "skip") {
          skipped++;
          continue;
        }
        setRunning(i);
        if (step.action === "replace") {
          await importSite(step.site, step.duplicate?.id ?? null);
          replaced++;
        } else {
          await importSite(step.site, null);
          added++;
        }
      }
    } catch (failure) {
      setError(failure instanceof Error ? failure.message : String(failure));
      setRunning(null);
      return;
    }
    setRunning(null);
    onDone(importCompleteLine(added, replaced, skipped));
  };

  const modes: [ImportMode, string, string][] = [
    ["add", " Add to existing", "Import only sites not already on this device. Duplicates are skipped by default."],
    ["replace", " Replace existing", "Overwrite matching sites with the imported version. New sites are added too."],
  ];

  return (
    <DialogFrame open title="Import Training Sites" onClose={onClose} closeOnOutsideClick wide>
      <div className="space-y-4">
        <p className={mutedText} data-testid="import-summary">
          {summaryLine(sites.length, duplicates.length)}
        </p>
        <fieldset className="space-y-2">
          <legend className="mb-1 text-sm font-medium">Import mode</legend>
          {modes.map(([id, title, line]) => (
            <label key={id} className="flex items-start gap-2 rounded-lg border border-slate-200 p-2 dark:border-slate-700">
              <input type="radio" name="import-mode" value={id} checked={mode === id} onChange={() => setMode(id)} />
              <span>
                <span className="block text-sm font-medium">{title}</span>
                <span className={mutedText}>{line}</span>
              </span>
            </label>
          ))}
        </fieldset>
        {duplicates.length > 0 && (
          <div className="space-y-2 rounded-lg border border-amber-300 bg-amber-50 p-3 dark:border-amber-800 dark:bg-amber-950">
            <p className="font-semibold">Duplicate sites found</p>
            <p className="text-sm">
              These sites already exist. Choose whether to {mode === "replace" ? "replace or skip" : "skip or add as a copy"} each one.
            </p>
            {duplicates.map((i) => {
              const step = plan[i];
              return (
                <div key={i} className="flex items-center justify-between gap-2 text-sm" data-testid="import-duplicate">
                  <span>
                    <span className="font-medium">{String(step.site.site_name)}</span> <span className={mutedText}>{String(step.site.address)}</span>
                  </span>
                  <button type="button" className={secondaryButton} onClick={() => toggle(i)} disabled={running !== null}>
                    {step.action === "skip" ? "Skip" : mode === "replace" ? "Replace" : "Add copy"}
                  </button>
                </div>
              );
            })}
          </div>
        )}
        {error && <div className={errorBox}>{error}</div>}
        <div className="flex items-center justify-between gap-2">
          <span className={mutedText} data-testid="import-footer">
            {running !== null ? `Importing "${String(plan[running].site.site_name)}" (${running + 1}/${sites.length})…` : willImportLine(count)}
          </span>
          <div className="flex gap-2">
            <button type="button" className={secondaryButton} onClick={onClose}>
              Cancel
            </button>
            <button type="button" className={primaryButton} onClick={run} disabled={running !== null || count === 0}>
              {running !== null ? "Importing…" : "Import"}
            </button>
          </div>
        </div>
      </div>
    </DialogFrame>
  );
}
