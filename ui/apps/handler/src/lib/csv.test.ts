import { describe, expect, it } from "vitest";
import { neutralisedCell, restoredCell } from "./csv";

describe("CSV cells", () => {
  it.each([
    ["=SUM(A1:A9)", "'=SUM(A1:A9)"],
    ["+1 555 0100", "'+1 555 0100"],
    ["-2 degrees", "'-2 degrees"],
    ["@cmd", "'@cmd"],
    ["\tindented", "'\tindented"],
    ["\rcarriage", "'\rcarriage"],
    ["'=already quoted", "''=already quoted"],
    ["''+twice", "'''+twice"],
    ["plain text", "plain text"],
    ["it's fine", "it's fine"],
    ["'quoted word", "'quoted word"],
    ["a=b", "a=b"],
    ["", ""],
    ["120", "120"],
  ])("%j is written %j and read back unchanged", (value, written) => {
    expect(neutralisedCell(value)).toBe(written);
    expect(restoredCell(written)).toBe(value);
  });

  it("leaves cells of other programs' files as they are unless they carry the apostrophe", () => {
    expect(restoredCell("=1+1")).toBe("=1+1");
    expect(restoredCell("'word")).toBe("'word");
  });
});
