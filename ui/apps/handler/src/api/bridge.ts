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

interface ShellObject {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  listen?(event: string, handler: (payload: unknown) => void): Unlisten | Promise<Unlisten>;
  convertFileSrc?(path: string, protocol?: string): string;
  openDialog?(options: OpenDialogOptions): Promise<string | string[] | null>;
  saveDialog?(options: SaveDialogOptions): Promise<string | null>;
  readTextFile?(path: string): Promise<string>;
  writeTextFile?(path: string, text: string): Promise<void>;
  checkUpdate?(): Promise<ReleaseInfo | null>;
  installUpdate?(): Promise<void>;
  relaunch?(): Promise<void>;
  getVersion?(): Promise<string>;
}

declare global {
  interface Window {
    __HALVERN__?: ShellObject;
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

function requireOperation<K extends keyof ShellObject>(name: K): NonNullable<ShellObject[K]> {
  const op = requireShell()[name];
  if (!op) throw new Error(`The desktop shell does not offer ${String(name)}`);
  return op as NonNullable<ShellObject[K]>;
}

/** True when the page runs inside the program's own window. */
export function shellPresent(): boolean {
  return shell() !== undefined;
}

/** Posts one command to the back end; rejects with the command's error text. */
export function postCommand(cmd: string, args: Record<string, unknown>): Promise<unknown> {
  const s = shell();
  if (!s) return Promise.reject(new Error("The desktop shell is not available"));
  return s.invoke(cmd, args);
}

export async function listenEvent(event: string, handler: (payload: unknown) => void): Promise<Unlisten> {
  const listen = requireOperation("listen");
  return await listen.call(shell(), event, handler);
}

export function convertFileSrc(path: string): string {
  return requireOperation("convertFileSrc").call(shell(), path, "asset");
}

export async function openDialog(options: OpenDialogOptions): Promise<string | string[] | null> {
  return await requireOperation("openDialog").call(shell(), options);
}

export async function saveDialog(options: SaveDialogOptions): Promise<string | null> {
  return await requireOperation("saveDialog").call(shell(), options);
}

export async function readTextFile(path: string): Promise<string> {
  return await requireOperation("readTextFile").call(shell(), path);
}

export async function writeTextFile(path: string, text: string): Promise<void> {
  return await requireOperation("writeTextFile").call(shell(), path, text);
}

export async function checkUpdate(): Promise<ReleaseInfo | null> {
  return await requireOperation("checkUpdate").call(shell());
}

export async function installUpdate(): Promise<void> {
  return await requireOperation("installUpdate").call(shell());
}

export async function relaunch(): Promise<void> {
  return await requireOperation("relaunch").call(shell());
}

export async function getVersion(): Promise<string> {
  return await requireOperation("getVersion").call(shell());
}
