import { describe, expect, it } from "vitest";
import type { Team } from "../../api/types";
import {
  choosableTeams,
  detectionCheck,
  detectionCountsOf,
  detectionRequest,
  fileNameOf,
  mediaTypeOf,
  patrolCheck,
  patrolCountsOf,
  patrolRequest,
  protectionCheck,
  saveFailureText,
  typedNumberText,
  specialtyFor,
  trackRequest,
  type DetectionFields,
  type PatrolFields,
} from "./activityForms";

const common = { teamId: "t1", activityDate: "2026-03-04T10:15", caseNumber: "", notes: "" };
const team = (id: string, status: string, specialties: string[] = []) =>
  ({ id, status, specialties, handler_name: "H " + id, k9_name: "K " + id }) as Team;

describe("media type of a chosen file", () => {
  it.each([
    ["clip.MOV", "patrol", true, "video/quicktime"],
    ["clip.MOV", "handler", true, "video/mov"],
    ["shot.jpg", "detection", false, "image/jpeg"],
    ["shot.jpg", "protection", false, "image/jpg"],
    ["film.mkv", "track", true, "video/mkv"],
    ["film.mkv", "handler", false, "image/mkv"],
    ["a.b/photo.PNG", "patrol", false, "image/png"],
  ] as const)("%s from the %s form", (name, type, isVideo, fileType) => {
    expect(mediaTypeOf(name, type)).toEqual({ isVideo, fileType });
  });

  it("takes the name after the last slash or backslash", () => {
    expect(fileNameOf("/home/me/Pictures/dog.jpg")).toBe("dog.jpg");
    expect(fileNameOf("C:\\mock\\path\\dog.jpg")).toBe("dog.jpg");
  });
});

describe("patrol search", () => {
  const fields: PatrolFields = {
    ...common,
    counts: { residence: 2, business: 0, vehicle: 0, yard: 1, track: 0 },
    locate: true,
    guardAndBark: false,
    surrender: false,
    apprehension: true,
  };

  it("sends the counted areas in the fixed order and leaves empty texts out", () => {
    const request = patrolRequest(fields);
    expect(request.environment).toEqual(["residence", "yard"]);
    expect(request.environment_counts).toEqual({ residence: 2, yard: 1 });
    expect("case_number" in request && request.case_number !== undefined).toBe(false);
    expect(request.notes).toBeUndefined();
  });

  it("needs a locate answer and at least one area", () => {
    expect(patrolCheck(fields)).toBeNull();
    expect(patrolCheck({ ...fields, locate: null })).not.toBeNull();
    expect(patrolCheck({ ...fields, counts: { residence: 0 } })).toBe(
      "Team, date/time, at least one area searched, and locate status are required",
    );
    expect(patrolCheck({ ...fields, teamId: "" })).not.toBeNull();
  });

  it.each([
    [{ environment_counts: '{"yard":2,"vehicle":1}', environment: "vehicle,yard" }, { yard: 2, vehicle: 1, residence: 0 }],
    [{ environment_counts: "not json", environment: "yard" }, { yard: 0, residence: 0 }],
    [{ environment_counts: null, environment: "residence,,business" }, { residence: 1, business: 1, yard: 0 }],
  ])("an edit of %j starts from its counts", (record, expected) => {
    expect(patrolCountsOf(record)).toMatchObject(expected);
  });
});

describe("track", () => {
  it("keeps hidden result tags as they are", () => {
    const request = trackRequest({ ...common, subjectType: "missing_person", locate: true, apprehension: false, guardAndBark: true, surrender: false });
    expect(request.guard_and_bark).toBe(true);
    expect(request.subject_type).toBe("missing_person");
  });
});

describe("detection", () => {
  const fields: DetectionFields = {
    ...common,
    specialty: "",
    counts: { business: 0, residence: 3, vehicle: 1 },
    trafficStop: true,
    searchWarrant: false,
    alerts: false,
    alertCount: 0,
    contrabandLocated: false,
    contrabandDescription: "",
  };

  it("sends the total as quantity and detection as the empty specialty", () => {
    const request = detectionRequest(fields);
    expect(request).toMatchObject({ environment: ["residence", "vehicle"], quantity: 4, specialty: "detection", traffic_stop: true, alert_count: 0 });
    expect(request.contraband_description).toBeUndefined();
  });

  it("needs places and an alerts answer", () => {
    expect(detectionCheck(fields)).toBeNull();
    expect(detectionCheck({ ...fields, alerts: null })).not.toBeNull();
    expect(detectionCheck({ ...fields, counts: {} })).not.toBeNull();
  });

  it("reads name:count pairs; stored names of several places start at zero, one place takes the quantity", () => {
    expect(detectionCountsOf("business:2, vehicle:x,residence")).toEqual({ business: 2, residence: 0, vehicle: 0 });
    expect(detectionCountsOf("residence,vehicle", 5)).toEqual({ business: 0, residence: 0, vehicle: 0 });
    expect(detectionCountsOf("vehicle", 3)).toEqual({ business: 0, residence: 0, vehicle: 3 });
  });

  it("takes the team's first specialty", () => {
    expect(specialtyFor(team("a", "active", ["narcotics", "explosives"]), "detection")).toBe("narcotics");
    expect(specialtyFor(team("a", "active"), "detection")).toBe("detection");
    expect(specialtyFor(undefined, "tracking")).toBe("tracking");
  });
});

describe("the rest", () => {
  it("offers active and training teams only", () => {
    const teams = [team("a", "active"), team("b", "retired"), team("c", "training")];
    expect(choosableTeams(teams).map((t) => t.id)).toEqual(["a", "c"]);
  });

  it("needs a description that is more than blanks", () => {
    expect(protectionCheck({ ...common, incidentDescription: "   " })).not.toBeNull();
    expect(protectionCheck({ ...common, incidentDescription: " bite " })).toBeNull();
  });

  it("shows a refusal as the form's fixed failure and the back end's reason, a page error as its message", () => {
    expect(saveFailureText("Handlers can only log activities for their own team", false, "track")).toBe("Failed to log track. Handlers can only log activities for their own team.");
    expect(saveFailureText("no such record", true, "detection")).toBe("Failed to update detection. no such record.");
    expect(saveFailureText(new Error("Could not read the file a.jpg"), false, "track")).toBe("Could not read the file a.jpg");
  });

  it.each([
    ["04", "4"],
    ["40", "40"],
    ["0", "0"],
    ["007", "7"],
    ["", ""],
    ["-05", "-5"],
    ["10", "10"],
  ])("a number field typed %j shows %j", (typed, shown) => {
    expect(typedNumberText(typed)).toBe(shown);
  });
});
