import { describe, expect, it } from "vitest";
import type { TaskWithDetails } from "../../api/types";
import { TASK_META_KEY, getTaskMeta, monthCells, readTaskMetaMap, removeTaskMeta, setTaskMeta, sortTasks, topPriority, type KeyValueStore } from "./taskMeta";

function memory(initial?: string): KeyValueStore & { value: string | null } {
  const store = {
    value: initial ?? null,
    getItem: (key: string) => (key === TASK_META_KEY ? store.value : null),
    setItem: (_: string, value: string) => {
      store.value = value;
    },
  };
  return store;
}

const task = (id: string, due: string, done = false) => ({ id, due_date: due, is_completed: done, title: id, files: [] }) as unknown as TaskWithDetails;

describe("task details in local storage", () => {
  it.each(["not json", "null", "42", '"text"', "true", "[1]"])("reads %s as no entries", (text) => {
    expect(readTaskMetaMap(memory(text))).toEqual({});
  });

  it("replaces unreadable data with the next saved entry alone", () => {
    const store = memory("{broken");
    setTaskMeta("a", { priority: "high" }, store);
    expect(JSON.parse(store.value!)).toEqual({ a: { priority: "high" } });
    setTaskMeta("b", { priority: "low", time: "14:30" }, store);
    expect(getTaskMeta("b", store)).toEqual({ priority: "low", time: "14:30" });
    expect(getTaskMeta("none", store)).toEqual({ priority: "medium" });
    removeTaskMeta("a", store);
    expect(Object.keys(readTaskMetaMap(store))).toEqual(["b"]);
  });

  it("counts an unknown stored priority as medium", () => {
    expect(getTaskMeta("x", memory('{"x":{"priority":"urgent"}}'))).toEqual({ priority: "medium" });
  });
});

describe("task order and calendar", () => {
  const meta: Record<string, "high" | "medium" | "low"> = { doneHigh: "high", low: "low", med1: "medium", med2: "medium" };
  const metaOf = (id: string) => ({ priority: meta[id] ?? "medium" });

  it("lists open before completed, then by priority, then by due date", () => {
    const tasks = [task("doneHigh", "2026-01-01", true), task("med2", "2026-03-09"), task("low", "2026-01-01"), task("med1", "2026-03-02")];
    expect(sortTasks(tasks, metaOf).map((t) => t.id)).toEqual(["med1", "med2", "low", "doneHigh"]);
    expect(topPriority([task("low", "x"), task("doneHigh", "x", true)], metaOf)).toBe("high");
  });

  it("leads each month with the weekday of its first and fills whole weeks", () => {
    // February 2026 begins on a Sunday and has 28 days: exactly four rows.
    const february = monthCells(new Date(2026, 1, 1));
    expect(february.length).toBe(28);
    expect(february[0]?.getDate()).toBe(1);
    // March 2026 begins on a Sunday too; April on a Wednesday.
    const april = monthCells(new Date(2026, 3, 1));
    expect(april.slice(0, 4).map((d) => d?.getDate() ?? null)).toEqual([null, null, null, 1]);
    expect(april.length % 7).toBe(0);
  });
});
