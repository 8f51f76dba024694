// The five entry forms. Each logs a new record, or corrects the record it is
// handed.
import { useEffect, useState } from "react";
import { activitiesApi } from "../../api/activities";
import { input, mutedText } from "../../components/ui";
import {
  ACTIVITY_KINDS,
  DETECTION_PLACES,
  PATROL_AREAS,
  answerOf,
  countsTotal,
  detectionCheck,
  detectionCountsOf,
  detectionRequest,
  flagOf,
  handlerCheck,
  handlerRequest,
  numberOf,
  patrolCheck,
  patrolCountsOf,
  patrolRequest,
  protectionCheck,
  protectionRequest,
  specialtyFor,
  textOf,
  trackCheck,
  trackRequest,
  type ActivityRecord,
  type ActivityType,
  type Counts,
} from "./activityForms";
import { CaseNumberField, Choice, Counter, DateTimeField, FieldLabel, FormFrame, MediaField, NotesField, TeamField, Tick, WholeNumberInput, YES_NO } from "./FormParts";
import { useActivitySave, useCommonFields } from "./useActivityForm";

export interface FormProps {
  record?: ActivityRecord;
  onClose: () => void;
  onSuccess: () => void;
}

const colorOf = (type: ActivityType) => ACTIVITY_KINDS.find((k) => k.type === type)!.color;
const DEFAULT_NOTES = { label: "Notes", placeholder: "Additional details..." };

function useForm(type: ActivityType, { record, onSuccess }: FormProps) {
  const common = useCommonFields(record);
  const saving = useActivitySave(type, record, common.media, onSuccess);
  return { common, saving };
}

function CommonTop({ common, caseNumber = true }: { common: ReturnType<typeof useCommonFields>; caseNumber?: boolean }) {
  return (
    <>
      <TeamField teams={common.teams} teamId={common.teamId} onChange={common.setTeamId} locked={common.locked} />
      <DateTimeField value={common.activityDate} onChange={common.setActivityDate} />
      {caseNumber && <CaseNumberField value={common.caseNumber} onChange={common.setCaseNumber} />}
    </>
  );
}

function CommonBottom({ type, common, notes = DEFAULT_NOTES }: { type: ActivityType; common: ReturnType<typeof useCommonFields>; notes?: { label: string; placeholder: string } }) {
  return (
    <>
      <MediaField type={type} paths={common.media} onChange={common.setMedia} />
      <NotesField label={notes.label} placeholder={notes.placeholder} value={common.notes} onChange={common.setNotes} />
    </>
  );
}

export function PatrolSearchForm(props: FormProps) {
  const { common, saving } = useForm("patrol", props);
  const r = props.record;
  const [counts, setCounts] = useState<Counts>(() => patrolCountsOf(r ?? {}));
  const [locate, setLocate] = useState<boolean | null>(answerOf(r, "locate"));
  const [guardAndBark, setGuardAndBark] = useState(flagOf(r, "guard_and_bark"));
  const [surrender, setSurrender] = useState(flagOf(r, "surrender"));
  const [apprehension, setApprehension] = useState(flagOf(r, "apprehension"));
  const fields = { ...common.fields, counts, locate, guardAndBark, surrender, apprehension };

  const chooseLocate = (value: boolean) => {
    setLocate(value);
    if (!value) {
      setGuardAndBark(false);
      setSurrender(false);
      setApprehension(false);
    }
  };
  const submit = () =>
    saving.save({
      check: () => patrolCheck(fields),
      request: () => patrolRequest(fields),
      log: activitiesApi.logPatrolSearch,
      update: activitiesApi.updatePatrolSearch,
    });

  return (
    <FormFrame testId="patrol-form" texts={saving.texts} color={colorOf("patrol")} editing={saving.editing} submitting={saving.submitting} error={saving.error} onClose={props.onClose} onSubmit={submit}>
      <CommonTop common={common} />
      <div>
        <FieldLabel required>Areas Searched</FieldLabel>
        <p className={mutedText + " mb-2"}>Enter how many of each were searched this incident</p>
        <div className="flex flex-wrap justify-between gap-2">
          {PATROL_AREAS.map((k) => (
            <Counter key={k} name={k} value={counts[k] ?? 0} onChange={(v) => setCounts((c) => ({ ...c, [k]: v }))} />
          ))}
        </div>
        <p className="mt-2 text-sm">
          Total areas searched: <strong data-testid="areas-total">{countsTotal(counts, PATROL_AREAS)}</strong>
        </p>
      </div>
      <div>
        <FieldLabel required>Locate?</FieldLabel>
        <Choice name="Locate?" options={YES_NO} value={locate} onChange={chooseLocate} />
      </div>
      {locate === true && (
        <div>
          <FieldLabel>Result Tags</FieldLabel>
          <div className="flex flex-wrap gap-4">
            <Tick text="Guard and Bark" checked={guardAndBark} onChange={setGuardAndBark} />
            <Tick text="Surrender" checked={surrender} onChange={setSurrender} />
            <Tick text="Apprehension" checked={apprehension} onChange={setApprehension} />
          </div>
        </div>
      )}
      <CommonBottom type="patrol" common={common} />
    </FormFrame>
  );
}

