// The command table as the back end exports it (`halvern-headless
// --list-commands`, also written by the build to <build dir>/command-table.json),
// and where the page's tests find it.
import ts from "typescript";

export type ParamKind =
  | "text"
  | "optional_text"
  | "optional_i32"
  | "optional_i64"
  | "record"
  | "record_list"
  | "json_value"
  | "app_state"
  | "dictation_state"
  | "shell";

export type ResultKind =
  | "record"
  | "record_list"
  | "text"
  | "boolean"
  | "count"
  | "bytes"
  | "json_value"
  | "json_value_list"
  | "nothing";

export interface CommandParam {
  key: string;
  kind: ParamKind;
  /** What the dispatcher enforces: an absent key is the missing-key error. */
  required: boolean;
  /** The record's name, for record and record_list. */
  type?: string;
  /** Handed in by the dispatcher; the page never sends it. */
  injected?: boolean;
}

export interface CommandEntry {
  name: string;
  /** The command area file that registers it (commands/<area>.cpp). */
  area: string;
  async: boolean;
  params: CommandParam[];
  result: { kind: ResultKind; type?: string };
}

export interface RequestField {
  key: string;
  required: boolean;
}

export interface CommandTable {
  commands: CommandEntry[];
  requests: Record<string, RequestField[]>;
  /** Every result record the table names, with its keys in written order. */
  results: Record<string, string[]>;
  /** The back end's outside-service resource ids, in order. */
  outside_services: string[];
}

const paramKinds: readonly string[] = [
  "text",
  "optional_text",
  "optional_i32",
  "optional_i64",
  "record",
  "record_list",
  "json_value",
  "app_state",
  "dictation_state",
  "shell",
];
const resultKinds: readonly string[] = [
  "record",
  "record_list",
  "text",
  "boolean",
  "count",
  "bytes",
  "json_value",
  "json_value_list",
  "nothing",
];

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function isStringList(value: unknown): value is string[] {
  return Array.isArray(value) && value.every((v) => typeof v === "string");
}

/** Reads the file's text; throws naming the source and the first thing that is not as agreed. */
export function parseCommandTable(text: string, source: string): CommandTable {
  const fail = (what: string): never => {
    throw new Error(source + ": " + what);
  };
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch (error) {
    return fail("not JSON: " + String(error));
  }
  if (!isObject(value)) return fail("not a JSON object");
  const { commands, requests, results, outside_services } = value;
  if (!Array.isArray(commands)) return fail('"commands" is not a list');
  commands.forEach((command: unknown, i) => {
    const where = "command " + i;
    if (!isObject(command) || typeof command.name !== "string") return fail(where + " has no name");
    const named = "command " + command.name;
    if (typeof command.area !== "string") fail(named + " has no area");
    if (typeof command.async !== "boolean") fail(named + ' has no "async"');
    if (!Array.isArray(command.params)) return fail(named + " has no parameter list");
    for (const param of command.params as unknown[]) {
      if (!isObject(param) || typeof param.key !== "string") return fail(named + " has a parameter without a key");
      if (typeof param.kind !== "string" || !paramKinds.includes(param.kind))
        fail(named + ": parameter " + param.key + " has an unknown kind " + JSON.stringify(param.kind));
      if (typeof param.required !== "boolean") fail(named + ": parameter " + param.key + ' has no "required"');
    }
    const result = command.result;
    if (!isObject(result) || typeof result.kind !== "string" || !resultKinds.includes(result.kind))
      fail(named + " has no known result kind");
  });
  if (!isObject(requests)) return fail('"requests" is not an object');
  for (const [name, fields] of Object.entries(requests)) {
    if (!Array.isArray(fields) || !fields.every((f) => isObject(f) && typeof f.key === "string"))
      fail("request " + name + " is not a list of keys");
  }
  if (!isObject(results)) return fail('"results" is not an object');
  for (const [name, keys] of Object.entries(results)) {
    if (!isStringList(keys)) fail("result " + name + " is not a list of keys");
  }
  if (!isStringList(outside_services)) return fail('"outside_services" is not a list of ids');
  return value as unknown as CommandTable;
}

/** HALVERN_COMMAND_TABLE, when set and not empty. */
export function tableFromEnvironment(): string | undefined {
  // The page's compiler options know no node types; the tests run under node.
  const environment = (globalThis as { process?: { env: Record<string, string | undefined> } }).process?.env;
  return environment?.HALVERN_COMMAND_TABLE || undefined;
}

/**
 * The table file the tests read: HALVERN_COMMAND_TABLE when set, else the
 * newest of <repo>/build-asan/command-table.json and <repo>/build/command-table.json.
 */
export function locateCommandTable(repoRoot: string): string {
  const fromEnvironment = tableFromEnvironment();
  if (fromEnvironment) {
    if (!ts.sys.fileExists(fromEnvironment))
      throw new Error("HALVERN_COMMAND_TABLE names " + fromEnvironment + ", which does not exist");
    return fromEnvironment;
  }
  const candidates = ["build-asan", "build"]
    .map((dir) => repoRoot + "/" + dir + "/command-table.json")
    .filter((path) => ts.sys.fileExists(path));
  const time = (path: string) => ts.sys.getModifiedTime?.(path)?.getTime() ?? 0;
  candidates.sort((a, b) => time(b) - time(a));
  if (candidates.length === 0)
    throw new Error(
      "no command table: build the back end (it writes " +
        repoRoot +
        "/build/command-table.json) or set HALVERN_COMMAND_TABLE to the output of halvern-headless --list-commands",
    );
  return candidates[0];
}

export function readCommandTable(path: string): CommandTable {
  const text = ts.sys.readFile(path);
  if (text === undefined) throw new Error("cannot read " + path);
  return parseCommandTable(text, path);
}
