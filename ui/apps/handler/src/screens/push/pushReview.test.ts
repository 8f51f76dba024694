import { describe, expect, it } from "vitest";
import type { ActivityAnalytics, DiscoveredNode, ExpiringCertification, ReportArtifact, TrainingLog, User } from "../../api/types";
import {
  PIN_MISMATCH_TEXT,
  certificationSections,
  certificationsSubtitle,
  connectIdentity,
  decisionEvent,
  decisionText,
  deliveredText,
  deploymentReviewBody,
  deploymentReviewSections,
  diagnosticsAddress,
  entryCount,
  failureText,
  offlineDeviceId,
  resetPinAddress,
  savedStatsText,
  selectedNode,
  selectionAfterScan,
  sessionEndedText,
  statsBundleText,
  statsFileName,
  statsSubtitle,
  trainingLogSummaries, notSentText } from "./pushReview";

function user(fields: Partial<User> = {}): User {
  return {
    id: "u1",
    username: "dana",
    full_name: "Dana Reyes",
    role: "Handler",
    badge_number: "K-12",
    k9_name: "Rex",
    k9_breed: null,
    k9_certification: null,
    email: null,
    created_at: "2026-01-01T00:00:00Z",
    is_active: true,
    ...fields,
  };
}

function analytics(fields: Partial<ActivityAnalytics> = {}): ActivityAnalytics {
  const zero = Object.fromEntries(
    [
      "total_patrol_searches", "total_tracks", "total_detections", "total_deployments", "total_locates",
      "total_apprehensions", "total_surrenders", "total_guard_and_bark", "total_alerts", "total_contraband",
      "total_arrests", "total_citations", "total_cases_taken", "total_vehicles_towed", "total_protection",
      "detection_business", "detection_residence", "detection_vehicle", "success_rate", "detection_accuracy",
      "patrol_efficiency", "total_training_minutes", "patrol_tracking_deployments", "patrol_success_rate",
      "detection_callouts", "total_searches", "contraband_hit_rate", "alert_accuracy",
    ].map((k) => [k, 0]),
  ) as unknown as ActivityAnalytics;
  return { ...zero, ...fields };
}

function expiring(handler_name: string, certification_type: string, days: number): ExpiringCertification {
  return {
    handler_name,
    days_until_expiration: days,
    certification: {
      id: "c",
      handler_id: "h",
      certification_name: "n",
      certification_type,
      issue_date: "2025-01-01",
      expiration_date: "2026-01-01",
      issuing_agency: "a",
      certificate_file: null,
      is_current: true,
      created_at: "2025-01-01T00:00:00Z",
    },
  };
}

const node = (url: string, name = "Desk"): DiscoveredNode => ({ url, nodeId: "NODE-1", name, ip: url.slice(5).split(":")[0] });

describe("what the user connects as", () => {
  it.each([
    [user(), { name: "Dana Reyes", badge: "K-12", unit: "Rex" }],
    [user({ full_name: "", badge_number: null, k9_name: null }), { name: "Unknown", badge: "", unit: "" }],
    [null, { name: "Unknown", badge: "", unit: "" }],
  ])("%# connects as %o", (who, expected) => {
    expect(connectIdentity(who)).toStrictEqual(expected);
  });
});

describe("the red box's text", () => {
  it.each([
    ["not connected", "not connected"],
    ["NODE_PIN_MISMATCH", PIN_MISMATCH_TEXT],
    ["handshake: NODE_PIN_MISMATCH (ws://127.0.0.1)", PIN_MISMATCH_TEXT],
    [new Error("Select a supervisor to send to."), "Select a supervisor to send to."],
    [new Error(""), "Operation failed"],
    ["", "Operation failed"],
    [null, "Operation failed"],
    [{ code: 3 }, "Operation failed"],
  ])("%#: %s", (failure, expected) => {
    expect(failureText(failure)).toBe(expected);
  });

  it("advises a reset only when the change was expected", () => {
    expect(PIN_MISMATCH_TEXT).toBe(
      "This supervisor's key changed since you last trusted it. Use \"reset pin\" only if you expected this.",
    );
  });
});

