// The page's reader of the stored file lists, as the back end's codec reads
// them (core base/file_lists.hpp): tests/fixtures/file-lists.json is run
// through both, so that the page shows and opens exactly what delete_file
// and the store count as named.

/** A ","-joined list, or a JSON array of paths, file records ({path}) or pairs ([path, name]). */
export type FileListForm = "comma" | "json";

export interface ListedFile {
  path: string;
  /** What the item names its file (a record's name, a pair's second item); "" when it names none. */
  name: string;
}

/**
 * The files a stored list names, in order. A comma list is split at every
 * comma, each piece trimmed, empty ones dropped; a JSON list's paths are kept
 * as written, and a text that is no JSON list names none.
 */
export function listedFiles(text: string | null | undefined, form: FileListForm): ListedFile[] {
  if (!text) return [];
  if (form === "comma") {
    return text
      .split(",")
      .map((piece) => piece.trim())
      .filter((path) => path !== "")
      .map((path) => ({ path, name: "" }));
  }
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  const files: ListedFile[] = [];
  for (const item of parsed) {
    let path: unknown;
    let name: unknown;
    if (Array.isArray(item)) [path, name] = item;
    else if (item !== null && typeof item === "object") ({ path, name } = item as { path?: unknown; name?: unknown });
    else path = item;
    if (typeof path === "string" && path !== "") files.push({ path, name: typeof name === "string" ? name : "" });
  }
  return files;
}

/** The paths of listedFiles. */
export function listedPaths(text: string | null | undefined, form: FileListForm): string[] {
  return listedFiles(text, form).map((file) => file.path);
}

/** For a column that earlier versions wrote in either form: a JSON list when the text is one, else a comma list. */
export function listedPathsOfEitherForm(text: string | null | undefined): string[] {
  let json = false;
  try {
    json = Array.isArray(JSON.parse(text ?? ""));
  } catch {
    // no JSON: a comma list
  }
  return listedPaths(text, json ? "json" : "comma");
}
