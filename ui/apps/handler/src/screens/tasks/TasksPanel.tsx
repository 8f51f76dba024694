// "Tasks": the signed-in user's tasks as a sorted list or a month calendar,
// ticked done, deleted and added from here.
import { CheckCircle2, ChevronLeft, ChevronRight, Circle, FileText, ListTodo, Trash2, X } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { tasksApi } from "../../api/tasks";
import type { TaskWithDetails } from "../../api/types";
import { card, errorBox, mutedText, primaryButton, secondaryButton } from "../../components/ui";
import { useAuth } from "../../context/AuthContext";
import { userSentence } from "../../lib/errors";
import { AddTaskDialog } from "./AddTaskDialog";
import { TASK_PRIORITIES, dayKey, getTaskMeta, monthCells, removeTaskMeta, sortTasks, topPriority } from "./taskMeta";

const WEEKDAYS = ["SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"];
const priorityStyle = (p: string) => TASK_PRIORITIES.find((x) => x.value === p) ?? TASK_PRIORITIES[1];

function localDay(key: string): Date {
  const [y, m, d] = key.split("-").map(Number);
  return new Date(y, (m ?? 1) - 1, d ?? 1);
}

// `onDelete` is none for a user the back end would refuse (only supervisors delete tasks).
function TaskCard({ task, onToggle, onDelete }: { task: TaskWithDetails; onToggle: () => void; onDelete?: () => void }) {
  const meta = getTaskMeta(task.id);
  const style = priorityStyle(meta.priority);
  const due = localDay(task.due_date.slice(0, 10)).toLocaleDateString(undefined, { month: "short", day: "numeric", year: "numeric" });
  return (
    <li className="relative flex gap-2 rounded-lg border border-slate-200 p-3 pl-4 dark:border-slate-700" data-testid="task-card">
      <span className="absolute inset-y-0 left-0 w-1 rounded-l-lg" style={{ backgroundColor: style.color }} />
      <button type="button" title="Toggle complete" aria-label="Toggle complete" onClick={onToggle} className="self-start">
        {task.is_completed ? <CheckCircle2 size={18} className="text-green-500" /> : <Circle size={18} className="text-slate-400" />}
      </button>
      <div className="min-w-0 flex-1">
        <div className={"font-medium " + (task.is_completed ? "text-slate-400 line-through" : "")}>{task.title}</div>
        <div className="mt-1 flex flex-wrap items-center gap-2 text-xs text-slate-500 dark:text-slate-400">
          <span className="inline-flex items-center gap-1 rounded-full px-2 py-0.5" style={{ backgroundColor: style.color + "22", color: style.color }}>
            <span className="h-1.5 w-1.5 rounded-full" style={{ backgroundColor: style.color }} />
            {style.label}
          </span>
          <span>{due + (meta.time ? " · " + meta.time : "")}</span>
          {task.files.length > 0 && (
            <span className="inline-flex items-center gap-0.5">
              <FileText size={12} />
              {task.files.length}
            </span>
          )}
        </div>
        {task.description && <div className="mt-1 text-xs italic text-slate-500 dark:text-slate-400">{task.description}</div>}
      </div>
      {onDelete && <button type="button" title="Delete task" aria-label="Delete task" onClick={onDelete} className="self-start rounded p-0.5 text-slate-400 hover:text-red-500">
        <Trash2 size={14} />
      </button>}
    </li>
  );
}

