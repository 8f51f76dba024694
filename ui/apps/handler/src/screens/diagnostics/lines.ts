import { errorText } from "../../lib/errors";

export type LineKind = "success" | "failure" | "warning" | "plain";

export function lineKind(line: string): LineKind {
  if (line.startsWith("✓")) return "success";
  if (line.startsWith("✗")) return "failure";
  if (line.startsWith("⚠")) return "warning";
  return "plain";
}

/** Shows that a token is there without revealing any of it. */
export function maskToken(token: string | null): string {
  return token ? "•••••••• (hidden)" : "None";
}

/** errorText, except that an object that is no Error is shown as its JSON. */
export function describeError(error: unknown): string {
  if (typeof error === "string" || error instanceof Error) return errorText(error);
  try {
    return JSON.stringify(error);
  } catch {
    return String(error);
  }
}
