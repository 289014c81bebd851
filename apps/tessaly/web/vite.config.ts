import { defineConfig } from "vitest/config";

// Local time in the tests is a zone away from UTC, so UTC and local formatting cannot be confused.
process.env.TZ = "Asia/Kolkata";

export default defineConfig({
  // The host serves the page from its own scheme; relative asset paths work under any origin.
  base: "./",
  build: {
    outDir: "../dist",
    emptyOutDir: true,
    assetsDir: "assets",
    // One module script and no preloads: the web view supports modules natively.
    modulePreload: { polyfill: false },
  },
  test: {
    environment: "happy-dom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/testing/setup.ts"],
    restoreMocks: true,
  },
});