export function TrackForm(props: FormProps) {
  const { common, saving } = useForm("track", props);
  const r = props.record;
  const [subjectType, setSubjectType] = useState<string | null>(textOf(r, "subject_type") || null);
  const [locate, setLocate] = useState<boolean | null>(answerOf(r, "locate"));
  const [apprehension, setApprehension] = useState(flagOf(r, "apprehension"));
  const [guardAndBark, setGuardAndBark] = useState(flagOf(r, "guard_and_bark"));
  const [surrender, setSurrender] = useState(flagOf(r, "surrender"));
  const fields = { ...common.fields, subjectType: subjectType ?? "", locate, apprehension, guardAndBark, surrender };

  const chooseLocate = (value: boolean) => {
    setLocate(value);
    if (!value) {
      setApprehension(false);
      setGuardAndBark(false);
      setSurrender(false);
    }
  };
  const submit = () =>
    saving.save({
      check: () => trackCheck(fields),
      request: () => trackRequest(fields),
      log: activitiesApi.logTrack,
      update: activitiesApi.updateTrack,
    });

  return (
    <FormFrame testId="track-form" texts={saving.texts} color={colorOf("track")} editing={saving.editing} submitting={saving.submitting} error={saving.error} onClose={props.onClose} onSubmit={submit}>
      <CommonTop common={common} />
      <div>
        <FieldLabel required>Subject Type</FieldLabel>
        <Choice
          name="Subject Type"
          options={[
            { value: "suspect", text: "Suspect" },
            { value: "missing_person", text: "Missing Person" },
          ]}
          value={subjectType}
          onChange={setSubjectType}
        />
      </div>
      <div>
        <FieldLabel required>Locate?</FieldLabel>
        <Choice name="Locate?" options={YES_NO} value={locate} onChange={chooseLocate} />
      </div>
      {subjectType === "suspect" && locate === true && (
        <div>
          <FieldLabel>Result Tags</FieldLabel>
          <div className="flex flex-wrap gap-4">
            <Tick text="Apprehension" checked={apprehension} onChange={setApprehension} />
            <Tick text="Guard and Bark" checked={guardAndBark} onChange={setGuardAndBark} />
            <Tick text="Surrender" checked={surrender} onChange={setSurrender} />
          </div>
        </div>
      )}
      <CommonBottom type="track" common={common} />
    </FormFrame>
  );
}

