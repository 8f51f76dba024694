// The navigation tool's own logic: what a typed or spoken destination means,
// the geocoder's and the router's requests and replies, and the texts of the
// turn-by-turn view. The map itself lives in the tool's component.

/** Where the unit works: its agency's values, not the program's. */
export interface NavigationDeployment {
  /** Start of routes until a position fix arrives, and the map's first centre. */
  homeLongitude: number;
  homeLatitude: number;
  /** The geocoder's bias box: west, north, east, south. */
  biasBox: readonly [number, number, number, number];
  homeCity: string;
  homeStateAbbreviation: string;
  homeStateName: string;
  agencyName: string;
  /** A pair of local cross-streets shown in messages. */
  exampleCrossStreets: string;
}

/** The unit this build serves; its agency's own values go here. */
export const unitDeployment: NavigationDeployment = {
  homeLongitude: -117.2898,
  homeLatitude: 34.1083,
  biasBox: [-117.65, 34.35, -116.9, 33.85],
  homeCity: "San Bernardino",
  homeStateAbbreviation: "CA",
  homeStateName: "California",
  agencyName: "headquarters",
  exampleCrossStreets: "Baseline St & E St",
};

export const streetStylePath = "/gl/voyager-gl-style/style.json";
export const satelliteTilePath = "/ArcGIS/rest/services/World_Imagery/MapServer/tile/{z}/{y}/{x}";

export interface LatLon {
  lat: number;
  lon: number;
}

export interface GeocodeHit extends LatLon {
  label: string;
}

export interface NavigationStep {
  distanceMeters: number;
  instruction: string;
  maneuver: string;
  name: string;
}

export interface NavigationState {
  current: NavigationStep;
  upcoming: NavigationStep[];
  etaMinutes: number;
  totalMiles: number;
}

export const METERS_PER_MILE = 1609.344;

/** "City, ST, USA": appended to queries that do not place themselves. */
export function homePlaceSuffix(deployment: NavigationDeployment): string {
  return [deployment.homeCity, deployment.homeStateAbbreviation, "USA"].join(", ");
}

export function biasBoxText(deployment: NavigationDeployment): string {
  return deployment.biasBox.join(",");
}

const coordinatePair = /^(-?\d{1,3}(?:\.\d+)?)\s*,\s*(-?\d{1,3}(?:\.\d+)?)$/;

