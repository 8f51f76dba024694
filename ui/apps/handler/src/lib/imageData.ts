// Stored images reach the page as their bytes; these turn them into data
// addresses the page can show or hand to the PDF writer.
import { kindExtension } from "./paths";

/** The media type a stored image is shown with, from its kind extension. */
export function imageMimeType(path: string): string {
  switch (kindExtension(path)) {
    case "jpg":
    case "jpeg":
      return "image/jpeg";
    case "gif":
      return "image/gif";
    case "webp":
      return "image/webp";
    default:
      return "image/png";
  }
}

/** Base64 of the bytes, built 8,192 bytes at a time so no call gets too many arguments. */
export function bytesToBase64(bytes: readonly number[] | Uint8Array): string {
  const chunk = 8192;
  let binary = "";
  for (let i = 0; i < bytes.length; i += chunk) {
    binary += String.fromCharCode(...Array.from(bytes.slice(i, i + chunk) as ArrayLike<number>));
  }
  return btoa(binary);
}

export function imageDataUrl(path: string, bytes: readonly number[] | Uint8Array): string {
  return `data:${imageMimeType(path)};base64,${bytesToBase64(bytes)}`;
}
