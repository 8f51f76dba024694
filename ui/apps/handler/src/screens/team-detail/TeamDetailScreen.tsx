// "Team Dashboard": one team's month — its facts, deployments, figures and
// training sessions.
import { ArrowLeft, FileText, Film, Image as ImageIcon, Loader2 } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { useNavigate, useParams } from "react-router";
import { Bar, BarChart, CartesianGrid, Cell, Pie, PieChart, ResponsiveContainer, Tooltip, XAxis, YAxis } from "recharts";
import { activitiesApi } from "../../api/activities";
import { teamsApi } from "../../api/teams";
import { trainingApi } from "../../api/training";
import type { DetailedTeamStats, Team, TrainingLog } from "../../api/types";
import { MonthPicker } from "../../components/MonthPicker";
import { TeamPhoto } from "../../components/TeamPhoto";
import { card, errorBox, mutedText, secondaryButton } from "../../components/ui";
import { useAuth } from "../../context/AuthContext";
import { userSentence } from "../../lib/errors";
import { currentMonth, englishMonthLabel } from "../../lib/months";
import { openStoredFile } from "../../lib/openFile";
import { ActivityFeedList } from "../activities/ActivityFeedList";
import type { ActivityRecord } from "../activities/activityForms";
import {
  CHART_COLORS,
  STAT_KEYS,
  documentationPaths,
  durationText,
  fileList,
  monthDeployments,
  monthLogs,
  sessionDate,
  statTitle,
  statsFromDeployments,
  trainingFigures,
  typeBreakdown,
} from "./teamDetail";

type Log = TrainingLog & { photo_files?: string | null; document_files?: string | null; location?: string | null };

const LIGHT_TOOLTIP = {
  contentStyle: { background: "rgba(255, 255, 255, 0.95)", border: "1px solid rgba(6, 182, 212, 0.3)", borderRadius: 8, color: "#1E293B" },
  itemStyle: { color: "#1E293B" },
  labelStyle: { color: "#1E293B" },
};

// Another team's address starts afresh, with nothing of the last team kept.
export function TeamDetailScreen() {
  const { teamId } = useParams();
  return <TeamDetail key={teamId} teamId={teamId} />;
}

