// What the K9 training entry dialogs offer, and how an attached document is filed.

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

/** A document ending in ".pdf" (any case) is filed as a document, anything else as a photo. */
export function documentFileType(path: string): "document" | "photo" {
  return path.toLowerCase().endsWith(".pdf") ? "document" : "photo";
}

/** Whether the preview shows the file itself. */
export function isPictureFile(path: string): boolean {
  return ["jpg", "jpeg", "png", "gif"].includes((path.split(".").pop() ?? "").toLowerCase());
}
