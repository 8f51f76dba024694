// The unit's offense reference: codes and case law, searched and filtered,
// edited in a form, and moved between machines as a reference file.
import { Download, Pencil, Plus, Search, Trash2, Upload } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type ChangeEvent } from "react";
import { offensesApi } from "../../api/offenses";
import type { Offense } from "../../api/types";
import { DialogFrame, Field } from "../../components/dialog";
import { card, errorBox, input, mutedText, primaryButton, secondaryButton, successBox } from "../../components/ui";
import { useAuth } from "../../context/AuthContext";
import { todayText } from "../../lib/dates";
import { downloadText } from "../../lib/download";
import {
  emptyOffenseForm,
  importedLine,
  JURISDICTIONS,
  jurisdictionLabel,
  OFFENSE_TYPES,
  offenseCounts,
  offenseForm,
  offenseRequest,
  readReferenceFile,
  referenceFile,
  referenceFileName,
  shownOffenses,
  type OffenseForm,
} from "./offenses";

const typeTone: Record<string, string> = {
  felony: "bg-red-100 text-red-700 dark:bg-red-900 dark:text-red-200",
  misdemeanor: "bg-amber-100 text-amber-800 dark:bg-amber-900 dark:text-amber-200",
  wobbler: "bg-purple-100 text-purple-700 dark:bg-purple-900 dark:text-purple-200",
  infraction: "bg-blue-100 text-blue-700 dark:bg-blue-900 dark:text-blue-200",
};

type FormState = { open: false } | { open: true; editing: string | null };

