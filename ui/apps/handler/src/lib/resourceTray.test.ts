import { describe, expect, it } from "vitest";
import { contentBox, movedTab, tabScrollStep, visibleTabs } from "./resourceTray";

describe("the service window's box", () => {
  it.each([
    [{ left: 100, top: 50, width: 400, height: 300 }, 1.5, { x: 150, y: 75, width: 600, height: 450 }],
    [{ left: 10.4, top: 0.5, width: 480.5, height: 700.25 }, 1, { x: 10, y: 1, width: 481, height: 700 }],
    [{ left: 100, top: 50, width: 400, height: 300 }, undefined, { x: 100, y: 50, width: 400, height: 300 }],
    [{ left: 100, top: 50, width: 400, height: 300 }, 0, { x: 100, y: 50, width: 400, height: 300 }],
    [{ left: 100, top: 50, width: 8, height: 300 }, 1, null],
    [{ left: 100, top: 50, width: 6, height: 300 }, 1.5, null],
    [{ left: 100, top: 50, width: 7, height: 300 }, 1.5, { x: 150, y: 75, width: 11, height: 450 }],
    [{ left: 0, top: 0, width: 400, height: 9.4 }, 1, null],
  ])("%j at ratio %s is %j", (rect, ratio, expected) => {
    expect(contentBox(rect, ratio)).toStrictEqual(expected);
  });
});

describe("the tab row", () => {
  const order = ["flock", "vigilant", "tlo", "watchduty", "broadcastify", "outlook", "navigation"];
  const enabled = ["navigation", "tlo", "flock", "outlook"];

  it("shows the enabled tabs in the saved order", () => {
    expect(visibleTabs(order, enabled)).toStrictEqual(["flock", "tlo", "outlook", "navigation"]);
    expect(visibleTabs(order, [])).toStrictEqual([]);
  });

  it.each([
    ["tlo", -1, ["tlo", "vigilant", "flock", "watchduty", "broadcastify", "outlook", "navigation"]],
    ["tlo", 1, ["flock", "vigilant", "outlook", "watchduty", "broadcastify", "tlo", "navigation"]],
    ["navigation", 1, order],
    ["flock", -1, order],
    ["vigilant", 1, order],
  ] as const)("moving %s by %i swaps it with its visible neighbour", (id, step, expected) => {
    expect(movedTab(order, enabled, id, step)).toStrictEqual(expected);
  });

  it.each([
    [100, 160],
    [400, 240],
  ])("a row %i wide scrolls by %i", (width, step) => {
    expect(tabScrollStep(width)).toBe(step);
  });
});
