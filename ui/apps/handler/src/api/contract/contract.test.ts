// The page's api files against the command table the back end's build wrote
// (see table.ts for where it is found): a command renamed, a key renamed or
// dropped, a result record's key renamed on either side fails here.
import ts from "typescript";
import { beforeAll, describe, expect, it } from "vitest";
import { outsideServices } from "../../lib/outsideServices";
import { apiProgram, readApiCalls, type ApiReading } from "./calls";
import { checkContract } from "./check";
import { allowances } from "./known";
import { locateCommandTable, readCommandTable, tableFromEnvironment, type CommandTable } from "./table";

const pathOf = (relative: string) => decodeURIComponent(new URL(relative, import.meta.url).pathname).replace(/\/$/, "");
const pageDir = pathOf("../../../");
const repoRoot = pathOf("../../../../../../");
const apiDir = pageDir + "/src/api";

// The api's own plumbing: no command calls of their own.
const plumbing = ["bridge.ts", "invoke.ts", "index.ts"];

// The back end's build writes the table by a CMake rule that names the file.
// Until that rule exists the table cannot be had and the checks against it
// are skipped; once it does (or HALVERN_COMMAND_TABLE names a file), a
// missing table fails them with the reason.
const exportBuilt =
  tableFromEnvironment() !== undefined ||
  ts.sys
    .readDirectory(repoRoot, [".txt"], ["build*", "**/node_modules", "ui"], undefined, 4)
    .some((f) => f.endsWith("/CMakeLists.txt") && (ts.sys.readFile(f) ?? "").includes("command-table.json"));

let table: CommandTable;
let reading: ApiReading;

beforeAll(() => {
  if (!exportBuilt) return;
  table = readCommandTable(locateCommandTable(repoRoot));
  reading = readApiCalls(apiProgram(pageDir), apiDir);
});

describe.skipIf(!exportBuilt)("the page's api against the command table", () => {
  it("reads every call of every api file", () => {
    expect(reading.problems).toStrictEqual([]);
    const apiFiles = ts.sys
      .readDirectory(apiDir, [".ts"], undefined, undefined, 1)
      .map((f) => f.slice(apiDir.length + 1))
      .filter((f) => !f.endsWith(".test.ts") && !plumbing.includes(f));
    const filesWithCalls = new Set(reading.calls.map((c) => c.file));
    expect([...filesWithCalls].sort()).toStrictEqual(apiFiles.sort());
  });

  it("calls only commands the table has, with its keys, in its areas' files, typed as it answers", () => {
    expect(checkContract(reading.calls, table, allowances)).toStrictEqual([]);
  });

  it("lists the outside services the back end lists", () => {
    expect(outsideServices.map((s) => s.id)).toStrictEqual(table.outside_services);
  });
});

describe("the rest of the page", () => {
  it("reaches commands only through the api files", () => {
    const offenders: string[] = [];
    for (const file of ts.sys.readDirectory(pageDir + "/src", [".ts", ".tsx"])) {
      if (file.startsWith(apiDir + "/")) continue;
      const source = ts.createSourceFile(file, ts.sys.readFile(file) ?? "", ts.ScriptTarget.Latest, false);
      for (const statement of source.statements) {
        if (!ts.isImportDeclaration(statement)) continue;
        const bindings = statement.importClause?.namedBindings;
        if (!bindings || !ts.isNamedImports(bindings)) continue;
        for (const element of bindings.elements) {
          const imported = (element.propertyName ?? element.name).text;
          if (imported === "invokeCommand" || imported === "postCommand")
            offenders.push(file.slice(pageDir.length + 1) + " imports " + imported);
        }
      }
    }
    expect(offenders).toStrictEqual([]);
  });
});
