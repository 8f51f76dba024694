// The handler's home screen: the month's figures over all teams, three
// charts, the latest activities and the task panel.
import { Activity, BarChart3, CalendarCheck, Clock, Crosshair, GraduationCap, PieChart as PieIcon, Send, Shield, Target } from "lucide-react";
import { useCallback, useEffect, useState, type ReactNode } from "react";
import { Bar, BarChart, CartesianGrid, Cell, Pie, PieChart, ResponsiveContainer, Tooltip, XAxis, YAxis } from "recharts";
import { activitiesApi } from "../../api/activities";
import type { ActivityAnalytics } from "../../api/types";
import { MonthPicker } from "../../components/MonthPicker";
import { card, mutedText, secondaryButton } from "../../components/ui";
import { useAuth } from "../../context/AuthContext";
import { currentMonth, localeMonthLabel } from "../../lib/months";
import { ActivityFeedList } from "../activities/ActivityFeedList";
import { AddActivityButton } from "../activities/AddActivityButton";
import type { ActivityRecord } from "../activities/activityForms";
import { legendValue, locationSlices, patrolOutcomes, snapshotBars, statCards } from "./dashboard";
import { PushToSupervisorDialog } from "../push/PushToSupervisorDialog";
import { TasksPanel } from "../tasks/TasksPanel";
import { AddTrainingDialog } from "../training/AddTrainingDialog";

export const DARK_TOOLTIP = {
  contentStyle: { background: "#1b1c20", border: "1px solid rgba(255,255,255,0.12)", borderRadius: 8, color: "#fff", fontSize: 12 },
  itemStyle: { color: "#fff", fontSize: 12 },
  labelStyle: { color: "#fff", fontSize: 12 },
};

const CARD_ICONS = [Shield, Target, Crosshair, Activity, CalendarCheck, GraduationCap];

function Panel({ title, icon, children, className = "", aside }: { title: ReactNode; icon: ReactNode; children: ReactNode; className?: string; aside?: ReactNode }) {
  return (
    <section className={card + " flex min-w-0 flex-col " + className}>
      <div className="mb-3 flex items-center gap-2">
        <span className="text-blue-600 dark:text-blue-400">{icon}</span>
        <h2 className="flex-1 font-semibold">{title}</h2>
        {aside}
      </div>
      {children}
    </section>
  );
}

function Empty({ text }: { text: string }) {
  return <div className={mutedText + " flex flex-1 items-center justify-center py-10 text-center"}>{text}</div>;
}

