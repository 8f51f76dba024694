import { describe, expect, test } from "vitest";
import { documentFileType, isPictureFile } from "./entry";
import { quickEntryEnd, refusedDocument, refusedNowText } from "./quickEntry";

const tooLarge = "Source file is larger than the limit of 64 bytes";

describe("the end of Quick Entry", () => {
  test.each([
    [3, [], "Successfully imported 3 training records!", []],
    [1, [], "Successfully imported 1 training records!", []],
    [
      3,
      [refusedDocument("/scans/form-1.pdf", tooLarge), refusedDocument("C:\\scans\\photo-2.png", tooLarge)],
      "Imported 3 training records. 2 documents were not attached; their logs were saved without them:",
      [`"form-1.pdf": ${tooLarge}.`, `"photo-2.png": ${tooLarge}.`],
    ],
    [
      1,
      [refusedDocument("/scans/Warrant.pdf ", "Unauthorized: SQLite error: Query returned no rows")],
      "Imported 1 training record. 1 document was not attached; its log was saved without it:",
      ['"Warrant.pdf ": SQLite error: Query returned no rows.'],
    ],
  ])("%i saved with %j refused", (saved, refused, summary, refusals) => {
    expect(quickEntryEnd(saved, refused)).toEqual({ summary, refusals });
  });

  test("a refusal told at the foot of the form names its document and reason", () => {
    expect(refusedNowText(refusedDocument("/scans/form-3.JPG", "Failed to copy file: No space left on device"))).toBe(
      'The training log was saved without its document "form-3.JPG": Failed to copy file: No space left on device.',
    );
  });
});

describe("how a chosen document is filed and previewed", () => {
  test.each([
    ["/scans/form.pdf", "document", false],
    ["/scans/FORM.PDF", "document", false],
    ["/scans/Warrant.pdf ", "document", false],
    ["/scans/scan.pdf\t\u00a0", "document", false],
    ["/scans/photo.JPG ", "photo", true],
    ["/scans/photo.png", "photo", true],
    ["/scans.pdf/photo", "photo", false],
    ["/scans/form.pdf.bak", "photo", false],
  ] as const)("%j is a %s", (path, type, picture) => {
    expect(documentFileType(path)).toBe(type);
    expect(isPictureFile(path)).toBe(picture);
  });
});
