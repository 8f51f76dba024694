import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { readFileSync } from "node:fs";
import type { Plugin } from "vite";

// The fonts the page's PDF documents embed, from Debian's fonts-liberation2,
// fonts-dejavu-core and fonts-symbola (scripts/setup.sh installs them), by the
// names the documents' writer asks for.
const PDF_FONT_FILES: Record<string, string> = {
  "LiberationSans-Regular": "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
  "LiberationSans-Bold": "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf",
  "LiberationSans-Italic": "/usr/share/fonts/truetype/liberation2/LiberationSans-Italic.ttf",
  DejaVuSans: "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
  "DejaVuSans-Bold": "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
  Symbola: "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf",
};

// The writer reads only these tables of a font, and embeds its glyph outlines
// without hinting; the rest (layout, kerning, hinting, glyph names: post is
// cut to its header, version 3) would only make the page larger and each
// document slower to start.
const PDF_FONT_TABLES = ["OS/2", "cmap", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "name", "post"];

function withReadTablesOnly(font: Buffer): Buffer {
  const tables: [string, Buffer][] = [];
  for (let i = 0; i < font.readUInt16BE(4); i += 1) {
    const entry = 12 + 16 * i;
    const tag = font.toString("latin1", entry, entry + 4);
    if (!PDF_FONT_TABLES.includes(tag)) continue;
    const offset = font.readUInt32BE(entry + 8);
    let data = Buffer.from(font.subarray(offset, offset + font.readUInt32BE(entry + 12)));
    if (tag === "post") {
      data = data.subarray(0, 32);
      data.writeUInt32BE(0x00030000, 0);
    }
    if (tag === "head") data.writeUInt32BE(0, 8);
    tables.push([tag, data]);
  }
  const checksum = (data: Buffer) => {
    const padded = Buffer.concat([data, Buffer.alloc((4 - (data.length % 4)) % 4)]);
    let sum = 0;
    for (let at = 0; at < padded.length; at += 4) sum = (sum + padded.readUInt32BE(at)) >>> 0;
    return sum;
  };
  const power = 2 ** Math.floor(Math.log2(tables.length));
  const header = Buffer.alloc(12 + 16 * tables.length);
  header.writeUInt32BE(0x00010000, 0);
  header.writeUInt16BE(tables.length, 4);
  header.writeUInt16BE(power * 16, 6);
  header.writeUInt16BE(Math.log2(power), 8);
  header.writeUInt16BE(tables.length * 16 - power * 16, 10);
  const bodies: Buffer[] = [];
  let offset = header.length;
  tables.forEach(([tag, data], i) => {
    const entry = 12 + 16 * i;
    header.write(tag, entry, "latin1");
    header.writeUInt32BE(checksum(data), entry + 4);
    header.writeUInt32BE(offset, entry + 8);
    header.writeUInt32BE(data.length, entry + 12);
    const padded = Buffer.concat([data, Buffer.alloc((4 - (data.length % 4)) % 4)]);
    bodies.push(padded);
    offset += padded.length;
  });
  const file = Buffer.concat([header, ...bodies]);
  const headAt = header.readUInt32BE(12 + 16 * tables.findIndex(([tag]) => tag === "head") + 8);
  file.writeUInt32BE((0xb1b0afba - checksum(file)) >>> 0, headAt + 8);
  return file;
}

// "virtual:pdf-fonts": the font files as Base64 strings, in a chunk of their
// own that the page loads the first time it writes a document.
function pdfFonts(): Plugin {
  const id = "virtual:pdf-fonts";
  const resolved = "\0" + id;
  return {
    name: "halvern-pdf-fonts",
    resolveId: (source) => (source === id ? resolved : undefined),
    load(source) {
      if (source !== resolved) return undefined;
      const files: Record<string, string> = {};
      for (const [name, path] of Object.entries(PDF_FONT_FILES)) {
        let bytes: Buffer;
        try {
          bytes = readFileSync(path);
        } catch {
          this.error(`${path} is missing: the PDF documents embed it; scripts/setup.sh installs it`);
        }
        this.addWatchFile(path);
        files[name] = withReadTablesOnly(bytes).toString("base64");
      }
      return `export default ${JSON.stringify(files)};`;
    },
  };
}

export default defineConfig({
  plugins: [react(), tailwindcss(), pdfFonts()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // The page is compiled into the program and read from memory, never
    // downloaded, so a large script costs nothing to fetch. The largest is
    // the PDF documents' fonts, loaded only when a document is written.
    chunkSizeWarningLimit: 4000,
  },
  test: {
    include: ["src/**/*.test.ts"],
    // The contract tests compile the page's api with TypeScript, which takes
    // seconds of its own on a machine that is busy with other builds.
    testTimeout: 60000,
    hookTimeout: 60000,
  },
});
