import { describe, expect, it } from "vitest";
import { describeError, lineKind, maskToken } from "./lines";

describe("diagnostic lines", () => {
  it.each([
    ["✓ Token exists: Yes", "success"],
    ["✗ No token - please log in", "failure"],
    ["⚠ Could not delete test team: gone", "warning"],
    ["Testing get_teams command...", "plain"],
    ["First team: A / B", "plain"],
    ["", "plain"],
  ])("%j is %s", (line, kind) => {
    expect(lineKind(line)).toBe(kind);
  });

  it("never shows any part of the token", () => {
    const token = "0f8c2a4e-1111-4222-8333-944455556666";
    const shown = maskToken(token);
    for (let i = 0; i + 4 <= token.length; i++) expect(shown).not.toContain(token.slice(i, i + 4));
    expect(maskToken(null)).toBe("None");
  });

  it.each([
    ["Unauthorized: SQLite error: Query returned no rows", "Unauthorized: SQLite error: Query returned no rows"],
    [new Error("boom"), "boom"],
    [{ code: 1 }, '{"code":1}'],
  ])("error %j reads %j", (error, text) => {
    expect(describeError(error)).toBe(text);
  });
});
