// Opens a stored local file in a window of its own, through the shell's asset addresses.
import { pathFileName } from "./paths";
import { isDesktopShell, toAssetUrl } from "./shell";

/**
 * The address the viewer opens: the file's asset address, with the name the
 * user picked (the store may keep the file under a name of its own) for the
 * viewer's title.
 */
export function viewerAddress(path: string, pickedName?: string): string {
  const name = pickedName?.trim() || pathFileName(path);
  return toAssetUrl(path) + "#name=" + encodeURIComponent(name);
}

export function openStoredFile(path: string, pickedName?: string): void {
  if (!isDesktopShell()) {
    window.alert("File viewing is only available in the desktop app");
    return;
  }
  try {
    window.open(viewerAddress(path, pickedName), "_blank");
  } catch (error) {
    console.error("Failed to open file:", error);
    window.alert("Could not open file. It may have been moved or deleted.");
  }
}

/** What the shell says of a stored file that it did not open (its event "viewer:not-opened"). */
export const storedFileNotOpenedEvent = "viewer:not-opened";
export interface StoredFileNotOpened {
  file: string;
  kind: string;
  folder: string;
  /** "not-viewable": the viewer does not show it (no file is there, or it lies outside what the viewer shows). */
  reason: "refused" | "no-application" | "not-viewable";
  detail: string;
}

/** The message the page shows for it: what the file is, why it did not open, and where it is kept. */
export function notOpenedText(event: StoredFileNotOpened): string {
  if (event.reason === "not-viewable") {
    if (event.file === "") return "The file was not opened: " + event.detail + ".";
    return '"' + event.file + '" (' + event.kind + ") was not opened: " + event.detail + ". It was asked for in " + event.folder + ".";
  }
  const why =
    event.reason === "refused"
      ? " was not opened: only documents, pictures, audio, video, text and archives are handed to other programs, never programs or scripts."
      : " could not be opened: no application on this computer opens this kind of file.";
  return '"' + event.file + '" (' + event.kind + ")" + why + " The file is kept in " + event.folder + ".";
}
