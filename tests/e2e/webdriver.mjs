// A small W3C WebDriver client over plain HTTP: only the commands the end-to-end tests use.

const kElementKey = "element-6066-11e4-a52e-4f735466cecf";

export class WebDriverError extends Error {
  constructor(command, error, message) {
    super(`${command}: ${error}: ${message}`);
    this.error = error;
  }
}

async function request(base, method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { "Content-Type": "application/json; charset=utf-8" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  let reply;
  try {
    reply = JSON.parse(text);
  } catch {
    throw new WebDriverError(`${method} ${path}`, `HTTP ${response.status}`, text);
  }
  const value = reply.value;
  if (!response.ok || (value !== null && typeof value === "object" && typeof value.error === "string")) {
    throw new WebDriverError(`${method} ${path}`, value?.error ?? `HTTP ${response.status}`, value?.message ?? text);
  }
  return value;
}

/** True once the driver at `base` answers that it can create a session. */
export async function driverReady(base) {
  try {
    const status = await request(base, "GET", "/status");
    return status?.ready === true;
  } catch {
    return false;
  }
}

export class Session {
  /** Opens a session on the driver at `base` (for example http://127.0.0.1:4444). */
  static async create(base, capabilities) {
    const created = await request(base, "POST", "/session", { capabilities: { alwaysMatch: capabilities } });
    return new Session(base, created.sessionId);
  }

  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  command(method, path, body) {
    return request(this.base, method, `/session/${this.id}${path}`, body);
  }

  delete() {
    return request(this.base, "DELETE", `/session/${this.id}`);
  }

  /** Runs `script` (a function body; its arguments in `arguments`) in the page and returns its value. */
  execute(script, args = []) {
    return this.command("POST", "/execute/sync", { script, args });
  }

  /** Like `execute`; the script calls the last argument with its result. */
  executeAsync(script, args = []) {
    return this.command("POST", "/execute/async", { script, args });
  }

  setTimeouts(timeouts) {
    return this.command("POST", "/timeouts", timeouts);
  }

  title() {
    return this.command("GET", "/title");
  }

  windowRect() {
    return this.command("GET", "/window/rect");
  }

  setWindowRect(rect) {
    return this.command("POST", "/window/rect", rect);
  }

  async find(selector) {
    return new Element(
      this,
      (await this.command("POST", "/element", { using: "css selector", value: selector }))[kElementKey],
    );
  }

  async findAll(selector) {
    const found = await this.command("POST", "/elements", { using: "css selector", value: selector });
    return found.map((reference) => new Element(this, reference[kElementKey]));
  }

  /** The first element matching `xpath`. */
  async findByXPath(xpath) {
    return new Element(this, (await this.command("POST", "/element", { using: "xpath", value: xpath }))[kElementKey]);
  }

  /** Input sources as the Actions command takes them; released afterwards. */
  async perform(actions) {
    await this.command("POST", "/actions", { actions });
    await this.command("DELETE", "/actions");
  }
}

export class Element {
  constructor(session, id) {
    this.session = session;
    this.id = id;
  }

  /** The form in which an element is passed to a script. */
  toJSON() {
    return { [kElementKey]: this.id };
  }

  command(method, path, body) {
    return this.session.command(method, `/element/${this.id}${path}`, body);
  }

  click() {
    return this.command("POST", "/click", {});
  }

  text() {
    return this.command("GET", "/text");
  }

  /** Types `text` into the element; "\uE007" is the Enter key. */
  sendKeys(text) {
    return this.command("POST", "/value", { text });
  }

  clear() {
    return this.command("POST", "/clear", {});
  }

  async find(selector) {
    const found = await this.command("POST", "/element", { using: "css selector", value: selector });
    return new Element(this.session, found[kElementKey]);
  }

  async findAll(selector) {
    const found = await this.command("POST", "/elements", { using: "css selector", value: selector });
    return found.map((reference) => new Element(this.session, reference[kElementKey]));
  }

  async findByXPath(xpath) {
    const found = await this.command("POST", "/element", { using: "xpath", value: xpath });
    return new Element(this.session, found[kElementKey]);
  }

  /** Double-clicks the middle of the element with the pointer. */
  doubleClick() {
    const press = [
      { type: "pointerDown", button: 0 },
      { type: "pointerUp", button: 0 },
    ];
    return this.session.perform([
      {
        type: "pointer",
        id: "mouse",
        parameters: { pointerType: "mouse" },
        actions: [{ type: "pointerMove", origin: this.toJSON(), x: 0, y: 0 }, ...press, ...press],
      },
    ]);
  }
}

export const Keys = { enter: "\uE007" };
