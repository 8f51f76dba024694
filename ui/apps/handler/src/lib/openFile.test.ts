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
    [
      {
        file: "Gala Video.mp4",
        kind: "MPEG-4 video",
        folder: "/home/k9/launch/halvern_files/fundraisers/f1",
        reason: "not-viewable",
        detail: "it lies in none of the folders whose files are shown",
      },
      '"Gala Video.mp4" (MPEG-4 video) was not opened: it lies in none of the folders whose files are shown. It was asked for in /home/k9/launch/halvern_files/fundraisers/f1.',
    ],
    [
      { file: "", kind: "", folder: "", reason: "not-viewable", detail: "asset address names no local path" },
      "The file was not opened: asset address names no local path.",
    ],
  ] as const)("%o", (event, text) => {
    expect(notOpenedText(event)).toBe(text);
  });
});
