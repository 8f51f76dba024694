// The user-level switches the menu and the tray obey. They live in the page's
// local storage, so they survive restarts; every write fires a window event so
// that open screens re-read at once.
import { useEffect, useState } from "react";
import { outsideServices } from "./outsideServices";

export type ResourceKind = "external" | "internal";

export interface ResourceEntry {
  id: string;
  label: string;
  kind: ResourceKind;
}

/** The tray's entries: every outside service, then the page's own navigation map. */
export const resourceCatalog: readonly ResourceEntry[] = [
  ...outsideServices.map(({ id, label }): ResourceEntry => ({ id, label, kind: "external" })),
  { id: "navigation", label: "K9 Navigation", kind: "internal" },
];

export const RESOURCES_ENABLED_KEY = "halvern_resources_enabled";
export const RESOURCES_ORDER_KEY = "halvern_resources_order";
export const FUNDRAISING_ENABLED_KEY = "halvern_fundraising_enabled";
export const RESOURCES_CHANGED_EVENT = "resources-changed";
export const FEATURE_TOGGLES_CHANGED_EVENT = "feature-toggles-changed";

export function resourceKind(id: string): ResourceKind {
  return resourceCatalog.find((r) => r.id === id)?.kind ?? "external";
}

/** A JSON array of ids; anything else (missing, unreadable, an object) enables nothing. */
export function parseIdList(raw: string | null): string[] {
  if (raw === null) return [];
  try {
    const value: unknown = JSON.parse(raw);
    return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];
  } catch {
    return [];
  }
}

/** The stored order without unknown ids or repeats, then every catalogue id it lacks. */
export function orderFromStored(raw: string | null): string[] {
  const known = new Set(resourceCatalog.map((r) => r.id));
  const order: string[] = [];
  for (const id of parseIdList(raw)) {
    if (known.has(id) && !order.includes(id)) order.push(id);
  }
  for (const r of resourceCatalog) {
    if (!order.includes(r.id)) order.push(r.id);
  }
  return order;
}

/** Missing or unreadable: on. Any stored text other than "true": off. */
export function fundraisingFromStored(raw: string | null): boolean {
  return raw === null || raw === "true";
}

export function withResource(enabled: string[], id: string, on: boolean): string[] {
  const set = new Set(enabled);
  if (on) set.add(id);
  else set.delete(id);
  return [...set];
}

function readKey(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function fire(event: string): void {
  window.dispatchEvent(new Event(event));
}

export function getEnabledResources(): string[] {
  return parseIdList(readKey(RESOURCES_ENABLED_KEY));
}

export function setResourceEnabled(id: string, on: boolean): void {
  const next = withResource(getEnabledResources(), id, on);
  try {
    window.localStorage.setItem(RESOURCES_ENABLED_KEY, JSON.stringify(next));
  } catch {
    // storage full or blocked: the switch simply does not stick
  }
  fire(RESOURCES_CHANGED_EVENT);
}

export function getResourceOrder(): string[] {
  return orderFromStored(readKey(RESOURCES_ORDER_KEY));
}

export function saveResourceOrder(ids: string[]): void {
  try {
    window.localStorage.setItem(RESOURCES_ORDER_KEY, JSON.stringify(ids));
  } catch {
    // as above
  }
  fire(RESOURCES_CHANGED_EVENT);
}

export function isFundraisingEnabled(): boolean {
  return fundraisingFromStored(readKey(FUNDRAISING_ENABLED_KEY));
}

export function setFundraisingEnabled(on: boolean): void {
  try {
    window.localStorage.setItem(FUNDRAISING_ENABLED_KEY, on ? "true" : "false");
  } catch {
    // a failed write is ignored
  }
  fire(FEATURE_TOGGLES_CHANGED_EVENT);
}

function useStoredValue<T>(read: () => T, event: string): T {
  const [value, setValue] = useState(read);
  useEffect(() => {
    const update = () => setValue(read());
    window.addEventListener(event, update);
    window.addEventListener("storage", update);
    return () => {
      window.removeEventListener(event, update);
      window.removeEventListener("storage", update);
    };
  }, [read, event]);
  return value;
}

export function useFundraisingEnabled(): boolean {
  return useStoredValue(isFundraisingEnabled, FEATURE_TOGGLES_CHANGED_EVENT);
}

export function useEnabledResources(): string[] {
  return useStoredValue(getEnabledResources, RESOURCES_CHANGED_EVENT);
}

export function useResourceOrder(): string[] {
  return useStoredValue(getResourceOrder, RESOURCES_CHANGED_EVENT);
}
