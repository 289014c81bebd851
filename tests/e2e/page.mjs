// Reading and driving the inspector page the way a user sees it, for the end-to-end tests.
import { waitFor } from "./harness.mjs";
import { Keys } from "./webdriver.mjs";

const literal = (text) => (text.includes("'") ? `concat('${text.split("'").join(`', "'", '`)}')` : `'${text}'`);

/**
 * What is wrong with a chart's time labels (as chartAxisLabels gives them): a label that is not a time of day to the
 * second, one off the others' line, or one that runs into the next.
 */
export function timeLabelFaults(labels) {
  const faults = labels.filter(({ text }) => !/^\d\d:\d\d:\d\d$/.test(text)).map(({ text }) => `"${text}"`);
  for (const [index, label] of labels.entries()) {
    if (label.y !== labels[0].y) faults.push(`"${label.text}" on a line of its own`);
    const next = labels[index + 1];
    if (next && label.right >= next.left) faults.push(`"${label.text}" runs into "${next.text}"`);
  }
  return faults;
}

export class InspectorPage {
  constructor(app) {
    this.app = app;
    this.session = app.session;
  }

  button(label, scope = this.session) {
    return scope.findByXPath(`.//button[normalize-space()=${literal(label)}]`);
  }

  /** Scrolls the button into view first, as a user would: one half under the log is out of a click's reach. */
  async clickButton(label, scope) {
    const button = await this.button(label, scope);
    await this.app.run((element) => element.scrollIntoView({ block: "nearest" }), button);
    await button.click();
  }

  /** The device rows in the page (the table holds only those in view) as cell texts, without a stale row's age or a
   * twin's mark. */
  deviceRows() {
    return this.app.run(() =>
      [...document.querySelectorAll("table tbody tr.data-row")].map((row) =>
        [...row.cells].map((cell) =>
          [...cell.childNodes]
            .filter((node) => !node.classList?.contains("stale-age") && !node.classList?.contains("twin-badge"))
            .map((node) => node.textContent)
            .join(""),
        ),
      ),
    );
  }

  /** Starts a scan and waits until the device rows (as `deviceRows` gives them) are what `listed` accepts. */
  async scanUntil(listed, what) {
    await this.clickButton("Start Scan");
    await waitFor(async () => listed(await this.deviceRows()), what);
  }

  deviceRow(name) {
    return this.session.findByXPath(`//table/tbody/tr[td[2]/span[1][normalize-space()=${literal(name)}]]`);
  }

  /** Clicks a device's row where a user would: on its name (the row is wider than the sidebar shows). */
  async clickDevice(name) {
    await (
      await this.session.findByXPath(`//table/tbody/tr/td[2]/span[1][normalize-space()=${literal(name)}]`)
    ).click();
  }

  /** Opens a device's advertisement details with its own button; returns the details' region. */
  async openDetails(label) {
    await (
      await this.session.findByXPath(`//button[@aria-label=${literal(`Show advertisement details for ${label}`)}]`)
    ).click();
    return waitFor(
      () =>
        this.session
          .findByXPath(`//*[@role='region'][@aria-label=${literal(`Advertisement details for ${label}`)}]`)
          .catch(() => null),
      `the details of ${label}`,
    );
  }

  /** The row of the first characteristic with the UUID, or of the instance at the value handle. */
  characteristicRow(uuid, handle) {
    return this.session.find(`[data-char="${uuid}"]${handle === undefined ? "" : `[data-handle="${handle}"]`}`);
  }

  /** The device pane's services in the order drawn: [the UUID as shown, the full UUID, "Primary" or "Secondary"]. */
  serviceHeaders() {
    return this.app.run(() =>
      [...document.querySelectorAll("main section .service-header")].map((header) => {
        const uuid = header.querySelector(".service-uuid");
        return [uuid.textContent, uuid.title, header.querySelector(".service-kind").textContent];
      }),
    );
  }

  /** The UUID as the characteristic's row shows it; its title is the full UUID. */
  shownUuid(uuid) {
    return this.app.run(
      (uuid) => document.querySelector(`[data-char="${uuid}"] .uuid-text[title="${uuid}"]`)?.textContent ?? null,
      uuid,
    );
  }

  /** Waits until discovery has drawn the characteristic's row. */
  async waitForCharacteristic(uuid) {
    await waitFor(
      () =>
        this.characteristicRow(uuid).then(
          () => true,
          () => false,
        ),
      "the services",
    );
  }

  /** Types `text` into the characteristic's write field as text (not hex), and presses Enter. */
  async writeText(uuid, text) {
    await this.app.run((uuid) => {
      const select = document.querySelector(`[aria-label="Write format for ${uuid}"]`);
      select.value = "text";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    }, uuid);
    const field = await (await this.characteristicRow(uuid)).find('input[placeholder="text"]');
    await field.sendKeys(`${text}${Keys.enter}`);
  }

  async writeField(uuid) {
    return (await this.characteristicRow(uuid)).find('input[placeholder="hex value"]');
  }

  /** The log lines as drawn: [time, label, message]. */
  async logLines() {
    return (await this.logRows()).map(({ time, label, message }) => [time, label, message]);
  }

  /** The log lines as drawn, each part by its name: time, label, device, message, attribute, handle, kind, decoded. */
  logRows() {
    return this.app.run(() =>
      [...document.querySelectorAll('[title="Click to copy"]')].map((line) => {
        const part = (name) => line.querySelector(`.log-${name}`)?.textContent ?? "";
        return {
          time: part("time"),
          label: part("label"),
          device: part("device"),
          message: part("message"),
          attribute: part("attribute"),
          handle: part("handle"),
          kind: part("kind"),
          decoded: part("decoded"),
        };
      }),
    );
  }

  async logMessages() {
    return (await this.logLines()).map(([, , message]) => message);
  }

  logLine(message) {
    return this.session.findByXPath(
      `//*[@title='Click to copy'][span[@class='log-message'][normalize-space()=${literal(message)}]]`,
    );
  }

  /** Waits until the log holds `message`; returns its [time, label, message]. */
  waitForLog(message) {
    return waitFor(async () => (await this.logLines()).find(([, , text]) => text === message), `log "${message}"`);
  }

  /** Resizes the window so that the page is `width` px wide. */
  async setPageWidth(width) {
    const rect = await this.session.windowRect();
    const inner = await this.app.run(() => window.innerWidth);
    await this.session.setWindowRect({
      width: width + (rect.width - inner),
      height: rect.height,
    });
    await waitFor(async () => (await this.app.run(() => window.innerWidth)) === width, `a page ${width} px wide`);
  }

  /**
   * From now on, records the labels the page's charts draw along a horizontal axis (centred, not turned); each
   * canvas keeps those of its latest drawing.
   */
  recordChartLabels() {
    return this.app.run(() => {
      if (window.__chartLabels) return;
      const labels = (window.__chartLabels = new WeakMap());
      const context = CanvasRenderingContext2D.prototype;
      const { clearRect, fillText } = context;
      context.clearRect = function (...args) {
        labels.set(this.canvas, []);
        return clearRect.apply(this, args);
      };
      context.fillText = function (text, x, y, ...rest) {
        if (this.textAlign === "center" && this.getTransform().b === 0) {
          const width = this.measureText(text).width;
          if (!labels.has(this.canvas)) labels.set(this.canvas, []);
          labels.get(this.canvas).push({ text: String(text), left: x - width / 2, right: x + width / 2, y });
        }
        return fillText.call(this, text, x, y, ...rest);
      };
    });
  }

  /** The labels along the x axis of the chart in `selector` as last drawn, left to right: { text, left, right, y }. */
  chartAxisLabels(selector) {
    return this.app.run((selector) => {
      const canvas = document.querySelector(`${selector} canvas`);
      const drawn = canvas && window.__chartLabels?.get(canvas);
      return drawn && drawn.length > 0 ? [...drawn].sort((p, q) => p.left - q.left) : null;
    }, selector);
  }

  text(selector) {
    return this.app.run((selector) => document.querySelector(selector)?.textContent ?? null, selector);
  }

  cssVariable(name) {
    return this.app.run((name) => getComputedStyle(document.documentElement).getPropertyValue(name).trim(), name);
  }
}
