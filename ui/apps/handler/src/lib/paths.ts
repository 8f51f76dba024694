/** A path's last segment after "/" or "\" (a Windows path too). */
export function pathFileName(path: string): string {
  return path.split(/[\\/]/).pop() ?? path;
}

/**
 * The extension that says a file's kind: the text after the last dot of the
 * path's file name, without the white space a name may end in ("Warrant.pdf "
 * is a PDF), in lower case. "" when the name has no dot, or only a first one
 * (".pdf", "README"). The stored name keeps its blanks; only kinds read this.
 */
export function kindExtension(path: string): string {
  const name = pathFileName(path).replace(/\p{White_Space}+$/u, "");
  const dot = name.lastIndexOf(".");
  return dot <= 0 ? "" : name.slice(dot + 1).toLowerCase();
}
