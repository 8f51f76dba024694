// What the five activity entry forms decide without the screen: the kinds,
// the team list, the media type of a chosen file, each form's check and the
// request it sends.
import type {
  DetectionRequest,
  HandlerActivityRequest,
  HandlerProtectionRequest,
  PatrolSearchRequest,
  Team,
  TrackRequest,
} from "../../api/types";
import { formFailureText } from "../../lib/errors";
import { kindExtension } from "../../lib/paths";

export type ActivityType = "patrol" | "track" | "detection" | "handler" | "protection";

export interface ActivityKind {
  type: ActivityType;
  title: string;
  description: string;
  color: string;
}

export const ACTIVITY_KINDS: readonly ActivityKind[] = [
  { type: "patrol", title: "Patrol Search", description: "Log building, vehicle, or area searches", color: "#00D9FF" },
  { type: "track", title: "Track", description: "Log suspect or missing person tracking", color: "#7B61FF" },
  { type: "detection", title: "Detection", description: "Log narcotics, explosives, or specialty detection", color: "#00FF87" },
  { type: "handler", title: "Handler Activity", description: "Log arrests, citations, and cases", color: "#FFB800" },
  { type: "protection", title: "Handler Protection", description: "Log use-of-force or safety deployment", color: "#FF4757" },
];

export function isActivityType(value: unknown): value is ActivityType {
  return ACTIVITY_KINDS.some((k) => k.type === value);
}

/** The texts of one form, new and edit. */
export interface FormTexts {
  heading: string;
  lineNew: string;
  lineEdit: string;
  checkMessage: string;
  object: string;
  submitNew: string;
  submitEdit: string;
  successNew: string;
  successEdit: string;
}

export const FORM_TEXTS: Record<ActivityType, FormTexts> = {
  patrol: {
    heading: "Patrol Search",
    lineNew: "Log building, vehicle, or area search",
    lineEdit: "Update existing activity",
    checkMessage: "Team, date/time, at least one area searched, and locate status are required",
    object: "patrol search",
    submitNew: "Log Patrol Search",
    submitEdit: "Update Activity",
    successNew: "Activity logged successfully!",
    successEdit: "Activity updated successfully!",
  },
  track: {
    heading: "Track",
    lineNew: "Log suspect or missing person tracking",
    lineEdit: "Update existing track",
    checkMessage: "Team, date/time, subject type, and locate status are required",
    object: "track",
    submitNew: "Log Track",
    submitEdit: "Update Track",
    successNew: "Track logged successfully!",
    successEdit: "Track updated successfully!",
  },
  detection: {
    heading: "Detection",
    lineNew: "Log narcotics, explosives, or specialty detection",
    lineEdit: "Update existing detection",
    checkMessage: "Team, date/time, environment with quantity, and alerts status are required",
    object: "detection",
    submitNew: "Log Detection",
    submitEdit: "Update Detection",
    successNew: "Detection logged successfully!",
    successEdit: "Detection updated successfully!",
  },
  handler: {
    heading: "Handler Activity",
    lineNew: "Log arrests, citations, and cases",
    lineEdit: "Update existing activity",
    checkMessage: "Team and date/time are required",
    object: "handler activity",
    submitNew: "Log Activity",
    submitEdit: "Update Activity",
    successNew: "Handler activity logged successfully!",
    successEdit: "Handler activity updated successfully!",
  },
  protection: {
    heading: "Handler Protection",
    lineNew: "Log use-of-force or safety deployment",
    lineEdit: "Update existing incident",
    checkMessage: "Team, date/time, and incident description are required",
    object: "handler protection",
    submitNew: "Log Incident",
    submitEdit: "Update Incident",
    successNew: "Handler protection incident logged successfully!",
    successEdit: "Handler protection incident updated successfully!",
  },
};

/** The error box's text for a failed save: a page error's own message, else the form's fixed text. */
export function saveFailureText(error: unknown, editing: boolean, object: string): string {
  return formFailureText(error, `Failed to ${editing ? "update" : "log"} ${object}.`);
}

/** Teams a new record may name: those active or in training. */
export function choosableTeams(teams: readonly Team[]): Team[] {
  return teams.filter((t) => t.status === "active" || t.status === "training");
}

export function teamLabel(team: Pick<Team, "handler_name" | "k9_name">): string {
  return `${team.handler_name} & ${team.k9_name}`;
}

/** A typed number as a whole number; what is not a number counts as 0. */
export function wholeNumber(text: string): number {
  const n = Number.parseInt(text, 10);
  return Number.isNaN(n) ? 0 : n;
}

/**
 * A number field's text as the user typed it, less the zeros in front of
 * its digits: a 4 typed into a field holding 0 reads "4", not "04".
 */
