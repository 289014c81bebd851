import { launchApp } from "./harness.mjs";
import { InspectorPage } from "./page.mjs";
const app = await launchApp();
const page = new InspectorPage(app);
try {
  await page.setPageWidth(960);
  await page.scanUntil((rows) => rows.length > 3, "devices");
  console.log(
    await app.run(() => {
      const c = document.querySelector("tbody td");
      const s = getComputedStyle(c);
      return [
        s.fontSize,
        s.padding,
        c.offsetWidth,
        document.querySelector("table").offsetWidth,
        getComputedStyle(document.querySelector("table")).tableLayout,
        [...document.querySelectorAll("thead th")].map((t) => t.offsetWidth),
      ];
    }),
  );
} finally {
  await app.close();
}