/** "34.1, -117.5" as latitude and longitude; null for anything else. */
export function parseCoordinates(text: string): LatLon | null {
  const match = coordinatePair.exec(text.trim());
  if (!match) return null;
  return { lat: Number(match[1]), lon: Number(match[2]) };
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

/** The query as it goes to the geocoder: with the home place unless it already names a place. */
export function withHomeSuffix(query: string, deployment: NavigationDeployment): string {
  const state = new RegExp(
    "\\b(?:" + escapeRegExp(deployment.homeStateAbbreviation) + "|" + escapeRegExp(deployment.homeStateName) + ")\\b",
    "i",
  );
  if (state.test(query) || /\d{5}/.test(query) || query.includes(",")) return query;
  return query + ", " + homePlaceSuffix(deployment);
}

const streetTypeWords =
  /\b(?:boulevard|blvd|avenue|ave|street|st|drive|dr|road|rd|lane|ln|court|ct|way|place|pl|parkway|pkwy|highway|hwy|circle|cir)\b\.?/gi;

function withoutStreetTypes(part: string): string {
  return part.replace(streetTypeWords, " ").replace(/\s+/g, " ").trim();
}

/** The geocoder queries to try for a destination, in order, each with its suffix when needed. */
export function geocodeQueries(text: string, deployment: NavigationDeployment): string[] {
  const whole = text.trim();
  const queries: string[] = [];
  // A house number is digits, blanks, then more ("12 Main St"); "34th St at Elm" is a crossing.
  const startsWithHouseNumber = /^\d+\s+\S/.test(whole);
  const separator = /\s*(?:&|\/|,|\bat\b)\s*/i;
  if (!startsWithHouseNumber && separator.test(whole)) {
    const parts = whole
      .split(new RegExp(separator.source, "gi"))
      .map((part) => part.trim())
      .filter((part) => part !== "");
    if (parts.length >= 2) {
      const [a, b] = parts;
      queries.push(a + " & " + b);
      const bareA = withoutStreetTypes(a);
      const bareB = withoutStreetTypes(b);
      if (bareA !== "" && bareB !== "" && (bareA !== a || bareB !== b)) queries.push(bareA + " & " + bareB);
    }
  }
  queries.push(whole);
  return queries.map((query) => withHomeSuffix(query, deployment));
}

/** The geocoder's search address for one query, its keys in the order the service is sent them. */
export function geocodeUrl(geocoderOrigin: string, query: string, deployment: NavigationDeployment): string {
  const keys: [string, string][] = [
    ["format", "json"],
    ["limit", "1"],
    ["countrycodes", "us"],
    ["viewbox", biasBoxText(deployment)],
    ["bounded", "0"],
    ["q", query],
  ];
  return (
    geocoderOrigin.replace(/\/+$/, "") +
    "/search?" +
    keys.map(([key, value]) => key + "=" + encodeURIComponent(value)).join("&")
  );
}

/** The first hit of a geocoder reply; null when it has none. */
export function geocodeHit(reply: unknown, query: string): GeocodeHit | null {
  if (!Array.isArray(reply) || reply.length === 0) return null;
  const first = reply[0] as { lat?: unknown; lon?: unknown; display_name?: unknown };
  const lat = Number(first.lat);
  const lon = Number(first.lon);
  if (!Number.isFinite(lat) || !Number.isFinite(lon)) return null;
  return { lat, lon, label: typeof first.display_name === "string" ? first.display_name : query };
}

export type Geocoder = (query: string) => Promise<GeocodeHit | null>;

/** One geocoder search; throws "Geocoder HTTP <status>" when the service refuses. */
export async function geocodeAddress(
  geocoderOrigin: string,
  query: string,
  deployment: NavigationDeployment,
  fetchFn: typeof fetch = fetch,
): Promise<GeocodeHit | null> {
  const reply = await fetchFn(geocodeUrl(geocoderOrigin, query, deployment), { headers: { Accept: "application/json" } });
  if (!reply.ok) throw new Error("Geocoder HTTP " + reply.status);
  return geocodeHit(await reply.json(), query);
}

/** Where a destination lies: coordinates as typed, else the first query the geocoder places. */
export async function geocodeQuery(
  text: string,
  deployment: NavigationDeployment,
  geocodeAddress: Geocoder,
): Promise<LatLon | GeocodeHit | null> {
  const coordinates = parseCoordinates(text);
  if (coordinates) return coordinates;
  for (const query of geocodeQueries(text, deployment)) {
    const hit = await geocodeAddress(query);
    if (hit) return hit;
  }
  return null;
}

/** The router's driving route request from `origin` to `destination`. */
export function routeUrl(routerOrigin: string, origin: LatLon, destination: LatLon): string {
  return (
    routerOrigin.replace(/\/+$/, "") +
    "/route/v1/driving/" +
    origin.lon +
    "," +
    origin.lat +
    ";" +
    destination.lon +
    "," +
    destination.lat +
    "?overview=full&geometries=geojson&steps=true"
  );
}

/** The router's first route; throws "OSRM HTTP <status>" or "No route returned by OSRM.". */
export async function requestRoute(
  routerOrigin: string,
  origin: LatLon,
  destination: LatLon,
  fetchFn: typeof fetch = fetch,
): Promise<RouterRoute> {
  const reply = await fetchFn(routeUrl(routerOrigin, origin, destination));
  if (!reply.ok) throw new Error("OSRM HTTP " + reply.status);
  return routeFromReply(await reply.json());
}

const maneuverPhrases: Record<string, string> = {
  "turn-right": "Turn right",
  "turn-left": "Turn left",
  "slight-right": "Slight right",
  "slight-left": "Slight left",
  "sharp-right": "Sharp right",
  "sharp-left": "Sharp left",
  straight: "Continue straight",
  "new-name": "Continue",
  merge: "Merge",
  "on-ramp": "Take ramp",
  "off-ramp": "Take exit",
  fork: "Keep",
  "end-of-road": "Continue",
  roundabout: "Enter roundabout",
  rotary: "Enter rotary",
  arrive: "Arrive",
  depart: "Depart",
};

export function maneuverText(type: string, name: string): string {
  const road = name ? "on " + name : "";
  const phrase = Object.prototype.hasOwnProperty.call(maneuverPhrases, type) ? maneuverPhrases[type] : "Proceed";
  return (phrase + " " + road).trim();
}

/** The turn arrow's rotation in degrees. */
export function maneuverAngle(type: string): number {
  switch (type) {
    case "turn-right":
    case "slight-right":
    case "sharp-right":
      return 90;
    case "turn-left":
    case "slight-left":
    case "sharp-left":
      return -90;
    case "arrive":
      return 180;
    case "merge":
      return 45;
    default:
      return 0;
  }
}

/** A step's distance as the view shows it; "—" only for the current step. */
export function distanceText(meters: number, isCurrent: boolean): string {
  const miles = meters / METERS_PER_MILE;
  if (miles >= 0.1) return miles.toFixed(1) + " mi";
  if (meters > 0) return Math.round(meters) + " m";
  return isCurrent ? "—" : "";
}

export interface RouterRoute {
  /** GeoJSON line coordinates, [longitude, latitude]. */
  coordinates: [number, number][];
  state: NavigationState;
}

interface RouterStep {
  distance?: unknown;
  name?: unknown;
  maneuver?: { type?: unknown };
}

/** The first route of a router reply with its steps; an error naming what is missing otherwise. */
export function routeFromReply(reply: unknown): RouterRoute {
  const routes = (reply as { routes?: unknown })?.routes;
  const route = Array.isArray(routes) ? (routes[0] as Record<string, unknown> | undefined) : undefined;
  if (!route) throw new Error("No route returned by OSRM.");
  const geometry = route.geometry as { coordinates?: unknown } | undefined;
  const coordinates = Array.isArray(geometry?.coordinates) ? (geometry.coordinates as [number, number][]) : [];
  const steps: NavigationStep[] = [];
  const legs = Array.isArray(route.legs) ? (route.legs as { steps?: unknown }[]) : [];
  for (const leg of legs) {
    for (const step of (Array.isArray(leg?.steps) ? leg.steps : []) as RouterStep[]) {
      const maneuver = typeof step.maneuver?.type === "string" ? step.maneuver.type : "depart";
      const name = typeof step.name === "string" ? step.name : "";
      const distance = Number(step.distance);
      steps.push({
        distanceMeters: Number.isFinite(distance) ? distance : 0,
        instruction: maneuverText(maneuver, name),
        maneuver,
        name,
      });
    }
  }
  const duration = Number(route.duration);
  const distance = Number(route.distance);
  const [current, ...upcoming] =
    steps.length > 0 ? steps : [{ distanceMeters: 0, instruction: maneuverText("depart", ""), maneuver: "depart", name: "" }];
  return {
    coordinates,
    state: {
      current,
      upcoming,
      etaMinutes: Number.isFinite(duration) ? Math.round(duration / 60) : 0,
      totalMiles: Number.isFinite(distance) ? Math.round((distance / METERS_PER_MILE) * 10) / 10 : 0,
    },
  };
}

function offlineStep(): NavigationStep {
  return { distanceMeters: 0, instruction: "Destination set. Route line unavailable (offline).", maneuver: "depart", name: "" };
}

/** The view's state when the router could not be reached: the destination stays, without a line. */
export function offlineNavigation(): NavigationState {
  return { current: offlineStep(), upcoming: [], etaMinutes: 0, totalMiles: 0 };
}

/** A transcript as a destination: single blanks, no closing full stops. */
export function destinationFromTranscript(text: string): string {
  return text.replace(/\s+/g, " ").replace(/[.\s]+$/, "").trim();
}

export function geocoderUnavailableText(error: unknown): string {
  return 'Geocoder unavailable (' + String(error instanceof Error ? error.message : error) + '). Check your connection or enter "lat, lon".';
}

export function noMatchText(deployment: NavigationDeployment): string {
  return (
    'No match for that location. Try a full street address, cross-streets (e.g. "' +
    deployment.exampleCrossStreets +
    '"), or "lat, lon".'
  );
}

export function acceptsText(deployment: NavigationDeployment): string {
  return 'Accepts an address, cross-streets (e.g. "' + deployment.exampleCrossStreets + '"), or "lat, lon" coordinates.';
}
