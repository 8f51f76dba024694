// What the push dialog sends and says: the datasets' report sections, the
// monthly review's body, the stats file for e-mail, the addresses its buttons
// use and its messages. All pure, so the tables beside this file pin them.
import type {
  ActivityAnalytics,
  DiscoveredNode,
  ExpiringCertification,
  LinkEvent,
  LinkStateEvent,
  ReportArtifact,
  SectionInput,
  TrainingLog,
  User,
} from "../../api/types";
import { listedPathsOfEitherForm } from "../../lib/fileLists";
import { todayText } from "../../lib/dates";
import { userSentence } from "../../lib/errors";

export const DEPLOYMENT_REVIEW = "deployment-review";
export const CERT_APPROVAL = "training-cert-approval";

export const STATS_SUBTITLE = "deployment & apprehension summary";
export const CERTS_SUBTITLE = "metadata only, no records";
export const MANUAL_ADDRESS_MISSING = "Enter a supervisor address (e.g. ws://192.168.1.20:7071).";
export const MANUAL_ADDRESS_SELECTED = "Manual supervisor address selected.";
export const NO_SELECTION = "Select a supervisor to send to.";
export const NO_DATASET = "Select at least one dataset to send.";
export const NO_RESET_ADDRESS = "No supervisor address to reset. Select a supervisor first.";
export const TRUST_RESET = "Trust reset. Reconnect to re-pin this supervisor.";
export const PIN_MISMATCH_TEXT =
  'This supervisor\'s key changed since you last trusted it. Use "reset pin" only if you expected this.';

/** Who connects, from the signed-in user at the moment of use. */
export function connectIdentity(user: User | null): { name: string; badge: string; unit: string } {
  return { name: user?.full_name || "Unknown", badge: user?.badge_number || "", unit: user?.k9_name || "" };
}

/**
 * The red box's text for a failure: a text as it came (the back end's own
 * words), an error's message, else a fixed text; a changed host key gets the
 * advice instead of its code.
 */
export function failureText(error: unknown): string {
  let text = "";
  if (typeof error === "string") text = error;
  else if (error instanceof Error) text = error.message;
  if (text === "") return "Operation failed";
  return text.includes("NODE_PIN_MISMATCH") ? PIN_MISMATCH_TEXT : text;
}

/** The supervisor's decision as the dialog shows it; `approved` picks the green box. */
export function decisionText(event: Pick<LinkEvent, "decision" | "note">): { approved: boolean; text: string } {
  const approved = event.decision === "approve";
  const note = typeof event.note === "string" && event.note !== "" ? event.note : null;
  return {
    approved,
    text: "Supervisor " + (approved ? "approved" : "returned") + " your submission" + (note ? " — “" + note + "”" : "."),
  };
}

/**
 * What the dialog says when the supervisor's host ended the session while
 * pushes awaited its decision (its inbox is not kept), or null when the
 * payload of "supervisor-link:state" says nothing of the kind.
 */
export function sessionEndedText(payload: unknown): string | null {
  if (typeof payload !== "object" || payload === null) return null;
  const { connected, undecided } = payload as LinkStateEvent;
  if (connected !== false || typeof undecided !== "number" || undecided < 1) return null;
  const items = undecided === 1 ? "the pushed item" : `the ${undecided} pushed items`;
  return (
    `The supervisor's program ended the session before deciding on ${items}. ` +
    "It keeps nothing that waits for a decision: push again when the supervisor is back."
  );
}

/** A payload of "supervisor-link:event" that carries a decision, or null. */
export function decisionEvent(payload: unknown): LinkEvent | null {
  if (typeof payload !== "object" || payload === null) return null;
  return (payload as { kind?: unknown }).kind === "decision" ? (payload as LinkEvent) : null;
}

/** The manual address as "Use" takes it: trimmed, or null when nothing is left. */
export function manualAddress(text: string): string | null {
  const trimmed = text.trim();
  return trimmed === "" ? null : trimmed;
}

/** Where diagnostics look: the selection, else the typed address; null lets the back end scan. */
export function diagnosticsAddress(selected: string, manual: string): string | null {
  return selected || manualAddress(manual);
}

/** Whose pin "reset pin" forgets: the selection, the typed address, else the last report's target. */
export function resetPinAddress(selected: string, manual: string, reportTarget: string | null | undefined): string | null {
  return selected || manualAddress(manual) || reportTarget || null;
}

/** The listed host whose address is selected, if any. */
export function selectedNode(nodes: DiscoveredNode[], selected: string): DiscoveredNode | undefined {
  return selected === "" ? undefined : nodes.find((n) => n.url === selected);
}

/** The selection after a scan: kept when there is one, else the first host found. */
export function selectionAfterScan(selected: string, nodes: DiscoveredNode[]): string {
  return selected === "" && nodes.length > 0 ? nodes[0].url : selected;
}

// Halves upward, as the dashboard rounds.
const whole = (n: number | null | undefined) => Math.round(Number(n ?? 0));

export function statsSubtitle(analytics: ActivityAnalytics): string {
  return `${analytics.total_deployments ?? 0} deployments · ${whole(analytics.success_rate)}% success`;
}