export function typedNumberText(text: string): string {
  return text.replace(/^(-?)0+(?=\d)/, "$1");
}

/** The last segment of a path, after its last "/" or "\". */
export function fileNameOf(path: string): string {
  return path.split(/[\\/]/).pop() ?? path;
}

/**
 * The media type of a chosen file. The patrol, track and detection forms know
 * mkv and write the registered names (quicktime, jpeg); the other two keep the
 * extension as it stands.
 */
export function mediaTypeOf(name: string, type: ActivityType): { isVideo: boolean; fileType: string } {
  const ext = kindExtension(name);
  const registered = type === "patrol" || type === "track" || type === "detection";
  const videos = registered ? ["mp4", "mov", "avi", "webm", "mkv"] : ["mp4", "mov", "avi", "webm"];
  if (videos.includes(ext)) return { isVideo: true, fileType: "video/" + (registered && ext === "mov" ? "quicktime" : ext) };
  return { isVideo: false, fileType: "image/" + (registered && ext === "jpg" ? "jpeg" : ext) };
}

/** Whether the list shows a video icon for the file (the patrol form by its media type). */
export function listsAsVideo(name: string, type: ActivityType): boolean {
  if (type === "patrol") return mediaTypeOf(name, type).isVideo;
  return ["mp4", "mov", "avi", "webm"].includes(kindExtension(name));
}

export const MEDIA_FILTERS = [{ name: "Media", extensions: ["jpg", "jpeg", "png", "gif", "mp4", "mov", "avi", "webm"] }];

/** Optional texts are left out of a request when empty. */
function optional(text: string): string | undefined {
  return text === "" ? undefined : text;
}

export interface CommonFields {
  teamId: string;
  activityDate: string;
  caseNumber: string;
  notes: string;
}

// Patrol search --------------------------------------------------------------

export const PATROL_AREAS = ["residence", "business", "vehicle", "yard", "track"] as const;
export type Counts = Record<string, number>;

export interface PatrolFields extends CommonFields {
  counts: Counts;
  locate: boolean | null;
  guardAndBark: boolean;
  surrender: boolean;
  apprehension: boolean;
}

export function countsTotal(counts: Counts, keys: readonly string[]): number {
  return keys.reduce((sum, k) => sum + (counts[k] ?? 0), 0);
}

export function patrolCheck(f: PatrolFields): string | null {
  if (!f.teamId || !f.activityDate || f.locate === null || countsTotal(f.counts, PATROL_AREAS) <= 0)
    return FORM_TEXTS.patrol.checkMessage;
  return null;
}

export function patrolRequest(f: PatrolFields): PatrolSearchRequest {
  const areas = PATROL_AREAS.filter((k) => (f.counts[k] ?? 0) > 0);
  return {
    team_id: f.teamId,
    activity_date: f.activityDate,
    case_number: optional(f.caseNumber),
    environment: areas,
    environment_counts: Object.fromEntries(areas.map((k) => [k, f.counts[k]])),
    locate: f.locate === true,
    guard_and_bark: f.guardAndBark,
    surrender: f.surrender,
    apprehension: f.apprehension,
    notes: optional(f.notes),
  };
}

/**
 * The counters an edit starts from: the stored counts object, else one for
 * each name the environment text lists.
 */
export function patrolCountsOf(record: { environment_counts?: unknown; environment?: unknown }): Counts {
  const counts: Counts = Object.fromEntries(PATROL_AREAS.map((k) => [k, 0]));
  const stored = record.environment_counts;
  if (typeof stored === "string" && stored !== "") {
    try {
      const parsed: unknown = JSON.parse(stored);
      if (parsed && typeof parsed === "object" && !Array.isArray(parsed)) {
        for (const [k, v] of Object.entries(parsed)) {
          if (typeof v === "number" && Number.isFinite(v)) counts[k] = Math.max(0, Math.trunc(v));
        }
      }
    } catch {
      // unreadable counts start at zero
    }
    return counts;
  }
  if (typeof record.environment === "string") {
    for (const name of record.environment.split(",").filter((n) => n !== "")) counts[name] = 1;
  }
  return counts;
}

// Track ----------------------------------------------------------------------

export interface TrackFields extends CommonFields {
  subjectType: string;
  locate: boolean | null;
  apprehension: boolean;
  guardAndBark: boolean;
  surrender: boolean;
}

export function trackCheck(f: TrackFields): string | null {
  if (!f.teamId || !f.activityDate || !f.subjectType || f.locate === null) return FORM_TEXTS.track.checkMessage;
  return null;
}

export function trackRequest(f: TrackFields): TrackRequest {
  return {
    team_id: f.teamId,
    activity_date: f.activityDate,
    case_number: optional(f.caseNumber),
    subject_type: f.subjectType,
    locate: f.locate === true,
    apprehension: f.apprehension,
    guard_and_bark: f.guardAndBark,
    surrender: f.surrender,
    notes: optional(f.notes),
  };
}

