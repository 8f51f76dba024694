// Shared helpers for what only the desktop shell can do. Screens use these,
// never the bridge itself.
import * as bridge from "../api/bridge";
import type { FileFilter, OpenDialogOptions, SaveDialogOptions } from "../api/bridge";

export type { FileFilter, OpenDialogOptions, SaveDialogOptions };

export function isDesktopShell(): boolean {
  return bridge.shellPresent();
}

export function hasCommandBridge(): boolean {
  return bridge.bridgePartPresent();
}

/** An address on the shell's asset protocol for a local file, so the page can show it. */
export function toAssetUrl(path: string): string {
  return bridge.convertFileSrc(path);
}

export const openFileDialog = bridge.openDialog;
export const saveFileDialog = bridge.saveDialog;
export const readTextFile = bridge.readTextFile;
export const writeTextFile = bridge.writeTextFile;
export const listenEvent = bridge.listenEvent;
export const mapServices = bridge.mapServices;
export type { MapServices } from "../api/bridge";

const MOCK_FOLDER = "/mock/path/";
const pickedFiles = new Map<string, string>();

/** Accept list of a browser file input from dialog filters: ".bin,.json". */
export function acceptFromFilters(filters: FileFilter[] | undefined): string {
  return (filters ?? []).flatMap((f) => f.extensions.map((ext) => "." + ext)).join(",");
}

export function mockPathFor(fileName: string): string {
  return MOCK_FOLDER + fileName;
}

/**
 * Outside the shell there is no native open dialog: a browser file input
 * stands in, and each chosen file gets a made-up path that resolvePickedPath
 * turns back into an object address of the file.
 */
export function pickFileFallback(options: OpenDialogOptions): Promise<string[] | null> {
  return new Promise((resolve) => {
    const input = document.createElement("input");
    input.type = "file";
    input.multiple = options.multiple === true;
    const accept = acceptFromFilters(options.filters);
    if (accept) input.accept = accept;
    input.addEventListener("change", () => {
      const files = Array.from(input.files ?? []);
      if (files.length === 0) {
        resolve(null);
        return;
      }
      resolve(
        files.map((file) => {
          const path = mockPathFor(file.name);
          pickedFiles.set(path, URL.createObjectURL(file));
          return path;
        }),
      );
    });
    input.addEventListener("cancel", () => resolve(null));
    input.click();
  });
}

export function resolvePickedPath(path: string): string {
  return pickedFiles.get(path) ?? path;
}

/** Asks for files with the shell's dialog, or the browser fallback outside it. */
export async function pickFiles(options: OpenDialogOptions): Promise<string[] | null> {
  if (!isDesktopShell()) return pickFileFallback(options);
  const chosen = await bridge.openDialog(options);
  if (chosen === null || chosen === undefined) return null;
  return Array.isArray(chosen) ? chosen : [chosen];
}

export async function getAppVersion(): Promise<string> {
  if (!isDesktopShell()) return "dev";
  try {
    return await bridge.getVersion();
  } catch {
    return "unknown";
  }
}

export async function relaunchShell(): Promise<void> {
  await bridge.relaunch();
}

export const shellUpdater = {
  check: bridge.checkUpdate,
  install: bridge.installUpdate,
};

/**
 * The size in bytes of a file the user picked, read through the address the
 * page may load it from (one byte asked for, the total taken from the
 * answer's range); null when the file cannot be read.
 */
export async function pickedFileSize(path: string): Promise<number | null> {
  const address = isDesktopShell() ? toAssetUrl(path) : resolvePickedPath(path);
  try {
    const response = await fetch(address, { headers: { Range: "bytes=0-0" } });
    if (!response.ok) return null;
    const total = /\/(\d+)\s*$/.exec(response.headers.get("Content-Range") ?? "");
    if (total) return Number(total[1]);
    return (await response.blob()).size;
  } catch {
    return null;
  }
}
