// Dictation as the user sees it, wherever they dictate: the speech model's
// download (how far it has come, from the progress events the back end
// sends while it runs) and what a recording that held no words says.
import { useEffect, useState } from "react";
import { dictationApi, modelDownloadEvent, type ModelDownloadProgress } from "../api/dictation";
import { isDesktopShell, listenEvent } from "./shell";

/** Where a screen's recording stands. */
export type DictationState = "idle" | "starting" | "recording" | "transcribing";

/**
 * What a screen that goes (the editor closed, the map left) does about its
 * recording: one still running is cancelled at once (its samples thrown
 * away); one whose start is still being answered is cancelled as soon as the
 * answer comes; a stop already under way finishes as it is, its text going
 * nowhere.
 */
export function closingAction(state: DictationState): "cancel" | "cancel-when-started" | "none" {
  if (state === "recording") return "cancel";
  if (state === "starting") return "cancel-when-started";
  return "none";
}

/**
 * Ends a recording whose screen has gone: its words would have nowhere to
 * go, and the microphone would stay taken, so the next start anywhere would
 * fail. A failure is only logged: nobody is left to show it to.
 */
export function cancelRecording(token: string): void {
  dictationApi.cancel(token).catch((failure) => console.error("Failed to cancel dictation:", failure));
}

/** Shown when a recording was transcribed to nothing. */
export const NO_SPEECH_TEXT = "No speech was recognised. Try again closer to the microphone.";

/** Whole megabytes (1048576 bytes), as the model's size is shown elsewhere. */
function wholeMb(bytes: number): number {
  return Math.round(bytes / 1048576);
}

/** "45 % (63 of 141 MB)"; the percentage never passes 100. */
export function downloadProgressText(progress: ModelDownloadProgress): string {
  const expected = progress.expected_bytes > 0 ? progress.expected_bytes : 1;
  const percent = Math.min(100, Math.floor((progress.received_bytes * 100) / expected));
  return percent + " % (" + wholeMb(progress.received_bytes) + " of " + wholeMb(progress.expected_bytes) + " MB)";
}

/** The latest progress of a download while `running`; null before its first event and once it has ended. */
export function useModelDownloadProgress(running: boolean): ModelDownloadProgress | null {
  const [progress, setProgress] = useState<ModelDownloadProgress | null>(null);
  useEffect(() => {
    setProgress(null);
    if (!running || !isDesktopShell()) return;
    let unlisten: (() => void) | undefined;
    let gone = false;
    listenEvent<ModelDownloadProgress>(modelDownloadEvent, (payload) => {
      if (!gone) setProgress(payload);
    })
      .then((stop) => (gone ? stop() : (unlisten = stop)))
      .catch(() => {});
    return () => {
      gone = true;
      unlisten?.();
    };
  }, [running]);
  return progress;
}
