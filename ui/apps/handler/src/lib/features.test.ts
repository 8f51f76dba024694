import { describe, expect, it } from "vitest";
import { fundraisingFromStored, orderFromStored, parseIdList, resourceKind, withResource } from "./features";

describe("enabled tray entries", () => {
  it.each([
    [null, []],
    ["", []],
    ["not json", []],
    ['{"flock":true}', []],
    ['"flock"', []],
    ['["flock","navigation"]', ["flock", "navigation"]],
    ['["flock",3,null]', ["flock"]],
  ])("%j enables %j", (raw, expected) => {
    expect(parseIdList(raw)).toStrictEqual(expected);
  });
});

describe("tray order", () => {
  const catalogue = ["flock", "vigilant", "tlo", "watchduty", "broadcastify", "outlook", "navigation"];
  it.each([
    [null, catalogue],
    ["garbage", catalogue],
    ['["tlo","nosuch"]', ["tlo", "flock", "vigilant", "watchduty", "broadcastify", "outlook", "navigation"]],
    ['["navigation","outlook","navigation"]', ["navigation", "outlook", "flock", "vigilant", "tlo", "watchduty", "broadcastify"]],
  ])("%j orders as %j", (raw, expected) => {
    expect(orderFromStored(raw)).toStrictEqual(expected);
  });
});

describe("fundraising switch", () => {
  it.each([
    [null, true],
    ["true", true],
    ["false", false],
    ["yes", false],
    ["TRUE", false],
    ["", false],
  ])("%j is %s", (raw, expected) => {
    expect(fundraisingFromStored(raw)).toBe(expected);
  });
});

describe("setting one entry", () => {
  it("adds in insertion order and removes without disturbing the rest", () => {
    let set = withResource([], "tlo", true);
    set = withResource(set, "flock", true);
    set = withResource(set, "tlo", true);
    expect(set).toStrictEqual(["tlo", "flock"]);
    expect(withResource(set, "tlo", false)).toStrictEqual(["flock"]);
    expect(withResource(set, "nosuch", false)).toStrictEqual(["tlo", "flock"]);
  });

  it("treats ids outside the catalogue as external", () => {
    expect(resourceKind("navigation")).toBe("internal");
    expect(resourceKind("outlook")).toBe("external");
    expect(resourceKind("nosuch")).toBe("external");
  });
});