export function DetectionForm(props: FormProps) {
  const { common, saving } = useForm("detection", props);
  const r = props.record;
  const [specialty, setSpecialty] = useState(textOf(r, "specialty") || "detection");
  const [counts, setCounts] = useState<Counts>(() => detectionCountsOf(r?.environment, r?.quantity));
  const [trafficStop, setTrafficStop] = useState(flagOf(r, "traffic_stop"));
  const [searchWarrant, setSearchWarrant] = useState(flagOf(r, "search_warrant"));
  const [alerts, setAlerts] = useState<boolean | null>(answerOf(r, "alerts"));
  const [alertCount, setAlertCount] = useState(numberOf(r, "alert_count"));
  const [contrabandLocated, setContrabandLocated] = useState(flagOf(r, "contraband_located"));
  const [contrabandDescription, setContrabandDescription] = useState(textOf(r, "contraband_description"));
  const fields = { ...common.fields, specialty, counts, trafficStop, searchWarrant, alerts, alertCount, contrabandLocated, contrabandDescription };

  // The specialty follows the chosen team's first one.
  const team = common.teams.find((t) => t.id === common.teamId);
  useEffect(() => {
    setSpecialty((current) => specialtyFor(team, current));
  }, [team]);

  const chooseAlerts = (value: boolean) => {
    setAlerts(value);
    if (!value) {
      setAlertCount(0);
      setContrabandLocated(false);
      setContrabandDescription("");
    }
  };
  const chooseContraband = (value: boolean) => {
    setContrabandLocated(value);
    if (!value) setContrabandDescription("");
  };
  const submit = () =>
    saving.save({
      check: () => detectionCheck(fields),
      request: () => detectionRequest(fields),
      log: activitiesApi.logDetection,
      update: activitiesApi.updateDetection,
    });

  return (
    <FormFrame testId="detection-form" texts={saving.texts} color={colorOf("detection")} editing={saving.editing} submitting={saving.submitting} error={saving.error} onClose={props.onClose} onSubmit={submit}>
      <CommonTop common={common} />
      <div>
        <FieldLabel required>Environment &amp; Quantity</FieldLabel>
        <div className="flex flex-wrap justify-around gap-2">
          {DETECTION_PLACES.map((k) => (
            <Counter key={k} name={k} value={counts[k] ?? 0} onChange={(v) => setCounts((c) => ({ ...c, [k]: v }))} />
          ))}
        </div>
        <p className="mt-2 text-sm" data-testid="places-total">
          {"Total: " + countsTotal(counts, DETECTION_PLACES) + " locations"}
        </p>
      </div>
      <div>
        <FieldLabel>Legal Context</FieldLabel>
        <div className="flex flex-wrap gap-4">
          <Tick text="Traffic Stop" checked={trafficStop} onChange={setTrafficStop} />
          <Tick text="Search Warrant" checked={searchWarrant} onChange={setSearchWarrant} />
        </div>
      </div>
      <div>
        <FieldLabel required>Alerts?</FieldLabel>
        <Choice name="Alerts?" options={YES_NO} value={alerts} onChange={chooseAlerts} />
      </div>
      {alerts === true && (
        <>
          <div>
            <FieldLabel htmlFor="alert-count" required>Alert Count</FieldLabel>
            <WholeNumberInput id="alert-count" min={1} required className={input} placeholder="Number of alerts" value={alertCount} onChange={setAlertCount} />
          </div>
          <div>
            <FieldLabel>Contraband Located?</FieldLabel>
            <Choice name="Contraband Located?" options={YES_NO} value={contrabandLocated} onChange={chooseContraband} />
          </div>
          {contrabandLocated && (
            <div>
              <FieldLabel htmlFor="contraband-description">Quantity/Description</FieldLabel>
              <input id="contraband-description" className={input} placeholder="Describe contraband found..." value={contrabandDescription} onChange={(e) => setContrabandDescription(e.target.value)} />
            </div>
          )}
        </>
      )}
      <CommonBottom type="detection" common={common} />
    </FormFrame>
  );
}

