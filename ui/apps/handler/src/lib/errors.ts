// Command errors reach the page as plain text (the back end's own words);
// anything else thrown is the page's own failure (no shell, a bug in a screen).

/**
 * The text to show for a failure: a text error as it stands. For anything
 * else, the caller's fallback when it gives one (its screen says what failed
 * in its own words), else the error object's message or its string form.
 */
export function errorText(error: unknown, fallback?: string): string {
  if (typeof error === "string") return error;
  if (fallback !== undefined) return fallback;
  if (error instanceof Error) return error.message;
  return String(error);
}

/**
 * A refusal or failure from the back end as a sentence for the user: the
 * "Unauthorized: " tag of access refusals taken off, ended with a full stop.
 */
export function userSentence(error: unknown): string {
  const text = errorText(error).trim().replace(/^Unauthorized:\s*/, "");
  if (text === "") return "The operation failed.";
  return /[.!?…]$/.test(text) ? text : text + ".";
}

/**
 * A screen's own words for what failed, followed by the failure's reason:
 * "Transcription failed." and "Failed to load speech model: …" read as one
 * message ("Transcription failed. Failed to load speech model: ….").
 */
export function failedBecause(lead: string, error: unknown): string {
  return lead + " " + userSentence(error);
}

/**
 * A form's failure: a failure raised in the page by its message, one from the
 * back end as the form's own words (`lead`) and the back end's reason.
 */
export function formFailureText(error: unknown, lead: string): string {
  return error instanceof Error ? error.message : failedBecause(lead, error);
}
