import { describe, expect, it } from "vitest";
import { assemblePage } from "./pageAssembly";

/** A page as Vite writes it: the entry module and its style sheet linked from the head. */
const kBuilt = `<!doctype html>
<html lang="en">
  <head>
    <title>Tessaly</title>
    <script type="module" crossorigin src="./assets/index-A1.js"></script>
    <link rel="stylesheet" crossorigin href="./assets/index-B2.css">
  </head>
  <body>
    <div id="root"><div class="inspector startup-frame" aria-hidden="true"></div></div>
  </body>
</html>`;

const kStyles = new Map([["assets/index-B2.css", ".inspector{display:flex}"]]);

describe("assemblePage", () => {
  it("writes the style sheet into the page and starts the entry module from the end of the body", () => {
    const { html, inlined } = assemblePage(kBuilt, kStyles);
    expect(inlined).toEqual(["assets/index-B2.css"]);
    const page = new DOMParser().parseFromString(html, "text/html");
    expect(page.querySelector("link")).toBeNull();
    expect(page.head.querySelector("style")?.textContent).toBe(".inspector{display:flex}");
    expect(page.querySelector("script[type='module']")).toBeNull();
    const starter = page.body.lastElementChild;
    expect(starter?.tagName).toBe("SCRIPT");
    expect(starter?.textContent).toContain('import("./assets/index-A1.js")');
    expect(page.getElementById("root")?.innerHTML).toBe(
      '<div class="inspector startup-frame" aria-hidden="true"></div>',
    );
  });

  it("keeps a style sheet it was not given as the file it links", () => {
    const { html, inlined } = assemblePage(kBuilt, new Map());
    expect(inlined).toEqual([]);
    expect(html).toContain('<link rel="stylesheet" crossorigin href="./assets/index-B2.css">');
  });

  it.each([
    [
      "a page without its entry module",
      kBuilt.replace(/<script.*<\/script>/, ""),
      kStyles,
      "the page has no entry module",
    ],
    [
      "a page with two entry modules",
      kBuilt.replace("</head>", '<script type="module" crossorigin src="./assets/other.js"></script></head>'),
      kStyles,
      "the page has more than one entry module",
    ],
    [
      "a style sheet that would end the style element",
      kBuilt,
      new Map([["assets/index-B2.css", 'a::after{content:"</style>"}']]),
      "the style sheet assets/index-B2.css cannot be written into the page",
    ],
  ])("refuses %s", (_, html, styles, error) => {
    expect(() => assemblePage(html, styles)).toThrow(new Error(error));
  });
});
