// "K9 Navigation": a street or satellite map where the handler types or
// speaks a destination, sees it pinned, gets a driving route from where they
// are, and follows it turn by turn. The geocoder, router and tiles are reached
// by the page itself; speech goes through the offline dictation commands.
import type { GeoJSONSource, Map as MapView, Marker, StyleSpecification } from "maplibre-gl";
import { ArrowUp, Loader2, Mic, Square } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { dictationApi } from "../../api/dictation";
import { useAuth } from "../../context/AuthContext";
import { cancelRecording, closingAction, NO_SPEECH_TEXT, type DictationState } from "../../lib/dictation";
import { errorText, failedBecause } from "../../lib/errors";
import {
  acceptsText,
  destinationFromTranscript,
  distanceText,
  geocodeAddress,
  geocodeQuery,
  geocoderUnavailableText,
  maneuverAngle,
  noMatchText,
  offlineNavigation,
  requestRoute,
  satelliteTilePath,
  streetStylePath,
  unitDeployment,
  type LatLon,
  type NavigationState,
} from "../../lib/navigation";
import { isDesktopShell, mapServices } from "../../lib/shell";
import { input, primaryButton, secondaryButton } from "../ui";

type Mode = "street" | "satellite" | "tbt";

// The voice button's title and label in each state.
const voiceLabel: Record<DictationState, string> = {
  idle: "Speak the address",
  starting: "Starting the microphone…",
  recording: "Stop & fill address",
  transcribing: "Transcribing…",
};
type MapLibre = typeof import("maplibre-gl");

const ROUTE_COLOUR = "#00D9FF";
const offlineNote = "Map tiles are unavailable (offline?): pins and routes show on a plain background.";
const deployment = unitDeployment;
const home: LatLon = { lat: deployment.homeLatitude, lon: deployment.homeLongitude };

function satelliteStyle(origin: string): StyleSpecification {
  return {
    version: 8,
    sources: { esri: { type: "raster", tiles: [origin + satelliteTilePath], tileSize: 256, attribution: "Esri" } },
    layers: [{ id: "esri", type: "raster", source: "esri" }],
  };
}

// What the map shows when its style cannot be fetched: pins and routes still draw on it.
const plainStyle: StyleSpecification = {
  version: 8,
  sources: {},
  layers: [{ id: "background", type: "background", paint: { "background-color": "#1e293b" } }],
};

function dot(size: number, colour: string): HTMLElement {
  const element = document.createElement("div");
  element.style.cssText =
    `width:${size}px;height:${size}px;border-radius:50%;background:${colour};` +
    "border:2px solid #ffffff;box-shadow:0 0 4px rgba(0,0,0,0.5)";
  return element;
}

