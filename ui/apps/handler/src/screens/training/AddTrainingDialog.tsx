// "Add Training": a fast daily log, or the detailed entry of Quick Entry.
import { Check, ClipboardList, Timer } from "lucide-react";
import { useEffect, useState } from "react";
import { k9TrainingApi } from "../../api/k9Training";
import { teamsApi } from "../../api/teams";
import type { Team } from "../../api/types";
import { DialogFrame, Field } from "../../components/dialog";
import { errorBox, input, mutedText, primaryButton, secondaryButton } from "../../components/ui";
import { useAuth } from "../../context/AuthContext";
import { nowMinuteText } from "../../lib/dates";
import { DAILY_AREAS } from "./entry";
import { QuickEntryDialog } from "./QuickEntryDialog";
import { activeTeams } from "./trainingLogs";

interface Props {
  onClose: () => void;
  onSuccess: () => void;
}

/** "Rex — Ann Lee" when the team has a dog's name, else the handler's name, else its id. */
export function dailyTeamLabel(team: Pick<Team, "id" | "k9_name" | "handler_name">): string {
  if (team.k9_name) return `${team.k9_name} — ${team.handler_name}`.trim();
  return team.handler_name || team.id;
}

export function AddTrainingDialog({ onClose, onSuccess }: Props) {
  const { token } = useAuth();
  const [step, setStep] = useState<"choose" | "daily" | "unit">("choose");
  const [teams, setTeams] = useState<Team[]>([]);
  const [teamId, setTeamId] = useState("");
  const [date, setDate] = useState(nowMinuteText);
  const [areas, setAreas] = useState<string[]>([]);
  const [minutes, setMinutes] = useState("");
  const [notes, setNotes] = useState("");
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState("");

  useEffect(() => {
    if (!token) return;
    teamsApi.getTeams(token).then(
      (all) => {
        const kept = activeTeams(all);
        setTeams(kept);
        if (kept.length > 0) setTeamId((current) => current || kept[0].id);
      },
      (failure) => console.error("Failed to load teams:", failure),
    );
  }, [token]);

  if (step === "unit") {
    return (
      <QuickEntryDialog
        onClose={onClose}
        onSuccess={() => {
          onSuccess();
          onClose();
        }}
      />
    );
  }

  const toggle = (area: string) => setAreas((a) => (a.includes(area) ? a.filter((x) => x !== area) : [...a, area]));

  const save = async () => {
    if (!token) return;
    if (!teamId) {
      setError("Select a K9 team");
      return;
    }
    if (areas.length === 0) {
      setError("Select at least one training area");
      return;
    }
    setSaving(true);
    setError("");
    try {
      const duration = Number.parseInt(minutes, 10);
      await k9TrainingApi.createLog(token, {
        team_id: teamId,
        training_date: date,
        training_types: areas,
        performance_rating: "Pass",
        duration_minutes: Number.isFinite(duration) ? duration : undefined,
        notes: notes || undefined,
      });
      onSuccess();
      onClose();
    } catch (failure) {
      setError(failure instanceof Error ? failure.message : "Failed to save training");
    } finally {
      setSaving(false);
    }
  };

  return (
    <DialogFrame open title="Add Training" onClose={onClose}>
      {step === "choose" ? (
        <div className="space-y-3">
          <p className={mutedText}>Choose a training entry type</p>
          <button type="button" className="flex w-full items-start gap-3 rounded-lg border border-slate-200 p-4 text-left hover:bg-slate-50 dark:border-slate-700 dark:hover:bg-slate-700" onClick={() => setStep("daily")}>
            <Timer className="text-blue-500" />
            <span>
              <span className="block font-semibold">Daily Training</span>
              <span className={mutedText}>Fast log — auto date/time, pick focus areas, and time spent.</span>
            </span>
          </button>
          <button type="button" className="flex w-full items-start gap-3 rounded-lg border border-slate-200 p-4 text-left hover:bg-slate-50 dark:border-slate-700 dark:hover:bg-slate-700" onClick={() => setStep("unit")}>
            <ClipboardList className="text-blue-500" />
            <span>
              <span className="block font-semibold">Unit Training</span>
              <span className={mutedText}>Detailed record — scenarios, ratings, trainer info, and documents.</span>
            </span>
          </button>
        </div>
      ) : (
        <div className="space-y-3">
          <p className={mutedText}>Daily training — quick log</p>
          <Field id="daily-team" text="K9 Team">
            <select id="daily-team" className={input} value={teamId} onChange={(e) => setTeamId(e.target.value)}>
              <option value="">Select team...</option>
              {teams.map((t) => (
                <option key={t.id} value={t.id}>
                  {dailyTeamLabel(t)}
                </option>
              ))}
            </select>
          </Field>
          <Field id="daily-date" text="Date & Time">
            <input id="daily-date" type="datetime-local" className={input} value={date} onChange={(e) => setDate(e.target.value)} />
          </Field>
          <div>
            <p className="mb-1 text-sm font-medium">Training Areas</p>
            <div className="flex flex-wrap gap-2">
              {DAILY_AREAS.map((area) => (
                <button key={area} type="button" aria-pressed={areas.includes(area)} className={areas.includes(area) ? primaryButton : secondaryButton} onClick={() => toggle(area)}>
                  {areas.includes(area) && <Check size={14} />} {area}
                </button>
              ))}
            </div>
          </div>
          <Field id="daily-minutes" text="Time Spent Training (minutes)">
            <input id="daily-minutes" type="number" min={0} className={input} placeholder="e.g. 45" value={minutes} onChange={(e) => setMinutes(e.target.value)} />
          </Field>
          <Field id="daily-notes" text="Notes (optional)">
            <input id="daily-notes" className={input} placeholder="Brief notes about the session" value={notes} onChange={(e) => setNotes(e.target.value)} />
          </Field>
          {error && <div className={errorBox}>{error}</div>}
          <div className="flex justify-end gap-2">
            <button type="button" className={secondaryButton} onClick={() => setStep("choose")}>
              Back
            </button>
            <button type="button" className={primaryButton} onClick={save} disabled={saving || !teamId || areas.length === 0}>
              {saving ? "Saving..." : "Save Training"}
            </button>
          </div>
        </div>
      )}
    </DialogFrame>
  );
}
