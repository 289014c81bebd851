import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/preact";
import { describe, expect, it } from "vitest";
import type { PairingRequestEvent } from "../core/records";
import type { FakeHost } from "../testing/fakeHost";
import {
  click,
  connectFirstDevice,
  flush,
  logMessages,
  makeHost,
  renderInspector,
  setWindowWidth,
  wideLayoutWithFakePolls,
} from "../testing/inspector";

const kId = "AA:BB:CC:DD:EE:01";

wideLayoutWithFakePolls();

function request(overrides: Partial<PairingRequestEvent>): PairingRequestEvent {
  return {
    type: "pairing_request",
    request: 1,
    id: kId,
    prompt: "confirm",
    passkey: null,
    pin_code: null,
    ...overrides,
  };
}

function flags(): string[] {
  return [...document.querySelectorAll(".pairing-flag")].map((flag) => flag.textContent ?? "");
}

function dialog(): HTMLElement | null {
  return document.querySelector(".pairing-dialog");
}

/** The inspector connected to the device, whose pane shows its pairing. */
async function renderPanel(host: FakeHost): Promise<void> {
  await renderInspector(host);
  await connectFirstDevice();
}

describe("pairing panel", () => {
  it("pairs through the dialog and then shows the device's flags", async () => {
    let paired = false;
    let finishPairing: () => void = () => undefined;
    const host = makeHost()
      .on("get_pairing_state", () => ({ paired, bonded: paired, trusted: false }))
      .on("pair_device", () => new Promise<null>((resolve) => (finishPairing = () => resolve(null))))
      .on("answer_pairing", () => true);
    await renderPanel(host);
    expect(flags()).toEqual([]);

    fireEvent.click(screen.getByRole("button", { name: "Pair" }));
    await flush();
    expect(host.callsOf("pair_device").map((call) => call.args)).toEqual([{ id: kId }]);
    act(() => host.emit("ble-event", request({ request: 3, prompt: "confirm", passkey: "394172" })));
    await flush();
    expect(dialog()?.querySelector(".pairing-question")?.textContent).toBe("Does the device show this passkey?");
    expect(dialog()?.querySelector(".pairing-code")?.textContent).toBe("394172");

    fireEvent.click(screen.getByRole("button", { name: "Yes, it matches" }));
    await flush();
    expect(host.callsOf("answer_pairing").map((call) => call.args)).toEqual([{ request: 3, answer: "" }]);
    act(() => host.emit("ble-event", { type: "pairing_ended", request: 3 }));
    await flush();
    expect(dialog()).toBeNull();

    paired = true;
    finishPairing();
    await waitFor(() => expect(flags()).toEqual(["Paired", "Bonded"]));
  });

  it("asks each kind of question with its own words and answers", async () => {
    const cases: {
      prompt: PairingRequestEvent["prompt"];
      event: Partial<PairingRequestEvent>;
      question: string;
      code: string | null;
      typed: string | null;
      press: string | null;
      answer: string | null;
    }[] = [
      {
        prompt: "display_passkey",
        event: { passkey: "000042" },
        question: "Type this passkey on the device:",
        code: "000042",
        typed: null,
        press: null,
        answer: null,
      },
      {
        prompt: "display_pin_code",
        event: { pin_code: "0000" },
        question: "Type this PIN code on the device:",
        code: "0000",
        typed: null,
        press: null,
        answer: null,
      },
      {
        prompt: "confirm",
        event: { passkey: "123456" },
        question: "Does the device show this passkey?",
        code: "123456",
        typed: null,
        press: "Refuse",
        answer: null,
      },
      {
        prompt: "enter_passkey",
        event: {},
        question: "Type the passkey the device shows:",
        code: null,
        typed: "004321",
        press: "Send",
        answer: "004321",
      },
      {
        prompt: "enter_pin_code",
        event: {},
        question: "Type the device's PIN code:",
        code: null,
        typed: "1234",
        press: "Send",
        answer: "1234",
      },
    ];
    for (const [index, c] of cases.entries()) {
      cleanup();
      const host = makeHost()
        .on("get_pairing_state", () => ({ paired: false, bonded: false, trusted: false }))
        .on("answer_pairing", () => true);
      await renderPanel(host);
      act(() => host.emit("ble-event", request({ request: index + 1, prompt: c.prompt, ...c.event })));
      await flush();
      expect(dialog()?.querySelector(".pairing-question")?.textContent, c.prompt).toBe(c.question);
      expect(dialog()?.querySelector(".pairing-code")?.textContent ?? null, c.prompt).toBe(c.code);
      if (c.typed !== null) {
        fireEvent.input(dialog()?.querySelector("input") as HTMLInputElement, { target: { value: c.typed } });
        await flush();
      }
      if (c.press === null) {
        expect(dialog()?.querySelectorAll("button").length, c.prompt).toBe(0);
      } else {
        fireEvent.click(screen.getByRole("button", { name: c.press }));
        await flush();
      }
      const expected = c.press === null ? [] : [{ request: index + 1, answer: c.answer }];
      expect(
        host.callsOf("answer_pairing").map((call) => call.args),
        c.prompt,
      ).toEqual(expected);
    }
  });

  it("shows a refused pairing's reason and forgets the device", async () => {
    const host = makeHost()
      .on("get_pairing_state", () => ({ paired: true, bonded: true, trusted: true }))
      .on("pair_device", () => {
        throw "Failed to pair: Authentication Rejected";
      })
      .on("forget_device", () => null);
    await renderPanel(host);
    expect(flags()).toEqual(["Paired", "Bonded", "Trusted"]);
    fireEvent.click(screen.getByRole("button", { name: "Pair" }));
    await flush();
    expect(document.querySelector(".pairing-failure")?.textContent).toBe("Failed to pair: Authentication Rejected");
    fireEvent.click(screen.getByRole("button", { name: "Forget" }));
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "Forget it" }));
    await flush();
    expect(host.callsOf("forget_device").map((call) => call.args)).toEqual([{ id: kId }]);
    expect(document.querySelector(".pairing-failure")).toBeNull();
  });

  it("asks before forgetting, logs it, and leaves the pane with the device disconnected", async () => {
    const host = makeHost()
      .on("get_pairing_state", () => ({ paired: true, bonded: true, trusted: false }))
      .on("forget_device", () => null);
    await renderPanel(host);
    fireEvent.click(screen.getByRole("button", { name: "Forget" }));
    await flush();
    const question = screen.getByRole("alertdialog", { name: "Forget Heart?" });
    expect(question.textContent).toContain("Forget Heart? Its pairing goes and it is disconnected.");
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await flush();
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(host.callsOf("forget_device")).toEqual([]);

    fireEvent.click(screen.getByRole("button", { name: "Forget" }));
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "Forget it" }));
    await flush();
    expect(host.callsOf("forget_device").map((call) => call.args)).toEqual([{ id: kId }]);
    expect(logMessages().at(-1)).toBe("Forgot Heart");
    expect(screen.getByText("No Device Selected")).toBeTruthy();
    expect(screen.getByRole("contentinfo").textContent).toBe("Disconnected");
    // Nothing of the forgotten device is asked for afterwards.
    expect(host.calls.at(-1)?.name).toBe("forget_device");
  });

  it("logs a refused Forget and keeps the device shown, with the reason beside the buttons", async () => {
    const host = makeHost()
      .on("get_pairing_state", () => ({ paired: true, bonded: true, trusted: false }))
      .on("forget_device", () => {
        throw "Failed to forget: Does Not Exist";
      });
    await renderPanel(host);
    fireEvent.click(screen.getByRole("button", { name: "Forget" }));
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "Forget it" }));
    await flush();
    expect(logMessages().at(-1)).toBe("Forget failed: Failed to forget: Does Not Exist");
    expect(document.querySelector(".pairing-failure")?.textContent).toBe("Failed to forget: Does Not Exist");
    expect(screen.getByText("Heart", { selector: ".device-name" })).toBeTruthy();
  });

  it("names the device asking in its dialog", async () => {
    const host = makeHost().on("answer_pairing", () => true);
    await renderPanel(host);
    act(() => host.emit("ble-event", request({ request: 2, prompt: "confirm", passkey: "394172" })));
    await flush();
    expect(screen.getByRole("dialog", { name: "Pairing with Heart" }).querySelector("h2")?.textContent).toBe(
      "Pairing with Heart",
    );
  });

  it("is in the narrow layout's device tab too, and its questions come over either layout", async () => {
    const host = makeHost()
      .on("get_pairing_state", () => ({ paired: true, bonded: false, trusted: false }))
      .on("answer_pairing", () => true);
    await renderPanel(host);
    setWindowWidth(500);
    await flush();
    act(() => host.emit("ble-event", request({ request: 9, prompt: "display_passkey", passkey: "000123" })));
    await flush();
    expect(dialog()?.querySelector(".pairing-code")?.textContent).toBe("000123");
    await click(screen.getByRole("tab", { name: /Device/ }));
    expect(flags()).toEqual(["Paired"]);
    expect(screen.getByRole("button", { name: "Pair" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Forget" })).toBeTruthy();
  });
});
