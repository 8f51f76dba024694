import { describe, expect, it } from "vitest";
import {
  destinationFromTranscript,
  distanceText,
  geocodeAddress,
  geocodeQueries,
  geocodeQuery,
  geocodeUrl,
  maneuverAngle,
  maneuverText,
  parseCoordinates,
  requestRoute,
  routeUrl,
  withHomeSuffix,
  type GeocodeHit,
  type NavigationDeployment,
} from "./navigation";

const unit: NavigationDeployment = {
  homeLongitude: -117.29,
  homeLatitude: 34.11,
  biasBox: [-117.8, 34.4, -116.9, 33.8],
  homeCity: "Riverton",
  homeStateAbbreviation: "CA",
  homeStateName: "California",
  agencyName: "Riverton Police Department",
  exampleCrossStreets: "Main St & 5th Ave",
};
const suffix = ", Riverton, CA, USA";

describe("coordinates typed as a destination", () => {
  it.each([
    ["34.1, -117.5", { lat: 34.1, lon: -117.5 }],
    ["  -33.9 ,151.2 ", { lat: -33.9, lon: 151.2 }],
    ["34,-117", { lat: 34, lon: -117 }],
    ["1234.5, 10", null],
    ["34.1 -117.5", null],
    ["34.1, -117.5, 3", null],
    ["Main St, Elm St", null],
  ])("%j is %j", (text, expected) => {
    expect(parseCoordinates(text)).toStrictEqual(expected);
  });

  it("are routed to without asking the geocoder", async () => {
    const asked: string[] = [];
    const place = await geocodeQuery("34.1, -117.5", unit, async (q) => {
      asked.push(q);
      return null;
    });
    expect(place).toStrictEqual({ lat: 34.1, lon: -117.5 });
    expect(asked).toStrictEqual([]);
  });
});

describe("the home place suffix", () => {
  it.each([
    ["Main St & Elm St", "Main St & Elm St" + suffix],
    ["Main St & Elm St ca", "Main St & Elm St ca"],
    ["100 Oak Dr California", "100 Oak Dr California"],
    ["100 Oak Dr 92401", "100 Oak Dr 92401"],
    ["100 Oak Dr, Springfield", "100 Oak Dr, Springfield"],
    ["Cascade Rd", "Cascade Rd" + suffix],  // "ca" inside a word does not place it
  ])("%j goes as %j", (query, expected) => {
    expect(withHomeSuffix(query, unit)).toBe(expected);
  });
});

describe("the geocoder queries of a destination", () => {
  it.each([
    ["Main Street at Elm Ave", ["Main Street & Elm Ave" + suffix, "Main & Elm" + suffix, "Main Street at Elm Ave" + suffix]],
    ["Baseline / 5th", ["Baseline & 5th" + suffix, "Baseline / 5th" + suffix]],
    ["34th St AT Pine Blvd.", ["34th St & Pine Blvd." + suffix, "34th & Pine" + suffix, "34th St AT Pine Blvd." + suffix]],
    ["Main St & Elm St, Springfield", ["Main St & Elm St" + suffix, "Main & Elm" + suffix, "Main St & Elm St, Springfield"]],
    ["1200 Main St & Elm", ["1200 Main St & Elm" + suffix]],
    ["1200 Main St, Riverton", ["1200 Main St, Riverton"]],
    ["Street & Avenue", ["Street & Avenue" + suffix, "Street & Avenue" + suffix]],
    ["Kathedral Plaza", ["Kathedral Plaza" + suffix]],
    ["& Elm", ["& Elm" + suffix]],
  ])("%j", (text, expected) => {
    expect(geocodeQueries(text, unit)).toStrictEqual(expected);
  });

  it("are tried in order until one is placed", async () => {
    const asked: string[] = [];
    const hit: GeocodeHit = { lat: 34.2, lon: -117.3, label: "Main & Elm" };
    const place = await geocodeQuery("Main Street at Elm Ave", unit, async (q) => {
      asked.push(q);
      return asked.length === 2 ? hit : null;
    });
    expect(place).toBe(hit);
    expect(asked).toStrictEqual(["Main Street & Elm Ave" + suffix, "Main & Elm" + suffix]);
    expect(await geocodeQuery("nowhere at all", unit, async () => null)).toBeNull();
  });
});

