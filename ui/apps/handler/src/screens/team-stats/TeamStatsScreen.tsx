// "Team Stats": the unit's month at a glance, per team and over the year,
// compiled into a PDF report on request.
import { Activity, BarChart3, Crosshair, FileDown, Gavel, LineChart as LineIcon, PieChart as PieIcon, Shield, TrendingUp, Users } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { Area, AreaChart, Bar, BarChart, CartesianGrid, Cell, Legend, Line, LineChart, Pie, PieChart, ResponsiveContainer, Tooltip, XAxis, YAxis } from "recharts";
import { activitiesApi } from "../../api/activities";
import { teamsApi } from "../../api/teams";
import type { ActivityAnalytics, ActivityTrends, LinkedReport, Team } from "../../api/types";
import { MonthPicker } from "../../components/MonthPicker";
import { TeamPhoto } from "../../components/TeamPhoto";
import { card, mutedText, secondaryButton } from "../../components/ui";
import { useAuth } from "../../context/AuthContext";
import { currentMonth, englishMonthLabel } from "../../lib/months";
import { preparePdfDocuments } from "../../lib/pdfFonts";
import { AddActivityButton } from "../activities/AddActivityButton";
import { RecentPanel } from "./RecentPanel";
import {
  COLORS,
  dailyPoints,
  environmentLines,
  figure,
  handlerTiles,
  headlineCards,
  mixSlices,
  outcomeBars,
  sliceLabel,
  teamRowFigures,
  trendPoints,
} from "./teamStats";

const TOOLTIP = {
  contentStyle: {
    background: "rgba(15, 23, 42, 0.96)",
    border: "1px solid rgba(6, 182, 212, 0.33)",
    borderRadius: 10,
    color: "#E2E8F0",
    boxShadow: "0 8px 24px rgba(0, 0, 0, 0.4)",
    fontSize: 13,
  },
  itemStyle: { color: "#E2E8F0", fontSize: 13 },
  labelStyle: { color: "#E2E8F0", fontSize: 13 },
};
const AXIS = { tick: { fill: "#94A3B8", fontSize: 12 }, stroke: "#94A3B8", allowDecimals: false } as const;
const GRID = { strokeDasharray: "3 3", stroke: "rgba(148, 163, 184, 0.15)" } as const;
// Legends list the series in the order they are drawn (and stacked), not by name.
const SERIES_ORDER = ["Patrol", "Tracks", "Detection", "Locates", "Apprehensions", "Contraband"];
const LEGEND = { wrapperStyle: { fontSize: 13 }, itemSorter: (item: { value?: unknown }) => SERIES_ORDER.indexOf(String(item.value)) } as const;

interface TeamRow {
  team: Team;
  stats: ActivityAnalytics | null;
}

function Panel({ icon, title, aside, line, children, className = "" }: { icon: ReactNode; title: string; aside?: string; line?: string; children: ReactNode; className?: string }) {
  return (
    <section className={card + " min-w-0 " + className}>
      <div className="mb-3">
        <h2 className="flex items-center gap-2 font-semibold">
          <span className="text-cyan-500">{icon}</span>
          {title}
          {aside && <span className="text-sm font-normal text-slate-500 dark:text-slate-400">{aside}</span>}
        </h2>
        {line && <p className={mutedText}>{line}</p>}
      </div>
      {children}
    </section>
  );
}

function Empty({ text }: { text: string }) {
  return <div className={mutedText + " flex h-48 items-center justify-center"}>{text}</div>;
}

