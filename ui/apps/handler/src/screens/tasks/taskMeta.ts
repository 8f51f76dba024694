// A task's priority and time of day live only in the page, in local storage
// under one key: a JSON object from task ids to their details.
import type { TaskWithDetails } from "../../api/types";

export type Priority = "high" | "medium" | "low";

export interface TaskMeta {
  priority: Priority;
  time?: string;
}

export const TASK_META_KEY = "halvern_task_meta";

export const TASK_PRIORITIES: readonly { value: Priority; label: string; color: string }[] = [
  { value: "high", label: "High", color: "#FF4757" },
  { value: "medium", label: "Medium", color: "#FFB800" },
  { value: "low", label: "Low", color: "#00C48C" },
];

const DEFAULT_META: TaskMeta = { priority: "medium" };

/** A stored priority that is none of the three counts as medium. */
export function priorityOf(value: unknown): Priority {
  return value === "high" || value === "low" || value === "medium" ? value : "medium";
}

export interface KeyValueStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

function storage(): KeyValueStore | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

export function readTaskMetaMap(store: KeyValueStore | null = storage()): Record<string, TaskMeta> {
  try {
    const text = store?.getItem(TASK_META_KEY);
    if (!text) return {};
    const parsed: unknown = JSON.parse(text);
    return parsed && typeof parsed === "object" && !Array.isArray(parsed) ? (parsed as Record<string, TaskMeta>) : {};
  } catch {
    return {};
  }
}

function writeTaskMetaMap(map: Record<string, TaskMeta>, store: KeyValueStore | null) {
  try {
    store?.setItem(TASK_META_KEY, JSON.stringify(map));
  } catch {
    // a full or refused store keeps the defaults
  }
}

export function getTaskMeta(taskId: string, store: KeyValueStore | null = storage()): TaskMeta {
  const entry = readTaskMetaMap(store)[taskId];
  if (!entry || typeof entry !== "object") return DEFAULT_META;
  return typeof entry.time === "string" ? { priority: priorityOf(entry.priority), time: entry.time } : { priority: priorityOf(entry.priority) };
}

export function setTaskMeta(taskId: string, meta: TaskMeta, store: KeyValueStore | null = storage()) {
  const map = readTaskMetaMap(store);
  map[taskId] = meta.time ? { priority: meta.priority, time: meta.time } : { priority: meta.priority };
  writeTaskMetaMap(map, store);
}

export function removeTaskMeta(taskId: string, store: KeyValueStore | null = storage()) {
  const map = readTaskMetaMap(store);
  if (!(taskId in map)) return;
  delete map[taskId];
  writeTaskMetaMap(map, store);
}

const rank = (p: Priority) => TASK_PRIORITIES.findIndex((x) => x.value === p);

/** Open before completed, then high, medium, low, then the earliest due date. */
export function sortTasks(tasks: TaskWithDetails[], metaOf: (id: string) => TaskMeta): TaskWithDetails[] {
  return [...tasks].sort(
    (a, b) =>
      Number(a.is_completed) - Number(b.is_completed) ||
      rank(metaOf(a.id).priority) - rank(metaOf(b.id).priority) ||
      dueTime(a) - dueTime(b),
  );
}

function dueTime(task: TaskWithDetails): number {
  const t = Date.parse(task.due_date.length === 10 ? task.due_date + "T00:00" : task.due_date);
  return Number.isNaN(t) ? Number.POSITIVE_INFINITY : t;
}

/** YYYY-MM-DD of a local calendar date. */
export function dayKey(date: Date): string {
  return `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, "0")}-${String(date.getDate()).padStart(2, "0")}`;
}

/** The month grid: empty leading cells for the weekday of the first, the days, then empty cells to a whole week. */
export function monthCells(firstOfMonth: Date): (Date | null)[] {
  const year = firstOfMonth.getFullYear();
  const month = firstOfMonth.getMonth();
  const days = new Date(year, month + 1, 0).getDate();
  const cells: (Date | null)[] = Array.from({ length: new Date(year, month, 1).getDay() }, () => null);
  for (let d = 1; d <= days; d++) cells.push(new Date(year, month, d));
  while (cells.length % 7 !== 0) cells.push(null);
  return cells;
}

/** The highest priority among a day's tasks, completed ones included. */
export function topPriority(tasks: TaskWithDetails[], metaOf: (id: string) => TaskMeta): Priority | null {
  let best: Priority | null = null;
  for (const t of tasks) {
    const p = metaOf(t.id).priority;
    if (best === null || rank(p) < rank(best)) best = p;
  }
  return best;
}
