// Calendar dates and months as the screens read and write them: a date
// without a time of day is a local calendar date, never an instant in UTC.

const pad = (n: number) => String(n).padStart(2, "0");

export const MONTH_NAMES = [
  "January", "February", "March", "April", "May", "June",
  "July", "August", "September", "October", "November", "December",
] as const;

/**
 * A "YYYY-MM-DD" text (or the date part of "YYYY-MM-DDTHH:MM") as local time:
 * a bare date at local midnight, so it shows and compares as the same day in
 * every time zone; any other text as the browser reads it.
 */
export function localDate(text: string): Date {
  const match = /^(\d{4})-(\d{2})-(\d{2})(?:T(\d{2}):(\d{2})(?::(\d{2}))?)?$/.exec(text);
  if (match) {
    const [, y, m, d, hh, mm, ss] = match;
    return new Date(Number(y), Number(m) - 1, Number(d), Number(hh ?? 0), Number(mm ?? 0), Number(ss ?? 0));
  }
  return new Date(text);
}

/** Today of the local calendar as "YYYY-MM-DD". */
export function todayText(now: Date = new Date()): string {
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

/** The current local month as "YYYY-MM". */
export function currentMonth(now: Date = new Date()): string {
  return todayText(now).slice(0, 7);
}

/** The local date and time to the minute, "YYYY-MM-DDTHH:MM", as date-time fields take it. */
export function nowMinuteText(now: Date = new Date()): string {
  return `${todayText(now)}T${pad(now.getHours())}:${pad(now.getMinutes())}`;
}

/** The first day of a "YYYY-MM" month and of the month after it, both "YYYY-MM-01". */
export function monthRange(month: string): { start: string; end: string } {
  const [y, m] = month.split("-").map(Number);
  const nextYear = m === 12 ? y + 1 : y;
  const nextMonth = m === 12 ? 1 : m + 1;
  return { start: `${month}-01`, end: `${nextYear}-${pad(nextMonth)}-01` };
}

/** "March 2026" for "2026-03", from the numbers themselves. */
export function monthLabel(month: string): string {
  const [y, m] = month.split("-").map(Number);
  const name = MONTH_NAMES[m - 1];
  return name ? `${name} ${y}` : month;
}

function isValid(date: Date): boolean {
  return !Number.isNaN(date.getTime());
}

/** "Mar 5, 2026"; a text that is not a date stays as it is. */
export function shortUsDate(text: string): string {
  const date = localDate(text);
  if (!isValid(date)) return text;
  return `${MONTH_NAMES[date.getMonth()].slice(0, 3)} ${date.getDate()}, ${date.getFullYear()}`;
}

/** "March 5, 2026"; a text that is not a date stays as it is. */
export function longUsDate(text: string): string {
  const date = localDate(text);
  if (!isValid(date)) return text;
  return `${MONTH_NAMES[date.getMonth()]} ${date.getDate()}, ${date.getFullYear()}`;
}

/** "Jan 22, 2026, 12:00 AM": a bare date is shown at local midnight. */
export function shortUsDateTime(text: string): string {
  const date = localDate(text);
  if (!isValid(date)) return text;
  const hours = date.getHours();
  const h12 = hours % 12 === 0 ? 12 : hours % 12;
  return `${shortUsDate(todayText(date))}, ${h12}:${pad(date.getMinutes())} ${hours < 12 ? "AM" : "PM"}`;
}
