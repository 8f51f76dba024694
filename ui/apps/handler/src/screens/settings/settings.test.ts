import { describe, expect, it } from "vitest";
import {
  enableProtectionError,
  k9Request,
  modelInstalledText,
  modelSizeMb,
  releaseDateText,
  removeK9Question,
  serviceLoginCatalog,
  serviceShortName,
  updateStatusLine,
} from "./settings";

describe("enable-protection checks", () => {
  it.each([
    ["  ", "secret", "secret", "Enter a username."],
    ["handler", "abc", "abc", "Password must be at least 4 characters."],
    ["handler", "abcd", "abce", "Passwords do not match."],
    ["handler", "abc", "xyz", "Password must be at least 4 characters."],
    ["handler", "abcd", "abcd", null],
  ])("%j / %j / %j -> %j", (user, password, confirm, expected) => {
    expect(enableProtectionError(user, password, confirm)).toBe(expected);
  });
});

describe("speech model", () => {
  it.each([
    [147951465, 141],
    [1048576, 1],
    [0, 0],
  ])("%i bytes are %i MB", (bytes, mb) => {
    expect(modelSizeMb(bytes)).toBe(mb);
  });

  it("names the size only when there is one", () => {
    expect(modelInstalledText(147951465)).toBe("Speech model installed (141 MB). Use the mic in the report editor to dictate.");
    expect(modelInstalledText(0)).toBe("Speech model installed. Use the mic in the report editor to dictate.");
  });
});

describe("own K9s", () => {
  it.each([
    [" Rex ", "  ", "active", { k9_name: "Rex", status: "active" }],
    ["Rex", " Malinois ", "training", { k9_name: "Rex", breed: "Malinois", status: "training" }],
  ])("%j %j %j", (name, breed, status, request) => {
    expect(k9Request(name, breed, status)).toStrictEqual(request);
  });

  it("asks before removing", () => {
    expect(removeK9Question("Rex")).toBe('Remove K9 "Rex"? Existing logs for this K9 are kept.');
  });
});

describe("service logins", () => {
  it("names each service by the part before the dash", () => {
    expect(serviceLoginCatalog.map((s) => serviceShortName(s.name))).toStrictEqual([
      "Flock Safety",
      "Vigilant",
      "TLO",
      "Watch Duty",
      "Broadcastify",
      "Microsoft Outlook",
    ]);
    expect(serviceShortName("No dash")).toBe("No dash");
  });
});

describe("update block", () => {
  it.each([
    [{ state: "idle" }, null],
    [{ state: "checking" }, null],
    [{ state: "up-to-date" }, "You're on the latest version."],
    [{ state: "unavailable" }, "Updates are not available in this environment."],
    [{ state: "unavailable", message: "Not here" }, "Not here"],
    [{ state: "error" }, "Update check failed."],
    [{ state: "error", message: "boom" }, "boom"],
    [{ state: "available", newVersion: "2.0.0" }, "Version 2.0.0 is available"],
    [{ state: "downloading", newVersion: "2.0.0" }, "Version 2.0.0 is available"],
    [{ state: "ready" }, "Update installed. Restart to finish."],
  ] as const)("%j -> %j", (status, line) => {
    expect(updateStatusLine(status)).toBe(line);
  });

  it("reads a bare release date as a local calendar date", () => {
    expect(releaseDateText("2026-03-01", "en-US")).toBe(new Date(2026, 2, 1).toLocaleDateString("en-US"));
    expect(releaseDateText("not a date")).toBe("not a date");
  });
});