describe("the supervisor's decision", () => {
  it.each([
    ["approve", "Looks good", true, "Supervisor approved your submission — “Looks good”"],
    ["approve", null, true, "Supervisor approved your submission."],
    ["return", null, false, "Supervisor returned your submission."],
    ["Approve", "Fix the dates", false, "Supervisor returned your submission — “Fix the dates”"],
    ["return", "", false, "Supervisor returned your submission."],
  ])("%s with note %s", (decision, note, approved, text) => {
    expect(decisionText({ decision, note })).toStrictEqual({ approved, text });
  });

  it("takes only decision events from the link's events", () => {
    expect(decisionEvent({ kind: "decision", decision: "approve", note: null })?.decision).toBe("approve");
    expect(decisionEvent({ kind: "push", decision: null })).toBeNull();
    expect(decisionEvent(null)).toBeNull();
    expect(decisionEvent("decision")).toBeNull();
  });
});

describe("a session the supervisor's host ended before deciding", () => {
  const ended = (items: string) =>
    `The supervisor's program ended the session before deciding on ${items}. ` +
    "It keeps nothing that waits for a decision: push again when the supervisor is back.";
  it.each<[string, unknown, string | null]>([
    ["one push waiting", { connected: false, nodeId: "NODE-1", undecided: 1 }, ended("the pushed item")],
    ["two pushes waiting", { connected: false, nodeId: "NODE-1", undecided: 2 }, ended("the 2 pushed items")],
    ["nothing waiting", { connected: false, undecided: 0 }, null],
    ["a disconnect", { connected: false }, null],
    ["a connect", { connected: true, nodeId: "NODE-1" }, null],
    ["the host's own state", { hosting: false }, null],
    ["a count that is no number", { connected: false, undecided: "2" }, null],
    ["no payload", null, null],
  ])("%s", (_, payload, text) => {
    expect(sessionEndedText(payload)).toBe(text);
  });
});

describe("the addresses the buttons use", () => {
  it.each([
    // selected, manual, report target -> diagnostics, reset pin
    ["ws://10.0.0.5:7071", " 127.0.0.1 ", "ws://10.0.0.9:7071", "ws://10.0.0.5:7071", "ws://10.0.0.5:7071"],
    ["", " 127.0.0.1 ", "ws://10.0.0.9:7071", "127.0.0.1", "127.0.0.1"],
    ["", "   ", "ws://10.0.0.9:7071", null, "ws://10.0.0.9:7071"],
    ["", "", null, null, null],
  ])("selected %j, typed %j, last target %j", (selected, manual, target, diagnostics, reset) => {
    expect(diagnosticsAddress(selected, manual)).toBe(diagnostics);
    expect(resetPinAddress(selected, manual, target)).toBe(reset);
  });

  it("selects the first host a scan finds only when nothing is selected", () => {
    const found = [node("ws://10.0.0.12:7071"), node("ws://10.0.0.5:7071")];
    expect(selectionAfterScan("", found)).toBe("ws://10.0.0.12:7071");
    expect(selectionAfterScan("ws://10.0.0.5:7071", found)).toBe("ws://10.0.0.5:7071");
    expect(selectionAfterScan("127.0.0.1", [])).toBe("127.0.0.1");
    expect(selectionAfterScan("", [])).toBe("");
  });

  it("names the listed host that is selected", () => {
    const found = [node("ws://10.0.0.12:7071", "Sgt. Lee")];
    expect(selectedNode(found, "ws://10.0.0.12:7071")?.name).toBe("Sgt. Lee");
    expect(selectedNode(found, "127.0.0.1")).toBeUndefined();
  });
});

