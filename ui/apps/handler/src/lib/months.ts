// Months are "YYYY-MM" texts; a month's records are those whose date text is
// at least "YYYY-MM-01" and below the first day of the next month. Dates
// without a time and months are local calendar dates, never UTC instants.

const MONTH_NAMES = [
  "January",
  "February",
  "March",
  "April",
  "May",
  "June",
  "July",
  "August",
  "September",
  "October",
  "November",
  "December",
];

const two = (n: number) => String(n).padStart(2, "0");

/** The month of the local calendar on `now`, as YYYY-MM. */
export function currentMonth(now: Date = new Date()): string {
  return `${now.getFullYear()}-${two(now.getMonth() + 1)}`;
}

/** Year and month number (1 to 12) of a YYYY-MM text; null when it is not one. */
export function monthParts(month: string): { year: number; month: number } | null {
  const match = /^(\d{4})-(\d{2})$/.exec(month);
  if (!match) return null;
  const m = Number(match[2]);
  if (m < 1 || m > 12) return null;
  return { year: Number(match[1]), month: m };
}

/** First day of the month and first day of the next, both YYYY-MM-DD; the range is [start, end). */
export function monthRange(month: string): { start: string; end: string } {
  const parts = monthParts(month);
  if (!parts) return { start: month + "-01", end: month + "-01" };
  const nextYear = parts.month === 12 ? parts.year + 1 : parts.year;
  const nextMonth = parts.month === 12 ? 1 : parts.month + 1;
  return { start: `${month}-01`, end: `${String(nextYear).padStart(4, "0")}-${two(nextMonth)}-01` };
}

/** Whether a date or date-time text falls in the month, compared as texts. */
export function inMonth(dateText: string | null | undefined, month: string): boolean {
  if (!dateText) return false;
  const { start, end } = monthRange(month);
  return dateText >= start && dateText < end;
}

/** "March 2026": the English month name and year from the month's own numbers, so any time zone names the same month. */
export function englishMonthLabel(month: string): string {
  const parts = monthParts(month);
  return parts ? `${MONTH_NAMES[parts.month - 1]} ${parts.year}` : month;
}

/** "Mar" for a YYYY-MM text. */
export function shortEnglishMonth(month: string): string {
  const parts = monthParts(month);
  return parts ? MONTH_NAMES[parts.month - 1].slice(0, 3) : month;
}

/** The month's name and year in the user's locale, read from the month's second day as a local date. */
export function localeMonthLabel(month: string, locale?: string): string {
  const parts = monthParts(month);
  if (!parts) return month;
  return new Date(parts.year, parts.month - 1, 2).toLocaleDateString(locale, { month: "long", year: "numeric" });
}

/** The local date and time to the minute, as a date-time input holds it: YYYY-MM-DDTHH:MM. */
export function localDateTimeMinute(now: Date = new Date()): string {
  return `${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}T${two(now.getHours())}:${two(now.getMinutes())}`;
}

/** YYYY-MM of a year and a month number (1 to 12). */
export function monthText(year: number, month: number): string {
  return `${String(year).padStart(4, "0")}-${two(month)}`;
}

/** The month `delta` months from the given one. */
export function shiftMonth(value: string, delta: number): string {
  const parts = monthParts(value);
  if (!parts) return value;
  const index = parts.year * 12 + (parts.month - 1) + delta;
  return monthText(Math.floor(index / 12), (index % 12) + 1);
}