export function certificationsSubtitle(expiring: ExpiringCertification[]): string {
  return `${expiring.length} expiring ≤90d · metadata only`;
}

export interface ReportSections {
  title: string;
  subtitle: string;
  sections: SectionInput[];
}

export function deploymentReviewSections(analytics: ActivityAnalytics, month: string): ReportSections {
  const count = (n: number | null | undefined) => String(n ?? 0);
  return {
    title: "Deployment Review",
    subtitle: "Month to date — " + month,
    sections: [
      {
        heading: "Deployment Summary",
        rows: [
          ["Patrol Searches", count(analytics.total_patrol_searches)],
          ["Tracks", count(analytics.total_tracks)],
          ["Detections", count(analytics.total_detections)],
          ["Apprehensions", count(analytics.total_apprehensions)],
          ["Total Deployments", count(analytics.total_deployments)],
        ],
      },
      {
        heading: "Performance",
        rows: [
          ["Success Rate", whole(analytics.success_rate) + "%"],
          ["Detection Accuracy", whole(analytics.detection_accuracy) + "%"],
          ["Training Hours", String(whole(Number(analytics.total_training_minutes ?? 0) / 60))],
        ],
      },
    ],
  };
}

export function certificationSections(expiring: ExpiringCertification[]): ReportSections {
  const rows: [string, string][] = expiring
    .slice(0, 12)
    .map((e) => [
      e.handler_name + " — " + (e.certification?.certification_type || "Cert"),
      e.days_until_expiration <= 0 ? "EXPIRED" : `${e.days_until_expiration} days`,
    ]);
  return {
    title: "Training Certifications",
    subtitle: "Expiring within 90 days",
    sections: [{ heading: "Certifications", rows: rows.length > 0 ? rows : [["No certifications expiring", "within 90 days"]] }],
  };
}

/** The number of files a stored list names (lib/fileLists), in either form; 0 for nothing. */
export function entryCount(text: string | null | undefined): number {
  return listedPathsOfEitherForm(text).length;
}

export interface TrainingLogSummary {
  training_type: string;
  training_date: string;
  duration_minutes: number;
  description: string;
  skills_practiced: string | null;
  notes: string | null;
  media: { videos: number; photos: number };
}

export function trainingLogSummaries(logs: TrainingLog[]): TrainingLogSummary[] {
  return logs.map((log) => ({
    training_type: log.training_type,
    training_date: log.training_date,
    duration_minutes: log.duration_minutes,
    description: log.description,
    skills_practiced: log.skills_practiced,
    notes: log.notes,
    // Training logs keep videos only.
    media: { videos: entryCount(log.video_files), photos: entryCount((log as { photo_files?: string | null }).photo_files) },
  }));
}

/** The monthly review's body: the artifact's own keys first, then what the supervisor stores on approval. */
export function deploymentReviewBody(
  artifact: ReportArtifact,
  metrics: ActivityAnalytics,
  month: string,
  user: User | null,
  trainingLogs: TrainingLogSummary[],
): Record<string, unknown> {
  return {
    ...artifact.body,
    metrics,
    month,
    k9Name: user?.k9_name || "",
    badge: user?.badge_number || "",
    trainingLogs,
  };
}

/** The "Delivered …" line after a push. */
export function deliveredText(count: number): string {
  return `Delivered ${count} dataset${count > 1 ? "s" : ""}. Awaiting the supervisor's decision…`;
}

/** The line after the stats file was saved. */
export function savedStatsText(trainingLogCount: number): string {
  return `Saved stats file (${trainingLogCount} training log${trainingLogCount === 1 ? "" : "s"}). Email it to your supervisor to import.`;
}

/** The sender's id when this machine's device id cannot be had. */
export function offlineDeviceId(user: User | null): string {
  return ("offline-" + (user?.badge_number || user?.full_name || "handler")).replace(/\s+/g, "-");
}

/** The stats file for e-mail, as pretty-printed JSON text. */
export function statsBundleText(
  body: Record<string, unknown>,
  sourceDeviceId: string,
  user: User | null,
  month: string,
  now: Date = new Date(),
): string {
  const bundle = {
    format: "halvern-stats-bundle",
    version: 1,
    generatedAt: now.toISOString(),
    sourceDeviceId,
    handlerName: user?.full_name || "Handler",
    k9Name: user?.k9_name || "",
    badge: user?.badge_number || "",
    month,
    dtype: DEPLOYMENT_REVIEW,
    body,
  };
  return JSON.stringify(bundle, null, 2);
}

/** "Night_Shift_2_2026-12-16_halvern-stats.json": the handler's name made safe, and today's local date. */
export function statsFileName(user: User | null, now: Date = new Date()): string {
  const name = (user?.full_name || "Handler").replace(/[^A-Za-z0-9]+/g, "_").replace(/^_+|_+$/g, "") || "Handler";
  return `${name}_${todayText(now)}_halvern-stats.json`;
}

/** A dataset the push did not deliver, named as its toggle names it, with the reason as a sentence. */
export function notSentText(dtype: string, reason: string): string {
  const title = dtype === DEPLOYMENT_REVIEW ? "Stats Snapshot" : "Training Certifications";
  return title + " not sent: " + userSentence(reason);
}
