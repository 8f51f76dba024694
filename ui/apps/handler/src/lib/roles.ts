import type { User } from "../api/types";
import { appRoutes, type MenuPlace, type MenuRouteId } from "./routes";

export function isSupervisorRole(role: string | null | undefined): boolean {
  return (role ?? "").toLowerCase() === "supervisor";
}

export function isFundraiserRole(role: string | null | undefined): boolean {
  return (role ?? "").toLowerCase() === "fundraiser";
}

export function roleLabel(role: string | null | undefined): string {
  if (isSupervisorRole(role)) return "Supervisor";
  if (isFundraiserRole(role)) return "Fundraiser";
  return "Handler";
}

/** The lines under the user's name in the side menu. */
export function userBlockLines(user: Pick<User, "role" | "badge_number" | "k9_name">): string[] {
  const lines = [roleLabel(user.role) + (user.badge_number ? " • Badge " + user.badge_number : "")];
  if (user.k9_name) lines.push("K9 " + user.k9_name);
  return lines;
}

export interface NavEntry {
  id: MenuRouteId;
  label: string;
  path: string;
}

const menuEntries: readonly (NavEntry & { place: MenuPlace })[] = appRoutes.flatMap((route) =>
  "menu" in route ? [{ id: route.id, label: route.menu.label, path: route.path, place: route.menu.place }] : [],
);

function entry({ id, label, path }: NavEntry): NavEntry {
  return { id, label, path };
}

/** A fundraiser sees Fundraising alone; everyone else the menu's routes, Fundraising only while the module is on. */
export function navEntries(isFundraiser: boolean, fundraisingOn: boolean): NavEntry[] {
  if (isFundraiser) return menuEntries.filter((e) => e.id === "fundraising").map(entry);
  return menuEntries.filter((e) => e.place === "always" || fundraisingOn).map(entry);
}

/** "/" is current only on exactly "/"; other entries on their own path. */
export function isEntryActive(entryPath: string, currentPath: string): boolean {
  return entryPath === currentPath;
}

/**
 * Where a fundraiser who opens `path` is sent: the fundraising screens are
 * theirs; every other route (the operations screens among them) shows
 * Fundraising instead. Null when the path is theirs.
 */
export function fundraiserRedirect(path: string): string | null {
  const fundraising = appRoutes.find((route) => route.id === "fundraising")?.path ?? "/fundraising";
  return path === fundraising || path.startsWith(fundraising + "/") ? null : fundraising;
}