describe("the geocoder's request and reply", () => {
  it("sends the keys in the service's order, percent-encoded", () => {
    expect(geocodeUrl("http://127.0.0.1:9/", "Main & Elm, CA", unit)).toBe(
      "http://127.0.0.1:9/search?format=json&limit=1&countrycodes=us&viewbox=-117.8%2C34.4%2C-116.9%2C33.8&bounded=0&q=Main%20%26%20Elm%2C%20CA",
    );
  });

  const replying = (status: number, body: unknown) =>
    (async (url: string | URL | Request, init?: RequestInit) => {
      expect(new Headers(init?.headers).get("Accept")).toBe("application/json");
      void url;
      return new Response(JSON.stringify(body), { status });
    }) as typeof fetch;

  it.each([
    [[{ lat: "34.5", lon: "-117.25", display_name: "Elm, Riverton" }], { lat: 34.5, lon: -117.25, label: "Elm, Riverton" }],
    [[{ lat: "34.5", lon: "-117.25" }], { lat: 34.5, lon: -117.25, label: "Elm" }],
    [[], null],
    [{ lat: "34.5", lon: "-117.25" }, null],
    [[{ lat: "north", lon: "-117.25" }], null],
  ])("reads %j as %j", async (body, expected) => {
    expect(await geocodeAddress("http://g", "Elm", unit, replying(200, body))).toStrictEqual(expected);
  });

  it("fails with the status when the service refuses", async () => {
    await expect(geocodeAddress("http://g", "Elm", unit, replying(503, {}))).rejects.toThrow("Geocoder HTTP 503");
  });
});

describe("the router's request and reply", () => {
  const origin = { lat: 34.11, lon: -117.29 };
  const destination = { lat: 34.1, lon: -117.5 };

  it("asks for a driving route with its steps", () => {
    expect(routeUrl("http://127.0.0.1:9", origin, destination)).toBe(
      "http://127.0.0.1:9/route/v1/driving/-117.29,34.11;-117.5,34.1?overview=full&geometries=geojson&steps=true",
    );
  });

  const reply = (status: number, body: unknown) => (async () => new Response(JSON.stringify(body), { status })) as typeof fetch;

  it("turns every step of every leg into the view's state", async () => {
    const route = await requestRoute(
      "http://r",
      origin,
      destination,
      reply(200, {
        routes: [
          {
            duration: 629,
            distance: 8046.72,
            geometry: { coordinates: [[-117.29, 34.11], [-117.4, 34.1], [-117.5, 34.1]] },
            legs: [
              { steps: [{ distance: 120.5, name: "Main St", maneuver: { type: "depart" } }, { distance: 800, name: "", maneuver: { type: "turn-left" } }] },
              { steps: [{ name: "Elm Ave", maneuver: { type: "arrive" } }, { distance: 5, name: "Elm Ave", maneuver: {} }] },
            ],
          },
        ],
      }),
    );
    expect(route.coordinates).toHaveLength(3);
    expect(route.state).toStrictEqual({
      current: { distanceMeters: 120.5, instruction: "Depart on Main St", maneuver: "depart", name: "Main St" },
      upcoming: [
        { distanceMeters: 800, instruction: "Turn left", maneuver: "turn-left", name: "" },
        { distanceMeters: 0, instruction: "Arrive on Elm Ave", maneuver: "arrive", name: "Elm Ave" },
        { distanceMeters: 5, instruction: "Depart on Elm Ave", maneuver: "depart", name: "Elm Ave" },
      ],
      etaMinutes: 10,
      totalMiles: 5,
    });
  });

  it.each([
    [503, {}, "OSRM HTTP 503"],
    [200, { routes: [] }, "No route returned by OSRM."],
    [200, { code: "NoRoute" }, "No route returned by OSRM."],
  ])("a %i reply %j fails with %j", async (status, body, text) => {
    await expect(requestRoute("http://r", origin, destination, reply(status, body))).rejects.toThrow(text);
  });
});

describe("the turn-by-turn texts", () => {
  it.each([
    ["turn-right", "Oak St", "Turn right on Oak St", 90],
    ["sharp-left", "", "Sharp left", -90],
    ["straight", "I-10", "Continue straight on I-10", 0],
    ["off-ramp", "Exit 72", "Take exit on Exit 72", 0],
    ["merge", "", "Merge", 45],
    ["arrive", "", "Arrive", 180],
    ["use lane", "Elm", "Proceed on Elm", 0],
    ["constructor", "", "Proceed", 0],
  ])("%s on %j reads %j, arrow %i", (type, name, text, angle) => {
    expect(maneuverText(type, name)).toBe(text);
    expect(maneuverAngle(type)).toBe(angle);
  });

  it.each([
    [160.9, true, "161 m"],  // less than a tenth of a mile
    [161, true, "0.1 mi"],
    [100, false, "100 m"],
    [2414.016, false, "1.5 mi"],
    [0.4, false, "0 m"],
    [0, true, "—"],
    [0, false, ""],
  ])("%f metres (current %s) shows %j", (meters, isCurrent, text) => {
    expect(distanceText(meters, isCurrent)).toBe(text);
  });
});

describe("a transcript as a destination", () => {
  it.each([
    ["Main Street at Elm Avenue. ", "Main Street at Elm Avenue"],
    ["  1200 Main\nStreet\t\tRiverton...", "1200 Main Street Riverton"],
    ["34.1, -117.5.", "34.1, -117.5"],
    [" . ", ""],
  ])("%j fills %j", (text, expected) => {
    expect(destinationFromTranscript(text)).toBe(expected);
  });
});
