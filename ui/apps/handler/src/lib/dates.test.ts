import { describe, expect, test } from "vitest";
import { currentMonth, localDate, longUsDate, monthLabel, monthRange, nowMinuteText, shortUsDate, shortUsDateTime } from "./dates";

describe("months", () => {
  test.each([
    ["2026-03", "2026-03-01", "2026-04-01", "March 2026"],
    ["2026-12", "2026-12-01", "2027-01-01", "December 2026"],
    ["2025-01", "2025-01-01", "2025-02-01", "January 2025"],
  ])("%s runs from %s to %s and reads %s", (month, start, end, label) => {
    expect(monthRange(month)).toEqual({ start, end });
    expect(monthLabel(month)).toBe(label);
  });

  test("the current month and minute come from the local calendar", () => {
    const now = new Date(2026, 0, 5, 7, 3, 59);
    expect(currentMonth(now)).toBe("2026-01");
    expect(nowMinuteText(now)).toBe("2026-01-05T07:03");
  });
});

describe("US English dates", () => {
  test.each([
    ["2026-03-05", "Mar 5, 2026", "March 5, 2026", "Mar 5, 2026, 12:00 AM"],
    ["2026-01-22", "Jan 22, 2026", "January 22, 2026", "Jan 22, 2026, 12:00 AM"],
    ["2026-03-31T23:30", "Mar 31, 2026", "March 31, 2026", "Mar 31, 2026, 11:30 PM"],
    ["2026-07-04T12:05", "Jul 4, 2026", "July 4, 2026", "Jul 4, 2026, 12:05 PM"],
    ["soon", "soon", "soon", "soon"],
  ])("%s", (text, short, long, dateTime) => {
    expect(shortUsDate(text)).toBe(short);
    expect(longUsDate(text)).toBe(long);
    expect(shortUsDateTime(text)).toBe(dateTime);
  });

  test("a bare date is local midnight, not UTC", () => {
    const date = localDate("2026-01-22");
    expect([date.getFullYear(), date.getMonth(), date.getDate(), date.getHours()]).toEqual([2026, 0, 22, 0]);
  });
});
