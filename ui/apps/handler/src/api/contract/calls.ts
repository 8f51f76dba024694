// Reads every command call of the page's api files with the TypeScript
// compiler: the command's name, the keys sent (and whether each may be left
// out), and the result type, each type described as a plain Shape that the
// contract check compares with the command table.
import ts from "typescript";

export type Shape =
  | { kind: "unknown" }
  | { kind: "null" }
  | { kind: "undefined" }
  | { kind: "string" }
  | { kind: "number" }
  | { kind: "boolean" }
  | { kind: "array"; element: Shape }
  | { kind: "object"; name?: string; fields: Field[] }
  | { kind: "union"; members: Shape[] };

export interface Field {
  key: string;
  /** Declared with "?": the key may be absent. */
  optional: boolean;
  shape: Shape;
}

export interface ApiCall {
  /** The api file's name, e.g. "teams.ts". */
  file: string;
  line: number;
  command: string;
  /** The keys of the arguments object, in the order written. */
  args: Field[];
  result: Shape;
}

export interface ApiReading {
  calls: ApiCall[];
  /** Calls the reader cannot check: not written as the contract test reads them. */
  problems: string[];
}

// Nested records are described this deep; deeper ones read as unknown.
const MAX_DEPTH = 4;

function describe(checker: ts.TypeChecker, type: ts.Type, at: ts.Node, depth = 0): Shape {
  const flags = type.flags;
  if (flags & (ts.TypeFlags.Any | ts.TypeFlags.Unknown)) return { kind: "unknown" };
  if (flags & ts.TypeFlags.Null) return { kind: "null" };
  if (flags & (ts.TypeFlags.Undefined | ts.TypeFlags.Void)) return { kind: "undefined" };
  if (flags & ts.TypeFlags.StringLike) return { kind: "string" };
  if (flags & ts.TypeFlags.NumberLike) return { kind: "number" };
  if (flags & ts.TypeFlags.BooleanLike) return { kind: "boolean" };
  if (type.isUnion()) {
    const members: Shape[] = [];
    for (const member of type.types) {
      const shape = describe(checker, member, at, depth);
      // true | false reach here as two boolean literals
      if (!members.some((m) => m.kind === shape.kind && m.kind !== "object" && m.kind !== "array")) members.push(shape);
    }
    return members.length === 1 ? members[0] : { kind: "union", members };
  }
  if (depth >= MAX_DEPTH) return { kind: "unknown" };
  if (checker.isArrayType(type)) {
    const [element] = checker.getTypeArguments(type as ts.TypeReference);
    return { kind: "array", element: element ? describe(checker, element, at, depth + 1) : { kind: "unknown" } };
  }
  if (flags & ts.TypeFlags.Object) {
    const fields = checker.getPropertiesOfType(type).map((property) => ({
      key: property.name,
      optional: (property.flags & ts.SymbolFlags.Optional) !== 0,
      shape: describe(checker, checker.getTypeOfSymbolAtLocation(property, at), at, depth + 1),
    }));
    const symbolName = type.aliasSymbol?.name ?? type.getSymbol()?.name;
    const named = symbolName && !symbolName.startsWith("__") ? { name: symbolName } : {};
    return { kind: "object", ...named, fields };
  }
  return { kind: "unknown" };
}

/**
 * True when the type names undefined, so that withoutUndefined may drop the
 * key. A value of unknown type (a request the page passes on unread) counts
 * as sent.
 */
export function mayBeUndefined(shape: Shape): boolean {
  if (shape.kind === "undefined") return true;
  return shape.kind === "union" && shape.members.some(mayBeUndefined);
}

function declaredIn(checker: ts.TypeChecker, node: ts.Expression, name: string, fileSuffix: string): boolean {
  if (!ts.isIdentifier(node) || node.text !== name) return false;
  let symbol = checker.getSymbolAtLocation(node);
  if (symbol && symbol.flags & ts.SymbolFlags.Alias) symbol = checker.getAliasedSymbol(symbol);
  return symbol?.declarations?.some((d) => d.getSourceFile().fileName.endsWith(fileSuffix)) ?? false;
}

