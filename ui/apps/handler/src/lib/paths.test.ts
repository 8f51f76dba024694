import { describe, expect, test } from "vitest";
import { kindExtension } from "./paths";

describe("the extension that says a file's kind", () => {
  test.each([
    ["Warrant.pdf", "pdf"],
    ["Warrant.pdf ", "pdf"],
    ["Spender Liste.txt  ", "txt"],
    ["notes.TXT\t\n\u00a0\u3000", "txt"],
    ["/home/me/a.b/Report.PDF", "pdf"],
    ["C:\\Users\\me\\scan.JPG ", "jpg"],
    ["archive.tar.gz", "gz"],
    ["name.", ""],
    ["name. ", ""],
    [".pdf", ""],
    [".pdf ", ""],
    ["README", ""],
    ["pdf ", ""],
    ["", ""],
  ])("%j gives %j", (path, extension) => {
    expect(kindExtension(path)).toBe(extension);
  });
});
