// The contract between the page's api files and the command table: every
// call names a command of the table (or a known one the back end lacks),
// sits in the api file of the command's area, sends only keys the command
// reads and every key it requires, and types its result as the command
// answers it, records with exactly the keys the back end writes.
import type { ApiCall, Field, Shape } from "./calls";
import type { CommandEntry, CommandParam, CommandTable, ResultKind } from "./table";

/** A command the page calls that the table does not have, with the answer the page expects. */
export interface KnownCommand extends CommandEntry {
  why: string;
}

/** A key a call sends that its command does not read. */
export interface KnownExtraKey {
  command: string;
  key: string;
  why: string;
}

export interface Allowances {
  commands: readonly KnownCommand[];
  /** Result records of the known commands, keys in order. */
  results: Readonly<Record<string, readonly string[]>>;
  extraKeys: readonly KnownExtraKey[];
}

/** "k9_training" -> "k9Training.ts": the page's api file of a back-end area. */
export function apiFileOfArea(area: string): string {
  return area.replace(/_([a-z0-9])/g, (_, c: string) => c.toUpperCase()) + ".ts";
}

function members(shape: Shape): Shape[] {
  return shape.kind === "union" ? shape.members : [shape];
}

function show(shape: Shape): string {
  switch (shape.kind) {
    case "array":
      return show(shape.element) + "[]";
    case "object":
      return shape.name ?? "{ " + shape.fields.map((f) => f.key).join(", ") + " }";
    case "union":
      return shape.members.map(show).join(" | ");
    default:
      return shape.kind;
  }
}

function sameKeys(actual: readonly string[], expected: readonly string[]): string | undefined {
  const missing = expected.filter((k) => !actual.includes(k));
  const extra = actual.filter((k) => !expected.includes(k));
  if (missing.length === 0 && extra.length === 0) return undefined;
  const parts: string[] = [];
  if (missing.length) parts.push("lacks " + missing.join(", "));
  if (extra.length) parts.push("has " + extra.join(", ") + ", which the back end does not write");
  return parts.join("; ");
}

/** What a parameter kind accepts of the value's shape, besides undefined for a key that may be absent. */
function acceptsValue(param: CommandParam, shape: Shape): boolean {
  return members(shape).every((m) => {
    if (m.kind === "unknown" || m.kind === "undefined") return true;
    switch (param.kind) {
      case "text":
        return m.kind === "string";
      case "optional_text":
        return m.kind === "string" || m.kind === "null";
      case "optional_i32":
      case "optional_i64":
        return m.kind === "number" || m.kind === "null";
      case "record":
        return m.kind === "object";
      case "record_list":
        return m.kind === "array";
      default:
        return true;
    }
  });
}

function requestProblems(param: CommandParam, shape: Shape, table: CommandTable): string[] {
  const fields = param.type ? table.requests[param.type] : undefined;
  if (!fields) return [];
  const records = members(shape).flatMap((m) =>
    m.kind === "object" ? [m] : m.kind === "array" && m.element.kind === "object" ? [m.element] : [],
  );
  const problems: string[] = [];
  for (const record of records) {
    const known = fields.map((f) => f.key);
    const unknown = record.fields.filter((f) => !known.includes(f.key)).map((f) => f.key);
    if (unknown.length)
      problems.push(`${param.key} (${param.type}) has ${unknown.join(", ")}, which ${param.type} does not read`);
    for (const field of fields.filter((f) => f.required)) {
      const sent = record.fields.find((f) => f.key === field.key);
      if (!sent || sent.optional || members(sent.shape).some((m) => m.kind === "undefined"))
        problems.push(`${param.key} (${param.type}) may leave out ${field.key}, which ${param.type} requires`);
    }
  }
  return problems;
}

const plainResults: Partial<Record<ResultKind, (shape: Shape) => boolean>> = {
  nothing: (s) => s.kind === "null",
  text: (s) => s.kind === "string",
  boolean: (s) => s.kind === "boolean",
  count: (s) => s.kind === "number",
  bytes: (s) => s.kind === "array" && s.element.kind === "number",
  json_value: () => true,
  json_value_list: (s) => s.kind === "array",
};

const expectedPlain: Partial<Record<ResultKind, string>> = {
  nothing: "null",
  text: "string",
  boolean: "boolean",
  count: "number",
  bytes: "number[]",
  json_value_list: "an array",
};

