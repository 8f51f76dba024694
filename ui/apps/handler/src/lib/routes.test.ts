import { describe, expect, it } from "vitest";
import { appRoutes, childPath } from "./routes";

describe("route table", () => {
  it("names every route and path once", () => {
    expect(new Set(appRoutes.map((r) => r.id)).size).toBe(appRoutes.length);
    expect(new Set(appRoutes.map((r) => r.path)).size).toBe(appRoutes.length);
  });

  it.each([
    ["/", undefined],
    ["/deployments", "deployments"],
    ["/fundraising/:fundraiserId", "fundraising/:fundraiserId"],
  ])("%s is the child route %j", (path, child) => {
    expect(childPath(path)).toBe(child);
  });
});
