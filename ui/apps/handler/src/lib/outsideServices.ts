// The outside services whose portals open in windows over the main one: the
// page's one list of them, in tray and settings order. The back end keeps the
// same ids (each window is labelled id + "_resource"); a unit test holds the
// two lists equal.

export interface OutsideService {
  id: string;
  /** The tray tab's label. */
  label: string;
  /** The settings card's title. */
  name: string;
  /** The settings card's text. */
  description: string;
}

export const outsideServices: readonly OutsideService[] = [
  {
    id: "flock",
    label: "Flock Safety",
    name: "Flock Safety — LPR Search",
    description:
      "Search Flock Safety's license plate reader network from an embedded browser in the resource tray. Log in once and your session persists.",
  },
  {
    id: "vigilant",
    label: "Vigilant",
    name: "Vigilant — VehicleManager LPR",
    description:
      "Search Motorola Vigilant's VehicleManager license plate reader network from an embedded browser in the resource tray.",
  },
  {
    id: "tlo",
    label: "TLO",
    name: "TLO — Investigative Search",
    description: "Run TLOxp people, asset, and association searches from an embedded browser in the resource tray.",
  },
  {
    id: "watchduty",
    label: "Watch Duty",
    name: "Watch Duty — Wildfire Awareness",
    description:
      "Monitor active wildfires, evacuation zones, and firefighting activity from an embedded browser in the resource tray.",
  },
  {
    id: "broadcastify",
    label: "Broadcastify",
    name: "Broadcastify — Live Scanner Feeds",
    description:
      "Listen to live public safety radio and scanner feeds from an embedded browser in the resource tray. Log in once and your session persists.",
  },
  {
    id: "outlook",
    label: "Outlook",
    name: "Microsoft Outlook — Email",
    description:
      "Access your Microsoft 365 / Outlook email from an embedded browser in the resource tray. Save your credentials to auto-sign-in (complete any MFA prompt in the window).",
  },
];
