// What the page calls that the command table does not answer, written down so
// that the contract test can hold everything else to the table.
import type { Allowances } from "./check";

const token = { key: "token", kind: "text", required: true } as const;

export const allowances: Allowances = {
  commands: [
    {
      name: "get_linked_reports",
      area: "linked_reports",
      async: false,
      params: [token, { key: "month", kind: "optional_text", required: false }],
      result: { kind: "record_list", type: "LinkedReport" },
      why: "the team statistics screen asks for the month's approved linked reviews; no command answers it, so the call fails as an unknown command and the screen shows no linked rows",
    },
    {
      name: "get_linked_report_pdf",
      area: "linked_reports",
      async: false,
      params: [token, { key: "id", kind: "text", required: true }],
      result: { kind: "text" },
      why: "the activities group offers a linked review's PDF (Base64 text); no command answers it",
    },
  ],
  results: {
    LinkedReport: [
      "id",
      "handler_name",
      "k9_name",
      "month",
      "patrol",
      "detection",
      "track",
      "apprehension",
      "training_minutes",
    ],
  },
  extraKeys: [
    {
      command: "get_detailed_team_stats",
      key: "groupBy",
      why: "sent for the screens' sake; the back end does not read it",
    },
  ],
};
