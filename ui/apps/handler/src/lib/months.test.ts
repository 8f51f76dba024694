import { describe, expect, it } from "vitest";
import { currentMonth, englishMonthLabel, inMonth, localDateTimeMinute, monthRange, shiftMonth, shortEnglishMonth } from "./months";

describe("months", () => {
  it.each([
    ["2026-03", "2026-03-01", "2026-04-01"],
    ["2025-12", "2025-12-01", "2026-01-01"],
    ["2026-01", "2026-01-01", "2026-02-01"],
  ])("%s runs from %s up to %s", (month, start, end) => {
    expect(monthRange(month)).toEqual({ start, end });
  });

  it.each([
    ["2026-03-31T23:59", true],
    ["2026-03-01", true],
    ["2026-03-01T00:00", true],
    ["2026-04-01T00:00", false],
    ["2026-04-01", false],
    ["2026-02-28T23:59", false],
    ["", false],
  ])("%s in March 2026: %s", (date, inside) => {
    expect(inMonth(date, "2026-03")).toBe(inside);
  });

  it("names a month from its own numbers, whatever the time zone", () => {
    expect(englishMonthLabel("2026-03")).toBe("March 2026");
    expect(englishMonthLabel("2025-12")).toBe("December 2025");
    expect(shortEnglishMonth("2026-03")).toBe("Mar");
  });

  it("steps across years", () => {
    expect(shiftMonth("2026-01", -1)).toBe("2025-12");
    expect(shiftMonth("2025-12", 1)).toBe("2026-01");
    expect(shiftMonth("2026-03", -14)).toBe("2025-01");
  });

  it("reads the local calendar, to the minute", () => {
    const lateEvening = new Date(2026, 2, 31, 23, 59, 42);
    expect(currentMonth(lateEvening)).toBe("2026-03");
    expect(localDateTimeMinute(lateEvening)).toBe("2026-03-31T23:59");
    expect(localDateTimeMinute(new Date(2026, 0, 5, 7, 3))).toBe("2026-01-05T07:03");
  });
});
