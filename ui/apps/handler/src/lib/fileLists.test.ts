import { describe, expect, it } from "vitest";
import table from "../../../../../tests/fixtures/file-lists.json";
import { listedFiles, type FileListForm } from "./fileLists";

// The table the back end's codec and records are tested with (core
// commands/tests/file_lists_test.cpp): the page reads every list alike.
describe("listedFiles reads each stored list as the back end does", () => {
  it.each(table.cases.map((c) => [c.about, c] as const))("%s", (_about, c) => {
    expect(listedFiles(c.text, c.form as FileListForm)).toEqual("files" in c ? c.files : []);
  });
});
