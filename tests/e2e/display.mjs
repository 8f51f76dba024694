// The whole X display as the tests see it: the driver's screenshots show the
// main view alone, not the service windows laid over it.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { artifactsDir } from "./harness.mjs";

// The stand-in services paint themselves this green; the page's corner marker is magenta.
export const serviceGreen = [0, 200, 0];
export const markerMagenta = [255, 0, 255];

// The whole display, read from the X server (the driver's screenshots show
// the main view alone, not the views laid over it).
export function grabDisplay(name) {
  const xwd = execFileSync("xwd", ["-root", "-silent"], { maxBuffer: 64 * 1024 * 1024 });
  if (name) fs.writeFileSync(path.join(artifactsDir, name), xwd);
  const field = (i) => xwd.readUInt32BE(i * 4);
  const headerSize = field(0);
  const byteOrder = field(7);
  const bitsPerPixel = field(11);
  const bytesPerLine = field(12);
  const masks = [field(14), field(15), field(16)];
  const pixels = headerSize + field(19) * 12;
  return {
    width: field(4),
    height: field(5),
    at(x, y) {
      const offset = pixels + y * bytesPerLine + x * (bitsPerPixel / 8);
      const value = byteOrder === 0 ? xwd.readUInt32LE(offset) : xwd.readUInt32BE(offset);
      return masks.map((mask) => (value & mask) >>> Math.log2(mask & -mask));
    },
  };
}

export const isColour = (pixel, colour) => pixel.every((v, i) => Math.abs(v - colour[i]) <= 8);

// The top-left corner of the main view on the display: where the page's marker is.
export function findMarker(display) {
  for (let y = 0; y < display.height; y += 1) {
    for (let x = 0; x < display.width; x += 4) {
      if (isColour(display.at(x, y), markerMagenta)) {
        let left = x;
        while (left > 0 && isColour(display.at(left - 1, y), markerMagenta)) left -= 1;
        return { x: left, y };
      }
    }
  }
  return null;
}

// Whether the service shows exactly over the box (page pixels) and nowhere just outside it.
export function showsAt(display, origin, box) {
  const inside = (dx, dy) => isColour(display.at(origin.x + box.x + dx, origin.y + box.y + dy), serviceGreen);
  const w = box.width, h = box.height;
  return (
    inside(4, 4) && inside(w - 5, 4) && inside(4, h - 5) && inside(w - 5, h - 5) &&
    !inside(-4, 4) && !inside(4, -4) && !inside(w + 3, 4) && !inside(4, h + 3)
  );
}

export function showsNowhere(display, origin, box) {
  return !isColour(display.at(origin.x + box.x + Math.floor(box.width / 2), origin.y + box.y + Math.floor(box.height / 2)), serviceGreen);
}

// The shown top-level windows of the display, with their titles as the window
// manager reads them (UTF-8).
export function shownWindows() {
  const tree = execFileSync("xwininfo", ["-root", "-children"], { encoding: "utf8" });
  const windows = [];
  for (const match of tree.matchAll(/^\s+(0x[0-9a-f]+) .*\s+(\d+)x(\d+)\+/gm)) {
    const info = execFileSync("xwininfo", ["-id", match[1]], { encoding: "utf8" });
    if (!/Map State: IsViewable/.test(info)) continue;
    const name = execFileSync("xprop", ["-id", match[1], "_NET_WM_NAME"], { encoding: "utf8" });
    const title = /= "(.*)"\s*$/.exec(name);
    windows.push({ title: title ? JSON.parse(`"${title[1]}"`) : "", width: Number(match[2]), height: Number(match[3]) });
  }
  return windows;
}