/** A record's keys against the table's, then every nested record the table also names. */
function recordProblems(
  shape: Shape,
  type: string,
  results: Readonly<Record<string, readonly string[]>>,
  seen: Set<string>,
): string[] {
  if (shape.kind !== "object")
    return [`types ${type} as ${show(shape)}, where the table names the record ${type}`];
  const keys = results[type];
  if (!keys) return [`the table names ${type} but gives no keys for it`];
  const problems: string[] = [];
  const difference = sameKeys(
    shape.fields.map((f) => f.key),
    keys,
  );
  if (difference) problems.push(`its ${type} ${difference}`);
  seen.add(type);
  for (const field of shape.fields) {
    for (const m of members(field.shape)) {
      const nested = m.kind === "array" ? m.element : m;
      if (nested.kind === "object" && nested.name && results[nested.name] && !seen.has(nested.name))
        problems.push(...recordProblems(nested, nested.name, results, seen).map((p) => `${type}.${field.key}: ${p}`));
    }
  }
  return problems;
}

function resultProblems(
  command: CommandEntry,
  shape: Shape,
  results: Readonly<Record<string, readonly string[]>>,
): string[] {
  const { kind, type } = command.result;
  if (kind === "record" || kind === "record_list") {
    const name = type ?? "?";
    if (kind === "record_list") {
      if (shape.kind !== "array") return [`types the result as ${show(shape)}; ${command.name} answers ${name}[]`];
      return recordProblems(shape.element, name, results, new Set());
    }
    return recordProblems(shape, name, results, new Set());
  }
  const accepts = plainResults[kind];
  if (accepts && !accepts(shape))
    return [`types the result as ${show(shape)}; ${command.name} answers ${expectedPlain[kind] ?? kind}`];
  return [];
}

function argumentProblems(call: ApiCall, command: CommandEntry, table: CommandTable, allow: Allowances): string[] {
  const problems: string[] = [];
  const readable = command.params.filter((p) => !p.injected);
  for (const arg of call.args) {
    const param = command.params.find((p) => p.key === arg.key);
    if (!param) {
      if (allow.extraKeys.some((e) => e.command === command.name && e.key === arg.key)) continue;
      const reads = readable.map((p) => p.key).join(", ") || "no keys";
      problems.push(`sends ${arg.key}, which ${command.name} does not read (it reads ${reads})`);
    } else if (param.injected) {
      problems.push(`sends ${arg.key}, which the dispatcher hands in itself`);
    } else {
      if (param.required && arg.optional) problems.push(`may leave out ${arg.key}, which ${command.name} requires`);
      if (!acceptsValue(param, arg.shape))
        problems.push(`sends ${arg.key} as ${show(arg.shape)}; ${command.name} reads it as ${param.kind}`);
      problems.push(...requestProblems(param, arg.shape, table));
    }
  }
  for (const param of readable) {
    if (param.required && !call.args.some((a: Field) => a.key === param.key))
      problems.push(`leaves out ${param.key}, which ${command.name} requires`);
  }
  return problems;
}

/** Every way the calls break the contract, one line each; none when they keep it. */
export function checkContract(calls: readonly ApiCall[], table: CommandTable, allow: Allowances): string[] {
  const problems: string[] = [];
  const byName = new Map(table.commands.map((c) => [c.name, c]));
  for (const known of allow.commands) {
    if (byName.has(known.name))
      problems.push(`${known.name} is in the command table now: drop it from the known commands`);
  }
  const results = { ...allow.results, ...table.results };
  for (const call of calls) {
    const command = byName.get(call.command) ?? allow.commands.find((k) => k.name === call.command);
    const where = `${call.file}:${call.line}: ${call.command}`;
    if (!command) {
      problems.push(`${where}: no such command in the command table`);
      continue;
    }
    const file = apiFileOfArea(command.area);
    if (call.file !== file) problems.push(`${where}: a command of the area ${command.area}, called outside api/${file}`);
    for (const p of argumentProblems(call, command, table, allow)) problems.push(`${where}: ${p}`);
    for (const p of resultProblems(command, call.result, results)) problems.push(`${where}: ${p}`);
  }
  return problems;
}
