// What the K9 training entry dialogs offer, and how an attached document is filed.
import { kindExtension } from "../../lib/paths";

export const DETAILED_TYPES = [
  "Tracking",
  "Apprehension",
  "Detection - Narcotics",
  "Detection - Explosives",
  "Detection - Firearms",
  "Article Search",
  "Building Search",
  "Area Search",
  "Handler Protection",
  "Obedience",
  "Agility",
  "Other",
] as const;

export const DAILY_AREAS = ["Obedience", "Detection", "Article Search", "Apprehension"] as const;

export const RATINGS = ["Pass", "Needs Work", "Fail"] as const;

export const WEATHER = ["Clear", "Cloudy", "Rain", "Snow", "Windy"] as const;

/** A PDF (by its kind extension, in any case) is filed as a document, anything else as a photo. */
export function documentFileType(path: string): "document" | "photo" {
  return kindExtension(path) === "pdf" ? "document" : "photo";
}

/** Whether the preview shows the file itself. */
export function isPictureFile(path: string): boolean {
  return ["jpg", "jpeg", "png", "gif"].includes(kindExtension(path));
}
