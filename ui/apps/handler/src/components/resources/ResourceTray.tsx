// The "Investigative Resources" tray: a panel sliding in from the right with a
// tab per enabled tool. A service tab draws nothing itself; the back end lays
// the service's own window over the content box, so the tray measures that
// box, asks for the window at the right moment, keeps it aligned, and hides
// every service window that must not be seen.
import { ChevronLeft, ChevronRight, Maximize2, Minimize2, Search, X } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { resourcesApi } from "../../api/resources";
import { useAuth } from "../../context/AuthContext";
import { errorText } from "../../lib/errors";
import { resourceCatalog, resourceKind, saveResourceOrder, useEnabledResources, useResourceOrder } from "../../lib/features";
import { outsideServices } from "../../lib/outsideServices";
import { contentBox, movedTab, tabScrollStep, visibleTabs } from "../../lib/resourceTray";
import { hasCommandBridge, isDesktopShell, listenEvent } from "../../lib/shell";
import { NavigationMap } from "./NavigationMap";

const OPEN_DELAY_MS = 340;
const RESYNC_AFTER_OPEN_MS = 120;
const SETTLE_MS = 320;

function labelOf(id: string): string {
  return resourceCatalog.find((r) => r.id === id)?.label ?? "resource";
}

function hideAllExcept(visible: string | null): void {
  for (const service of outsideServices) {
    if (service.id !== visible) resourcesApi.hideResource(service.id).catch(() => {});
  }
}

