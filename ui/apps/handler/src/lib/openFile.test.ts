import { describe, expect, it } from "vitest";
import { notOpenedText } from "./openFile";

describe("notOpenedText", () => {
  it.each([
    [
      { file: "scan.pdf", kind: "PDF document", folder: "/home/k9/files/teams/t1", reason: "no-application", detail: "No application" },
      '"scan.pdf" (PDF document) could not be opened: no application on this computer opens this kind of file. The file is kept in /home/k9/files/teams/t1.',
    ],
    [
      { file: "run.sh", kind: "shell script", folder: "/data/task_files", reason: "refused", detail: "" },
      '"run.sh" (shell script) was not opened: only documents, pictures, audio, video, text and archives are handed to other programs, never programs or scripts. The file is kept in /data/task_files.',
    ],
  ] as const)("%o", (event, text) => {
    expect(notOpenedText(event)).toBe(text);
  });
});