export function NavigationMap() {
  const { token } = useAuth();
  const services = mapServices();
  const [mode, setMode] = useState<Mode>("street");
  const [destinationText, setDestinationText] = useState("");
  const [routing, setRouting] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const [navigation, setNavigation] = useState<NavigationState | null>(null);
  const [hasFix, setHasFix] = useState(false);
  const [mapNote, setMapNote] = useState<string | null>(null);
  // Why a pinned destination has no route line, shown over the map too.
  const [routeNote, setRouteNote] = useState<string | null>(null);
  const [voice, setVoiceShown] = useState<DictationState>("idle");
  // The state as of now, for a press that comes before the page has drawn the last change.
  const voiceNow = useRef<DictationState>("idle");
  const setVoice = (next: DictationState) => {
    voiceNow.current = next;
    setVoiceShown(next);
  };
  const [modelPresent, setModelPresent] = useState<boolean | null>(null);
  // Set once the map goes (another tab chosen, the user signed out).
  const closed = useRef(false);

  const container = useRef<HTMLDivElement>(null);
  const library = useRef<MapLibre | null>(null);
  const map = useRef<MapView | null>(null);
  const styleKind = useRef<"street" | "satellite">("street");
  const origin = useRef<LatLon | null>(null);
  const route = useRef<[number, number][] | null>(null);
  const destination = useRef<LatLon | null>(null);
  const ownMarker = useRef<Marker | null>(null);
  const destinationMarker = useRef<Marker | null>(null);
  const routeShown = useRef(false);
  const onPlainStyle = useRef(false);
  const drawPending = useRef(false);

  // The kept route and destination, drawn again on every new style. While a
  // source is still loading (the destination's, added a moment before the
  // route comes back) the style does not count as loaded: drawn once the map
  // is idle again, so the route is not lost.
  const drawKept = useCallback(function draw() {
    const view = map.current;
    if (!view) return;
    if (!view.isStyleLoaded()) {
      if (!drawPending.current) {
        drawPending.current = true;
        view.once("idle", () => {
          drawPending.current = false;
          if (map.current === view) draw();
        });
      }
      return;
    }
    const line = route.current;
    const routeSource = view.getSource("route") as GeoJSONSource | undefined;
    if (line) {
      const data = { type: "Feature" as const, properties: {}, geometry: { type: "LineString" as const, coordinates: line } };
      if (routeSource) routeSource.setData(data);
      else view.addSource("route", { type: "geojson", data });
      if (!view.getLayer("route-line"))
        view.addLayer({
          id: "route-line",
          type: "line",
          source: "route",
          layout: { "line-cap": "round", "line-join": "round" },
          paint: { "line-color": ROUTE_COLOUR, "line-width": 5, "line-opacity": 0.9 },
        });
    } else {
      if (view.getLayer("route-line")) view.removeLayer("route-line");
      if (routeSource) view.removeSource("route");
    }
    const point = destination.current;
    const destinationSource = view.getSource("destination") as GeoJSONSource | undefined;
    if (point) {
      const data = { type: "Feature" as const, properties: {}, geometry: { type: "Point" as const, coordinates: [point.lon, point.lat] } };
      if (destinationSource) destinationSource.setData(data);
      else view.addSource("destination", { type: "geojson", data });
      if (!view.getLayer("destination-marker"))
        view.addLayer({
          id: "destination-marker",
          type: "circle",
          source: "destination",
          paint: { "circle-radius": 8, "circle-color": ROUTE_COLOUR, "circle-stroke-width": 3, "circle-stroke-color": "#ffffff" },
        });
    } else {
      if (view.getLayer("destination-marker")) view.removeLayer("destination-marker");
      if (destinationSource) view.removeSource("destination");
    }
  }, []);

  // The map lives while this tool is the active tab.
  useEffect(() => {
    let gone = false;
    (async () => {
      const maplibre = await import("maplibre-gl");
      await import("maplibre-gl/dist/maplibre-gl.css");
      if (gone || !container.current) return;
      library.current = maplibre;
      let view: MapView;
      try {
        view = new maplibre.Map({
          container: container.current,
          style: services.streetMap + streetStylePath,
          center: [home.lon, home.lat],
          zoom: 13,
          attributionControl: { compact: true },
        });
      } catch (error) {
        console.error("Map failed to start:", error);
        setMapNote("The map cannot be drawn on this machine; routes still work in TBT.");
        return;
      }
      map.current = view;
      view.on("style.load", drawKept);
      view.on("error", () => {
        setMapNote(offlineNote);
        // The style itself did not come: a plain background keeps pins and routes working.
        if (!view.isStyleLoaded() && !onPlainStyle.current) {
          onPlainStyle.current = true;
          view.setStyle(plainStyle);
        }
      });
    })().catch((error) => {
      console.error("Map failed to start:", error);
      setMapNote("The map cannot be drawn on this machine; routes still work in TBT.");
    });
    return () => {
      gone = true;
      map.current?.remove();
      map.current = null;
      ownMarker.current = null;
      destinationMarker.current = null;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- created once per showing
  }, []);

  // Street and satellite swap the style only when the kind changes.
  useEffect(() => {
    const view = map.current;
    const resizeSoon = () => setTimeout(() => map.current?.resize(), 50);
    if (!view || mode === "tbt") {
      const timer = resizeSoon();
      return () => clearTimeout(timer);
    }
    if (mode === styleKind.current) {
      const timer = resizeSoon();
      return () => clearTimeout(timer);
    }
    styleKind.current = mode;
    onPlainStyle.current = false;
    // The new style's own failures, if any, bring the offline note back.
    setMapNote(null);
    let timer: ReturnType<typeof setTimeout> | undefined;
    const onLoad = () => (timer = resizeSoon());
    view.once("style.load", onLoad);
    view.setStyle(mode === "street" ? services.streetMap + streetStylePath : satelliteStyle(services.satelliteMap));
    return () => {
      view.off("style.load", onLoad);
      clearTimeout(timer);
    };
  }, [mode, services.streetMap, services.satelliteMap]);

  // The window or the box changing size resizes the map once it settles.
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const later = () => {
      clearTimeout(timer);
      timer = setTimeout(() => map.current?.resize(), 320);
    };
    window.addEventListener("resize", later);
    const observer = container.current && typeof ResizeObserver !== "undefined" ? new ResizeObserver(later) : null;
    if (container.current) observer?.observe(container.current);
    return () => {
      clearTimeout(timer);
      window.removeEventListener("resize", later);
      observer?.disconnect();
    };
  }, []);

  // Where the handler is: each fix is the start of the next route.
  useEffect(() => {
    if (!("geolocation" in navigator)) {
      setMessage("Location services unavailable on this device — routing from " + deployment.agencyName + ".");
      return;
    }
    let first = true;
    const watch = navigator.geolocation.watchPosition(
      (position) => {
        const fix = { lat: position.coords.latitude, lon: position.coords.longitude };
        origin.current = fix;
        setHasFix(true);
        const view = map.current;
        const maplibre = library.current;
        if (view && maplibre) {
          if (!ownMarker.current) ownMarker.current = new maplibre.Marker({ element: dot(16, "#2563eb") }).setLngLat([fix.lon, fix.lat]).addTo(view);
          else ownMarker.current.setLngLat([fix.lon, fix.lat]);
          if (first && !routeShown.current) view.flyTo({ center: [fix.lon, fix.lat], zoom: 14, duration: 1000 });
        }
        first = false;
      },
      (error) => {
        console.error("Geolocation error:", error);
        if (!origin.current)
          setMessage("Could not get your location — routing from " + deployment.agencyName + ". Enable location access.");
      },
      { enableHighAccuracy: true, maximumAge: 5000, timeout: 15000 },
    );
    return () => navigator.geolocation.clearWatch(watch);
  }, []);

  // A recording still running when the map goes is cancelled, as the report
  // editor's is; a start still being answered cancels itself once answered.
  useEffect(() => {
    closed.current = false;
    return () => {
      closed.current = true;
      if (token && closingAction(voiceNow.current) === "cancel") cancelRecording(token);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Whether the speech model is there, asked once the tool shows in the shell.
  useEffect(() => {
    if (!isDesktopShell() || !token) return;
    let gone = false;
    dictationApi
      .modelStatus(token)
      .then((status) => !gone && setModelPresent(status.present))
      .catch(() => !gone && setModelPresent(false));
    return () => {
      gone = true;
    };
  }, [token]);

  const clearShown = useCallback(() => {
    route.current = null;
    destination.current = null;
    routeShown.current = false;
    destinationMarker.current?.remove();
    destinationMarker.current = null;
    drawKept();
  }, [drawKept]);

  const startRoute = async () => {
    if (routing || destinationText.trim() === "") return;
    setRouting(true);
    setMessage(null);
    setRouteNote(null);
    try {
      let place: LatLon | null;
      try {
        place = await geocodeQuery(destinationText, deployment, (query) => geocodeAddress(services.geocoder, query, deployment));
      } catch (error) {
        throw new Error(geocoderUnavailableText(error));
      }
      if (!place) throw new Error(noMatchText(deployment));
      const view = map.current;
      const maplibre = library.current;
      if (!view || !maplibre) throw new Error("Map not initialized.");
      const target = { lat: place.lat, lon: place.lon };
      destination.current = target;
      route.current = null;
      drawKept();
      destinationMarker.current?.remove();
      destinationMarker.current = new maplibre.Marker({ element: dot(18, ROUTE_COLOUR) }).setLngLat([target.lon, target.lat]).addTo(view);
      routeShown.current = true;
      view.flyTo({ center: [target.lon, target.lat], zoom: 14, duration: 1500 });
      try {
        const found = await requestRoute(services.router, origin.current ?? home, target);
        route.current = found.coordinates;
        drawKept();
        if (found.coordinates.length > 1) {
          const bounds = new maplibre.LngLatBounds(found.coordinates[0], found.coordinates[0]);
          for (const point of found.coordinates) bounds.extend(point);
          view.fitBounds(bounds, { padding: 60, duration: 1000 });
        }
        setNavigation(found.state);
      } catch (error) {
        console.warn("OSRM routing failed, falling back to instructions:", error);
        route.current = null;
        drawKept();
        const offline = offlineNavigation();
        setNavigation(offline);
        setRouteNote(offline.current.instruction + " Routing failed: " + errorText(error));
      }
    } catch (error) {
      console.error("Routing error:", error);
      setMessage(errorText(error));
      clearShown();
      setNavigation(null);
    } finally {
      setRouting(false);
    }
  };

  const onVoice = async () => {
    if (!token) return;
    if (voiceNow.current === "idle") {
      setMessage(null);
      if (modelPresent === false) {
        setMessage("Voice input needs the offline speech model. Set it up in Settings → Dictation.");
        return;
      }
      // The start may wait seconds for the sound server: it shows, and takes no second press.
      setVoice("starting");
      try {
        await dictationApi.start(token);
        if (closed.current) cancelRecording(token);
        else setVoice("recording");
      } catch (error) {
        setVoice("idle");
        console.error("Failed to start dictation:", error);
        setMessage(failedBecause("Could not access the microphone.", error));
      }
      return;
    }
    if (voiceNow.current !== "recording") return;
    setVoice("transcribing");
    try {
      const result = await dictationApi.stop(token);
      const text = destinationFromTranscript(result.text);
      if (text) setDestinationText(text);
      else setMessage(NO_SPEECH_TEXT);
    } catch (error) {
      console.error("Dictation failed:", error);
      setMessage(failedBecause("Voice transcription failed.", error));
    } finally {
      setVoice("idle");
    }
  };

  const resetLocation = () => {
    const start = origin.current ?? home;
    map.current?.flyTo({ center: [start.lon, start.lat], zoom: origin.current ? 15 : 13, duration: 1000 });
  };

  const clearRoute = () => {
    clearShown();
    setNavigation(null);
    setRouteNote(null);
    setDestinationText("");
    setMessage(null);
  };

  const modeButton = (value: Mode, text: string) => (
    <button
      type="button"
      aria-pressed={mode === value}
      className={
        "rounded-md px-3 py-1 text-xs font-bold " +
        (mode === value ? "bg-cyan-500 text-slate-900" : "text-slate-300 hover:bg-slate-700")
      }
      onClick={() => setMode(value)}
    >
      {text}
    </button>
  );

  return (
    <div className="flex h-full flex-col bg-slate-900 text-slate-100" data-testid="navigation-map">
      <div className="space-y-2 border-b border-slate-700 p-3">
        <div className="flex items-center gap-2">
          <input
            className={input + " flex-1"}
            placeholder="Address, cross-streets, or lat, long"
            aria-label="Destination"
            value={destinationText}
            disabled={routing}
            onChange={(event) => setDestinationText(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === "Enter") void startRoute();
            }}
          />
          {isDesktopShell() && (
            <button
              type="button"
              className={secondaryButton + " px-2"}
              disabled={routing || voice === "starting" || voice === "transcribing"}
              title={voiceLabel[voice]}
              aria-label={voiceLabel[voice]}
              data-voice={voice}
              onClick={() => void onVoice()}
            >
              {voice === "recording" ? <Square size={16} /> : voice === "idle" ? <Mic size={16} /> : <Loader2 size={16} className="animate-spin" />}
            </button>
          )}
          <button type="button" className={primaryButton} disabled={routing || destinationText.trim() === ""} onClick={() => void startRoute()}>
            Route
          </button>
          <span
            className={"text-xs font-bold " + (hasFix ? "text-green-400" : "text-slate-400")}
            title={hasFix ? "Live GPS — routing from your location" : "Acquiring GPS… routing from " + deployment.agencyName + " until a fix arrives"}
            data-testid="gps-indicator"
          >
            {hasFix ? "GPS" : "···"}
          </span>
        </div>
        {message && (
          <p className="text-sm text-amber-300" data-testid="navigation-message">
            {message}
          </p>
        )}
        <div className="flex gap-1">
          {modeButton("street", "STREET")}
          {modeButton("satellite", "SATELLITE")}
          {modeButton("tbt", "TBT")}
        </div>
      </div>
      <div className="relative flex-1">
        {/* The map library gives its own box "position: relative", so the box that fills the area is a wrapper around it. */}
        <div className="absolute inset-0" style={{ visibility: mode === "tbt" ? "hidden" : "visible" }}>
          <div ref={container} className="h-full w-full" data-testid="map-canvas" />
        </div>
        {mapNote && mode !== "tbt" && (
          <p className="absolute left-2 top-2 z-10 rounded bg-slate-800/90 px-2 py-1 text-xs text-slate-200" data-testid="map-note">
            {mapNote}
          </p>
        )}
        {routeNote && mode !== "tbt" && (
          <p
            className="absolute bottom-2 left-2 right-2 z-10 rounded bg-amber-900/90 px-2 py-1 text-sm text-amber-100"
            role="alert"
            data-testid="route-note"
          >
            {routeNote}
          </p>
        )}
        {mode === "tbt" && (
          <div className="absolute inset-0 overflow-y-auto p-4" data-testid="turn-by-turn">
            {navigation ? (
              <div className="space-y-4">
                <div className="flex items-center gap-4 rounded-xl bg-slate-800 p-4">
                  <ArrowUp size={40} className="text-cyan-400" style={{ transform: `rotate(${maneuverAngle(navigation.current.maneuver)}deg)` }} />
                  <div>
                    <div className="text-2xl font-bold">{distanceText(navigation.current.distanceMeters, true)}</div>
                    <div className="text-base" data-testid="current-step">
                      {navigation.current.instruction}
                    </div>
                  </div>
                </div>
                {navigation.upcoming.length > 0 && (
                  <div>
                    <h3 className="mb-2 text-sm font-semibold text-slate-400">Upcoming</h3>
                    <ol className="space-y-1" data-testid="upcoming-steps">
                      {navigation.upcoming.slice(0, 12).map((step, index) => (
                        <li key={index} className="flex items-center gap-3 text-sm">
                          <ArrowUp size={16} className="text-slate-400" style={{ transform: `rotate(${maneuverAngle(step.maneuver)}deg)` }} />
                          <span className="flex-1">{step.instruction}</span>
                          <span className="text-slate-400">{distanceText(step.distanceMeters, false)}</span>
                        </li>
                      ))}
                    </ol>
                  </div>
                )}
                <div className="flex flex-wrap items-center gap-2 border-t border-slate-700 pt-3 text-sm">
                  {navigation.etaMinutes > 0 && (
                    <span className="flex-1" data-testid="navigation-eta">
                      {"ETA " + navigation.etaMinutes + " min · " + navigation.totalMiles + " mi"}
                    </span>
                  )}
                  <button type="button" className={secondaryButton} onClick={resetLocation}>
                    Reset Location
                  </button>
                  <button type="button" className={secondaryButton} onClick={clearRoute}>
                    Clear Route
                  </button>
                </div>
              </div>
            ) : (
              <div className="space-y-2 text-sm text-slate-300">
                <p>
                  Enter a destination above and tap <strong>ROUTE</strong> to begin turn-by-turn navigation.
                </p>
                <p className="text-slate-400">{acceptsText(deployment)}</p>
              </div>
            )}
          </div>
        )}
      </div>
    </div>
  );
}