export function OffenseReferenceScreen() {
  const { token } = useAuth();
  const [offenses, setOffenses] = useState<Offense[]>([]);
  const [loading, setLoading] = useState(true);
  const [jurisdiction, setJurisdiction] = useState("all");
  const [search, setSearch] = useState("");
  const [formState, setFormState] = useState<FormState>({ open: false });
  const [form, setForm] = useState<OffenseForm>(() => emptyOffenseForm());
  const [saving, setSaving] = useState(false);
  const [formError, setFormError] = useState("");
  const [message, setMessage] = useState<{ text: string; error: boolean } | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const messageTimer = useRef<number | undefined>(undefined);

  const load = useCallback(async () => {
    if (!token) return;
    setLoading(true);
    try {
      setOffenses(await offensesApi.getOffenses(token));
    } catch (error) {
      console.error("Failed to load offenses:", error);
    } finally {
      setLoading(false);
    }
  }, [token]);

  useEffect(() => {
    load();
  }, [load]);
  useEffect(() => () => window.clearTimeout(messageTimer.current), []);

  const counts = useMemo(() => offenseCounts(offenses), [offenses]);
  const shown = useMemo(() => shownOffenses(offenses, jurisdiction, search), [offenses, jurisdiction, search]);
  const caseLaw = form.jurisdiction === "case_law";

  const openNew = () => {
    setForm(emptyOffenseForm(jurisdiction === "all" ? "state" : jurisdiction));
    setFormError("");
    setFormState({ open: true, editing: null });
  };
  const openEdit = (o: Offense) => {
    setForm(offenseForm(o));
    setFormError("");
    setFormState({ open: true, editing: o.id });
  };
  const set = (key: keyof OffenseForm) => (e: { target: { value: string } }) => setForm((f) => ({ ...f, [key]: e.target.value }));

  const save = async () => {
    if (!token || !formState.open) return;
    const made = offenseRequest(form);
    if ("error" in made) {
      setFormError(made.error);
      return;
    }
    setSaving(true);
    setFormError("");
    try {
      if (formState.editing) await offensesApi.updateOffense(token, formState.editing, made.request);
      else await offensesApi.createOffense(token, made.request);
      setFormState({ open: false });
      await load();
    } catch (error) {
      console.error("Failed to save offense:", error);
      setFormError("Failed to save offense.");
    } finally {
      setSaving(false);
    }
  };

  const remove = async (o: Offense) => {
    if (!token || !confirm(`Delete "${o.code}"? This cannot be undone.`)) return;
    try {
      await offensesApi.deleteOffense(token, o.id);
      await load();
    } catch (error) {
      console.error("Failed to delete offense:", error);
    }
  };

  const exportFile = () => downloadText(referenceFileName(todayText()), referenceFile(offenses), "application/json");

  const showMessage = (text: string, error = false) => {
    window.clearTimeout(messageTimer.current);
    setMessage({ text, error });
  };

  const importFile = async (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    event.target.value = "";
    if (!file || !token) return;
    setMessage(null);
    try {
      const { found, offenses: entries } = readReferenceFile(await file.text());
      if (found === 0) {
        showMessage("No offenses found in that file.");
        return;
      }
      const added = await offensesApi.importOffenses(token, entries);
      showMessage(importedLine(added));
      messageTimer.current = window.setTimeout(() => setMessage(null), 4000);
      await load();
    } catch (error) {
      console.error("Import failed:", error);
      showMessage("Import failed — is this a valid Halvern offense JSON file?", true);
    }
  };

  const countCards: [string, number][] = [
    ["Total Offenses", counts.total],
    ["Felonies", counts.felonies],
    ["Misdemeanors", counts.misdemeanors],
    ["Wobblers", counts.wobblers],
  ];

  return (
    <div className="mx-auto max-w-7xl space-y-6 p-8">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <div>
          <h1 className="text-2xl font-bold">Offense Reference</h1>
          <p className={mutedText}>Manage offense codes, case law, and sentencing information</p>
        </div>
        <div className="flex gap-2">
          <button type="button" className={secondaryButton} onClick={exportFile} disabled={offenses.length === 0}>
            <Download size={16} /> Export
          </button>
          <button type="button" className={secondaryButton} onClick={() => fileInput.current?.click()}>
            <Upload size={16} /> Import
          </button>
          <input ref={fileInput} id="offense-import" type="file" accept="application/json,.json" className="hidden" onChange={importFile} />
          <button type="button" className={primaryButton} onClick={openNew}>
            <Plus size={16} /> Add Offense
          </button>
        </div>
      </div>

      {message && (
        <div className={message.error ? errorBox : successBox} data-testid="offense-message">
          {message.text}
        </div>
      )}

      <div className="grid grid-cols-2 gap-4 md:grid-cols-4">
        {countCards.map(([label, value]) => (
          <div key={label} className={card} data-testid={`count-${label}`}>
            <p className={mutedText}>{label}</p>
            <p className="text-2xl font-bold">{value}</p>
          </div>
        ))}
      </div>

      <div className={`${card} flex flex-wrap items-center gap-3`}>
        <div className="relative min-w-64 flex-1">
          <Search size={16} className="absolute left-3 top-2.5 text-slate-400" />
          <input
            id="offense-search"
            className={`${input} pl-9`}
            placeholder="Search by code, description, type, or citation..."
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
        </div>
        <div className="flex gap-1">
          {[["all", "All"] as const, ...JURISDICTIONS].map(([key, text]) => (
            <button key={key} type="button" aria-pressed={jurisdiction === key} className={jurisdiction === key ? primaryButton : secondaryButton} onClick={() => setJurisdiction(key)}>
              {text} ({counts.byJurisdiction[key] ?? 0})
            </button>
          ))}
        </div>
      </div>

      {loading ? (
        <p className={mutedText}>Loading offenses...</p>
      ) : shown.length === 0 ? (
        <div className={`${card} py-10 text-center`}>
          <p className={mutedText}>
            {offenses.length === 0 ? 'No offenses yet. Click "Add Offense" to build your reference library.' : "No offenses match your search / filter."}
          </p>
        </div>
      ) : (
        <div className={`${card} overflow-x-auto p-0`}>
          <table className="w-full text-left text-sm" data-testid="offense-table">
            <thead className="bg-slate-50 dark:bg-slate-900">
              <tr>
                {["Code / Citation", "Description", "Type", "Sentencing", "Actions"].map((h) => (
                  <th key={h} className="px-4 py-2 font-semibold">
                    {h}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {shown.map((o) => {
                const isCaseLaw = o.jurisdiction === "case_law";
                return (
                  <tr key={o.id} className="border-t border-slate-200 dark:border-slate-700">
                    <td className="px-4 py-2">
                      <span className="font-mono font-medium">{o.code}</span>{" "}
                      <span className="rounded bg-slate-100 px-1.5 py-0.5 text-xs dark:bg-slate-700">{jurisdictionLabel(o.jurisdiction)}</span>
                    </td>
                    <td className="px-4 py-2">
                      <div>{o.description}</div>
                      {o.notes && <div className={`${mutedText} text-xs`}>{isCaseLaw ? o.notes : "Notes: " + o.notes}</div>}
                    </td>
                    <td className="px-4 py-2">
                      {isCaseLaw ? (
                        "Case Law"
                      ) : o.offense_type ? (
                        <span className={`rounded-full px-2 py-0.5 text-xs font-semibold ${typeTone[o.offense_type.toLowerCase()] ?? "bg-slate-100"}`}>{o.offense_type}</span>
                      ) : (
                        "—"
                      )}
                    </td>
                    <td className="px-4 py-2">{o.sentencing_exposure || "—"}</td>
                    <td className="px-4 py-2">
                      <div className="flex gap-1">
                        <button type="button" title="Edit" aria-label="Edit" className="rounded p-1.5 hover:bg-slate-100 dark:hover:bg-slate-700" onClick={() => openEdit(o)}>
                          <Pencil size={16} />
                        </button>
                        <button type="button" title="Delete" aria-label="Delete" className="rounded p-1.5 text-red-600 hover:bg-red-50 dark:hover:bg-red-950" onClick={() => remove(o)}>
                          <Trash2 size={16} />
                        </button>
                      </div>
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
      )}

      {formState.open && (
        <DialogFrame open title={formState.editing ? "Edit Offense" : "Add Offense"} onClose={() => setFormState({ open: false })}>
          <div className="space-y-3">
            <Field id="offense-jurisdiction" text="Jurisdiction *">
              <select id="offense-jurisdiction" className={input} value={form.jurisdiction} onChange={set("jurisdiction")}>
                {JURISDICTIONS.map(([key, text]) => (
                  <option key={key} value={key}>
                    {text}
                  </option>
                ))}
              </select>
            </Field>
            {caseLaw ? (
              <>
                <Field id="offense-code" text="Citation *">
                  <input id="offense-code" className={input} placeholder="e.g., Terry v. Ohio (1968)" value={form.code} onChange={set("code")} />
                </Field>
                <Field id="offense-description" text="Holding *">
                  <textarea id="offense-description" rows={3} className={input} placeholder="Summarize the court's holding / rule..." value={form.description} onChange={set("description")} />
                </Field>
              </>
            ) : (
              <>
                <Field id="offense-code" text="Code *">
                  <input id="offense-code" className={input} placeholder="e.g., PC 211, VC 10851" value={form.code} onChange={set("code")} />
                </Field>
                <Field id="offense-description" text="Description *">
                  <input id="offense-description" className={input} placeholder="e.g., Robbery" value={form.description} onChange={set("description")} />
                </Field>
                <Field id="offense-type" text="Offense Type">
                  <select id="offense-type" className={input} value={form.offense_type} onChange={set("offense_type")}>
                    <option value="">Select Type</option>
                    {OFFENSE_TYPES.map((t) => (
                      <option key={t} value={t}>
                        {t}
                      </option>
                    ))}
                  </select>
                </Field>
                <Field id="offense-sentencing" text="Sentencing Exposure">
                  <input id="offense-sentencing" className={input} placeholder="e.g., 2, 3, or 5 years in state prison" value={form.sentencing_exposure} onChange={set("sentencing_exposure")} />
                </Field>
              </>
            )}
            <Field id="offense-notes" text={caseLaw ? "Notes" : "Notes / Jury Instructions"}>
              <textarea
                id="offense-notes"
                rows={4}
                className={input}
                placeholder={caseLaw ? "Application, related statutes, caveats, etc." : "Additional notes, jury instruction numbers, etc."}
                value={form.notes}
                onChange={set("notes")}
              />
            </Field>
            {formError && <div className={errorBox}>{formError}</div>}
            <div className="flex justify-end gap-2">
              <button type="button" className={secondaryButton} onClick={() => setFormState({ open: false })}>
                Cancel
              </button>
              <button type="button" className={primaryButton} onClick={save} disabled={saving}>
                {saving ? "Saving..." : formState.editing ? "Save Changes" : "Add Offense"}
              </button>
            </div>
          </div>
        </DialogFrame>
      )}
    </div>
  );
}
