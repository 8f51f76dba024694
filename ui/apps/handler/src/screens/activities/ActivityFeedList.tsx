// The activity feed: one card an entry, each opening its entry form to edit.
import { Activity, Pencil } from "lucide-react";
import { useEffect, useState } from "react";
import { teamsApi } from "../../api/teams";
import { mutedText } from "../../components/ui";
import { useAuth } from "../../context/AuthContext";
import { isActivityType, type ActivityRecord, type ActivityType } from "./activityForms";
import { ACTIVITY_ICONS, AddActivityButton } from "./AddActivityButton";
import { feedDate, feedSummary, kindStyle, teamLine } from "./feed";

interface Props {
  entries: ActivityRecord[];
  onRefresh?: () => void;
}

/**
 * Whether the signed-in user may correct a team's activities, as the back end
 * decides it: a supervisor any team's, everyone else only the teams they
 * handle (none until those are known).
 */
function useMayEditTeam(): (teamId: unknown) => boolean {
  const { token, isSupervisor } = useAuth();
  const [own, setOwn] = useState<ReadonlySet<string>>(new Set());
  useEffect(() => {
    if (!token || isSupervisor) return;
    let cancelled = false;
    teamsApi.getMyK9s(token).then(
      (teams) => !cancelled && setOwn(new Set(teams.map((t) => t.id))),
      (error) => console.error("Failed to load teams:", error),
    );
    return () => {
      cancelled = true;
    };
  }, [token, isSupervisor]);
  return (teamId) => isSupervisor || (typeof teamId === "string" && own.has(teamId));
}

// No command deletes a field activity, so the list offers no delete; the
// edit pencil is offered only on what the user may correct.
export function ActivityFeedList({ entries, onRefresh }: Props) {
  const [editing, setEditing] = useState<{ type: ActivityType; record: ActivityRecord } | null>(null);
  const mayEditTeam = useMayEditTeam();

  if (entries.length === 0) {
    return (
      <div className="py-8 text-center" data-testid="feed-empty">
        <p className="font-medium">No activities logged yet</p>
        <p className={mutedText}>Click "Add Activity" to log your first activity</p>
      </div>
    );
  }
  return (
    <>
      <ul className="space-y-2" data-testid="activity-feed">
        {entries.map((entry) => {
          const style = kindStyle(entry.type);
          const Icon = isActivityType(entry.type) ? ACTIVITY_ICONS[entry.type] : Activity;
          const team = teamLine(entry);
          const caseNumber = typeof entry.case_number === "string" && entry.case_number !== "" ? entry.case_number : null;
          const notes = typeof entry.notes === "string" && entry.notes !== "" ? entry.notes : null;
          return (
            <li
              key={`${String(entry.type)}-${String(entry.id)}`}
              data-testid="feed-entry"
              data-type={String(entry.type)}
              className="group flex gap-3 rounded-lg border p-3 transition-colors"
              style={style.color ? { borderColor: style.color + "4D", backgroundColor: style.color + "0D" } : undefined}
              onMouseEnter={(e) => style.color && (e.currentTarget.style.backgroundColor = style.color + "1A")}
              onMouseLeave={(e) => style.color && (e.currentTarget.style.backgroundColor = style.color + "0D")}
            >
              <span className="mt-0.5 shrink-0" style={style.color ? { color: style.color } : undefined}>
                <Icon size={18} />
              </span>
              <div className="min-w-0 flex-1">
                <div className="flex items-baseline justify-between gap-2">
                  <span className="font-semibold">{style.label}</span>
                  <span className="shrink-0 text-xs text-slate-500 dark:text-slate-400">{feedDate(entry.activity_date)}</span>
                </div>
                {team && <div className="text-sm text-slate-600 dark:text-slate-300">{team}</div>}
                {caseNumber && <div className="text-xs text-slate-500 dark:text-slate-400">Case: {caseNumber}</div>}
                <div className="text-sm" data-testid="feed-summary">{feedSummary(entry)}</div>
                {notes && <div className="mt-0.5 text-xs italic text-slate-500 dark:text-slate-400">{notes}</div>}
              </div>
              {isActivityType(entry.type) && mayEditTeam(entry.team_id) && (
                <button
                  type="button"
                  title="Edit activity"
                  aria-label="Edit activity"
                  className="self-start rounded p-1 text-slate-500 hover:bg-slate-200 dark:hover:bg-slate-700"
                  onClick={() => setEditing({ type: entry.type as ActivityType, record: entry })}
                >
                  <Pencil size={16} />
                </button>
              )}
            </li>
          );
        })}
      </ul>
      {editing && (
        <AddActivityButton
          edit={editing}
          onClose={() => setEditing(null)}
          onSuccess={() => {
            setEditing(null);
            onRefresh?.();
          }}
        />
      )}
    </>
  );
}
