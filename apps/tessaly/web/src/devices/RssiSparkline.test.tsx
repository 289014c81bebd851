import { render } from "@testing-library/preact";
import { describe, expect, it } from "vitest";
import { RssiTrail } from "./rssiTrails";
import { RssiSparkline } from "./RssiSparkline";

const kNow = 1_800_000_000_000;

function drawn(container: Element): string | null {
  return container.querySelector("path")?.getAttribute("d") ?? null;
}

describe("RssiSparkline", () => {
  it("draws a sample added since it was drawn, at the same time too, and later samples as time moves", () => {
    const trail = new RssiTrail();
    trail.add(kNow - 1_000, -60);
    const { container, rerender } = render(<RssiSparkline trail={trail} now={kNow} />);
    const first = drawn(container);
    expect(first).toMatch(/^M/);

    rerender(<RssiSparkline trail={trail} now={kNow} />);
    expect(drawn(container)).toBe(first);

    trail.add(kNow, -40);
    rerender(<RssiSparkline trail={trail} now={kNow} />);
    const second = drawn(container);
    expect(second).not.toBe(first);
    expect(second).toMatch(/ L/);

    rerender(<RssiSparkline trail={trail} now={kNow + 500} />);
    expect(drawn(container)).not.toBe(second);

    rerender(<RssiSparkline trail={undefined} now={kNow + 500} />);
    expect(drawn(container)).toBeNull();
  });
});
