import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import type { Plugin } from "vite";
import { subsetterOf, withoutHinting, type FontSubsetter } from "./src/lib/fontSubset.ts";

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

// The writer reads only a font's outlines, metrics, character map and names,
// the shaper its layout tables (joining, ligatures, mark positions); hinting
// (instructions in every glyph, a third of a font such as Symbola) and the
// old kerning table would only make the page larger and each document slower
// to start.
let subsetter: Promise<FontSubsetter> | undefined;
const withReadTablesOnly = async (font: Buffer) => {
  subsetter ??= subsetterOf(new Uint8Array(readFileSync(createRequire(import.meta.url).resolve("harfbuzzjs/dist/harfbuzz-subset.wasm"))));
  return Buffer.from(withoutHinting(await subsetter, new Uint8Array(font), ["GDEF", "GSUB", "GPOS"]));
};

// "virtual:pdf-fonts": the address of each font file, by name. The page build
// writes each file beside the page's own, fetched as it is the first time a
// document is made (a font as text in a script would cost the page a
// script's reading of megabytes first); the development server and the tests
// read them from the build's cache folder.
function pdfFonts(): Plugin {
  const id = "virtual:pdf-fonts";
  const resolved = "\0" + id;
  let building = false;
  let cacheFolder = "";
  return {
    name: "halvern-pdf-fonts",
    configResolved(config) {
      building = config.command === "build";
      cacheFolder = join(config.cacheDir, "pdf-fonts");
    },
    resolveId: (source) => (source === id ? resolved : undefined),
    async load(source) {
      if (source !== resolved) return undefined;
      const addresses: string[] = [];
      for (const [name, path] of Object.entries(PDF_FONT_FILES)) {
        let bytes: Buffer;
        try {
          bytes = readFileSync(path);
        } catch {
          this.error(`${path} is missing: the PDF documents embed it; scripts/setup.sh installs it`);
        }
        this.addWatchFile(path);
        const reduced = await withReadTablesOnly(bytes);
        if (building) {
          const reference = this.emitFile({ type: "asset", name: `${name}.ttf`, source: reduced });
          addresses.push(`${JSON.stringify(name)}: import.meta.ROLLUP_FILE_URL_${reference}`);
        } else {
          const file = join(cacheFolder, `${name}.ttf`);
          mkdirSync(cacheFolder, { recursive: true });
          writeFileSync(file, reduced);
          addresses.push(`${JSON.stringify(name)}: ${JSON.stringify("/@fs" + file)}`);
        }
      }
      return `export default { ${addresses.join(", ")} };`;
    },
  };
}

export default defineConfig({
  plugins: [react(), tailwindcss(), pdfFonts()],
  // The documents' shaper finds its WebAssembly file beside its own module;
  // the development server's dependency bundling would move the module away
  // from it.
  optimizeDeps: { exclude: ["harfbuzzjs"] },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // The page is compiled into the program and read from memory, never
    // downloaded, so a large script costs nothing to fetch. The largest is
    // the PDF documents' fonts, loaded only when a document is written.
    chunkSizeWarningLimit: 6000,
  },
  test: {
    include: ["src/**/*.test.ts"],
    // The documents' benchmarks (./scripts/bench.sh documents).
    benchmark: { include: ["bench/**/*.bench.ts"] },
    // The contract tests compile the page's api with TypeScript, which takes
    // seconds of its own on a machine that is busy with other builds.
    testTimeout: 60000,
    hookTimeout: 60000,
  },
});
