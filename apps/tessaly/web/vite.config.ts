import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";
import { assemblePage } from "./src/startup/pageAssembly.ts";

/** The built index.html painting before its module runs (see assemblePage). */
function firstPaintFromPage(): Plugin {
  return {
    name: "tessaly-first-paint",
    apply: "build",
    enforce: "post",
    generateBundle(_, bundle) {
      const page = bundle["index.html"];
      if (page?.type !== "asset") return this.error("the build has no index.html");
      const styles = new Map<string, string>();
      for (const [name, file] of Object.entries(bundle)) {
        if (file.type === "asset" && name.endsWith(".css")) styles.set(name, String(file.source));
      }
      const assembled = assemblePage(String(page.source), styles);
      page.source = assembled.html;
      for (const name of assembled.inlined) delete bundle[name];
    },
  };
}

// Local time in the tests is a zone away from UTC, so UTC and local formatting cannot be confused.
process.env.TZ = "Asia/Kolkata";

export default defineConfig({
  // The host serves the page from its own scheme; relative asset paths work under any origin.
  base: "./",
  plugins: [firstPaintFromPage()],
  build: {
    outDir: "../dist",
    emptyOutDir: true,
    assetsDir: "assets",
    // One module script, started by the page after its first frame (see firstPaintFromPage), and no preloads: the
    // web view supports modules natively.
    modulePreload: { polyfill: false },
  },
  test: {
    environment: "happy-dom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/testing/setup.ts"],
    restoreMocks: true,
  },
});