export function TeamStatsScreen() {
  const { token, user } = useAuth();
  const [month, setMonth] = useState(currentMonth);
  const [analytics, setAnalytics] = useState<ActivityAnalytics | null>(null);
  const [trends, setTrends] = useState<ActivityTrends | null>(null);
  const [rows, setRows] = useState<TeamRow[]>([]);
  const [linked, setLinked] = useState<LinkedReport[]>([]);
  const [loading, setLoading] = useState(true);
  const [building, setBuilding] = useState(false);
  const buildingRef = useRef(false);

  // The screen makes documents: their writer is readied while it is looked at.
  useEffect(() => preparePdfDocuments(), []);
  const chartRefs = {
    trend: useRef<HTMLDivElement>(null),
    outcomes: useRef<HTMLDivElement>(null),
    mix: useRef<HTMLDivElement>(null),
    daily: useRef<HTMLDivElement>(null),
    patrol: useRef<HTMLDivElement>(null),
  };

  const load = useCallback(async () => {
    if (!token) return;
    setLoading(true);
    try {
      const [figures, trend] = await Promise.all([activitiesApi.getAnalytics(token, month), activitiesApi.getTrends(token, month)]);
      setAnalytics(figures);
      setTrends(trend);
    } catch (error) {
      console.error("Failed to load unit stats:", error);
      setLoading(false);
      return;
    }
    let teams: Team[] = [];
    try {
      teams = await teamsApi.getTeams(token, "active");
    } catch {
      teams = [];
    }
    const stats = await Promise.all(teams.map((t) => activitiesApi.getTeamStats(token, t.id, month).catch(() => null)));
    setRows(teams.map((team, i) => ({ team, stats: stats[i] })));
    try {
      setLinked(await activitiesApi.getLinkedReports(token, month));
    } catch {
      setLinked([]);
    }
    setLoading(false);
  }, [token, month]);

  useEffect(() => {
    void load();
  }, [load]);

  const monthLabel = englishMonthLabel(month);
  const slices = mixSlices(analytics);
  const outcomes = outcomeBars(analytics);
  const outcomesEmpty = outcomes.every((o) => o.value === 0);
  const environments = environmentLines(analytics);
  const environmentsEmpty = environments.every((e) => e.value === 0);

  const buildPdf = async () => {
    if (buildingRef.current || !analytics) return;
    buildingRef.current = true;
    setBuilding(true);
    try {
      // The PDF writer loads only when a report is asked for.
      const { exportTeamStatsPdf } = await import("./teamStatsPdf");
      await exportTeamStatsPdf(
        { monthLabel, analytics, handlerName: user?.full_name ?? null, teamText: user?.k9_name ? "K9 " + user.k9_name : null },
        [
          { title: "12-Month Deployment Trend", element: chartRefs.trend.current },
          { title: "Outcomes Over Time", element: chartRefs.outcomes.current },
          { title: "Deployment Mix", element: chartRefs.mix.current },
          { title: "Daily Activity", element: chartRefs.daily.current },
          { title: "Patrol & Tracking Outcomes", element: chartRefs.patrol.current },
        ],
      );
    } catch (error) {
      console.error("Failed to export team stats PDF:", error);
    } finally {
      buildingRef.current = false;
      setBuilding(false);
    }
  };

  let body: ReactNode;
  if (loading) body = <div className="py-16 text-center text-slate-500">Loading team statistics...</div>;
  else if (!analytics) body = <div className="py-16 text-center text-slate-500">No data available</div>;
  else {
    const points = trendPoints(trends);
    const days = dailyPoints(trends);
    body = (
      <>
        <div className="grid grid-cols-2 gap-3 xl:grid-cols-4" data-testid="headline-cards">
          {headlineCards(analytics).map((c) => (
            <div key={c.label} className={card} style={{ borderLeft: `4px solid ${c.color}` }} data-testid="headline-card">
              <div className="text-sm text-slate-500 dark:text-slate-400">{c.label}</div>
              <div className="mt-1 text-2xl font-bold" style={{ color: c.color }} data-testid="headline-value">{c.value}</div>
              <div className="text-xs text-slate-500 dark:text-slate-400">{c.line}</div>
            </div>
          ))}
        </div>

        {(rows.length > 0 || linked.length > 0) && (
          <Panel icon={<Users size={18} />} title="K9 Team Breakdown" line={`Per-team performance for ${monthLabel} — local teams and approved linked submissions`}>
            <table className="w-full text-sm" data-testid="team-breakdown">
              <thead>
                <tr className="text-left text-slate-500 dark:text-slate-400">
                  {["Team", "Patrol", "Det.", "Track", "Appr.", "Train (h)"].map((h, i) => (
                    <th key={h} className={"py-2 font-medium " + (i > 0 ? "text-right" : "")}>{h}</th>
                  ))}
                </tr>
              </thead>
              <tbody>
                {rows.map(({ team, stats }) => (
                  <tr key={team.id} className="border-t border-slate-200 dark:border-slate-700" data-testid="team-row">
                    <td className="py-2">
                      <div className="flex items-center gap-2">
                        <TeamPhoto photoPath={team.photo_path} alt={team.k9_name} size={32} placeholder={Shield} />
                        <div>
                          <div className="font-semibold">{team.k9_name}</div>
                          <div className="text-xs text-slate-500 dark:text-slate-400">{team.handler_name}</div>
                        </div>
                      </div>
                    </td>
                    {teamRowFigures(stats).map((v, i) => (
                      <td key={i} className={"py-2 text-right " + (i === 3 ? "text-red-500" : "")}>{v}</td>
                    ))}
                  </tr>
                ))}
                {linked.map((r) => (
                  <tr key={r.id} className="border-t border-slate-200 dark:border-slate-700" title={`Approved LAN submission from ${r.handler_name} · ${r.month}`}>
                    <td className="py-2">
                      <div className="font-semibold">{r.k9_name || r.handler_name}</div>
                      <div className="text-xs text-slate-500 dark:text-slate-400">{r.handler_name} · linked</div>
                    </td>
                    {[r.patrol, r.detection, r.track, r.apprehension, Math.round(r.training_minutes / 60)].map((v, i) => (
                      <td key={i} className={"py-2 text-right " + (i === 3 ? "text-red-500" : "")}>{v}</td>
                    ))}
                  </tr>
                ))}
              </tbody>
            </table>
          </Panel>
        )}

        <Panel icon={<TrendingUp size={18} />} title="12-Month Deployment Trend" line="Patrol searches, tracks & detections over the trailing year">
          <div ref={chartRefs.trend} data-testid="trend-chart">
            <ResponsiveContainer width="100%" height={320}>
              <AreaChart data={points}>
                <defs>
                  {(["cyan", "pink", "purple"] as const).map((c) => (
                    <linearGradient key={c} id={"trend-" + c} x1="0" y1="0" x2="0" y2="1">
                      <stop offset="5%" stopColor={COLORS[c]} stopOpacity={0.7} />
                      <stop offset="95%" stopColor={COLORS[c]} stopOpacity={0.05} />
                    </linearGradient>
                  ))}
                </defs>
                <CartesianGrid {...GRID} />
                <XAxis dataKey="label" {...AXIS} />
                <YAxis {...AXIS} />
                <Tooltip {...TOOLTIP} />
                <Legend {...LEGEND} />
                <Area type="monotone" dataKey="patrol" name="Patrol" stackId="1" stroke={COLORS.cyan} strokeWidth={2} fill="url(#trend-cyan)" isAnimationActive={false} />
                <Area type="monotone" dataKey="tracks" name="Tracks" stackId="1" stroke={COLORS.pink} strokeWidth={2} fill="url(#trend-pink)" isAnimationActive={false} />
                <Area type="monotone" dataKey="detections" name="Detection" stackId="1" stroke={COLORS.purple} strokeWidth={2} fill="url(#trend-purple)" isAnimationActive={false} />
              </AreaChart>
            </ResponsiveContainer>
          </div>
        </Panel>

        {/* The ring's labels stand outside it: below 1280 pixels the two panels are stacked, below 1536 they share the row equally. */}
        <div className="grid grid-cols-1 gap-4 xl:grid-cols-2 2xl:grid-cols-5">
          <Panel className="2xl:col-span-3" icon={<LineIcon size={18} />} title="Outcomes Over Time">
            <div ref={chartRefs.outcomes}>
              <ResponsiveContainer width="100%" height={280}>
                <LineChart data={points}>
                  <CartesianGrid {...GRID} />
                  <XAxis dataKey="label" {...AXIS} />
                  <YAxis {...AXIS} />
                  <Tooltip {...TOOLTIP} />
                  <Legend {...LEGEND} />
                  {([["locates", "Locates", COLORS.mint], ["apprehensions", "Apprehensions", COLORS.pink], ["contraband", "Contraband", COLORS.purple]] as const).map(([key, name, color]) => (
                    <Line key={key} type="monotone" dataKey={key} name={name} stroke={color} strokeWidth={2.5} dot={{ r: 3 }} activeDot={{ r: 5 }} isAnimationActive={false} />
                  ))}
                </LineChart>
              </ResponsiveContainer>
            </div>
          </Panel>
          <Panel className="2xl:col-span-2" icon={<PieIcon size={18} />} title="Deployment Mix">
            {slices.length === 0 ? (
              <Empty text={"No deployments in " + monthLabel} />
            ) : (
              <div ref={chartRefs.mix} data-testid="mix-chart">
                <ResponsiveContainer width="100%" height={280}>
                  <PieChart>
                    <Pie data={slices} dataKey="value" nameKey="name" innerRadius={60} outerRadius={100} paddingAngle={3} label={(entry) => { const slice = slices.find((x) => x.name === entry.name); return slice ? sliceLabel(slice, slices) : ""; }} isAnimationActive={false}>
                      {slices.map((s) => (
                        <Cell key={s.name} fill={s.color} stroke="none" />
                      ))}
                    </Pie>
                    <Tooltip {...TOOLTIP} />
                  </PieChart>
                </ResponsiveContainer>
              </div>
            )}
          </Panel>
        </div>

        <Panel icon={<BarChart3 size={18} />} title="Daily Activity" aside={"· " + monthLabel} line="Deployments per day, stacked by type">
          <div ref={chartRefs.daily} data-testid="daily-chart">
            <ResponsiveContainer width="100%" height={280}>
              <BarChart data={days}>
                <CartesianGrid {...GRID} />
                <XAxis dataKey="day" {...AXIS} interval={1} />
                <YAxis {...AXIS} />
                <Tooltip {...TOOLTIP} labelFormatter={(day) => "Day " + day} />
                <Legend {...LEGEND} />
                <Bar dataKey="patrol" name="Patrol" stackId="d" fill={COLORS.cyan} isAnimationActive={false} />
                <Bar dataKey="tracks" name="Tracks" stackId="d" fill={COLORS.pink} isAnimationActive={false} />
                <Bar dataKey="detections" name="Detection" stackId="d" fill={COLORS.purple} radius={[3, 3, 0, 0]} isAnimationActive={false} />
              </BarChart>
            </ResponsiveContainer>
          </div>
        </Panel>

        <div className="grid grid-cols-2 gap-4">
          <Panel icon={<Activity size={18} />} title="Patrol & Tracking Outcomes">
            {outcomesEmpty ? (
              <Empty text={"No outcomes in " + monthLabel} />
            ) : (
              <div ref={chartRefs.patrol} data-testid="outcomes-chart">
                <ResponsiveContainer width="100%" height={260}>
                  <BarChart data={outcomes} layout="vertical" margin={{ left: 20 }}>
                    <CartesianGrid {...GRID} />
                    <XAxis type="number" {...AXIS} />
                    <YAxis type="category" dataKey="name" {...AXIS} width={100} />
                    <Tooltip {...TOOLTIP} cursor={{ fill: "rgba(148,163,184,0.1)" }} />
                    <Bar dataKey="value" name="Count" radius={[0, 4, 4, 0]} isAnimationActive={false}>
                      {outcomes.map((o) => (
                        <Cell key={o.name} fill={o.color} />
                      ))}
                    </Bar>
                  </BarChart>
                </ResponsiveContainer>
              </div>
            )}
          </Panel>
          <Panel icon={<Crosshair size={18} />} title="Detection Environments">
            {environmentsEmpty ? (
              <Empty text={"No detection data in " + monthLabel} />
            ) : (
              <div data-testid="environments">
                <ul className="space-y-3">
                  {environments.map((e) => (
                    <li key={e.name}>
                      <div className="flex justify-between text-sm">
                        <span>{e.name}</span>
                        <span className="font-semibold">{e.value}</span>
                      </div>
                      <div className="mt-1 h-2 rounded-full bg-slate-200 dark:bg-slate-700">
                        <div className="h-2 rounded-full" style={{ width: `${e.share * 100}%`, backgroundColor: e.color }} />
                      </div>
                    </li>
                  ))}
                </ul>
                <div className="mt-4 grid grid-cols-3 gap-2 text-center">
                  {[
                    ["Alerts", String(figure(analytics, "total_alerts")), COLORS.cyan],
                    ["Alert Acc.", figure(analytics, "alert_accuracy").toFixed(0) + "%", COLORS.mint],
                    ["Searches", String(figure(analytics, "total_searches")), COLORS.purple],
                  ].map(([name, value, color]) => (
                    <div key={name} className="rounded-lg bg-slate-50 py-2 dark:bg-slate-900">
                      <div className="text-lg font-bold" style={{ color }}>{value}</div>
                      <div className="text-xs text-slate-500 dark:text-slate-400">{name}</div>
                    </div>
                  ))}
                </div>
              </div>
            )}
          </Panel>
        </div>

        <Panel icon={<Gavel size={18} />} title="Handler Stats" aside={"· " + monthLabel}>
          <div className="grid grid-cols-5 gap-3" data-testid="handler-tiles">
            {handlerTiles(analytics).map((t) => (
              <div key={t.name} className="rounded-lg bg-slate-50 py-3 text-center dark:bg-slate-900">
                <div className="text-2xl font-bold" style={{ color: t.color }}>{t.value}</div>
                <div className="text-xs text-slate-500 dark:text-slate-400">{t.name}</div>
              </div>
            ))}
          </div>
        </Panel>
      </>
    );
  }

  return (
    <div className="space-y-5 p-6" data-testid="team-stats">
      <header className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <h1 className="text-2xl font-bold">Team Stats</h1>
          <p className={mutedText}>Deployment, detection &amp; handler performance dashboard</p>
        </div>
        <div className="flex flex-wrap items-center gap-2">
          <MonthPicker value={month} onChange={setMonth} />
          <button type="button" className={secondaryButton} title="Compile all stats into a PDF report" disabled={building || loading || !analytics} onClick={buildPdf}>
            <FileDown size={16} /> {building ? "Building..." : "PDF Report"}
          </button>
          <AddActivityButton onSuccess={load} />
        </div>
      </header>
      {body}
      <RecentPanel />
    </div>
  );
}
