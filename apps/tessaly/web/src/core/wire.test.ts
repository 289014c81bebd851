// The wire as the back end writes it (tests/wire, produced by tests/wire/wire_test.cpp from the real writers),
// decoded by this page's bridge: every command's sample exchanges, every event, and the vocabularies both sides name
// things by.
import { readFileSync, readdirSync } from "node:fs";
import { join, resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { kAdapterConditions } from "../adapter/adapterState";
import { kAddressTypes, kRandomKinds } from "../devices/advertising";
import { FakeHost } from "../testing/fakeHost";
import { type CommandError, kCommandNames, kErrorKinds, kUncalledCommands } from "./bridge";
import type { ServingEvent } from "../peripheral/serving";
import { type BleEvent, kPairingPrompts } from "./records";

const wire = resolve(process.cwd(), "../../../tests/wire");
const read = (file: string): unknown => JSON.parse(readFileSync(join(wire, file), "utf8"));
const samplesIn = (folder: string) =>
  readdirSync(join(wire, folder))
    .filter((file) => file.endsWith(".json"))
    .map((file) => file.slice(0, -".json".length))
    .sort();

type Exchange = { args: object; reply?: unknown; error?: { kind: string; text: string } };

/** What the bridge made of a reply, as JSON again: the names tables are maps on this side. */
function asJson(decoded: unknown): unknown {
  return JSON.parse(
    JSON.stringify(decoded, (_, value: unknown) => (value instanceof Map ? Object.fromEntries(value) : value)),
  );
}

/** An adapter_state event carries the adapter's state beside its type; the page keeps it apart. */
function eventAsJson(event: BleEvent): unknown {
  return event.type === "adapter_state" ? { type: event.type, ...event.adapter } : asJson(event);
}

const backEndCommands = kCommandNames.filter((name) => !name.startsWith("plugin:")).sort();

describe("the commands", () => {
  it("are the back end's, each with its sample exchanges, and the map holds no other", () => {
    expect(backEndCommands).toEqual(samplesIn("commands"));
  });

  const exchanges = samplesIn("commands").flatMap((command) =>
    (read(`commands/${command}.json`) as Exchange[]).map(
      (exchange, i) => [`${command} #${i + 1}`, command, exchange] as const,
    ),
  );
  it.each(exchanges)("%s decodes as the back end answered", async (_, command, exchange) => {
    const host = new FakeHost().onRaw(command, () => {
      if (exchange.error) throw exchange.error.text;
      return exchange.reply;
    });
    const invoke = host.bridge().invoke as (name: string, args?: object) => Promise<unknown>;
    const call = invoke.call(host.bridge(), command, exchange.args);
    if (exchange.error) {
      await expect(call).rejects.toBe(exchange.error.text);
    } else {
      expect(asJson(await call)).toEqual(exchange.reply);
    }
    expect(host.calls).toEqual([{ name: command, args: exchange.args }]);
  });

  it("are all called by the page but the ones it deliberately leaves to others", () => {
    const sources: string[] = [];
    const collect = (folder: string) => {
      for (const entry of readdirSync(folder, { withFileTypes: true })) {
        const path = join(folder, entry.name);
        if (entry.isDirectory() && entry.name !== "testing") collect(path);
        else if (
          /\.tsx?$/.test(entry.name) &&
          !/\.test\.tsx?$/.test(entry.name) &&
          path !== join("src", "core", "bridge.ts")
        )
          sources.push(readFileSync(path, "utf8"));
      }
    };
    collect("src");
    const named = (command: string) => sources.some((source) => source.includes(`"${command}"`));
    expect(kCommandNames.filter((command) => !named(command))).toEqual([...kUncalledCommands]);
  });
});

describe("the events", () => {
  // Both of these travel on channels of their own.
  const types = samplesIn("events").filter((type) => type !== "command-error" && type !== "serving-event");
  it.each(
    types.flatMap((type) => (read(`events/${type}.json`) as unknown[]).map((payload) => [type, payload] as const)),
  )("%s decodes as the back end wrote it", async (type, payload) => {
    const host = new FakeHost();
    const received: BleEvent[] = [];
    await host.bridge().listen("ble-event", (event) => received.push(event));
    host.emit("ble-event", payload);
    expect(received.map((event) => event.type)).toEqual([type]);
    expect(eventAsJson(received[0]!)).toEqual(payload);
  });

  it.each((read("events/command-error.json") as unknown[]).map((payload) => [payload] as const))(
    "command-error %j decodes as the back end wrote it",
    async (payload) => {
      const host = new FakeHost();
      const received: CommandError[] = [];
      await host.bridge().listen("command-error", (error) => received.push(error));
      host.emit("command-error", payload);
      expect(received).toEqual([payload]);
    },
  );

  it.each((read("events/serving-event.json") as unknown[]).map((payload) => [payload] as const))(
    "serving-event %j decodes as the back end wrote it",
    async (payload) => {
      const host = new FakeHost();
      const received: ServingEvent[] = [];
      await host.bridge().listen("serving-event", (event) => received.push(event));
      host.emit("serving-event", payload);
      expect(received).toEqual([payload]);
    },
  );
});

describe("the vocabularies", () => {
  const vocabularies = read("vocabularies.json") as Record<string, string[]>;
  it.each([
    ["error_kinds", kErrorKinds],
    ["adapter_states", kAdapterConditions],
    ["pairing_prompts", kPairingPrompts],
    ["address_types", kAddressTypes],
    ["random_kinds", kRandomKinds],
  ] as const)("%s are the back end's", (name, words) => {
    expect([...words]).toEqual(vocabularies[name]);
  });
});
