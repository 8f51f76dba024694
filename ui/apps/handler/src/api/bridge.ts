// The only module that knows how the desktop shell exposes itself to the page.
// Everything else reaches the shell through the functions below, so a change in
// the shell's injected object changes this file alone.

export interface ReleaseInfo {
  version: string;
  body?: string | null;
  date?: string | null;
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  multiple?: boolean;
  directory?: boolean;
  filters?: FileFilter[];
  defaultPath?: string;
  title?: string;
}

export interface SaveDialogOptions {
  filters?: FileFilter[];
  defaultPath?: string;
  title?: string;
}

type Unlisten = () => void;

/** What a listener receives: the event's name, the listener's id and the event's payload. */
export interface ShellEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

// The object the shell injects into its own pages (see platform/src/README.md).
interface ShellObject {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  convertFileSrc(path: string, protocol?: string): string;
  event: { listen(name: string, handler: (event: ShellEvent) => void): Promise<Unlisten> };
  dialog: {
    open(options: OpenDialogOptions): Promise<string | string[] | null>;
    save(options: SaveDialogOptions): Promise<string | null>;
  };
  fs: {
    readTextFile(path: string): Promise<string>;
    writeTextFile(path: string, contents: string): Promise<void>;
  };
  updater: { check(): Promise<ReleaseInfo | null>; install(): Promise<void> };
  process: { relaunch(): Promise<void> };
  app: { getVersion(): Promise<string> };
  /** Where the navigation map's geocoder, router and tiles are (origins). */
  mapServices?: MapServices;
}

export interface MapServices {
  geocoder: string;
  router: string;
  streetMap: string;
  satelliteMap: string;
}

// Outside the shell (the page alone in a browser) the public services.
const publicMapServices: MapServices = {
  geocoder: "https://nominatim.openstreetmap.org",
  router: "https://router.project-osrm.org",
  streetMap: "https://basemaps.cartocdn.com",
  satelliteMap: "https://server.arcgisonline.com",
};

export function mapServices(): MapServices {
  return shell()?.mapServices ?? publicMapServices;
}

declare global {
  interface Window {
    __HALVERN__?: ShellObject;
    __HALVERN_IPC__?: unknown;
    webkit?: { messageHandlers?: Record<string, unknown> };
  }
}

function shell(): ShellObject | undefined {
  return typeof window === "undefined" ? undefined : window.__HALVERN__;
}

function requireShell(): ShellObject {
  const s = shell();
  if (!s) throw new Error("The desktop shell is not available");
  return s;
}

/** True when the page runs inside the program's own window. */
export function shellPresent(): boolean {
  return shell() !== undefined;
}

/** True when any part of the shell's bridge (its object, its reply channel, its message handler) is there. */
export function bridgePartPresent(): boolean {
  if (typeof window === "undefined") return false;
  return (
    window.__HALVERN__ !== undefined ||
    window.__HALVERN_IPC__ !== undefined ||
    window.webkit?.messageHandlers?.halvern !== undefined
  );
}

/** Posts one command to the back end; rejects with the command's error text. */
export function postCommand(cmd: string, args: Record<string, unknown>): Promise<unknown> {
  const s = shell();
  if (!s) return Promise.reject(new Error("The desktop shell is not available"));
  return s.invoke(cmd, args);
}

export async function listenEvent<T = unknown>(name: string, handler: (payload: T) => void): Promise<Unlisten> {
  return await requireShell().event.listen(name, (event) => handler(event.payload as T));
}

export function convertFileSrc(path: string): string {
  return requireShell().convertFileSrc(path, "asset");
}

export async function openDialog(options: OpenDialogOptions): Promise<string | string[] | null> {
  return await requireShell().dialog.open(options);
}

export async function saveDialog(options: SaveDialogOptions): Promise<string | null> {
  return await requireShell().dialog.save(options);
}

export async function readTextFile(path: string): Promise<string> {
  return await requireShell().fs.readTextFile(path);
}

export async function writeTextFile(path: string, contents: string): Promise<void> {
  await requireShell().fs.writeTextFile(path, contents);
}

export async function checkUpdate(): Promise<ReleaseInfo | null> {
  return await requireShell().updater.check();
}

export async function installUpdate(): Promise<void> {
  await requireShell().updater.install();
}

export async function relaunch(): Promise<void> {
  await requireShell().process.relaunch();
}

export async function getVersion(): Promise<string> {
  return await requireShell().app.getVersion();
}
