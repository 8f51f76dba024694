// The contract check on a small hand-made table (fixtures/) and a small api
// of a few calls compiled in memory: each case changes one thing on one side
// and names the problem the check must report.
import ts from "typescript";
import { describe, expect, it } from "vitest";
import { readApiCalls } from "./calls";
import { apiFileOfArea, checkContract, type Allowances } from "./check";
import { parseCommandTable, type CommandTable } from "./table";

const fixturePath = decodeURIComponent(new URL("./fixtures/command-table.sample.json", import.meta.url).pathname);
const sampleText = ts.sys.readFile(fixturePath)!;
const sample = (): CommandTable => parseCommandTable(sampleText, "sample");

const noAllowances: Allowances = { commands: [], results: {}, extraKeys: [] };

const apiDir = "/virtual/src/api";
const baseline: Record<string, string> = {
  "invoke.ts": `export function invokeCommand<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  return Promise.reject(name + JSON.stringify(args));
}`,
  "types.ts": `export interface Team { id: string; handler_name: string; k9_name: string; breed: string | null; status: string }
export interface TranscriptResult { text: string }
export interface CreateTeamRequest { handler_name: string; k9_name: string; username: string; password: string; breed?: string }
export interface Bounds { x: number; y: number; width: number; height: number }`,
  "teams.ts": `import { invokeCommand } from "./invoke";
import type { CreateTeamRequest, Team } from "./types";
export const teamsApi = {
  createTeam: (token: string, request: CreateTeamRequest) => invokeCommand<Team>("create_team", { token, request }),
  getTeams: (token: string, status?: string | null) => invokeCommand<Team[]>("get_teams", { token, status }),
  getTeamById: (token: string, teamId: string) => invokeCommand<Team>("get_team_by_id", { token, teamId }),
};`,
  "profile.ts": `import { invokeCommand } from "./invoke";
import type { Team } from "./types";
export const profileApi = { getMyK9s: (token: string) => invokeCommand<Team[]>("get_my_k9s", { token }) };`,
  "dictation.ts": `import { invokeCommand } from "./invoke";
import type { TranscriptResult } from "./types";
export const dictationApi = { stop: (token: string) => invokeCommand<TranscriptResult>("stop_dictation", { token }) };`,
  "resources.ts": `import { invokeCommand } from "./invoke";
import type { Bounds } from "./types";
export const resourcesApi = {
  openResource: (token: string, resourceId: string, bounds: Bounds) =>
    invokeCommand<null>("open_resource_window", { token, resourceId, bounds }),
};`,
};

// Library files are parsed once for all the cases.
const options: ts.CompilerOptions = {
  strict: true,
  target: ts.ScriptTarget.ES2022,
  module: ts.ModuleKind.ESNext,
  moduleResolution: ts.ModuleResolutionKind.Bundler,
  lib: ["lib.es2022.d.ts"],
  types: [],
  noEmit: true,
};
const realHost = ts.createCompilerHost(options);
const libraryFiles = new Map<string, ts.SourceFile | undefined>();

function compile(files: Record<string, string>): ts.Program {
  const virtual = new Map(Object.entries(files).map(([name, text]) => [apiDir + "/" + name, text]));
  const host: ts.CompilerHost = {
    ...realHost,
    fileExists: (f) => virtual.has(f) || realHost.fileExists(f),
    directoryExists: (d) => apiDir.startsWith(d) || realHost.directoryExists?.(d) !== false,
    readFile: (f) => virtual.get(f) ?? realHost.readFile(f),
    getSourceFile: (f, language) => {
      const text = virtual.get(f);
      if (text !== undefined) return ts.createSourceFile(f, text, language, true);
      if (!libraryFiles.has(f)) libraryFiles.set(f, realHost.getSourceFile(f, language));
      return libraryFiles.get(f);
    },
  };
  return ts.createProgram([...virtual.keys()], options, host);
}