// Detection ------------------------------------------------------------------

export const DETECTION_PLACES = ["business", "residence", "vehicle"] as const;

export interface DetectionFields extends CommonFields {
  specialty: string;
  counts: Counts;
  trafficStop: boolean;
  searchWarrant: boolean;
  alerts: boolean | null;
  alertCount: number;
  contrabandLocated: boolean;
  contrabandDescription: string;
}

export function detectionCheck(f: DetectionFields): string | null {
  if (!f.teamId || !f.activityDate || countsTotal(f.counts, DETECTION_PLACES) <= 0 || f.alerts === null)
    return FORM_TEXTS.detection.checkMessage;
  return null;
}

export function detectionRequest(f: DetectionFields): DetectionRequest {
  return {
    team_id: f.teamId,
    activity_date: f.activityDate,
    case_number: optional(f.caseNumber),
    specialty: f.specialty === "" ? "detection" : f.specialty,
    environment: DETECTION_PLACES.filter((k) => (f.counts[k] ?? 0) > 0),
    quantity: countsTotal(f.counts, DETECTION_PLACES),
    traffic_stop: f.trafficStop,
    search_warrant: f.searchWarrant,
    alerts: f.alerts === true,
    alert_count: f.alertCount,
    contraband_located: f.contrabandLocated,
    contraband_description: optional(f.contrabandDescription),
    notes: optional(f.notes),
  };
}

/**
 * Counters from an environment text of "name:count" pairs. Stored records
 * keep the names alone: a record of one place gets its whole quantity there;
 * the counts of several places cannot be told apart and start at zero.
 */
export function detectionCountsOf(environment: unknown, quantity?: unknown): Counts {
  const counts: Counts = Object.fromEntries(DETECTION_PLACES.map((k) => [k, 0]));
  if (typeof environment !== "string") return counts;
  const names = environment.split(",").map((n) => n.trim()).filter((n) => n !== "");
  if (names.length === 1 && !names[0].includes(":") && typeof quantity === "number" && quantity > 0) {
    counts[names[0]] = quantity;
    return counts;
  }
  for (const piece of environment.split(",")) {
    const [name, count] = piece.split(":");
    if (name === undefined || count === undefined || name.trim() === "") continue;
    counts[name.trim()] = wholeNumber(count.trim());
  }
  return counts;
}

/** The specialty a detection takes from its team: the team's first specialty, else what it had. */
export function specialtyFor(team: Team | undefined, current: string): string {
  return team && team.specialties.length > 0 ? team.specialties[0] : current;
}

// Handler activity -----------------------------------------------------------

export interface HandlerFields extends CommonFields {
  arrests: number;
  casesTaken: number;
  citationsIssued: number;
  vehiclesTowed: number;
}

export function handlerCheck(f: HandlerFields): string | null {
  return !f.teamId || !f.activityDate ? FORM_TEXTS.handler.checkMessage : null;
}

export function handlerRequest(f: HandlerFields): HandlerActivityRequest {
  return {
    team_id: f.teamId,
    activity_date: f.activityDate,
    arrests: f.arrests,
    cases_taken: f.casesTaken,
    citations_issued: f.citationsIssued,
    vehicles_towed: f.vehiclesTowed,
    notes: optional(f.notes),
  };
}

// Handler protection ---------------------------------------------------------

export interface ProtectionFields extends CommonFields {
  incidentDescription: string;
}

export function protectionCheck(f: ProtectionFields): string | null {
  return !f.teamId || !f.activityDate || f.incidentDescription.trim() === "" ? FORM_TEXTS.protection.checkMessage : null;
}

export function protectionRequest(f: ProtectionFields): HandlerProtectionRequest {
  return {
    team_id: f.teamId,
    activity_date: f.activityDate,
    case_number: optional(f.caseNumber),
    incident_description: f.incidentDescription,
    notes: optional(f.notes),
  };
}

// Reading an edited record ---------------------------------------------------

export type ActivityRecord = Record<string, unknown>;

export const textOf = (r: ActivityRecord | undefined, key: string): string =>
  typeof r?.[key] === "string" ? (r[key] as string) : "";
export const flagOf = (r: ActivityRecord | undefined, key: string): boolean => r?.[key] === true;
export const numberOf = (r: ActivityRecord | undefined, key: string): number =>
  typeof r?.[key] === "number" ? (r[key] as number) : 0;
/** A yes/no that an edit starts from; unanswered for a new record. */
export const answerOf = (r: ActivityRecord | undefined, key: string): boolean | null => (r ? r[key] === true : null);
