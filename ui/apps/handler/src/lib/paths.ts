/** A path's last segment after "/" or "\" (a Windows path too). */
export function pathFileName(path: string): string {
  return path.split(/[\\/]/).pop() ?? path;
}
