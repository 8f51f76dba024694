import { errorText } from "./errors";
import { getAppVersion, isDesktopShell, relaunchShell, shellUpdater } from "./shell";

export type UpdateState =
  | "idle"
  | "checking"
  | "available"
  | "downloading"
  | "ready"
  | "up-to-date"
  | "unavailable"
  | "error";

export interface UpdateStatus {
  state: UpdateState;
  currentVersion?: string;
  newVersion?: string;
  notes?: string;
  date?: string;
  message?: string;
}

export const NOT_CONFIGURED_MESSAGE =
  "Update server is not configured yet. Once it is live, checks will work automatically.";
const DESKTOP_ONLY_MESSAGE = "Updates are only available in the installed desktop app.";

const NOT_CONFIGURED_WORDS = ["updater", "endpoint", "not configured", "no such", "disabled", "missing"];

/** A failed check that only says the update server is not set up is not an error for the user. */
export function statusFromCheckError(error: unknown, currentVersion: string): UpdateStatus {
  const text = errorText(error);
  const lower = text.toLowerCase();
  if (NOT_CONFIGURED_WORDS.some((w) => lower.includes(w))) {
    return { state: "unavailable", message: NOT_CONFIGURED_MESSAGE, currentVersion };
  }
  return { state: "error", message: text, currentVersion };
}

export function isUpdateAvailable(state: UpdateState): boolean {
  return state === "available" || state === "downloading" || state === "ready";
}

export async function checkForUpdate(): Promise<UpdateStatus> {
  const currentVersion = await getAppVersion();
  if (!isDesktopShell()) return { state: "unavailable", message: DESKTOP_ONLY_MESSAGE, currentVersion };
  try {
    const release = await shellUpdater.check();
    if (!release) return { state: "up-to-date", currentVersion };
    return {
      state: "available",
      currentVersion,
      newVersion: release.version,
      notes: release.body ?? undefined,
      date: release.date ?? undefined,
    };
  } catch (error) {
    return statusFromCheckError(error, currentVersion);
  }
}

export async function installUpdate(): Promise<UpdateStatus> {
  const currentVersion = await getAppVersion();
  if (!isDesktopShell()) return { state: "unavailable", message: DESKTOP_ONLY_MESSAGE, currentVersion };
  try {
    await shellUpdater.install();
    return { state: "ready", currentVersion };
  } catch (error) {
    return { state: "error", message: errorText(error), currentVersion };
  }
}

export async function relaunchApp(): Promise<void> {
  if (!isDesktopShell()) return;
  try {
    await relaunchShell();
  } catch (error) {
    console.error("Failed to relaunch app:", error);
  }
}
