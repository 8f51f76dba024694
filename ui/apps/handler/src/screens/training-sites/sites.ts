// The training sites screen's pure logic: type labels, how an image path is
// shown, duplicates between an export file and the stored sites, the import
// plan and the status texts.
import type { TrainingSite } from "../../api/types";

export const SITE_TYPES = [
  ["tracking", "Tracking"],
  ["tactical", "Tactical"],
  ["apprehension", "Apprehension"],
  ["detection", "Detection"],
  ["traffic_stops", "Traffic Stops"],
  ["other", "Other"],
] as const;

export function siteTypeLabel(key: string): string {
  return SITE_TYPES.find(([k]) => k === key)?.[1] ?? key;
}

/** Sites by name in the user's locale's collation. */
export function sortSites(sites: readonly TrainingSite[]): TrainingSite[] {
  return [...sites].sort((a, b) => a.site_name.localeCompare(b.site_name));
}

/** Whether a path is a stored copy in the file store (read through the back end). */
export function isStoredImage(path: string): boolean {
  return path.includes("halvern_files");
}

export function cardImage(site: Pick<TrainingSite, "featured_image" | "images">): string | null {
  return site.featured_image || site.images?.[0] || null;
}

export { bytesToBase64, imageDataUrl, imageMimeType } from "../../lib/imageData";

// ---- Saving the form ----

/**
 * The images of an edited site that are stored already, the ones to upload,
 * and which of them is featured.
 */
export function splitFormImages(images: readonly string[]): { kept: string[]; toUpload: string[] } {
  return { kept: images.filter(isStoredImage), toUpload: images.filter((p) => !isStoredImage(p)) };
}

/**
 * The featured image once uploads are done: the marked one under its stored
 * path when it is among the kept images, else the first kept image.
 */
export function chooseFeatured(marked: string, uploaded: ReadonlyMap<string, string>, kept: readonly string[]): string | undefined {
  const stored = uploaded.get(marked) ?? marked;
  if (stored && kept.includes(stored)) return stored;
  return kept[0];
}

// ---- Export and import ----

export function exportFileName(today: string): string {
  return `training-sites-${today}.json`;
}

export interface FileSite {
  site_name: string;
  address: string;
  [key: string]: unknown;
}

/** The sites of an export file's text, or the message that refuses it. */
export function readExportFile(text: string): { sites: FileSite[] } | { error: string } {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return { error: "That file is not valid JSON." };
  }
  const file = parsed as { format?: unknown; sites?: unknown } | null;
  if (!file || typeof file !== "object" || file.format !== "halvern-training-sites" || !Array.isArray(file.sites)) {
    return { error: "That file is not a Halvern training-sites export." };
  }
  if (file.sites.length === 0) return { error: "The selected file contains no training sites." };
  return { sites: file.sites as FileSite[] };
}

const norm = (text: unknown) => String(text ?? "").trim().toLowerCase();

/** The stored site an imported one duplicates: same name and address, else the first of the same name. */
export function findDuplicate(site: Pick<FileSite, "site_name" | "address">, existing: readonly TrainingSite[]): TrainingSite | undefined {
  const key = norm(site.site_name) + "|" + norm(site.address);
  return (
    existing.find((e) => norm(e.site_name) + "|" + norm(e.address) === key) ??
    existing.find((e) => norm(e.site_name) === norm(site.site_name))
  );
}

export type ImportMode = "add" | "replace";

/** Whether a duplicate is skipped: a toggle fixes the choice, else the mode decides. */
export function isSkipped(mode: ImportMode, toggled: boolean | undefined): boolean {
  return toggled ?? mode === "add";
}

export interface PlannedSite {
  site: FileSite;
  duplicate?: TrainingSite;
  action: "add" | "replace" | "skip";
}

/** What the run does with each site of the file, in file order. */
export function importPlan(
  sites: readonly FileSite[],
  existing: readonly TrainingSite[],
  mode: ImportMode,
  skipChoices: ReadonlyMap<number, boolean>,
): PlannedSite[] {
  return sites.map((site, i) => {
    const duplicate = findDuplicate(site, existing);
    if (!duplicate) return { site, action: "add" };
    if (isSkipped(mode, skipChoices.get(i))) return { site, duplicate, action: "skip" };
    return { site, duplicate, action: mode === "replace" ? "replace" : "add" };
  });
}

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

export function summaryLine(total: number, duplicates: number): string {
  return `${plural(total, "site")} in file · ${total - duplicates} new · ${plural(duplicates, "duplicate")}`;
}

export function willImportLine(count: number): string {
  return `${plural(count, "site")} will be imported`;
}

export function exportedLine(count: number): string {
  return `Exported ${plural(count, "training site")}.`;
}

export function importCompleteLine(added: number, replaced: number, skipped: number): string {
  const parts = [
    added ? `${added} added` : "",
    replaced ? `${replaced} replaced` : "",
    skipped ? `${skipped} skipped` : "",
  ].filter((p) => p !== "");
  return `Import complete: ${parts.length ? parts.join(", ") : "nothing to import"}.`;
}
