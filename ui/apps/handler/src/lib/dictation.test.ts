import { describe, expect, it } from "vitest";
import { closingAction, downloadProgressText, type DictationState } from "./dictation";

describe("downloadProgressText", () => {
  const expected = 147951465;
  it.each([
    [0, expected, "0 % (0 of 141 MB)"],
    [66578160, expected, "45 % (63 of 141 MB)"],
    [expected - 1, expected, "99 % (141 of 141 MB)"],
    [expected, expected, "100 % (141 of 141 MB)"],
    [expected * 2, expected, "100 % (282 of 141 MB)"],
    [5, 0, "100 % (0 of 0 MB)"],
  ])("%i of %i bytes reads %s", (received, total, text) => {
    expect(downloadProgressText({ received_bytes: received, expected_bytes: total })).toBe(text);
  });
});

describe("closing a screen that records", () => {
  it.each([
    ["idle", "none"],
    ["starting", "cancel-when-started"],
    ["recording", "cancel"],
    ["transcribing", "none"],
  ] as [DictationState, string][])("in %s: %s", (state, action) => {
    expect(closingAction(state)).toBe(action);
  });
});
