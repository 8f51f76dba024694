// Opens a stored local file in a window of its own, through the shell's asset addresses.
import { isDesktopShell, toAssetUrl } from "./shell";

export function openStoredFile(path: string): void {
  if (!isDesktopShell()) {
    window.alert("File viewing is only available in the desktop app");
    return;
  }
  try {
    window.open(toAssetUrl(path), "_blank");
  } catch (error) {
    console.error("Failed to open file:", error);
    window.alert("Could not open file. It may have been moved or deleted.");
  }
}