function TeamDetail({ teamId }: { teamId: string | undefined }) {
  const navigate = useNavigate();
  const { token } = useAuth();
  const [team, setTeam] = useState<Team | null>(null);
  const [stats, setStats] = useState<DetailedTeamStats | null>(null);
  const [logs, setLogs] = useState<Log[]>([]);
  const [deployments, setDeployments] = useState<ActivityRecord[]>([]);
  const [loading, setLoading] = useState(true);
  const [month, setMonth] = useState(currentMonth);
  const [loadError, setLoadError] = useState<string | null>(null);

  const load = useCallback(async () => {
    if (!token || !teamId) return;
    setLoading(true);
    setLoadError(null);
    try {
      setTeam(await teamsApi.getTeamById(token, teamId));
      // The team's whole month from the back end; the list and every figure
      // beside it are made from these same records.
      const monthEntries = monthDeployments(
        (await activitiesApi.getTeamMonthActivities(token, teamId, month)) as ActivityRecord[],
        teamId,
        month,
      );
      setDeployments(monthEntries);
      setStats(statsFromDeployments(monthEntries));
      setLogs(monthLogs(await trainingApi.getTrainingLogs(token), month));
    } catch (error) {
      console.error("Failed to load team data:", error);
      setLoadError(userSentence(error));
    } finally {
      setLoading(false);
    }
  }, [token, teamId, month]);

  useEffect(() => {
    void load();
  }, [load]);

  if (loading) {
    return (
      <div className="flex h-full items-center justify-center" data-testid="team-detail-loading">
        <Loader2 className="animate-spin text-cyan-500" size={32} />
      </div>
    );
  }
  if (!team || !stats)
    return (
      <div className="space-y-3 p-6">
        <p className="text-slate-500">Team not found</p>
        {loadError && <p className={errorBox} role="alert">{loadError}</p>}
      </div>
    );

  const monthLabel = englishMonthLabel(month);
  const bars = STAT_KEYS.map((k) => ({ name: statTitle(k), value: stats[k] ?? 0 }));
  const figures = trainingFigures(logs);
  const types = typeBreakdown(logs);
  const typesSum = types.reduce((s, t) => s + t.value, 0);

  return (
    <div className="space-y-5 p-6" data-testid="team-detail">
      <header className="flex flex-wrap items-center justify-between gap-3">
        <div className="flex items-center gap-3">
          <button type="button" className={secondaryButton} onClick={() => navigate("/")}>
            <ArrowLeft size={16} /> Back
          </button>
          <h1 className="text-2xl font-bold">Team Dashboard</h1>
        </div>
        <MonthPicker value={month} onChange={setMonth} />
      </header>
      {loadError && <p className={errorBox} role="alert">{loadError}</p>}

      <div className="grid grid-cols-3 gap-4">
        <section className={card} data-testid="team-information">
          <h2 className="mb-3 font-semibold">Team Information</h2>
          <div className="flex items-center gap-3">
            <TeamPhoto photoPath={team.photo_path} alt={`${team.handler_name} and ${team.k9_name}`} size={64} />
            <div>
              <div className="text-lg font-bold">{team.handler_name}</div>
              <div className={mutedText}>{"& " + team.k9_name}</div>
            </div>
          </div>
          <dl className="mt-4 space-y-2 text-sm">
            {team.breed && (
              <div className="flex justify-between">
                <dt className="text-slate-500 dark:text-slate-400">Breed</dt>
                <dd>{team.breed}</dd>
              </div>
            )}
            <div className="flex justify-between">
              <dt className="text-slate-500 dark:text-slate-400">Status</dt>
              <dd>{team.status.charAt(0).toUpperCase() + team.status.slice(1)}</dd>
            </div>
          </dl>
          {team.specialties.length > 0 && (
            <div className="mt-3">
              <div className="text-sm text-slate-500 dark:text-slate-400">Specialties</div>
              <div className="mt-1 flex flex-wrap gap-1">
                {team.specialties.map((s) => (
                  <span key={s} className="rounded-full bg-cyan-100 px-2 py-0.5 text-xs text-cyan-800 dark:bg-cyan-950 dark:text-cyan-200">{s}</span>
                ))}
              </div>
            </div>
          )}
        </section>

        <section className={card + " col-span-2 min-w-0"} data-testid="recent-deployments">
          <div className="mb-3 flex items-center gap-2">
            <h2 className="flex-1 font-semibold">Recent Deployments</h2>
            <span className={mutedText}>{monthLabel}</span>
            <span className="rounded-full bg-cyan-600 px-2 py-0.5 text-xs font-semibold text-white" data-testid="deployments-count">{deployments.length}</span>
          </div>
          <div className="max-h-[500px] overflow-y-auto pr-1">
            {deployments.length === 0 ? (
              <div className="py-8 text-center">
                <p className="font-medium">No deployments logged this month</p>
                <p className={mutedText}>Patrol searches, tracks, and detections will appear here</p>
              </div>
            ) : (
              <ActivityFeedList entries={deployments} onRefresh={load} />
            )}
          </div>
        </section>
      </div>

      <section className={card} data-testid="live-stats">
        <h2 className="mb-3 font-semibold">{"Live Deployment Statistics - " + monthLabel}</h2>
        <div className="grid grid-cols-4 gap-2 xl:grid-cols-7">
          {bars.map((b) => (
            <div key={b.name} className="rounded-lg bg-slate-50 px-2 py-2 text-center dark:bg-slate-900" data-testid="stat-tile">
              <div className="text-xl font-bold">{b.value}</div>
              <div className="text-xs text-slate-500 dark:text-slate-400">{b.name}</div>
            </div>
          ))}
        </div>
        <h3 className="mb-2 mt-5 text-sm font-semibold">Activity Distribution</h3>
        <ResponsiveContainer width="100%" height={350}>
          <BarChart data={bars} margin={{ bottom: 40 }}>
            <CartesianGrid strokeDasharray="3 3" stroke="rgba(148,163,184,0.2)" />
            <XAxis dataKey="name" angle={-45} textAnchor="end" interval={0} tick={{ fontSize: 10, fill: "#94A3B8" }} height={70} />
            <YAxis allowDecimals={false} tick={{ fill: "#94A3B8" }} />
            <Tooltip {...LIGHT_TOOLTIP} />
            <Bar dataKey="value" name="Count" radius={[4, 4, 0, 0]} isAnimationActive={false}>
              {bars.map((b, i) => (
                <Cell key={b.name} fill={CHART_COLORS[i % CHART_COLORS.length]} />
              ))}
            </Bar>
          </BarChart>
        </ResponsiveContainer>
      </section>

      <section className={card} data-testid="training-documentation">
        <div className="mb-3 flex items-center gap-2">
          <h2 className="flex-1 font-semibold">{"Training Documentation - " + monthLabel}</h2>
          <span className={mutedText}>{logs.length + " sessions logged"}</span>
        </div>
        {logs.length === 0 ? (
          <p className={mutedText + " py-6 text-center"}>No training logs documented for this month</p>
        ) : (
          <>
            <div className="grid grid-cols-4 gap-3">
              {[
                ["Total Sessions", figures.sessions],
                ["Total Hours", figures.hours],
                ["Avg Minutes/Session", figures.averageMinutes],
                ["With Documentation", figures.withDocumentation],
              ].map(([name, value]) => (
                <div key={name} className="rounded-lg bg-slate-50 py-3 text-center dark:bg-slate-900">
                  <div className="text-xl font-bold">{value}</div>
                  <div className="text-xs text-slate-500 dark:text-slate-400">{name}</div>
                </div>
              ))}
            </div>
            <h3 className="mb-2 mt-5 text-sm font-semibold">Training Type Breakdown</h3>
            {/* Taller than the ring needs: the labels above and below it stay inside the picture. */}
            <div data-testid="training-type-chart">
            <ResponsiveContainer width="100%" height={260}>
              <PieChart>
                <Pie data={types} dataKey="value" nameKey="name" outerRadius={80} isAnimationActive={false} label={(entry) => `${entry.name}: ${Math.round(((entry.value as number) / typesSum) * 100)}%`}>
                  {types.map((t, i) => (
                    <Cell key={t.name} fill={CHART_COLORS[i % CHART_COLORS.length]} />
                  ))}
                </Pie>
                <Tooltip {...LIGHT_TOOLTIP} />
              </PieChart>
            </ResponsiveContainer>
            </div>
            <h3 className="mb-2 mt-5 text-sm font-semibold">Individual Training Sessions</h3>
            <ul className="space-y-2">
              {logs.map((log) => {
                const paths = documentationPaths(log);
                return (
                  <li key={log.id} className="rounded-lg border border-slate-200 p-3 text-sm dark:border-slate-700" data-testid="training-session">
                    <div className="flex justify-between gap-2">
                      <span className="font-semibold">{log.training_type.toUpperCase()}</span>
                      <span className="text-xs text-slate-500 dark:text-slate-400">{sessionDate(log.training_date) + " · " + durationText(log.duration_minutes)}</span>
                    </div>
                    {log.location && <div><span className="text-slate-500">Location: </span>{log.location}</div>}
                    {log.skills_practiced && <div><span className="text-slate-500">Training Kind: </span>{fileList(log.skills_practiced).join(", ") || log.skills_practiced}</div>}
                    <div className="mt-1">{log.description}</div>
                    {log.notes && <div className="mt-1"><span className="text-slate-500">Notes: </span>{log.notes}</div>}
                    {paths.length > 0 && (
                      <button type="button" className={secondaryButton + " mt-2 py-1"} onClick={() => paths.forEach((p) => openStoredFile(p))}>
                        View Documentation
                        {fileList(log.document_files).length > 0 && <FileText size={14} />}
                        {fileList(log.photo_files).length > 0 && <ImageIcon size={14} />}
                        {fileList(log.video_files).length > 0 && <Film size={14} />}
                      </button>
                    )}
                  </li>
                );
              })}
            </ul>
          </>
        )}
      </section>
    </div>
  );
}
