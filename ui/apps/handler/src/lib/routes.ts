// The one route table: the router (App.tsx) builds its routes from it and the
// side menu (navEntries in roles.ts) takes its entries from it, so a path is
// written once.

export const LOGIN_PATH = "/login";

/** Where a route shows in the side menu: always, or only while the fundraising module is on. */
export type MenuPlace = "always" | "fundraising";

export interface AppRoute {
  /** The key App.tsx gives the route's screen under. */
  id: string;
  /** Absolute path; every route but the sign-in screen is a child of "/". */
  path: string;
  /** The screen's title (its placeholder's heading until the screen is built). */
  title: string;
  /** Side-menu label and place; no menu entry when absent. */
  menu?: { label: string; place: MenuPlace };
}

// Menu entries appear in this order.
export const appRoutes = [
  { id: "dashboard", path: "/", title: "Dashboard", menu: { label: "Dashboard", place: "always" } },
  { id: "deployments", path: "/deployments", title: "Team Stats", menu: { label: "Team Stats", place: "always" } },
  { id: "training", path: "/training", title: "Training", menu: { label: "Training", place: "always" } },
  { id: "k9Training", path: "/k9-training", title: "K9 Training Log" },
  {
    id: "trainingSites",
    path: "/training-sites",
    title: "Training Sites",
    menu: { label: "Training Sites", place: "always" },
  },
  { id: "reports", path: "/reports", title: "Reports", menu: { label: "Reports", place: "always" } },
  {
    id: "offenses",
    path: "/offenses",
    title: "Offense Reference",
    menu: { label: "Offense Reference", place: "always" },
  },
  {
    id: "fundraising",
    path: "/fundraising",
    title: "Fundraising",
    menu: { label: "Fundraising", place: "fundraising" },
  },
  { id: "fundraiser", path: "/fundraising/:fundraiserId", title: "Fundraiser" },
  { id: "team", path: "/team/:teamId", title: "Team" },
  { id: "settings", path: "/settings", title: "Settings", menu: { label: "Settings", place: "always" } },
  { id: "diagnostics", path: "/diagnostics", title: "Diagnostics" },
] as const satisfies readonly AppRoute[];

export type RouteId = (typeof appRoutes)[number]["id"];
export type MenuRouteId = Extract<(typeof appRoutes)[number], { menu: object }>["id"];

/** The route's path below "/" as the router's child routes name it; undefined for "/" itself (the index route). */
export function childPath(path: string): string | undefined {
  return path === "/" ? undefined : path.replace(/^\//, "");
}
