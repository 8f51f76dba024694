// The month's K9 training logs of the training screens: counts, filters,
// the CSV export and one card a log. Both training screens show it; only the
// "Training & Compliance" screen shows the logs' attached files.
import { AlertTriangle, CheckCircle2, Download, FileText, Pencil, Trash2, Upload, Video, XCircle, Zap } from "lucide-react";
import { useCallback, useEffect, useMemo, useState } from "react";
import { k9TrainingApi } from "../../api/k9Training";
import { teamsApi } from "../../api/teams";
import type { K9TrainingLog, Team } from "../../api/types";
import { card, input, mutedText, primaryButton, secondaryButton } from "../../components/ui";
import { useAuth } from "../../context/AuthContext";
import { currentMonth, monthLabel, shortUsDateTime } from "../../lib/dates";
import { downloadText } from "../../lib/download";
import { openStoredFile } from "../../lib/openFile";
import { CsvImportDialog } from "./CsvImportDialog";
import { QuickEntryDialog } from "./QuickEntryDialog";
import { activeTeams, attachedFiles, csvFileName, logsCsv, logsInMonth, percentOf, ratingCounts, splitList, teamLabel, teamNameOf } from "./trainingLogs";

type OpenDialog = "none" | "quick" | "csv";

interface Props {
  /** The "Training & Compliance" screen: attached files on the cards, and loading inside the list. */
  compliance: boolean;
  /** The console line's prefix when a load fails. */
  loadFailure: string;
}

export function K9LogsPanel({ compliance, loadFailure }: Props) {
  const { token, isSupervisor } = useAuth();
  const [teams, setTeams] = useState<Team[]>([]);
  const [logs, setLogs] = useState<K9TrainingLog[]>([]);
  const [loading, setLoading] = useState(true);
  const [teamFilter, setTeamFilter] = useState("all");
  const [month, setMonth] = useState(currentMonth);
  const [dialog, setDialog] = useState<OpenDialog>("none");

  const load = useCallback(async () => {
    if (!token) return;
    setLoading(true);
    try {
      const allTeams = await teamsApi.getTeams(token);
      setTeams(activeTeams(allTeams));
      const all = await k9TrainingApi.getLogs(token, teamFilter === "all" ? undefined : teamFilter);
      setLogs(logsInMonth(all, month));
    } catch (error) {
      console.error(loadFailure, error);
    } finally {
      setLoading(false);
    }
  }, [token, teamFilter, month, loadFailure]);

  useEffect(() => {
    load();
  }, [load]);

  const counts = useMemo(() => ratingCounts(logs), [logs]);

  const remove = async (id: string) => {
    if (!token || !confirm("Are you sure you want to delete this training log?")) return;
    try {
      await k9TrainingApi.deleteLog(token, id);
      await load();
    } catch (error) {
      console.error("Failed to delete training log:", error);
      alert("Failed to delete training log");
    }
  };

  const exportCsv = () => downloadText(csvFileName(month), logsCsv(logs, teams), "text/csv");

  const done = () => {
    setDialog("none");
    load();
  };

  if (loading && !compliance) return <p className={`${mutedText} p-8`}>Loading training logs...</p>;

  const entryButtons = (
    <div className="flex gap-2">
      <button type="button" className={primaryButton} onClick={() => setDialog("quick")}>
        <Zap size={16} /> Quick Entry
      </button>
      <button type="button" className={secondaryButton} onClick={() => setDialog("csv")}>
        <Upload size={16} /> Import CSV
      </button>
    </div>
  );

  return (
    <div className="space-y-6">
      {compliance ? (
        entryButtons
      ) : (
        <div className="flex flex-wrap items-start justify-between gap-4">
          <div>
            <h1 className="text-2xl font-bold">K9 Training Logs</h1>
            <p className={mutedText}>Manage and review K9 training records for liability protection</p>
          </div>
          {entryButtons}
        </div>
      )}

      <div className="grid grid-cols-2 gap-4 md:grid-cols-4">
        <CountCard label="Total Sessions" value={String(counts.total)} />
        <CountCard label="Passed" value={String(counts.passed)} share={percentOf(counts.passed, counts.total)} />
        <CountCard label="Needs Work" value={String(counts.needsWork)} share={percentOf(counts.needsWork, counts.total)} />
        <CountCard label="Failed" value={String(counts.failed)} share={percentOf(counts.failed, counts.total)} />
      </div>

      <div className={`${card} flex flex-wrap items-center gap-3`}>
        <span className="text-sm font-medium">Filters:</span>
        <select id="log-team-filter" className={input} style={{ width: "auto" }} value={teamFilter} onChange={(e) => setTeamFilter(e.target.value)}>
          <option value="all">All Teams</option>
          {teams.map((t) => (
            <option key={t.id} value={t.id}>
              {teamLabel(t)}
            </option>
          ))}
        </select>
        <input id="log-month" type="month" className={input} style={{ width: "auto" }} value={month} onChange={(e) => e.target.value && setMonth(e.target.value)} />
        <button type="button" className={`${secondaryButton} ml-auto`} onClick={exportCsv} disabled={logs.length === 0}>
          <Download size={16} /> Export CSV
        </button>
      </div>

      <section className="space-y-3">
        <h2 className="text-lg font-semibold">Training Records - {monthLabel(month)}</h2>
        {loading ? (
          <p className={mutedText}>Loading training logs...</p>
        ) : logs.length === 0 ? (
          <div className={`${card} flex flex-col items-center gap-3 py-10 text-center`}>
            <p className="font-semibold">No Training Logs</p>
            <p className={mutedText}>Import training records using CSV or Quick Entry</p>
            {entryButtons}
          </div>
        ) : (
          <div className="space-y-3" data-testid="training-logs">
            {logs.map((log) => (
              <LogCard
                key={log.id}
                log={log}
                teamName={teamNameOf(teams, log.team_id)}
                withFiles={compliance}
                canDelete={isSupervisor}
                onDelete={() => remove(log.id)}
              />
            ))}
          </div>
        )}
      </section>

      {dialog === "quick" && <QuickEntryDialog onClose={() => setDialog("none")} onSuccess={done} />}
      {dialog === "csv" && <CsvImportDialog onClose={() => setDialog("none")} onSuccess={done} />}
    </div>
  );
}