describe("the datasets' sections", () => {
  it("sums up the month's deployments, rounding halves upward", () => {
    const figures = analytics({
      total_patrol_searches: 4,
      total_tracks: 3,
      total_detections: 2,
      total_apprehensions: 1,
      total_deployments: 7,
      success_rate: 42.5,
      detection_accuracy: 66.4,
      total_training_minutes: 90,
    });
    expect(deploymentReviewSections(figures, "2026-03")).toStrictEqual({
      title: "Deployment Review",
      subtitle: "Month to date — 2026-03",
      sections: [
        {
          heading: "Deployment Summary",
          rows: [
            ["Patrol Searches", "4"],
            ["Tracks", "3"],
            ["Detections", "2"],
            ["Apprehensions", "1"],
            ["Total Deployments", "7"],
          ],
        },
        {
          heading: "Performance",
          rows: [
            ["Success Rate", "43%"],
            ["Detection Accuracy", "66%"],
            ["Training Hours", "2"],
          ],
        },
      ],
    });
    expect(statsSubtitle(figures)).toBe("7 deployments · 43% success");
  });

  it("lists at most twelve expiring certifications, expired ones as such", () => {
    const entries = [
      expiring("Dana Reyes", "Patrol", 30),
      expiring("Sam Ortiz", "", 0),
      expiring("Lee Park", "Narcotics", -4),
      ...Array.from({ length: 12 }, (_, i) => expiring("H" + i, "Tracking", i + 1)),
    ];
    const { title, subtitle, sections } = certificationSections(entries);
    expect([title, subtitle, sections.length, sections[0].heading]).toStrictEqual([
      "Training Certifications",
      "Expiring within 90 days",
      1,
      "Certifications",
    ]);
    expect(sections[0].rows).toHaveLength(12);
    expect(sections[0].rows.slice(0, 4)).toStrictEqual([
      ["Dana Reyes — Patrol", "30 days"],
      ["Sam Ortiz — Cert", "EXPIRED"],
      ["Lee Park — Narcotics", "EXPIRED"],
      ["H0 — Tracking", "1 days"],
    ]);
    expect(certificationsSubtitle(entries)).toBe("15 expiring ≤90d · metadata only");
  });

  it("says so when nothing expires", () => {
    expect(certificationSections([]).sections).toStrictEqual([
      { heading: "Certifications", rows: [["No certifications expiring", "within 90 days"]] },
    ]);
    expect(certificationsSubtitle([])).toBe("0 expiring ≤90d · metadata only");
  });
});

describe("the monthly review's body", () => {
  it.each([
    [null, 0],
    ["", 0],
    ["[]", 0],
    ['["/v/a.mp4","/v/b.mp4"]', 2],
    ["a.mp4, b.mp4 , ,c.mp4", 3],
    ["{not json", 1],
    ["7", 1],
  ])("counts the files of %j as %i", (text, count) => {
    expect(entryCount(text)).toBe(count);
  });

  it("puts the artifact's keys first, then the month's figures, the user and the logs", () => {
    const log: TrainingLog = {
      id: "t1",
      handler_id: "u1",
      training_type: "Obedience",
      training_date: "2026-03-02",
      duration_minutes: 45,
      description: "Heel work",
      skills_practiced: '["heel"]',
      notes: null,
      video_files: '["/v/a.mp4"]',
      created_at: "2026-03-02T10:00:00Z",
    };
    const artifact: ReportArtifact = {
      dtype: "deployment-review",
      manifest: { title: "Deployment Review", subtitle: "s", generatedAt: "g", sectionCount: 2 },
      body: { summary: [], pdfBase64: "JVBERi0=" },
    };
    const figures = analytics({ total_tracks: 3 });
    const logs = trainingLogSummaries([log]);
    const body = deploymentReviewBody(artifact, figures, "2026-03", user({ k9_name: null }), logs);
    expect(Object.keys(body)).toStrictEqual(["summary", "pdfBase64", "metrics", "month", "k9Name", "badge", "trainingLogs"]);
    expect(body).toMatchObject({ metrics: figures, month: "2026-03", k9Name: "", badge: "K-12" });
    expect(body.trainingLogs).toStrictEqual([
      {
        training_type: "Obedience",
        training_date: "2026-03-02",
        duration_minutes: 45,
        description: "Heel work",
        skills_practiced: '["heel"]',
        notes: null,
        media: { videos: 1, photos: 0 },
      },
    ]);
  });
});