export function ResourceTray() {
  const { token } = useAuth();
  const enabled = useEnabledResources();
  const order = useResourceOrder();
  const tabs = visibleTabs(order, enabled);
  const [open, setOpen] = useState(false);
  const [fullScreen, setFullScreen] = useState(false);
  const [menuEdge, setMenuEdge] = useState(0);
  const [active, setActive] = useState("flock");
  const [openError, setOpenError] = useState<string | null>(null);
  const [canScrollLeft, setCanScrollLeft] = useState(false);
  const [canScrollRight, setCanScrollRight] = useState(false);
  const content = useRef<HTMLDivElement>(null);
  const tabRow = useRef<HTMLDivElement>(null);

  // Event handlers read the latest state through these.
  const current = useRef({ open, active });
  current.current = { open, active };

  const measure = useCallback(() => {
    const box = content.current?.getBoundingClientRect();
    return box ? contentBox(box, window.devicePixelRatio) : null;
  }, []);

  const resync = useCallback(() => {
    const { open: isOpen, active: id } = current.current;
    if (!isOpen || !hasCommandBridge() || resourceKind(id) !== "external") return;
    const box = measure();
    if (box) resourcesApi.setResourceBounds(id, box).catch(() => {});
  }, [measure]);

  // The first visible tab takes over when the active one goes.
  useEffect(() => {
    if (tabs.length > 0 && !tabs.includes(active)) setActive(tabs[0]);
  }, [tabs, active]);

  // Which service window shows: at most the active one, while the panel is open.
  const enabledKey = enabled.join(",");
  useEffect(() => {
    if (!hasCommandBridge() || !token) return;
    const visible = open && resourceKind(active) === "external" && enabledKey.split(",").includes(active) ? active : null;
    hideAllExcept(visible);
    if (!visible) return;
    let resyncTimer: ReturnType<typeof setTimeout> | undefined;
    let cancelled = false;
    const openTimer = setTimeout(async () => {
      const box = measure();
      if (box) {
        setOpenError(null);
        try {
          await resourcesApi.openResource(token, visible, box);
        } catch (error) {
          console.error("Failed to open resource:", error);
          if (!cancelled) setOpenError(errorText(error));
        }
      }
      if (!cancelled) resyncTimer = setTimeout(resync, RESYNC_AFTER_OPEN_MS);
    }, OPEN_DELAY_MS);
    return () => {
      cancelled = true;
      clearTimeout(openTimer);
      clearTimeout(resyncTimer);
    };
  }, [open, active, enabledKey, token, measure, resync]);

  // The window moving or resizing keeps the service window over the box.
  useEffect(() => {
    window.addEventListener("resize", resync);
    let unlisten: (() => void) | undefined;
    let gone = false;
    if (isDesktopShell()) {
      listenEvent("resource-resync", resync)
        .then((stop) => (gone ? stop() : (unlisten = stop)))
        .catch(() => {});
    }
    return () => {
      gone = true;
      window.removeEventListener("resize", resync);
      unlisten?.();
    };
  }, [resync]);

  // Once the panel has settled after a change, align again and let the page lay itself out.
  useEffect(() => {
    const timer = setTimeout(() => {
      resync();
      window.dispatchEvent(new Event("resize"));
    }, SETTLE_MS);
    return () => clearTimeout(timer);
  }, [open, active, fullScreen, menuEdge, resync]);

  // The tray going away (sign-out, a fundraiser) hides every service window.
  useEffect(() => () => {
    if (hasCommandBridge()) hideAllExcept(null);
  }, []);

  // In full-screen mode the panel starts at the side menu's right edge.
  useEffect(() => {
    if (!fullScreen) return;
    const menu = document.querySelector('[data-testid="side-menu"]');
    const update = () => setMenuEdge(Math.round(menu?.getBoundingClientRect().right ?? 0));
    update();
    window.addEventListener("resize", update);
    const observer = menu && typeof ResizeObserver !== "undefined" ? new ResizeObserver(update) : null;
    if (menu) observer?.observe(menu);
    return () => {
      window.removeEventListener("resize", update);
      observer?.disconnect();
    };
  }, [fullScreen]);

  const updateArrows = useCallback(() => {
    const row = tabRow.current;
    if (!row) return;
    setCanScrollLeft(row.scrollLeft > 2);
    setCanScrollRight(row.scrollWidth - row.clientWidth - row.scrollLeft > 2);
  }, []);
  const tabsKey = tabs.join(",");
  useLayoutEffect(updateArrows, [updateArrows, tabsKey, open, fullScreen]);
  useEffect(() => {
    window.addEventListener("resize", updateArrows);
    return () => window.removeEventListener("resize", updateArrows);
  }, [updateArrows]);

  if (tabs.length === 0) return null;

  const scrollTabs = (direction: -1 | 1) => {
    const row = tabRow.current;
    if (row) row.scrollBy({ left: direction * tabScrollStep(row.clientWidth), behavior: "smooth" });
  };
  const moveTab = (id: string, step: -1 | 1) => saveResourceOrder(movedTab(order, enabled, id, step));

  const panelPlace = fullScreen ? { left: menuEdge, right: 0 } : { right: 0, width: "min(480px, 92vw)" };
  const iconButton = "rounded p-1.5 text-slate-600 hover:bg-slate-100 dark:text-slate-300 dark:hover:bg-slate-800";

  return (
    <>
      {!open && (
        <button
          type="button"
          title="Investigative Resources"
          aria-label="Investigative Resources"
          data-testid="resource-tray-button"
          className="fixed bottom-6 right-6 z-30 flex h-14 w-14 items-center justify-center rounded-full bg-blue-600 text-white shadow-lg hover:bg-blue-500"
          onClick={() => setOpen(true)}
        >
          <Search size={22} />
          <span className="absolute -right-1 -top-1 flex h-5 min-w-5 items-center justify-center rounded-full bg-amber-400 px-1 text-xs font-bold text-slate-900">
            {tabs.length}
          </span>
        </button>
      )}
      <section
        aria-label="Investigative Resources"
        aria-hidden={!open}
        data-testid="resource-tray"
        className="fixed top-0 z-40 flex h-screen flex-col border-l border-slate-200 bg-white shadow-2xl transition-transform duration-300 dark:border-slate-800 dark:bg-slate-900"
        style={{ ...panelPlace, transform: open ? "translateX(0)" : "translateX(100%)" }}
        // A slow slide can outlast the timed realignments: align once more where it ends.
        onTransitionEnd={(event) => {
          if (event.target === event.currentTarget) resync();
        }}
      >
        <header className="flex items-center gap-2 border-b border-slate-200 px-4 py-3 dark:border-slate-800">
          <h2 className="flex-1 text-base font-semibold">Investigative Resources</h2>
          <button
            type="button"
            className={iconButton}
            title={fullScreen ? "Restore panel width" : "Expand to full screen"}
            aria-label={fullScreen ? "Restore panel width" : "Expand to full screen"}
            onClick={() => setFullScreen((on) => !on)}
          >
            {fullScreen ? <Minimize2 size={18} /> : <Maximize2 size={18} />}
          </button>
          <button type="button" className={iconButton} title="Close" aria-label="Close" onClick={() => setOpen(false)}>
            <X size={18} />
          </button>
        </header>
        <div className="flex items-center border-b border-slate-200 dark:border-slate-800">
          {canScrollLeft && (
            <button type="button" className={iconButton} title="Scroll tabs left" aria-label="Scroll tabs left" onClick={() => scrollTabs(-1)}>
              <ChevronLeft size={16} />
            </button>
          )}
          <div ref={tabRow} role="tablist" className="flex flex-1 gap-1 overflow-x-auto px-2 py-2" onScroll={updateArrows} style={{ scrollbarWidth: "none" }}>
            {tabs.map((id, index) => (
              <div key={id} className="group relative flex shrink-0 items-center">
                {fullScreen && index > 0 && (
                  <button type="button" className="hidden rounded p-0.5 group-hover:inline-flex" title="Move tab left" aria-label="Move tab left" onClick={() => moveTab(id, -1)}>
                    <ChevronLeft size={14} />
                  </button>
                )}
                <button
                  type="button"
                  role="tab"
                  aria-selected={id === active}
                  className={
                    "whitespace-nowrap rounded-lg px-3 py-1.5 text-sm font-medium " +
                    (id === active ? "bg-blue-600 text-white" : "text-slate-700 hover:bg-slate-100 dark:text-slate-300 dark:hover:bg-slate-800")
                  }
                  onClick={() => setActive(id)}
                >
                  {labelOf(id)}
                </button>
                {fullScreen && index < tabs.length - 1 && (
                  <button type="button" className="hidden rounded p-0.5 group-hover:inline-flex" title="Move tab right" aria-label="Move tab right" onClick={() => moveTab(id, 1)}>
                    <ChevronRight size={14} />
                  </button>
                )}
              </div>
            ))}
          </div>
          {canScrollRight && (
            <button type="button" className={iconButton} title="Scroll tabs right" aria-label="Scroll tabs right" onClick={() => scrollTabs(1)}>
              <ChevronRight size={16} />
            </button>
          )}
        </div>
        <div ref={content} data-testid="resource-content" className="relative flex-1 overflow-hidden">
          {resourceKind(active) === "internal" ? (
            <NavigationMap />
          ) : !isDesktopShell() ? (
            <p className="p-6 text-sm text-slate-500 dark:text-slate-400">Resources open in an embedded browser when running the desktop app.</p>
          ) : openError !== null ? (
            <p className="p-6 text-sm text-red-600 dark:text-red-400">{"Couldn't open " + labelOf(active) + ": " + openError}</p>
          ) : null}
        </div>
      </section>
    </>
  );
}
