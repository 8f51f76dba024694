import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

export default defineConfig({
  plugins: [react(), tailwindcss()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // The page is compiled into the program and read from memory, never
    // downloaded, so a large script costs nothing to fetch.
    chunkSizeWarningLimit: 2000,
  },
  test: {
    include: ["src/**/*.test.ts"],
    // The contract tests compile the page's api with TypeScript, which takes
    // seconds of its own on a machine that is busy with other builds.
    testTimeout: 60000,
    hookTimeout: 60000,
  },
});