describe("messages", () => {
  it.each([
    [1, "Delivered 1 dataset. Awaiting the supervisor's decision…"],
    [2, "Delivered 2 datasets. Awaiting the supervisor's decision…"],
  ])("delivered %i", (count, text) => {
    expect(deliveredText(count)).toBe(text);
  });

  it.each([
    [0, "Saved stats file (0 training logs). Email it to your supervisor to import."],
    [1, "Saved stats file (1 training log). Email it to your supervisor to import."],
    [3, "Saved stats file (3 training logs). Email it to your supervisor to import."],
  ])("saved with %i logs", (count, text) => {
    expect(savedStatsText(count)).toBe(text);
  });
});

describe("the stats file for e-mail", () => {
  const now = new Date(2026, 2, 5, 23, 30, 0, 120);

  it.each([
    ["Dana Reyes", "Dana_Reyes_2026-03-05_halvern-stats.json"],
    ["Night Shift #2", "Night_Shift_2_2026-03-05_halvern-stats.json"],
    ["", "Handler_2026-03-05_halvern-stats.json"],
    ["### ", "Handler_2026-03-05_halvern-stats.json"],
    ["José Ñúñez", "Jos_ez_2026-03-05_halvern-stats.json"],
  ])("for %j is named %s", (full_name, name) => {
    expect(statsFileName(user({ full_name }), now)).toBe(name);
  });

  it.each([
    ["K 12  B", "Dana Reyes", "offline-K-12-B"],
    [null, "Dana  Reyes", "offline-Dana-Reyes"],
    ["", "", "offline-handler"],
  ])("with badge %j and name %j goes offline as %s", (badge_number, full_name, id) => {
    expect(offlineDeviceId(user({ badge_number, full_name }))).toBe(id);
  });

  it("is pretty-printed with its keys in order", () => {
    const text = statsBundleText({ month: "2026-03" }, "DEV-0123456789abcdef", user({ full_name: "", k9_name: null }), "2026-03", now);
    const bundle = JSON.parse(text);
    expect(Object.keys(bundle)).toStrictEqual([
      "format",
      "version",
      "generatedAt",
      "sourceDeviceId",
      "handlerName",
      "k9Name",
      "badge",
      "month",
      "dtype",
      "body",
    ]);
    expect(bundle).toStrictEqual({
      format: "halvern-stats-bundle",
      version: 1,
      generatedAt: now.toISOString(),
      sourceDeviceId: "DEV-0123456789abcdef",
      handlerName: "Handler",
      k9Name: "",
      badge: "K-12",
      month: "2026-03",
      dtype: "deployment-review",
      body: { month: "2026-03" },
    });
    expect(bundle.generatedAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(text.split("\n")[1]).toBe('  "format": "halvern-stats-bundle",');
  });
});

describe("a dataset that was not sent", () => {
  it.each([
    ["training-cert-approval", "Unauthorized: Only supervisors can view expiring certifications", "Training Certifications not sent: Only supervisors can view expiring certifications."],
    ["deployment-review", "rpc timed out", "Stats Snapshot not sent: rpc timed out."],
    ["deployment-review", "not connected.", "Stats Snapshot not sent: not connected."],
  ])("%s refused with %j reads %j", (dtype, reason, text) => {
    expect(notSentText(dtype, reason)).toBe(text);
  });
});
