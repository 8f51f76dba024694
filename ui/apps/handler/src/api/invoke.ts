import { postCommand } from "./bridge";

/** Leaves out keys whose value is undefined: an absent optional key means none to the back end. */
export function withoutUndefined(args: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(args)) {
    if (value !== undefined) out[key] = value;
  }
  return out;
}

/**
 * Calls one back-end command. Resolves with its JSON result (null for commands
 * without one); rejects with the command's error, which is a plain text string.
 */
export function invokeCommand<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  return postCommand(name, withoutUndefined(args)) as Promise<T>;
}