function CountCard({ label, value, share }: { label: string; value: string; share?: string }) {
  return (
    <div className={card} data-testid={`count-${label}`}>
      <p className={mutedText}>{label}</p>
      <p className="text-2xl font-bold">{value}</p>
      {share !== undefined && <p className={mutedText}>{share}</p>}
    </div>
  );
}

function RatingIcon({ rating }: { rating: string }) {
  if (rating === "Pass") return <CheckCircle2 className="text-green-500" size={22} />;
  if (rating === "Fail") return <XCircle className="text-red-500" size={22} />;
  return <AlertTriangle className="text-amber-500" size={22} />;
}

interface CardProps {
  log: K9TrainingLog;
  teamName: string;
  withFiles: boolean;
  canDelete: boolean;
  onDelete: () => void;
}

function LogCard({ log, teamName, withFiles, canDelete, onDelete }: CardProps) {
  const small = [
    log.trainer_name ? "Trainer: " + log.trainer_name : "",
    log.duration_minutes ? `Duration: ${log.duration_minutes} min` : "",
    log.weather_conditions ? "Weather: " + log.weather_conditions : "",
    log.temperature ? "Temp: " + log.temperature : "",
  ].filter((item) => item !== "");
  return (
    <div className={`${card} flex gap-4`} data-testid="training-log">
      <div className="flex w-24 flex-col items-center gap-1 text-center text-xs font-semibold">
        <RatingIcon rating={log.performance_rating} />
        <span data-testid="log-rating">{log.performance_rating}</span>
      </div>
      <div className="min-w-0 flex-1 space-y-2">
        <div className="flex items-start justify-between gap-2">
          <div>
            <p className="font-semibold" data-testid="log-team">
              {teamName}
            </p>
            <p className={mutedText} data-testid="log-date">
              {shortUsDateTime(log.training_date)}
            </p>
          </div>
          <div className="flex gap-1">
            <button type="button" title="Edit" aria-label="Edit" className="rounded p-1.5 hover:bg-slate-100 dark:hover:bg-slate-700">
              <Pencil size={16} />
            </button>
            {canDelete && (
              <button type="button" title="Delete" aria-label="Delete" onClick={onDelete} className="rounded p-1.5 text-red-600 hover:bg-red-50 dark:hover:bg-red-950">
                <Trash2 size={16} />
              </button>
            )}
          </div>
        </div>
        <div className="flex flex-wrap gap-1">
          {splitList(log.training_types).map((type, i) => (
            <span key={i} className="rounded-full bg-blue-100 px-2 py-0.5 text-xs text-blue-700 dark:bg-blue-900 dark:text-blue-200" data-testid="log-type">
              {type}
            </span>
          ))}
        </div>
        {log.scenario_description && <p className="text-sm">{log.scenario_description}</p>}
        {log.skills_demonstrated && (
          <p className="text-sm">
            <span className="font-medium">Skills:</span> {log.skills_demonstrated}
          </p>
        )}
        {log.areas_for_improvement && (
          <p className="text-sm">
            <span className="font-medium">Improvement Needed:</span> {log.areas_for_improvement}
          </p>
        )}
        {log.remediation_notes && (
          <p className="text-sm">
            <span className="font-medium">Remediation:</span> {log.remediation_notes}
          </p>
        )}
        {small.length > 0 && (
          <div className={`${mutedText} flex flex-wrap gap-4 text-xs`}>
            {small.map((item) => (
              <span key={item}>{item}</span>
            ))}
          </div>
        )}
        {withFiles && (
          <div className="flex flex-wrap gap-2">
            {attachedFiles(log).map((file, i) => (
              <button key={i} type="button" title={"View: " + file.path} className={secondaryButton} onClick={() => openStoredFile(file.path, file.name)}>
                {file.video ? <Video size={14} /> : <FileText size={14} />} {file.name}
              </button>
            ))}
          </div>
        )}
      </div>
    </div>
  );
}
