import { describe, expect, it } from "vitest";
import { withoutUndefined } from "./invoke";

describe("withoutUndefined", () => {
  it.each([
    [{ token: "t", status: undefined }, { token: "t" }],
    [{ token: "t", status: null }, { token: "t", status: null }],
    [{ a: 0, b: "", c: false }, { a: 0, b: "", c: false }],
    [{}, {}],
  ])("%j -> %j", (args, expected) => {
    expect(withoutUndefined(args)).toStrictEqual(expected);
  });
});
