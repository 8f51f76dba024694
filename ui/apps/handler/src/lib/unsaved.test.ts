import { afterEach, describe, expect, it, vi } from "vitest";
import { editorChanged, mayDiscard } from "./unsaved";

describe("asking before discarding", () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    [false, null, true, 0],
    [true, true, true, 1],
    [true, false, false, 1],
  ])("changed %s, answer %s: closes %s after %i questions", (changed, answer, closes, asked) => {
    const confirm = vi.fn(() => answer === true);
    vi.stubGlobal("window", { confirm });
    expect(mayDiscard(changed, "Discard?")).toBe(closes);
    expect(confirm).toHaveBeenCalledTimes(asked);
  });

  it.each([
    [{ html: "<p>a</p>", photos: ["x.png"] }, "<p>a</p>", ["x.png"], false],
    [{ html: "<p>a</p>", photos: ["x.png"] }, "<p>ab</p>", ["x.png"], true],
    [{ html: "", photos: [] }, "", ["x.png"], true],
    [{ html: "", photos: ["x.png", "y.png"] }, "", ["y.png", "x.png"], true],
    [{ html: "", photos: ["x.png"] }, "", [], true],
  ])("editor saved as %j, now %j with %j: changed %s", (saved, html, photos, changed) => {
    expect(editorChanged(saved, html, photos)).toBe(changed);
  });
});