export function TasksPanel({ maxHeight = 480 }: { maxHeight?: number }) {
  const { token, isSupervisor } = useAuth();
  const [tasks, setTasks] = useState<TaskWithDetails[]>([]);
  const [loading, setLoading] = useState(true);
  const [view, setView] = useState<"list" | "calendar">("list");
  const [hideCompleted, setHideCompleted] = useState(false);
  const [dialog, setDialog] = useState<{ date: string | null } | null>(null);
  const [shownMonth, setShownMonth] = useState(() => new Date(new Date().getFullYear(), new Date().getMonth(), 1));
  const [selectedDay, setSelectedDay] = useState<string | null>(null);
  // A change the back end refused, shown in the panel where the user acted.
  const [refusal, setRefusal] = useState<string | null>(null);

  const load = useCallback(async () => {
    if (!token) return;
    setLoading(true);
    try {
      setTasks(await tasksApi.getMyTasks(token));
    } catch (error) {
      console.error("Failed to load tasks:", error);
      setTasks([]);
    } finally {
      setLoading(false);
    }
  }, [token]);

  useEffect(() => {
    void load();
  }, [load]);

  const toggle = async (task: TaskWithDetails) => {
    if (!token) return;
    setRefusal(null);
    try {
      await tasksApi.updateTask(token, task.id, { title: task.title, description: task.description || undefined, due_date: task.due_date, is_completed: !task.is_completed });
      await load();
    } catch (error) {
      console.error("Failed to update task:", error);
      setRefusal("The task was not changed. " + userSentence(error));
    }
  };
  const remove = async (task: TaskWithDetails) => {
    if (!token || !window.confirm("Delete this task?")) return;
    setRefusal(null);
    try {
      await tasksApi.deleteTask(token, task.id);
      removeTaskMeta(task.id);
      await load();
    } catch (error) {
      console.error("Failed to delete task:", error);
      setRefusal("The task was not deleted. " + userSentence(error));
    }
  };

  const completed = tasks.filter((t) => t.is_completed).length;
  const counts = TASK_PRIORITIES.map((p) => tasks.filter((t) => getTaskMeta(t.id).priority === p.value).length);
  const listed = sortTasks(hideCompleted ? tasks.filter((t) => !t.is_completed) : tasks, getTaskMeta);
  const byDay = new Map<string, TaskWithDetails[]>();
  for (const t of tasks) byDay.set(t.due_date.slice(0, 10), [...(byDay.get(t.due_date.slice(0, 10)) ?? []), t]);
  const today = dayKey(new Date());
  const cardOf = (t: TaskWithDetails) => <TaskCard key={t.id} task={t} onToggle={() => toggle(t)} onDelete={isSupervisor ? () => remove(t) : undefined} />;
  const tab = (active: boolean) => "px-3 py-1 text-sm " + (active ? "bg-blue-600 text-white" : "text-slate-600 dark:text-slate-300");

  return (
    <section className={card + " flex min-w-0 flex-col"} data-testid="tasks-panel">
      <div className="mb-3 flex items-center gap-2">
        <ListTodo size={18} className="text-blue-600 dark:text-blue-400" />
        <h2 className="flex-1 font-semibold">Tasks</h2>
        <div className="flex overflow-hidden rounded-lg border border-slate-300 dark:border-slate-600">
          <button type="button" className={tab(view === "list")} onClick={() => setView("list")}>List</button>
          <button type="button" className={tab(view === "calendar")} onClick={() => setView("calendar")}>Calendar</button>
        </div>
        <button type="button" className={primaryButton + " py-1"} onClick={() => setDialog({ date: null })}>Add Task</button>
      </div>
      {refusal && (
        <div role="alert" className={errorBox + " mb-2 flex items-start gap-2"} data-testid="tasks-refusal">
          <span className="flex-1">{refusal}</span>
          <button type="button" aria-label="Dismiss" title="Dismiss" className="shrink-0" onClick={() => setRefusal(null)}>
            <X size={14} />
          </button>
        </div>
      )}
      <div className="mb-2 flex items-center justify-between text-sm">
        <label className="flex items-center gap-2">
          <input type="checkbox" checked={hideCompleted} onChange={(e) => setHideCompleted(e.target.checked)} /> Hide completed
        </label>
        <span className={mutedText}>{completed + " completed"}</span>
      </div>
      <div className="mb-3 grid grid-cols-3 gap-2">
        {TASK_PRIORITIES.map((p, i) => (
          <div key={p.value} className="rounded-lg bg-slate-50 py-1.5 text-center dark:bg-slate-900">
            <div className="font-bold" style={{ color: p.color }}>{counts[i]}</div>
            <div className="text-xs text-slate-500 dark:text-slate-400">{p.label}</div>
          </div>
        ))}
      </div>
      <div className="overflow-y-auto pr-1" style={{ maxHeight }}>
        {loading ? (
          <p className={mutedText}>Loading tasks...</p>
        ) : view === "list" ? (
          listed.length === 0 ? <p className={mutedText + " py-6 text-center"}>No tasks yet</p> : <ul className="space-y-2">{listed.map(cardOf)}</ul>
        ) : (
          <div>
            <div className="mb-2 flex items-center gap-1">
              <button type="button" aria-label="Previous month" className={secondaryButton + " px-2 py-1"} onClick={() => setShownMonth(new Date(shownMonth.getFullYear(), shownMonth.getMonth() - 1, 1))}><ChevronLeft size={14} /></button>
              <span className="flex-1 text-center text-sm font-semibold">{shownMonth.toLocaleDateString(undefined, { month: "long", year: "numeric" })}</span>
              <button type="button" className={secondaryButton + " px-2 py-1"} onClick={() => setShownMonth(new Date(new Date().getFullYear(), new Date().getMonth(), 1))}>Today</button>
              <button type="button" aria-label="Next month" className={secondaryButton + " px-2 py-1"} onClick={() => setShownMonth(new Date(shownMonth.getFullYear(), shownMonth.getMonth() + 1, 1))}><ChevronRight size={14} /></button>
            </div>
            <div className="grid grid-cols-7 gap-1 text-center text-xs">
              {WEEKDAYS.map((d) => <div key={d} className="text-slate-500">{d}</div>)}
              {monthCells(shownMonth).map((day, i) => {
                if (!day) return <div key={"e" + i} />;
                const key = dayKey(day);
                const top = topPriority(byDay.get(key) ?? [], getTaskMeta);
                return (
                  <button key={key} type="button" onClick={() => setSelectedDay(key)} className={"relative rounded py-1.5 hover:bg-slate-100 dark:hover:bg-slate-800 " + (key === today ? "ring-2 ring-blue-500" : "")}>
                    {day.getDate()}
                    {top && <span className="absolute bottom-0.5 left-1/2 h-1.5 w-1.5 -translate-x-1/2 rounded-full" style={{ backgroundColor: priorityStyle(top).color }} />}
                  </button>
                );
              })}
            </div>
          </div>
        )}
      </div>
      {selectedDay && (
        <div className="fixed inset-0 z-40 flex items-center justify-center bg-black/40" onClick={() => setSelectedDay(null)}>
          <div className={card + " w-80"} onClick={(e) => e.stopPropagation()} data-testid="day-popup">
            <div className="font-semibold">{localDay(selectedDay).toLocaleDateString(undefined, { weekday: "long", month: "long", day: "numeric" })}</div>
            <div className={mutedText + " mb-2"}>{localDay(selectedDay).getFullYear()}</div>
            {(byDay.get(selectedDay) ?? []).length === 0 ? <p className={mutedText}>No tasks on this day</p> : <ul className="space-y-2">{(byDay.get(selectedDay) ?? []).map(cardOf)}</ul>}
            <div className="mt-3 flex justify-between">
              <button type="button" className={primaryButton + " py-1"} onClick={() => { setDialog({ date: selectedDay }); setSelectedDay(null); }}>+ Add Task to this day</button>
              <button type="button" className={secondaryButton + " py-1"} onClick={() => setSelectedDay(null)}>Close</button>
            </div>
          </div>
        </div>
      )}
      {dialog && <AddTaskDialog defaultDate={dialog.date} onClose={() => setDialog(null)} onCreated={() => { setDialog(null); void load(); }} />}
    </section>
  );
}
