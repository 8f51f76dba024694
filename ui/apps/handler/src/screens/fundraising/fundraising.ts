// The fundraising screens' pure logic: dates read as local calendar dates,
// money texts, the orders and filters of the lists, and what the files
// section shows of a file.
import type { Donor, Fundraiser, FundraiserCost, FundraiserDonation } from "../../api/types";
import { localDate } from "../../lib/dates";
import { kindExtension, pathFileName } from "../../lib/paths";

export { localDate, todayText } from "../../lib/dates";

// ---- Dates ----

/** The viewer's locale short date of a calendar date text. */
export function shortDate(text: string, locale?: string): string {
  const date = localDate(text);
  if (Number.isNaN(date.getTime())) return text;
  return date.toLocaleDateString(locale);
}

function dateValue(text: string): number {
  const time = localDate(text).getTime();
  return Number.isNaN(time) ? -Infinity : time;
}

// Array.prototype.sort is stable: equal keys keep the back end's order.
function newestFirst<T>(items: readonly T[], date: (item: T) => string): T[] {
  return [...items].sort((a, b) => dateValue(date(b)) - dateValue(date(a)));
}

// ---- Money ----

/** The figure cards: the locale's number form, no fixed decimals. */
export function figureMoney(value: number, locale?: string): string {
  return "$" + value.toLocaleString(locale);
}

/** The overview and the expense amounts: en-US, exactly two decimals. */
export function twoDecimalMoney(value: number | null | undefined): string {
  return "$" + (value ?? 0).toLocaleString("en-US", { minimumFractionDigits: 2, maximumFractionDigits: 2 });
}

/** The final report: en-US, two or three decimals; a minus sign stays after the "$". */
export function reportMoney(value: number): string {
  return "$" + value.toLocaleString("en-US", { minimumFractionDigits: 2, maximumFractionDigits: 3 });
}

/** An amount field's text as a number (a blank or unreadable one as 0). */
export function amountFromText(text: string): number {
  const value = Number.parseFloat(text);
  return Number.isFinite(value) ? value : 0;
}

// ---- Fundraisers and donors ----

export function sortFundraisers(fundraisers: readonly Fundraiser[]): Fundraiser[] {
  return newestFirst(fundraisers, (f) => f.fundraiser_date);
}

/** A status with its first letter in upper case ("planning" shows "Planning"). */
export function capitalized(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

export type Tone = "muted" | "success" | "warning" | "primary" | "neutral";

export function fundraiserStatusTone(status: string): Tone {
  if (status === "completed") return "muted";
  if (status === "active") return "success";
  if (status === "planning") return "primary";
  return "neutral";
}

export const isClosed = (fundraiser: Pick<Fundraiser, "status">) => fundraiser.status === "completed";

/** Donors whose business name, contact name or e-mail holds the search text, any case. */
export function searchDonors(donors: readonly Donor[], search: string): Donor[] {
  if (search.trim() === "") return [...donors];
  const wanted = search.toLowerCase();
  return donors.filter((donor) =>
    [donor.business_name, donor.contact_name, donor.email].some(
      (value) => value != null && value.toLowerCase().includes(wanted),
    ),
  );
}

// ---- Tasks, expenses, income ----

/** "in_progress" shows "in progress": the first underscore only. */
export function taskStatusText(status: string): string {
  return status.replace("_", " ");
}

export function taskStatusTone(status: string): Tone {
  if (status === "completed") return "success";
  if (status === "in_progress") return "warning";
  if (status === "pending") return "primary";
  return "neutral";
}

export type MoneySort = "date" | "amount";
export type IncomeFilter = "all" | "received" | "pending";

export function sortByMoney<T extends { date: string; amount: number }>(items: readonly T[], sort: MoneySort): T[] {
  if (sort === "amount") return [...items].sort((a, b) => b.amount - a.amount);
  return newestFirst(items, (item) => item.date);
}

export function sortExpenses(costs: readonly FundraiserCost[], sort: MoneySort): FundraiserCost[] {
  return sortByMoney(costs, sort);
}

export function shownIncome(
  donations: readonly FundraiserDonation[],
  filter: IncomeFilter,
  sort: MoneySort,
): FundraiserDonation[] {
  const kept =
    filter === "all" ? donations : donations.filter((d) => d.received === (filter === "received"));
  return sortByMoney(kept, sort);
}

/** Ticking adds an id at the end; unticking removes it. */
export function toggledAssignee(assigned: readonly string[], userId: string): string[] {
  return assigned.includes(userId) ? assigned.filter((id) => id !== userId) : [...assigned, userId];
}

// ---- Files ----

export type FileKind = "picture" | "video" | "document" | "other";

export function fileKind(fileName: string): FileKind {
  const extension = kindExtension(fileName);
  if (["jpg", "jpeg", "png", "gif", "webp"].includes(extension)) return "picture";
  if (["mp4", "mov", "avi", "mkv"].includes(extension)) return "video";
  if (extension === "pdf") return "document";
  return "other";
}

export function sizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1048576).toFixed(1)} MB`;
}

export { pathFileName };

/** Progress after the k-th of n uploads, as a percentage. */
export function uploadProgress(done: number, total: number): number {
  return total === 0 ? 0 : (done / total) * 100;
}

/** The final report's file name: every character but an ASCII letter or digit as "_". */
export function reportFileName(fundraiserName: string): string {
  return fundraiserName.replace(/[^A-Za-z0-9]/gu, "_") + "_Report.pdf";
}