function keyOf(property: ts.ObjectLiteralElementLike): string | undefined {
  if (ts.isShorthandPropertyAssignment(property)) return property.name.text;
  if (ts.isPropertyAssignment(property) && (ts.isIdentifier(property.name) || ts.isStringLiteral(property.name)))
    return property.name.text;
  return undefined;
}

/**
 * Every call of invokeCommand in the program's files below apiDir (tests
 * left out). A call is readable when it names its command as a string
 * literal, gives its result type as a type argument, and writes its
 * arguments as an object literal of plain keys (or leaves them out).
 */
export function readApiCalls(program: ts.Program, apiDir: string): ApiReading {
  const checker = program.getTypeChecker();
  const calls: ApiCall[] = [];
  const problems: string[] = [];
  for (const source of program.getSourceFiles()) {
    const fileName = source.fileName;
    if (!fileName.startsWith(apiDir + "/") || fileName.endsWith(".test.ts") || source.isDeclarationFile) continue;
    const file = fileName.slice(apiDir.length + 1);
    const visit = (node: ts.Node): void => {
      if (ts.isCallExpression(node)) {
        const line = source.getLineAndCharacterOfPosition(node.getStart(source)).line + 1;
        const where = file + ":" + line;
        if (declaredIn(checker, node.expression, "postCommand", "/bridge.ts") && file !== "invoke.ts") {
          problems.push(where + ": calls postCommand; commands go through invokeCommand");
        }
        if (declaredIn(checker, node.expression, "invokeCommand", "/invoke.ts")) {
          const [nameArg, argsArg] = node.arguments;
          const resultNode = node.typeArguments?.[0];
          if (!nameArg || !ts.isStringLiteralLike(nameArg)) {
            problems.push(where + ": the command's name is not a string literal");
          } else if (!resultNode) {
            problems.push(where + ": " + nameArg.text + " gives no result type (invokeCommand<T>)");
          } else if (argsArg && !ts.isObjectLiteralExpression(argsArg)) {
            problems.push(where + ": " + nameArg.text + "'s arguments are not an object literal");
          } else {
            const args: Field[] = [];
            let readable = true;
            for (const property of argsArg?.properties ?? []) {
              const key = keyOf(property);
              if (key === undefined) {
                problems.push(where + ": " + nameArg.text + "'s arguments hold a spread or a computed key");
                readable = false;
                continue;
              }
              const value = ts.isShorthandPropertyAssignment(property)
                ? checker.getTypeOfSymbolAtLocation(checker.getShorthandAssignmentValueSymbol(property)!, property)
                : checker.getTypeAtLocation((property as ts.PropertyAssignment).initializer);
              const shape = describe(checker, value, property);
              args.push({ key, optional: mayBeUndefined(shape), shape });
            }
            if (readable) {
              const result = describe(checker, checker.getTypeFromTypeNode(resultNode), resultNode);
              calls.push({ file, line, command: nameArg.text, args, result });
            }
          }
        }
      }
      ts.forEachChild(node, visit);
    };
    visit(source);
  }
  return { calls, problems };
}

/** The program of the page's api files, with the page's own compiler options. */
export function apiProgram(pageDir: string, host?: ts.CompilerHost): ts.Program {
  const configPath = pageDir + "/tsconfig.json";
  const config = ts.readConfigFile(configPath, ts.sys.readFile);
  if (config.error) throw new Error(ts.flattenDiagnosticMessageText(config.error.messageText, "\n"));
  const parsed = ts.parseJsonConfigFileContent(config.config, ts.sys, pageDir);
  const apiDir = pageDir + "/src/api";
  const roots = parsed.fileNames.filter(
    (f) => f.startsWith(apiDir + "/") && !f.endsWith(".test.ts") && !f.startsWith(apiDir + "/contract/"),
  );
  return ts.createProgram(roots, { ...parsed.options, types: [], noEmit: true }, host);
}
