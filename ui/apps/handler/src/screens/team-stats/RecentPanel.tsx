// "Recent Activities" at the foot of the team statistics: the activities
// logged in the last 24 hours, as the back end lists them.
import { Activity, Clock } from "lucide-react";
import { useEffect, useState } from "react";
import { activitiesApi } from "../../api/activities";
import { card, mutedText } from "../../components/ui";
import { useAuth } from "../../context/AuthContext";
import { isActivityType, type ActivityRecord } from "../activities/activityForms";
import { ACTIVITY_ICONS } from "../activities/AddActivityButton";
import { feedSummary, kindStyle, teamLine, timeSince } from "../activities/feed";
import { loggedWithinADay } from "./teamStats";

export function RecentPanel() {
  const { token } = useAuth();
  const [entries, setEntries] = useState<ActivityRecord[]>([]);
  const [now] = useState(() => new Date());

  useEffect(() => {
    if (!token) return;
    let cancelled = false;
    activitiesApi.getRecentActivities(token, 20).then(
      (list) => !cancelled && setEntries(loggedWithinADay(list as ActivityRecord[], now)),
      (error) => console.error("Failed to load recent activities:", error),
    );
    return () => {
      cancelled = true;
    };
  }, [token, now]);

  return (
    <section className={card} data-testid="recent-panel">
      <div className="mb-3 flex items-center gap-2">
        <Clock size={18} className="text-cyan-500" />
        <h2 className="font-semibold">Recent Activities</h2>
        <span className="text-sm text-slate-500 dark:text-slate-400">Last 24 hours</span>
      </div>
      {entries.length === 0 ? (
        <p className={mutedText}>No activities logged in the last 24 hours</p>
      ) : (
        <ul className="space-y-2">
          {entries.map((e) => {
            const style = kindStyle(e.type);
            const Icon = isActivityType(e.type) ? ACTIVITY_ICONS[e.type] : Activity;
            return (
              <li key={`${String(e.type)}-${String(e.id)}`} className="flex items-start gap-3 rounded-lg border border-slate-200 p-3 dark:border-slate-700" data-testid="recent-entry">
                <span style={style.color ? { color: style.color } : undefined}>
                  <Icon size={18} />
                </span>
                <div className="min-w-0 flex-1">
                  <div className="flex justify-between gap-2 text-sm">
                    <span className="font-semibold">{style.label}</span>
                    <span className="text-xs text-slate-500 dark:text-slate-400">{timeSince(String(e.created_at ?? ""), now)}</span>
                  </div>
                  <div className="text-sm text-slate-600 dark:text-slate-300">{teamLine(e)}</div>
                  <div className="text-sm">{feedSummary(e)}</div>
                </div>
              </li>
            );
          })}
        </ul>
      )}
      <div className="mt-3 space-y-0.5 text-xs text-slate-500 dark:text-slate-400">
        <p>✅ Your activities are being saved to the database</p>
        <p>Full activity history view coming soon</p>
      </div>
    </section>
  );
}
