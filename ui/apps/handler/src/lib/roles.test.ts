import { describe, expect, it } from "vitest";
import { fundraiserRedirect, isEntryActive, isFundraiserRole, isSupervisorRole, navEntries, roleLabel, userBlockLines } from "./roles";

describe("roles", () => {
  it.each([
    ["Supervisor", "Supervisor", true, false],
    ["supervisor", "Supervisor", true, false],
    ["Fundraiser", "Fundraiser", false, true],
    ["Handler", "Handler", false, false],
    ["", "Handler", false, false],
    [null, "Handler", false, false],
  ])("%j is labelled %s", (role, label, supervisor, fundraiser) => {
    expect(roleLabel(role)).toBe(label);
    expect(isSupervisorRole(role)).toBe(supervisor);
    expect(isFundraiserRole(role)).toBe(fundraiser);
  });

  it.each([
    [{ role: "Handler", badge_number: "123", k9_name: "Rex" }, ["Handler • Badge 123", "K9 Rex"]],
    [{ role: "Supervisor", badge_number: null, k9_name: null }, ["Supervisor"]],
    [{ role: "Fundraiser", badge_number: "", k9_name: "" }, ["Fundraiser"]],
  ])("user block of %j", (user, lines) => {
    expect(userBlockLines(user)).toStrictEqual(lines);
  });
});

describe("menu entries", () => {
  const labels = (isFundraiser: boolean, fundraisingOn: boolean) =>
    navEntries(isFundraiser, fundraisingOn).map((e) => e.label);

  it("gives a fundraiser the one entry whatever the switch says", () => {
    expect(labels(true, true)).toStrictEqual(["Fundraising"]);
    expect(labels(true, false)).toStrictEqual(["Fundraising"]);
  });

  it("puts Fundraising before Settings only while the module is on", () => {
    const base = ["Dashboard", "Team Stats", "Training", "Training Sites", "Reports", "Offense Reference"];
    expect(labels(false, true)).toStrictEqual([...base, "Fundraising", "Settings"]);
    expect(labels(false, false)).toStrictEqual([...base, "Settings"]);
  });

  it("takes each entry's path from the route table", () => {
    expect(navEntries(false, true).map((e) => e.path)).toStrictEqual([
      "/",
      "/deployments",
      "/training",
      "/training-sites",
      "/reports",
      "/offenses",
      "/fundraising",
      "/settings",
    ]);
    expect(navEntries(true, false).map((e) => e.path)).toStrictEqual(["/fundraising"]);
  });

  it.each([
    ["/", "/", true],
    ["/", "/settings", false],
    ["/settings", "/settings", true],
    ["/fundraising", "/fundraising/abc", false],
  ])("entry %s on %s is active: %s", (entry, current, active) => {
    expect(isEntryActive(entry, current)).toBe(active);
  });
});

describe("a fundraiser's routes", () => {
  it.each([
    ["/", "/fundraising"],
    ["/deployments", "/fundraising"],
    ["/training", "/fundraising"],
    ["/k9-training", "/fundraising"],
    ["/reports", "/fundraising"],
    ["/team/abc", "/fundraising"],
    ["/settings", "/fundraising"],
    ["/diagnostics", "/fundraising"],
    ["/fundraisingx", "/fundraising"],
    ["/fundraising", null],
    ["/fundraising/1f2e", null],
  ])("%s shows %s", (path, target) => {
    expect(fundraiserRedirect(path)).toBe(target);
  });
});
