/**
 * The built page as the host serves it, for a first paint that waits for nothing but the page itself: the style
 * sheets Vite links are written into it, so the frame in index.html paints with its looks and no request; the entry
 * module starts after the first frame, so that frame is painted before the module is read, run and rendered. A hidden
 * page paints no frame: there the module starts at once, or as soon as the page is hidden.
 */

const kStyleLink = /<link rel="stylesheet" crossorigin href="\.\/([^"]+)">/g;
const kEntryScript = /<script type="module" crossorigin src="(\.\/[^"]+)"><\/script>/g;

export interface AssembledPage {
  html: string;
  /** The style sheets now inside the page, by their names in the build: the build need not keep them as files. */
  inlined: string[];
}

function entryStarter(src: string): string {
  return (
    "<script>(() => { let started = false; " +
    `const start = () => { if (!started) { started = true; import(${JSON.stringify(src)}); } }; ` +
    "if (document.hidden) start(); " +
    'else { requestAnimationFrame(() => setTimeout(start)); document.addEventListener("visibilitychange", start); } ' +
    "})();</script>"
  );
}

/** `html` as Vite built it, with `styles` the text of the build's style sheets by name; throws where it cannot. */
export function assemblePage(html: string, styles: ReadonlyMap<string, string>): AssembledPage {
  const inlined: string[] = [];
  let page = html.replace(kStyleLink, (link, name: string) => {
    const style = styles.get(name);
    if (style === undefined) return link;
    if (/<\/style/i.test(style)) throw new Error(`the style sheet ${name} cannot be written into the page`);
    inlined.push(name);
    return `<style>${style}</style>`;
  });
  const entries = [...page.matchAll(kEntryScript)];
  const entry = entries[0];
  if (entries.length !== 1 || entry === undefined) {
    throw new Error(`the page has ${entries.length === 0 ? "no" : "more than one"} entry module`);
  }
  page = page.replace(entry[0], "");
  if (!page.includes("</body>")) throw new Error("the page has no body end");
  page = page.replace("</body>", () => `${entryStarter(entry[1] as string)}\n  </body>`);
  return { html: page, inlined };
}