function NumberField({ id, text, value, onChange }: { id: string; text: string; value: number; onChange: (v: number) => void }) {
  return (
    <div>
      <FieldLabel htmlFor={id}>{text}</FieldLabel>
      <WholeNumberInput id={id} min={0} className={input} value={value} onChange={onChange} />
    </div>
  );
}

export function HandlerActivityForm(props: FormProps) {
  const { common, saving } = useForm("handler", props);
  const r = props.record;
  const [arrests, setArrests] = useState(numberOf(r, "arrests"));
  const [casesTaken, setCasesTaken] = useState(numberOf(r, "cases_taken"));
  const [citationsIssued, setCitationsIssued] = useState(numberOf(r, "citations_issued"));
  const [vehiclesTowed, setVehiclesTowed] = useState(numberOf(r, "vehicles_towed"));
  const fields = { ...common.fields, arrests, casesTaken, citationsIssued, vehiclesTowed };
  const submit = () =>
    saving.save({
      check: () => handlerCheck(fields),
      request: () => handlerRequest(fields),
      log: activitiesApi.logHandlerActivity,
      update: activitiesApi.updateHandlerActivity,
    });

  return (
    <FormFrame testId="handler-form" texts={saving.texts} color={colorOf("handler")} editing={saving.editing} submitting={saving.submitting} error={saving.error} onClose={props.onClose} onSubmit={submit}>
      <CommonTop common={common} caseNumber={false} />
      <div className="grid grid-cols-2 gap-3">
        <NumberField id="handler-arrests" text="Arrests" value={arrests} onChange={setArrests} />
        <NumberField id="handler-cases" text="Cases Taken" value={casesTaken} onChange={setCasesTaken} />
        <NumberField id="handler-citations" text="Citations Issued" value={citationsIssued} onChange={setCitationsIssued} />
        <NumberField id="handler-towed" text="Vehicles Towed" value={vehiclesTowed} onChange={setVehiclesTowed} />
      </div>
      <CommonBottom type="handler" common={common} notes={{ label: "Notes", placeholder: "Additional details about shift activities..." }} />
    </FormFrame>
  );
}

export function HandlerProtectionForm(props: FormProps) {
  const { common, saving } = useForm("protection", props);
  const [incidentDescription, setIncidentDescription] = useState(textOf(props.record, "incident_description"));
  const fields = { ...common.fields, incidentDescription };
  const submit = () =>
    saving.save({
      check: () => protectionCheck(fields),
      request: () => protectionRequest(fields),
      log: activitiesApi.logHandlerProtection,
      update: activitiesApi.updateHandlerProtection,
    });

  return (
    <FormFrame testId="protection-form" texts={saving.texts} color={colorOf("protection")} editing={saving.editing} submitting={saving.submitting} error={saving.error} onClose={props.onClose} onSubmit={submit}>
      <CommonTop common={common} />
      <div>
        <FieldLabel htmlFor="incident-description" required>Incident Description</FieldLabel>
        <textarea id="incident-description" rows={5} required className={input} placeholder="Describe the incident in detail..." value={incidentDescription} onChange={(e) => setIncidentDescription(e.target.value)} />
        <p className="mt-1 text-xs text-slate-500 dark:text-slate-400">Document use-of-force, threat response, or K9 protection deployment</p>
      </div>
      <CommonBottom type="protection" common={common} notes={{ label: "Additional Notes", placeholder: "Any additional context or follow-up information..." }} />
      <div className="rounded-lg border border-amber-300 bg-amber-50 px-3 py-2 text-sm text-amber-800 dark:border-amber-700 dark:bg-amber-950 dark:text-amber-200">
        <strong>⚠️ Important:</strong> This log creates an official record. Ensure all details are accurate and complete for legal documentation purposes.
      </div>
    </FormFrame>
  );
}

export const FORMS: Record<ActivityType, (props: FormProps) => React.JSX.Element> = {
  patrol: PatrolSearchForm,
  track: TrackForm,
  detection: DetectionForm,
  handler: HandlerActivityForm,
  protection: HandlerProtectionForm,
};
