// "Quick Entry - Training Records": one K9 training log a scanned training
// form, the form attached to the log it describes.
import { ChevronLeft, ChevronRight, FileText, Upload } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { k9TrainingApi } from "../../api/k9Training";
import { teamsApi } from "../../api/teams";
import { trainingSitesApi } from "../../api/trainingSites";
import type { K9TrainingLogRequest, Team, TrainingSite } from "../../api/types";
import { DialogFrame, Field } from "../../components/dialog";
import { errorBox, input, mutedText, primaryButton, secondaryButton, successBox } from "../../components/ui";
import { useAuth } from "../../context/AuthContext";
import { nowMinuteText } from "../../lib/dates";
import { isDesktopShell, pickFiles, resolvePickedPath, toAssetUrl } from "../../lib/shell";
import { activeTeams, pathFileName, teamLabel } from "./trainingLogs";
import { DETAILED_TYPES, documentFileType, isPictureFile, RATINGS, WEATHER } from "./entry";
import { formFailureText } from "../../lib/errors";
import { quickEntryEnd, refusedDocument, refusedNowText, type QuickEntryEnd, type RefusedDocument } from "./quickEntry";

interface Props {
  onClose: () => void;
  onSuccess: () => void;
}

interface EntryForm {
  team_id: string;
  training_date: string;
  training_site_id: string;
  training_types: string[];
  performance_rating: string;
  scenario_description: string;
  skills_demonstrated: string;
  areas_for_improvement: string;
  remediation_notes: string;
  trainer_name: string;
  trainer_organization: string;
  duration_minutes: string;
  weather_conditions: string;
  temperature: string;
  notes: string;
}

const emptyForm = (trainer = { trainer_name: "", trainer_organization: "" }): EntryForm => ({
  team_id: "",
  training_date: nowMinuteText(),
  training_site_id: "",
  training_types: [],
  performance_rating: "",
  scenario_description: "",
  skills_demonstrated: "",
  areas_for_improvement: "",
  remediation_notes: "",
  duration_minutes: "",
  weather_conditions: "",
  temperature: "",
  notes: "",
  ...trainer,
});

function entryRequest(form: EntryForm): K9TrainingLogRequest {
  const optional = (text: string) => text || undefined;
  const duration = Number.parseInt(form.duration_minutes, 10);
  return {
    team_id: form.team_id,
    training_date: form.training_date,
    training_site_id: optional(form.training_site_id),
    training_types: form.training_types,
    scenario_description: optional(form.scenario_description),
    performance_rating: form.performance_rating,
    skills_demonstrated: optional(form.skills_demonstrated),
    areas_for_improvement: optional(form.areas_for_improvement),
    remediation_notes: optional(form.remediation_notes),
    trainer_name: optional(form.trainer_name),
    trainer_organization: optional(form.trainer_organization),
    duration_minutes: form.duration_minutes === "" || !Number.isFinite(duration) ? undefined : duration,
    weather_conditions: optional(form.weather_conditions),
    temperature: optional(form.temperature),
    notes: optional(form.notes),
  };
}

