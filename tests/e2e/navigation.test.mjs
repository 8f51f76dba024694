// The resource tray and its navigation map in the real program: a stand-in
// service window lies over the tray's content box and hides when another tab
// or the closed panel must not show it; the map pins typed coordinates
// without asking the geocoder, tries cross-street queries in order, draws a
// stand-in router's route turn by turn, and falls back when the router or the
// map style cannot be reached. Every service here is on loopback.
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { By, Key } from "selenium-webdriver";
import { startProgram, waitFor, saveScreenshot } from "./harness.mjs";
import { grabDisplay, findMarker, showsAt, showsNowhere, serviceGreen, isColour } from "./display.mjs";
import { assertSeen, seen, setViewport } from "./seen.mjs";
import { solidPng } from "./png.mjs";

// A 256-pixel map tile of one colour, as a PNG.
const tileColour = [200, 120, 40];
const tilePng = solidPng(256, 256, tileColour);

// One loopback server standing in for the service, the geocoder, the router and the tiles.
function startStandIns() {
  const searches = [];
  const routes = [];
  const state = { routerDown: false, tilesUp: false, hitOn: "Main & Elm, San Bernardino, CA, USA" };
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://localhost");
    if (url.pathname === "/u/login/identifier") {
      res.writeHead(200, { "Content-Type": "text/html" });
      res.end(`<!doctype html><body style="margin:0;background:rgb(${serviceGreen.join(",")});height:100vh"></body>`);
    } else if (url.pathname === "/search") {
      searches.push({ query: url.search, q: url.searchParams.get("q"), accept: req.headers.accept });
      res.writeHead(200, { "Content-Type": "application/json", "Access-Control-Allow-Origin": "*" });
      const hit = url.searchParams.get("q") === state.hitOn;
      res.end(JSON.stringify(hit ? [{ lat: "34.12", lon: "-117.31", display_name: "Main & Elm" }] : []));
    } else if (url.pathname.startsWith("/route/v1/driving/")) {
      routes.push(url.pathname.slice("/route/v1/driving/".length) + url.search);
      if (state.routerDown) {
        res.writeHead(502, { "Access-Control-Allow-Origin": "*" });
        res.end();
        return;
      }
      res.writeHead(200, { "Content-Type": "application/json", "Access-Control-Allow-Origin": "*" });
      res.end(
        JSON.stringify({
          routes: [
            {
              duration: 754,
              distance: 12070,
              geometry: { coordinates: [[-117.2898, 34.1083], [-117.4, 34.1], [-117.5, 34.1]] },
              legs: [
                {
                  steps: [
                    { distance: 150, name: "Main St", maneuver: { type: "depart" } },
                    { distance: 11800, name: "Foothill Blvd", maneuver: { type: "turn-left" } },
                    { distance: 120, name: "", maneuver: { type: "arrive" } },
                  ],
                },
              ],
            },
          ],
        }),
      );
    } else if (state.tilesUp && url.pathname.startsWith("/ArcGIS/rest/services/World_Imagery/MapServer/tile/")) {
      res.writeHead(200, { "Content-Type": "image/png", "Access-Control-Allow-Origin": "*" });
      res.end(tilePng);
    } else {
      // The street style and its tiles: this machine is offline.
      res.writeHead(404, { "Access-Control-Allow-Origin": "*" });
      res.end();
    }
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () =>
      resolve({ origin: `http://127.0.0.1:${server.address().port}`, searches, routes, state, close: () => server.close() }),
    ),
  );
}