function problemsOf(files: Record<string, string>, table = sample(), allow = noAllowances): string[] {
  const reading = readApiCalls(compile(files), apiDir);
  return [...reading.problems, ...checkContract(reading.calls, table, allow)];
}

function edit(file: string, from: string, to: string): Record<string, string> {
  expect(baseline[file]).toContain(from);
  return { ...baseline, [file]: baseline[file].replace(from, to) };
}

describe("the contract check", () => {
  it("passes the api that keeps the table", () => {
    expect(problemsOf(baseline)).toStrictEqual([]);
  });

  it.each([
    [
      "a renamed argument key",
      edit("teams.ts", "{ token, teamId }", "{ token, team_id: teamId }"),
      [
        "teams.ts:6: get_team_by_id: sends team_id, which get_team_by_id does not read (it reads token, teamId)",
        "teams.ts:6: get_team_by_id: leaves out teamId, which get_team_by_id requires",
      ],
    ],
    [
      "a renamed key in a result type",
      edit("types.ts", "k9_name: string; breed", "dog_name: string; breed"),
      [
        "teams.ts:4: create_team: its Team lacks k9_name; has dog_name, which the back end does not write",
        "teams.ts:5: get_teams: its Team lacks k9_name; has dog_name, which the back end does not write",
        "teams.ts:6: get_team_by_id: its Team lacks k9_name; has dog_name, which the back end does not write",
        "profile.ts:3: get_my_k9s: its Team lacks k9_name; has dog_name, which the back end does not write",
      ],
    ],
    [
      "a command the table does not have",
      edit("dictation.ts", '"stop_dictation"', '"end_dictation"'),
      ["dictation.ts:3: end_dictation: no such command in the command table"],
    ],
    [
      "a required key the call may leave out",
      edit("teams.ts", "getTeamById: (token: string,", "getTeamById: (token: string | undefined,"),
      ["teams.ts:6: get_team_by_id: may leave out token, which get_team_by_id requires"],
    ],
    [
      "a call outside its area's file",
      edit("teams.ts", "};", '  getMyK9s: (token: string) => invokeCommand<Team[]>("get_my_k9s", { token }),\n};'),
      ["teams.ts:7: get_my_k9s: a command of the area profile, called outside api/profile.ts"],
    ],
    [
      "a record result typed unknown",
      edit("dictation.ts", "invokeCommand<TranscriptResult>", "invokeCommand<unknown>"),
      ["dictation.ts:3: stop_dictation: types TranscriptResult as unknown, where the table names the record TranscriptResult"],
    ],
    [
      "a record result typed as text",
      edit("dictation.ts", "invokeCommand<TranscriptResult>", "invokeCommand<string>"),
      ["dictation.ts:3: stop_dictation: types TranscriptResult as string, where the table names the record TranscriptResult"],
    ],
    [
      "a list answered as one record",
      edit("profile.ts", "invokeCommand<Team[]>", "invokeCommand<Team>"),
      ["profile.ts:3: get_my_k9s: types the result as Team; get_my_k9s answers Team[]"],
    ],
    [
      "a result that is not null for a command that answers nothing",
      edit("resources.ts", "invokeCommand<null>", "invokeCommand<string>"),
      ["resources.ts:5: open_resource_window: types the result as string; open_resource_window answers null"],
    ],
    [
      "a request that may leave out a required field",
      edit("types.ts", "username: string; password", "username?: string; password"),
      ["teams.ts:4: create_team: request (CreateTeamRequest) may leave out username, which CreateTeamRequest requires"],
    ],
    [
      "a request field the record does not read",
      edit("types.ts", "breed?: string }", "breed?: string; colour?: string }"),
      ["teams.ts:4: create_team: request (CreateTeamRequest) has colour, which CreateTeamRequest does not read"],
    ],
    [
      "a text key sent as a number",
      edit("resources.ts", "resourceId: string,", "resourceId: number,"),
      ["resources.ts:5: open_resource_window: sends resourceId as number; open_resource_window reads it as text"],
    ],
    [
      "an injected key sent by the page",
      edit("profile.ts", "{ token }", "{ token, state: 1 }"),
      ["profile.ts:3: get_my_k9s: sends state, which the dispatcher hands in itself"],
    ],
    [
      "a command name the reader cannot read",
      edit("dictation.ts", 'invokeCommand<TranscriptResult>("stop_dictation", { token })', 'invokeCommand<TranscriptResult>(["stop", "dictation"].join("_"), { token })'),
      ["dictation.ts:3: the command's name is not a string literal"],
    ],
    [
      "arguments built elsewhere",
      edit("profile.ts", '"get_my_k9s", { token }', '"get_my_k9s", Object.fromEntries([["token", token]])'),
      ["profile.ts:3: get_my_k9s's arguments are not an object literal"],
    ],
  ])("reports %s", (_, files, expected) => {
    expect(problemsOf(files)).toStrictEqual(expected);
  });

  it("reports a key renamed in the table's result record", () => {
    const table = sample();
    table.results.TranscriptResult = ["transcript"];
    expect(problemsOf(baseline, table)).toStrictEqual([
      "dictation.ts:3: stop_dictation: its TranscriptResult lacks transcript; has text, which the back end does not write",
    ]);
  });

  it("takes known commands and keys as the table's own, and says when the table catches up", () => {
    const files = edit(
      "teams.ts",
      "};",
      '  getLinked: (token: string) => invokeCommand<string>("get_linked", { token, month: "2026-03" }),\n' +
        '  getTeamsGrouped: (token: string) => invokeCommand<Team[]>("get_teams", { token, groupBy: "month" }),\n};',
    );
    const allow: Allowances = {
      commands: [
        {
          name: "get_linked",
          area: "teams",
          async: false,
          params: [
            { key: "token", kind: "text", required: true },
            { key: "month", kind: "optional_text", required: false },
          ],
          result: { kind: "text" },
          why: "sample",
        },
      ],
      results: {},
      extraKeys: [{ command: "get_teams", key: "groupBy", why: "sample" }],
    };
    expect(problemsOf(files, sample(), allow)).toStrictEqual([]);
    expect(problemsOf(files)).toStrictEqual([
      "teams.ts:7: get_linked: no such command in the command table",
      "teams.ts:8: get_teams: sends groupBy, which get_teams does not read (it reads token, status)",
    ]);
    const caughtUp = sample();
    caughtUp.commands.push({ ...allow.commands[0] });
    expect(problemsOf(files, caughtUp, allow)).toContain(
      "get_linked is in the command table now: drop it from the known commands",
    );
  });
});

