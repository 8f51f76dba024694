import { describe, expect, it } from "vitest";
import { isUpdateAvailable, NOT_CONFIGURED_MESSAGE, statusFromCheckError } from "./updater";

describe("a failed update check", () => {
  it.each([
    ["Updater is not configured", "unavailable"],
    ["no update ENDPOINT set", "unavailable"],
    ["the update server is Not Configured", "unavailable"],
    ["No such file or directory", "unavailable"],
    ["updates disabled by the build", "unavailable"],
    ["public key missing", "unavailable"],
    ["signature check failed", "error"],
    ["connection refused", "error"],
  ])("%j gives %s", (text, state) => {
    const status = statusFromCheckError(text, "1.2.3");
    expect(status.state).toBe(state);
    expect(status.currentVersion).toBe("1.2.3");
    expect(status.message).toBe(state === "unavailable" ? NOT_CONFIGURED_MESSAGE : text);
  });

  it("reads the message of an error object", () => {
    expect(statusFromCheckError(new Error("updater off"), "1").state).toBe("unavailable");
  });

  it.each([
    ["available", true],
    ["downloading", true],
    ["ready", true],
    ["idle", false],
    ["checking", false],
    ["up-to-date", false],
    ["unavailable", false],
    ["error", false],
  ] as const)("%s counts as available: %s", (state, available) => {
    expect(isUpdateAvailable(state)).toBe(available);
  });
});
