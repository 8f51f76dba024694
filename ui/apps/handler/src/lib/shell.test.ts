import { describe, expect, it } from "vitest";
import { acceptFromFilters, getAppVersion, isDesktopShell, mockPathFor, resolvePickedPath } from "./shell";

describe("outside the desktop shell", () => {
  it("reports no shell and the dev version", async () => {
    expect(isDesktopShell()).toBe(false);
    expect(await getAppVersion()).toBe("dev");
  });

  it.each([
    [undefined, ""],
    [[], ""],
    [[{ name: "Whisper model", extensions: ["bin"] }], ".bin"],
    [[{ name: "Images", extensions: ["png", "jpg"] }, { name: "PDF", extensions: ["pdf"] }], ".png,.jpg,.pdf"],
  ])("filters %j accept %j", (filters, accept) => {
    expect(acceptFromFilters(filters)).toBe(accept);
  });

  it("makes up a path for a picked file and leaves other paths alone", () => {
    expect(mockPathFor("model.bin")).toBe("/mock/path/model.bin");
    expect(resolvePickedPath("/home/user/model.bin")).toBe("/home/user/model.bin");
  });
});