describe("the table file", () => {
  it("reads the sample as agreed", () => {
    const table = sample();
    expect(table.commands.map((c) => c.name)).toContain("stop_dictation");
    expect(table.outside_services).toStrictEqual(["flock", "vigilant"]);
  });

  it.each([
    ["not json", "sample: not JSON"],
    ["[]", "sample: not a JSON object"],
    ['{"commands": {}}', 'sample: "commands" is not a list'],
    [
      '{"commands": [{"name": "x", "area": "a", "async": false, "params": [{"key": "k", "kind": "words", "required": true}], "result": {"kind": "nothing"}}]}',
      'sample: command x: parameter k has an unknown kind "words"',
    ],
    [
      '{"commands": [{"name": "x", "area": "a", "async": false, "params": [], "result": {"kind": "nothing"}}], "requests": {}, "results": {}}',
      'sample: "outside_services" is not a list of ids',
    ],
  ])("refuses %s", (text, message) => {
    expect(() => parseCommandTable(text, "sample")).toThrow(message);
  });

  it.each([
    ["teams", "teams.ts"],
    ["k9_training", "k9Training.ts"],
    ["annual_certifications", "annualCertifications.ts"],
  ])("area %s is the api file %s", (area, file) => {
    expect(apiFileOfArea(area)).toBe(file);
  });
});