export function DashboardScreen() {
  const { token, user } = useAuth();
  const [month, setMonth] = useState(currentMonth);
  const [analytics, setAnalytics] = useState<ActivityAnalytics | null>(null);
  const [recent, setRecent] = useState<ActivityRecord[]>([]);
  const [firstLoad, setFirstLoad] = useState(true);
  const [updatedAt, setUpdatedAt] = useState(() => new Date());
  const [addTraining, setAddTraining] = useState(false);
  const [pushOpen, setPushOpen] = useState(false);

  const load = useCallback(async () => {
    try {
      if (!token || !user) return;
      const figures = await activitiesApi.getAnalytics(token, month);
      setAnalytics(figures);
      const entries = await activitiesApi.getRecentActivities(token, 20);
      setRecent(entries as ActivityRecord[]);
      setUpdatedAt(new Date());
    } catch (error) {
      console.error("Failed to load handler data:", error);
    } finally {
      setFirstLoad(false);
    }
  }, [token, user, month]);

  useEffect(() => {
    void load();
  }, [load]);

  if (firstLoad) return <div className="p-6 text-slate-500">Loading dashboard...</div>;

  const monthLabel = localeMonthLabel(month);
  const bars = snapshotBars(analytics);
  const slices = locationSlices(analytics);
  const sliceSum = slices.reduce((s, e) => s + e.value, 0);

  return (
    <div className="space-y-5 p-6" data-testid="dashboard">
      <header className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <h1 className="text-2xl font-bold">Handler Dashboard</h1>
          <p className={mutedText}>{user?.k9_name ? "K9 " + user.k9_name : "Your operations overview"}</p>
        </div>
        <div className="flex flex-col items-end gap-1">
          <div className="flex flex-wrap items-center justify-end gap-2">
            <AddActivityButton compact onSuccess={load} />
            <button type="button" className={secondaryButton} onClick={() => setAddTraining(true)}>
              <GraduationCap size={16} /> Add Training
            </button>
            <button type="button" className={secondaryButton} onClick={() => setPushOpen(true)}>
              <Send size={16} /> Push to Supervisor
            </button>
            <MonthPicker value={month} onChange={setMonth} />
          </div>
          <span className="flex items-center gap-1 text-xs text-slate-500 dark:text-slate-400" data-testid="updated-at">
            <Clock size={12} />
            {"Updated " + updatedAt.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" })}
          </span>
        </div>
      </header>

      <div className="grid grid-cols-2 gap-3 md:grid-cols-3 xl:grid-cols-6" data-testid="stat-cards">
        {statCards(analytics).map((c, i) => {
          const Icon = CARD_ICONS[i];
          return (
            <div key={c.label} className={card} data-testid="stat-card">
              <div className="flex items-center justify-between text-sm text-slate-500 dark:text-slate-400">
                <span>{c.label}</span>
                <Icon size={16} />
              </div>
              <div className="mt-1 text-2xl font-bold" data-testid="stat-value">{c.value}</div>
              <div className="text-xs text-slate-500 dark:text-slate-400">{c.line}</div>
            </div>
          );
        })}
      </div>

      <div className="grid grid-cols-12 gap-4">
        <Panel className="col-span-5" icon={<BarChart3 size={18} />} title={<span data-testid="snapshot-title">{"Activity Snapshot · " + monthLabel}</span>}>
          {bars.length === 0 ? (
            <Empty text="No activity logged this month" />
          ) : (
            <div data-testid="snapshot-chart">
              <ResponsiveContainer width="100%" height={240}>
                <BarChart data={bars}>
                  <CartesianGrid strokeDasharray="3 3" vertical={false} stroke="rgba(148,163,184,0.2)" />
                  <XAxis dataKey="name" tick={{ fontSize: 12 }} stroke="#94A3B8" />
                  <YAxis allowDecimals={false} tick={{ fontSize: 12 }} stroke="#94A3B8" />
                  <Tooltip {...DARK_TOOLTIP} cursor={{ fill: "rgba(148,163,184,0.1)" }} />
                  <Bar dataKey="value" name="Count" maxBarSize={64} radius={[6, 6, 0, 0]} isAnimationActive={false}>
                    {bars.map((b) => (
                      <Cell key={b.name} fill={b.color} />
                    ))}
                  </Bar>
                </BarChart>
              </ResponsiveContainer>
            </div>
          )}
        </Panel>

        <Panel className="col-span-3" icon={<PieIcon size={18} />} title="Detection Locations">
          {sliceSum === 0 ? (
            <Empty text="No detection callouts yet" />
          ) : (
            <div data-testid="locations-chart">
              <div className="relative">
                <ResponsiveContainer width="100%" height={180}>
                  <PieChart>
                    <Pie data={slices} dataKey="value" nameKey="name" innerRadius={56} outerRadius={82} paddingAngle={2} isAnimationActive={false}>
                      {slices.map((s) => (
                        <Cell key={s.name} fill={s.color} stroke="none" />
                      ))}
                    </Pie>
                    <Tooltip {...DARK_TOOLTIP} />
                  </PieChart>
                </ResponsiveContainer>
                <div className="pointer-events-none absolute inset-0 flex flex-col items-center justify-center">
                  <span className="text-2xl font-bold" data-testid="callouts-sum">{sliceSum}</span>
                  <span className="text-xs text-slate-500 dark:text-slate-400">Callouts</span>
                </div>
              </div>
              <ul className="mt-2 space-y-1 text-sm" data-testid="locations-legend">
                {slices.map((s) => (
                  <li key={s.name} className="flex items-center gap-2">
                    <span className="h-2.5 w-2.5 rounded-full" style={{ backgroundColor: s.color }} />
                    <span className="flex-1">{s.name}</span>
                    <span>{legendValue(s.value, sliceSum)}</span>
                  </li>
                ))}
              </ul>
            </div>
          )}
        </Panel>

        <Panel className="col-span-4" icon={<Target size={18} />} title="Patrol Outcomes">
          <ul className="space-y-3" data-testid="patrol-outcomes">
            {patrolOutcomes(analytics).map((o) => (
              <li key={o.name} className="flex items-center gap-3 rounded-lg bg-slate-50 px-3 py-2 dark:bg-slate-900">
                <span className="h-3 w-3 rounded-full" style={{ backgroundColor: o.color }} />
                <span className="flex-1 text-sm">{o.name}</span>
                <span className="text-lg font-bold">{o.value}</span>
              </li>
            ))}
          </ul>
        </Panel>
      </div>

      <div className="grid grid-cols-2 gap-4">
        <Panel icon={<Activity size={18} />} title="Recent Activities" aside={<span className="text-xs text-slate-500 dark:text-slate-400">Last 20 activities</span>}>
          <div className="max-h-[480px] overflow-y-auto pr-1">
            <ActivityFeedList entries={recent} onRefresh={load} />
          </div>
        </Panel>
        <TasksPanel maxHeight={480} />
      </div>
      {addTraining && <AddTrainingDialog onClose={() => setAddTraining(false)} onSuccess={load} />}

      <PushToSupervisorDialog open={pushOpen} onClose={() => setPushOpen(false)} />
    </div>
  );
}
