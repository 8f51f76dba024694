import type { K9Request } from "../../api/types";
import { outsideServices, type OutsideService } from "../../lib/outsideServices";
import type { UpdateStatus } from "../../lib/updater";

export type ServiceLogin = Pick<OutsideService, "id" | "name" | "description">;

/** One log-in card per outside service. */
export const serviceLoginCatalog: readonly ServiceLogin[] = outsideServices;

export const k9Statuses = ["active", "training", "retired"] as const;

/** "Flock Safety — LPR Search" → "Flock Safety": the name the credentials note uses. */
export function serviceShortName(name: string): string {
  const cut = name.indexOf(" —");
  return cut >= 0 ? name.slice(0, cut) : name;
}

/** Whole megabytes (1048576 bytes) of a model file. */
export function modelSizeMb(bytes: number): number {
  return Math.round(bytes / 1048576);
}

export function modelInstalledText(sizeBytes: number): string {
  return (
    "Speech model installed" +
    (sizeBytes > 0 ? " (" + modelSizeMb(sizeBytes) + " MB)" : "") +
    ". Use the mic in the report editor to dictate."
  );
}

/** The first failing check of the enable-protection form, or null. */
export function enableProtectionError(username: string, password: string, confirm: string): string | null {
  if (!username.trim()) return "Enter a username.";
  if (password.length < 4) return "Password must be at least 4 characters.";
  if (password !== confirm) return "Passwords do not match.";
  return null;
}

export function k9Request(name: string, breed: string, status: string): K9Request {
  const request: K9Request = { k9_name: name.trim(), status };
  if (breed.trim()) request.breed = breed.trim();
  return request;
}

export function removeK9Question(name: string): string {
  return 'Remove K9 "' + name + '"? Existing logs for this K9 are kept.';
}

/** The line the update block shows for a status, or null when it shows none. */
export function updateStatusLine(status: UpdateStatus): string | null {
  switch (status.state) {
    case "up-to-date":
      return "You're on the latest version.";
    case "unavailable":
      return status.message || "Updates are not available in this environment.";
    case "error":
      return status.message || "Update check failed.";
    case "available":
    case "downloading":
      return "Version " + (status.newVersion ?? "") + " is available";
    case "ready":
      return "Update installed. Restart to finish.";
    default:
      return null;
  }
}

/** A release date as a local calendar date; a bare YYYY-MM-DD is never read as UTC midnight. */
export function releaseDateText(date: string, locale?: string): string {
  const bare = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  const when = bare ? new Date(Number(bare[1]), Number(bare[2]) - 1, Number(bare[3])) : new Date(date);
  return Number.isNaN(when.getTime()) ? date : when.toLocaleDateString(locale);
}