export function QuickEntryDialog({ onClose, onSuccess }: Props) {
  const { token } = useAuth();
  const [teams, setTeams] = useState<Team[]>([]);
  const [sites, setSites] = useState<TrainingSite[]>([]);
  const [documents, setDocuments] = useState<string[]>([]);
  const [current, setCurrent] = useState(0);
  const [form, setForm] = useState<EntryForm>(() => emptyForm());
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(0);
  const [error, setError] = useState("");
  // Documents whose logs were saved without them, told again at the end.
  const [refused, setRefused] = useState<RefusedDocument[]>([]);
  const [end, setEnd] = useState<QuickEntryEnd | null>(null);
  // A refusal appears while the next document's form grows (its rating is
  // not chosen yet): brought into view, or it lies below the window's edge.
  const errorRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (error) errorRef.current?.scrollIntoView({ block: "nearest" });
  }, [error]);

  useEffect(() => {
    if (!token) return;
    Promise.all([teamsApi.getTeams(token), trainingSitesApi.getTrainingSites(token)]).then(
      ([allTeams, allSites]) => {
        setTeams(activeTeams(allTeams));
        setSites(allSites);
      },
      (failure) => console.error("Failed to load data:", failure),
    );
  }, [token]);

  const set = <K extends keyof EntryForm>(key: K, value: EntryForm[K]) => setForm((f) => ({ ...f, [key]: value }));
  const toggleType = (type: string) =>
    set("training_types", form.training_types.includes(type) ? form.training_types.filter((t) => t !== type) : [...form.training_types, type]);

  const selectDocuments = async () => {
    try {
      const chosen = await pickFiles({
        multiple: true,
        title: "Select Training Documents",
        filters: [{ name: "Documents and Images", extensions: ["pdf", "jpg", "jpeg", "png", "gif"] }],
      });
      if (!chosen || chosen.length === 0) return;
      setDocuments(chosen);
      setCurrent(0);
    } catch (failure) {
      console.error("Failed to select files:", failure);
    }
  };

  const document = documents[current];
  const hasNext = current < documents.length - 1;
  const complete = form.team_id !== "" && form.training_date !== "" && form.training_types.length > 0 && form.performance_rating !== "";

  // Once a log is saved, leaving the dialog is the caller's success (its list
  // reloads). Documents refused on the way are told, all of them, before it goes.
  const leave = () => {
    if (refused.length > 0 && !end) setEnd(quickEntryEnd(saved, refused));
    else if (saved > 0) onSuccess();
    else onClose();
  };

  const skip = () => {
    if (!hasNext) {
      leave();
      return;
    }
    setCurrent(current + 1);
    setForm(emptyForm());
  };

  const save = async () => {
    if (!token) return;
    if (!complete) {
      setError("Team, date, training types, and performance rating are required");
      return;
    }
    setSaving(true);
    setError("");
    try {
      const log = await k9TrainingApi.createLog(token, entryRequest(form));
      // The log is kept when its document is refused: saving again would log it twice.
      let refusedNow: RefusedDocument | null = null;
      if (document) {
        try {
          await k9TrainingApi.attachDocument(token, log.id, document, documentFileType(document));
        } catch (failure) {
          console.error("Failed to attach training document:", failure);
          refusedNow = refusedDocument(document, failure);
        }
      }
      const count = saved + 1;
      const allRefused = refusedNow ? [...refused, refusedNow] : refused;
      setSaved(count);
      setRefused(allRefused);
      if (hasNext) {
        setCurrent(current + 1);
        setForm(emptyForm({ trainer_name: form.trainer_name, trainer_organization: form.trainer_organization }));
      } else {
        // The count and every refused document stay in front of the user;
        // the caller's success (which closes the dialog) runs when they close it.
        setEnd(quickEntryEnd(count, allRefused));
      }
      if (refusedNow) setError(refusedNowText(refusedNow));
    } catch (failure) {
      setError(formFailureText(failure, "Failed to save training log."));
    } finally {
      setSaving(false);
    }
  };

  const previewAddress = (path: string) => (isDesktopShell() ? toAssetUrl(path) : resolvePickedPath(path));

  return (
    <DialogFrame open title="Quick Entry - Training Records" onClose={leave} extraWide>
      <p className={`${mutedText} -mt-2 mb-4`}>
        {documents.length > 0 ? `Document ${current + 1} of ${documents.length}` : "Upload scanned documents and enter data"}
      </p>
      {end ? (
        <div className="space-y-4">
          <div
            className={end.refusals.length > 0 ? errorBox : successBox}
            role={end.refusals.length > 0 ? "alert" : "status"}
            data-testid="quick-entry-result"
          >
            <p>{end.summary}</p>
            {end.refusals.length > 0 && (
              <ul className="mt-2 list-disc space-y-1 pl-5">
                {end.refusals.map((line, k) => (
                  <li key={k} data-testid="quick-entry-refused">
                    {line}
                  </li>
                ))}
              </ul>
            )}
          </div>
          <div className="flex justify-end">
            <button type="button" className={primaryButton} onClick={leave}>
              Close
            </button>
          </div>
        </div>
      ) : (
      <div className="grid gap-6 md:grid-cols-2">
        <div className="space-y-3">
          {documents.length === 0 ? (
            <div className="flex flex-col items-center gap-2 rounded-lg border-2 border-dashed border-slate-300 p-8 text-center dark:border-slate-600">
              <Upload size={32} className="text-slate-400" />
              <p className="font-semibold">No Documents Selected</p>
              <p className={mutedText}>Upload scanned training forms or photos</p>
              <button type="button" className={primaryButton} onClick={selectDocuments}>
                Select Documents
              </button>
            </div>
          ) : (
            <>
              <div className="flex items-center justify-between gap-2">
                <button type="button" className={secondaryButton} disabled={current === 0} onClick={() => setCurrent(current - 1)}>
                  <ChevronLeft size={16} /> Previous
                </button>
                <span className="truncate text-sm font-medium" data-testid="quick-document">
                  {pathFileName(document)}
                </span>
                <button type="button" className={secondaryButton} disabled={!hasNext} onClick={() => setCurrent(current + 1)}>
                  Next <ChevronRight size={16} />
                </button>
              </div>
              <div className="flex min-h-64 items-center justify-center rounded-lg bg-slate-100 p-2 dark:bg-slate-900">
                {isPictureFile(document) ? (
                  <img src={previewAddress(document)} alt={pathFileName(document)} className="max-h-96 object-contain" />
                ) : (
                  <div className="flex flex-col items-center gap-2 text-center">
                    <FileText size={48} className="text-slate-400" />
                    <p className="font-semibold">PDF Document</p>
                    <p className={mutedText}>{pathFileName(document)}</p>
                  </div>
                )}
              </div>
              <div className="flex gap-2">
                <button type="button" className={secondaryButton} onClick={selectDocuments}>
                  Add More Documents
                </button>
                {documents.length > 1 && (
                  <button type="button" className={secondaryButton} onClick={skip}>
                    Skip This Document
                  </button>
                )}
              </div>
            </>
          )}
        </div>

        <div className="space-y-3">
          <h3 className="font-semibold">Training Details</h3>
          <Field id="qe-team" text="K9 Team" required>
            <select id="qe-team" className={input} value={form.team_id} onChange={(e) => set("team_id", e.target.value)}>
              <option value="">Select team...</option>
              {teams.map((t) => (
                <option key={t.id} value={t.id}>
                  {teamLabel(t)}
                </option>
              ))}
            </select>
          </Field>
          <Field id="qe-date" text="Date & Time" required>
            <input id="qe-date" type="datetime-local" className={input} value={form.training_date} onChange={(e) => set("training_date", e.target.value)} />
          </Field>
          <Field id="qe-site" text="Training Site">
            <select id="qe-site" className={input} value={form.training_site_id} onChange={(e) => set("training_site_id", e.target.value)}>
              <option value="">Select site...</option>
              {sites.map((s) => (
                <option key={s.id} value={s.id}>
                  {s.site_name}
                </option>
              ))}
            </select>
          </Field>
          <fieldset>
            <legend className="mb-1 text-sm font-medium">
              Training Types<span className="ml-0.5 text-red-500">*</span>
            </legend>
            <div className="grid grid-cols-2 gap-1">
              {DETAILED_TYPES.map((type) => (
                <label key={type} className="flex items-center gap-2 text-sm">
                  <input type="checkbox" checked={form.training_types.includes(type)} onChange={() => toggleType(type)} />
                  {type}
                </label>
              ))}
            </div>
          </fieldset>
          <fieldset>
            <legend className="mb-1 text-sm font-medium">
              Performance<span className="ml-0.5 text-red-500">*</span>
            </legend>
            <div className="flex gap-2">
              {RATINGS.map((rating) => (
                <button
                  key={rating}
                  type="button"
                  aria-pressed={form.performance_rating === rating}
                  className={form.performance_rating === rating ? primaryButton : secondaryButton}
                  onClick={() => set("performance_rating", rating)}
                >
                  {rating}
                </button>
              ))}
            </div>
          </fieldset>
          <Field id="qe-scenario" text="Scenario">
            <textarea id="qe-scenario" rows={2} className={input} placeholder="Brief description..." value={form.scenario_description} onChange={(e) => set("scenario_description", e.target.value)} />
          </Field>
          <Field id="qe-skills" text="Skills Demonstrated">
            <input id="qe-skills" className={input} value={form.skills_demonstrated} onChange={(e) => set("skills_demonstrated", e.target.value)} />
          </Field>
          {form.performance_rating !== "Pass" && (
            <>
              <Field id="qe-improve" text="Areas for Improvement">
                <input id="qe-improve" className={input} value={form.areas_for_improvement} onChange={(e) => set("areas_for_improvement", e.target.value)} />
              </Field>
              <Field id="qe-remediation" text="Remediation Plan">
                <input id="qe-remediation" className={input} value={form.remediation_notes} onChange={(e) => set("remediation_notes", e.target.value)} />
              </Field>
            </>
          )}
          <div className="grid grid-cols-2 gap-2">
            <Field id="qe-trainer" text="Trainer Name">
              <input id="qe-trainer" className={input} value={form.trainer_name} onChange={(e) => set("trainer_name", e.target.value)} />
            </Field>
            <Field id="qe-org" text="Trainer Organization">
              <input id="qe-org" className={input} value={form.trainer_organization} onChange={(e) => set("trainer_organization", e.target.value)} />
            </Field>
            <Field id="qe-duration" text="Duration (minutes)">
              <input id="qe-duration" type="number" min={0} className={input} value={form.duration_minutes} onChange={(e) => set("duration_minutes", e.target.value)} />
            </Field>
            <Field id="qe-weather" text="Weather">
              <select id="qe-weather" className={input} value={form.weather_conditions} onChange={(e) => set("weather_conditions", e.target.value)}>
                <option value="">Select...</option>
                {WEATHER.map((w) => (
                  <option key={w} value={w}>
                    {w}
                  </option>
                ))}
              </select>
            </Field>
            <Field id="qe-temp" text="Temp">
              <input id="qe-temp" className={input} placeholder="65°F" value={form.temperature} onChange={(e) => set("temperature", e.target.value)} />
            </Field>
          </div>
          <Field id="qe-notes" text="Additional Notes">
            <textarea id="qe-notes" rows={2} className={input} value={form.notes} onChange={(e) => set("notes", e.target.value)} />
          </Field>
          {error && (
            <div ref={errorRef} className={errorBox} role="alert" data-testid="quick-entry-error">
              {error}
            </div>
          )}
          <div className="flex justify-end gap-2">
            <button type="button" className={secondaryButton} onClick={leave}>
              Cancel
            </button>
            <button type="button" className={primaryButton} onClick={save} disabled={saving || !complete}>
              {saving ? "Saving..." : hasNext ? "Save & Next" : "Save & Finish"}
            </button>
          </div>
        </div>
      </div>
      )}
    </DialogFrame>
  );
}
