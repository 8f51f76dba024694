import { describe, expect, it } from "vitest";
import { errorText } from "./errors";

describe("errorText", () => {
  it.each([
    ["Unauthorized: session expired", undefined, "Unauthorized: session expired"],
    ["Unauthorized: session expired", "Failed to save.", "Unauthorized: session expired"],
    ["", "Failed to save.", ""],
    [new Error("The desktop shell is not available"), undefined, "The desktop shell is not available"],
    [new Error("The desktop shell is not available"), "Failed to save.", "Failed to save."],
    [{ code: 1 }, "Failed to save.", "Failed to save."],
    [42, undefined, "42"],
    [null, undefined, "null"],
  ])("%j with fallback %j reads %j", (error, fallback, text) => {
    expect(errorText(error, fallback)).toBe(text);
  });
});