describe("the resource tray and its navigation map", () => {
  let program;
  let standIns;

  before(async () => {
    standIns = await startStandIns();
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), "halvern-e2e-"));
    const o = standIns.origin;
    fs.writeFileSync(
      path.join(dir, "environment"),
      [
        `HALVERN_RESOURCE_ORIGIN_FLOCK=${o}`,
        `HALVERN_GEOCODER_ORIGIN=${o}`,
        `HALVERN_ROUTER_ORIGIN=${o}`,
        `HALVERN_STREET_MAP_ORIGIN=${o}`,
        `HALVERN_SATELLITE_MAP_ORIGIN=${o}`,
        "",
      ].join("\n"),
    );
    program = await startProgram(dir);
    const { driver } = program;
    await waitFor(async () => (await driver.findElements(By.css('[data-testid="user-block"]'))).length > 0, 15000, "the dashboard");
    await driver.executeScript(`localStorage.setItem("halvern_resources_enabled", JSON.stringify(["flock", "navigation"]));
      window.dispatchEvent(new Event("resources-changed"));`);
  });

  after(async () => {
    await program?.stop();
    standIns?.close();
  });

  // Clicks once the element takes clicks: the panel slides for 300 ms, and its tabs and the button move with it.
  const click = (locator, what) =>
    waitFor(() => program.driver.findElement(locator).click().then(() => true, () => false), 10000, what);
  // A click that lands mid-slide may hit another tab: clicked again until this one is the selected tab.
  const clickTab = (label) => {
    const locator = By.xpath(`//*[@role="tab"][normalize-space(.)="${label}"]`);
    return waitFor(
      async () => {
        await program.driver.findElement(locator).click().catch(() => {});
        return (await program.driver.findElement(locator).getAttribute("aria-selected")) === "true";
      },
      10000,
      `the ${label} tab selected`,
    );
  };
  const contentBox = () =>
    program.driver.executeScript(`const r = document.querySelector('[data-testid="resource-content"]').getBoundingClientRect();
      return { x: Math.round(r.left), y: Math.round(r.top), width: Math.round(r.width), height: Math.round(r.height) };`);

  test("a service window lies over the tray's content box and hides for the map and a closed panel", async () => {
    const { driver } = program;
    const button = await waitFor(async () => (await driver.findElements(By.css('[data-testid="resource-tray-button"]')))[0], 10000, "the tray button");
    assert.equal(await button.getText(), "2");
    assert.equal(await button.getAttribute("title"), "Investigative Resources");
    await button.click();

    await driver.executeScript(`const m = document.createElement("div");
      m.style.cssText = "position:fixed;left:0;top:0;width:24px;height:24px;background:rgb(255,0,255);z-index:2147483647";
      document.body.appendChild(m);`);
    // Flock Safety is the first tab: its window comes over the box once the panel has slid in.
    let box;
    let origin;
    await waitFor(async () => {
      box = await contentBox();
      const display = grabDisplay();
      origin = findMarker(display);
      return origin && box.width > 100 && showsAt(display, origin, box);
    }, 20000, "the service window over the tray's box");
    grabDisplay("tray-service-window.xwd");
    await saveScreenshot(program, "tray-service.png");

    await clickTab("K9 Navigation");
    await waitFor(() => showsNowhere(grabDisplay(), origin, box), 10000, "the window hidden for the map");
    await waitFor(async () => (await driver.findElements(By.css('[data-testid="navigation-map"]'))).length > 0, 10000, "the map");

    await clickTab("Flock Safety");
    await waitFor(() => showsAt(grabDisplay(), origin, box), 15000, "the same window shown again");
    await click(By.css('button[aria-label="Close"]'), "the close button");
    await waitFor(() => showsNowhere(grabDisplay(), origin, box), 10000, "the window hidden with the panel");
  });

  test("the map pins coordinates, routes through the stand-in router, and falls back when it is down", async () => {
    const { driver } = program;
    // The button is under the panel until it has slid out.
    await click(By.css('[data-testid="resource-tray-button"]'), "the tray button");
    await clickTab("K9 Navigation");
    const field = await waitFor(async () => (await driver.findElements(By.css('input[aria-label="Destination"]')))[0], 10000, "the destination field");
    // The street style cannot be fetched: the map says so and keeps working.
    await waitFor(async () => (await driver.findElements(By.css('[data-testid="map-note"]'))).length > 0, 20000, "the offline note");
    await saveScreenshot(program, "navigation-map-offline.png");

    await field.sendKeys("34.1, -117.5", Key.ENTER);
    await waitFor(() => standIns.routes.length === 1, 15000, "the route request");
    assert.equal(standIns.routes[0], "-117.2898,34.1083;-117.5,34.1?overview=full&geometries=geojson&steps=true");
    assert.deepEqual(standIns.searches, [], "coordinates need no geocoder");
    await driver.findElement(By.xpath('//button[normalize-space(.)="TBT"]')).click();
    const current = await waitFor(async () => (await driver.findElements(By.css('[data-testid="current-step"]')))[0], 10000, "the first step");
    assert.equal(await current.getText(), "Depart on Main St");
    const view = await driver.findElement(By.css('[data-testid="turn-by-turn"]')).getText();
    assert.match(view, /150 m/);
    assert.match(view, /Turn left on Foothill Blvd\s*7\.3 mi/);
    assert.match(view, /Arrive\s*120 m/);
    assert.equal(await driver.findElement(By.css('[data-testid="navigation-eta"]')).getText(), "ETA 13 min · 7.5 mi");
    await saveScreenshot(program, "navigation-turn-by-turn.png");

    // Cross-streets: joined with " & " and the home place first, then without street types.
    await driver.findElement(By.xpath('//button[normalize-space(.)="Clear Route"]')).click();
    await waitFor(async () => /Enter a destination above/.test(await driver.findElement(By.css('[data-testid="turn-by-turn"]')).getText()), 5000, "the cleared view");
    standIns.state.routerDown = true;
    await field.sendKeys("Main Street at Elm Ave", Key.ENTER);
    await waitFor(() => standIns.routes.length === 2, 15000, "the second route request");
    assert.deepEqual(
      standIns.searches.map((s) => s.q),
      ["Main Street & Elm Ave, San Bernardino, CA, USA", "Main & Elm, San Bernardino, CA, USA"],
    );
    assert.match(standIns.searches[0].query, /^\?format=json&limit=1&countrycodes=us&viewbox=-117\.65%2C34\.35%2C-116\.9%2C33\.85&bounded=0&q=Main%20Street%20%26%20Elm%20Ave/);
    assert.equal(standIns.searches[0].accept, "application/json");
    assert.equal(standIns.routes[1].split("?")[0], "-117.2898,34.1083;-117.31,34.12");
    await waitFor(
      async () => (await driver.findElement(By.css('[data-testid="current-step"]')).getText()) === "Destination set. Route line unavailable (offline).",
      10000,
      "the offline fallback",
    );
    assert.equal((await driver.findElements(By.css('[data-testid="navigation-eta"]'))).length, 0);
    // The map tab says so too, not only the turn-by-turn view: a bare pin would leave the user guessing.
    await driver.findElement(By.xpath('//button[normalize-space(.)="STREET"]')).click();
    const routeNote = await seen(program, '[data-testid="route-note"]', "the route's failure on the map");
    assert.equal(await routeNote.getText(), "Destination set. Route line unavailable (offline). Routing failed: OSRM HTTP 502");
    await driver.findElement(By.xpath('//button[normalize-space(.)="TBT"]')).click();

    // Nothing found anywhere: the message says what to try.
    await driver.findElement(By.xpath('//button[normalize-space(.)="Clear Route"]')).click();
    await waitFor(async () => (await field.getAttribute("value")) === "", 5000, "the cleared field");
    await field.sendKeys("Nowhere Road", Key.ENTER);
    const messageText = async () => {
      const found = await driver.findElements(By.css('[data-testid="navigation-message"]'));
      return found.length > 0 ? found[0].getText() : "";
    };
    await waitFor(async () => /^No match/.test(await messageText()), 10000, "the no-match text");
    assert.equal(
      await messageText(),
      'No match for that location. Try a full street address, cross-streets (e.g. "Baseline St & E St"), or "lat, lon".',
    );
    assert.equal(standIns.routes.length, 2, "no route without a destination");
  });

  // The display's pixels inside the map's box (page pixels), with the page's corner marker as origin.
  const mapPixels = async () => {
    const box = await program.driver.executeScript(`const r = document.querySelector('[data-testid="map-canvas"]').getBoundingClientRect();
      return { x: Math.round(r.left), y: Math.round(r.top), width: Math.round(r.width), height: Math.round(r.height) };`);
    const display = grabDisplay();
    const origin = findMarker(display);
    assert.ok(origin, "the page's corner marker on the display");
    return { box, count(colour, skip = () => false) {
      const matches = typeof colour === "function" ? colour : (pixel) => isColour(pixel, colour);
      let n = 0;
      for (let y = 2; y < box.height - 2; y += 2) {
        for (let x = 2; x < box.width - 2; x += 2) {
          if (!skip(x, y) && matches(display.at(origin.x + box.x + x, origin.y + box.y + y))) n++;
        }
      }
      return n;
    } };
  };

  test("the map shows its pin and route line, on a plain background offline and over the tiles once they load", async () => {
    const { driver } = program;
    // The route's cyan (#00D9FF) at 0.9 opacity, over whatever lies beneath it.
    const routeCyan = ([r, g, b]) => r < 70 && g > 170 && b > 200;
    const plain = [30, 41, 59];
    standIns.state.routerDown = false;
    await driver.executeScript(`if (!document.getElementById("corner-marker")) { const m = document.createElement("div"); m.id = "corner-marker";
      m.style.cssText = "position:fixed;left:0;top:0;width:24px;height:24px;background:rgb(255,0,255);z-index:2147483647;pointer-events:none";
      document.body.appendChild(m); }`);
    if ((await driver.findElements(By.css('[data-testid="resource-tray"][aria-hidden="false"]'))).length === 0) {
      await click(By.css('[data-testid="resource-tray-button"]'), "the tray button");
    }
    await clickTab("K9 Navigation");
    const field = await waitFor(async () => (await driver.findElements(By.css('input[aria-label="Destination"]')))[0], 10000, "the destination field");
    const modes = { street: By.xpath('//button[normalize-space(.)="STREET"]'), satellite: By.xpath('//button[normalize-space(.)="SATELLITE"]') };
    await driver.findElement(modes.street).click();
    for (const clear of await driver.findElements(By.xpath('//button[normalize-space(.)="Clear Route"]'))) await clear.click();
    await field.clear();
    await field.sendKeys("34.1, -117.5", Key.ENTER);

    // The pin and a line of route colour well away from it; `background` on the rest of the map.
    const showsRoute = async (background, what) => {
      let seenCounts;
      let lastError = "";
      await waitFor(async () => {
        try {
          return await measure();
        } catch (error) {
          // The map re-renders while it flies: an element may go stale between two looks.
          lastError = error.message;
          return false;
        }
      }, 20000, what).catch(async (error) => {
        await saveScreenshot(program, `navigation-map-failed.png`);
        grabDisplay("navigation-map-failed.xwd");
        assert.fail(`${what}: ${error.message} ${lastError} ${JSON.stringify(seenCounts)}`);
      });
      async function measure() {
        const pin = (await driver.findElements(By.css('[data-testid="map-canvas"] .maplibregl-marker')))[0];
        if (!pin) return false;
        const state = await pin.getRect();
        const pixels = await mapPixels();
        const cx = state.x + state.width / 2 - pixels.box.x;
        const cy = state.y + state.height / 2 - pixels.box.y;
        const farFromPin = (x, y) => Math.hypot(x - cx, y - cy) < 30;
        seenCounts = { box: pixels.box, line: pixels.count(routeCyan, farFromPin), background: pixels.count(background) };
        return pixels.box.height > 100 && seenCounts.line > 60 && seenCounts.background > 1000;
      }
      const pin = await driver.findElement(By.css('[data-testid="map-canvas"] .maplibregl-marker'));
      await assertSeen(program, pin, `the pin (${what})`);
    };

    for (const [width, height] of [[1200, 700], [1920, 1080]]) {
      await setViewport(program, width, height);
      await showsRoute(plain, `offline at ${width}×${height}`);
      await saveScreenshot(program, `navigation-map-offline-${width}x${height}.png`);
      grabDisplay(`navigation-map-offline-${width}x${height}.xwd`);
    }
    // The tiles come through: the same pin and line over them, and no word of being offline.
    standIns.state.tilesUp = true;
    await driver.findElement(modes.satellite).click();
    // (The map redraws its parts meanwhile: a look that meets a replaced element looks again.)
    await waitFor(async () => (await driver.findElements(By.css('[data-testid="map-note"]')).catch(() => [null])).length === 0, 10000, "the offline note gone");
    for (const [width, height] of [[1920, 1080], [1200, 700]]) {
      await setViewport(program, width, height);
      await showsRoute(tileColour, `over the tiles at ${width}×${height}`);
      await saveScreenshot(program, `navigation-map-tiles-${width}x${height}.png`);
      grabDisplay(`navigation-map-tiles-${width}x${height}.xwd`);
    }
  });

  test("a service window still lies over the box when the panel's slide outlasts the timed realignments", async () => {
    const { driver } = program;
    if ((await driver.findElements(By.css('[data-testid="resource-tray"][aria-hidden="false"]'))).length === 0) {
      await click(By.css('[data-testid="resource-tray-button"]'), "the tray button");
    }
    await clickTab("Flock Safety");
    await click(By.css('button[aria-label="Close"]'), "the close button");
    // A machine too slow for the slide: it takes 2.5 s instead of 0.3 s.
    await driver.executeScript(`document.querySelector('[data-testid="resource-tray"]').style.transitionDuration = "2500ms"`);
    await waitFor(async () => (await driver.findElements(By.css('[data-testid="resource-tray-button"]'))).length > 0, 10000, "the tray button back");
    await waitFor(() => driver.findElement(By.css('[data-testid="resource-tray-button"]')).click().then(() => true, () => false), 10000, "the tray button");
    let box;
    let origin;
    let lastError = "";
    await waitFor(async () => {
      try {
        box = await contentBox();
        const display = grabDisplay();
        origin = findMarker(display);
        return origin !== null && showsAt(display, origin, box);
      } catch (error) {
        lastError = error.message;
        return false;
      }
    }, 20000, "the service window over the box after the slow slide").catch(() => {
      grabDisplay("tray-slow-slide-failed.xwd");
      assert.fail(`not over ${JSON.stringify(box)} from ${JSON.stringify(origin)} ${lastError}`);
    });
    grabDisplay("tray-slow-slide.xwd");
    await driver.executeScript(`document.querySelector('[data-testid="resource-tray"]').style.transitionDuration = ""`);
  });
});
