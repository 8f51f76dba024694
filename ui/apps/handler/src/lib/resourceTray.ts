// The resource tray's arithmetic: the box a service window is laid over, in
// the screen's own pixels, and the tab row's order.
import type { ResourceBounds } from "../api/types";

export interface PageRect {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** The content area in physical pixels; null while it is too small to be a box (e.g. mid-slide). */
export function contentBox(rect: PageRect, devicePixelRatio: number | undefined): ResourceBounds | null {
  const ratio = devicePixelRatio && devicePixelRatio > 0 ? devicePixelRatio : 1;
  const box = {
    x: Math.round(rect.left * ratio),
    y: Math.round(rect.top * ratio),
    width: Math.round(rect.width * ratio),
    height: Math.round(rect.height * ratio),
  };
  return box.width < 10 || box.height < 10 ? null : box;
}

/** The tab order filtered to the enabled ids. */
export function visibleTabs(order: readonly string[], enabled: readonly string[]): string[] {
  const on = new Set(enabled);
  return order.filter((id) => on.has(id));
}

/**
 * The full order after swapping `id` with its visible neighbour on that side;
 * disabled ids keep their places. Unchanged when there is no such neighbour.
 */
export function movedTab(order: readonly string[], enabled: readonly string[], id: string, step: -1 | 1): string[] {
  const visible = visibleTabs(order, enabled);
  const at = visible.indexOf(id);
  const neighbour = visible[at + step];
  if (at < 0 || neighbour === undefined) return [...order];
  const next = [...order];
  const i = next.indexOf(id);
  const j = next.indexOf(neighbour);
  [next[i], next[j]] = [next[j], next[i]];
  return next;
}

/** How far one arrow click scrolls the tab row. */
export function tabScrollStep(rowWidth: number): number {
  return Math.max(160, rowWidth * 0.6);
}
