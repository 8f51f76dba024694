// How the activity feed writes one entry: its kind's label and colour, the
// team line, the date and the one-line summary.
import type { ActivityRecord } from "./activityForms";

export interface KindStyle {
  label: string;
  color: string | null;
}

const STYLES: Record<string, KindStyle> = {
  patrol: { label: "Patrol Search", color: "#00D9FF" },
  track: { label: "Track", color: "#7B61FF" },
  detection: { label: "Detection", color: "#00FF87" },
  handler: { label: "Handler Activity", color: "#FFB800" },
  protection: { label: "Handler Protection", color: "#FF4757" },
};

/** The kind's label and accent; anything unknown is a plain "Activity". */
export function kindStyle(type: unknown): KindStyle {
  return (typeof type === "string" && STYLES[type]) || { label: "Activity", color: null };
}

const text = (e: ActivityRecord, key: string) => (typeof e[key] === "string" ? (e[key] as string) : "");
const num = (e: ActivityRecord, key: string) => (typeof e[key] === "number" ? (e[key] as number) : 0);

/** "Handler & Dog", or the one that is there; empty when neither is. */
export function teamLine(e: ActivityRecord): string {
  return [text(e, "handler_name"), text(e, "k9_name")].filter((p) => p !== "").join(" & ");
}

/**
 * A date or date-time text without an offset is a local calendar time; a
 * date alone is read as local midnight, not as midnight in UTC.
 */
export function parseLocalDate(value: string): Date {
  const dateOnly = /^(\d{4})-(\d{2})-(\d{2})$/.exec(value);
  if (dateOnly) return new Date(Number(dateOnly[1]), Number(dateOnly[2]) - 1, Number(dateOnly[3]));
  return new Date(value);
}

/** "Jan 5, 2026, 3:07 PM"; the text as it stands when it is no date. */
export function feedDate(value: unknown): string {
  if (typeof value !== "string") return "";
  const when = parseLocalDate(value);
  if (Number.isNaN(when.getTime())) return value;
  return when.toLocaleString("en-US", { month: "short", day: "numeric", year: "numeric", hour: "numeric", minute: "2-digit" });
}

const yesNo = (flag: unknown) => (flag === true ? "Yes" : "No");

export function feedSummary(e: ActivityRecord): string {
  switch (e.type) {
    case "patrol":
      return `${text(e, "environment").replaceAll(",", ", ")} - Locate: ${yesNo(e.locate)}${e.apprehension === true ? ", Apprehension" : ""}`;
    case "track":
      return `${e.subject_type === "suspect" ? "Suspect" : "Missing Person"} - Locate: ${yesNo(e.locate)}${e.apprehension === true ? ", Apprehension" : ""}`;
    case "detection":
      return (
        `${text(e, "specialty")} - ${num(e, "quantity")} searches, ` +
        (e.alerts === true ? `${num(e, "alert_count")} alerts` : "No alerts") +
        (e.contraband_located === true ? ", Contraband found" : "")
      );
    case "handler": {
      const pieces = [
        [num(e, "arrests"), " arrests"],
        [num(e, "cases_taken"), " cases"],
        [num(e, "citations_issued"), " citations"],
        [num(e, "vehicles_towed"), " vehicles towed"],
      ]
        .filter(([n]) => n !== 0)
        .map(([n, what]) => `${n}${what}`);
      return pieces.length > 0 ? pieces.join(", ") : "No activity recorded";
    }
    case "protection":
      return text(e, "incident_description") || "Protection deployment";
    default:
      return text(e, "notes") || "Activity logged";
  }
}

/** "Just now", minutes or hours ago, else the date in the user's locale. */
export function timeSince(createdAt: string, now: Date = new Date(), locale?: string): string {
  const when = new Date(createdAt);
  if (Number.isNaN(when.getTime())) return createdAt;
  const seconds = (now.getTime() - when.getTime()) / 1000;
  if (seconds < 60) return "Just now";
  if (seconds < 3600) return `${Math.floor(seconds / 60)} minutes ago`;
  if (seconds < 86400) return `${Math.floor(seconds / 3600)} hours ago`;
  return when.toLocaleDateString(locale);
}
