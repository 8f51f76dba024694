import type { User } from "../api/types";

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
  label: string;
  path: string;
}

export function navEntries(isFundraiser: boolean, fundraisingOn: boolean): NavEntry[] {
  if (isFundraiser) return [{ label: "Fundraising", path: "/fundraising" }];
  const entries: NavEntry[] = [
    { label: "Dashboard", path: "/" },
    { label: "Team Stats", path: "/deployments" },
    { label: "Training", path: "/training" },
    { label: "Training Sites", path: "/training-sites" },
    { label: "Reports", path: "/reports" },
    { label: "Offense Reference", path: "/offenses" },
  ];
  if (fundraisingOn) entries.push({ label: "Fundraising", path: "/fundraising" });
  entries.push({ label: "Settings", path: "/settings" });
  return entries;
}

/** "/" is current only on exactly "/"; other entries on their own path. */
export function isEntryActive(entryPath: string, currentPath: string): boolean {
  return entryPath === currentPath;
}
