import { descriptorMeaning } from "./descriptorMeaning";
import type { GattState } from "./gattController";
import type { PlotSeries } from "./plotSeries";
import type { PresentationFormat } from "./valueDecoders";
import type { CharacteristicLive } from "./liveValues";
import type { BleDescriptor } from "../core/bridge";
import type { UuidNames } from "./uuidNames";

/** Everything a row shows about its characteristic beyond discovery's record. */
export interface CharacteristicFacts {
  names: UuidNames;
  userDescription: string | undefined;
  presentation: PresentationFormat | undefined;
  descriptors: readonly BleDescriptor[];
  /** Descriptor values read so far by descriptor UUID. */
  descriptorValues: Readonly<Record<string, string>>;
  live: CharacteristicLive | undefined;
  plot: PlotSeries | undefined;
  /** Changes with every published frame that may carry new samples. */
  frame: unknown;
}

/** What a characteristic row shows beyond discovery's record. */
export function characteristicFacts(
  state: Pick<GattState, "names" | "descriptors" | "descriptorValues" | "live" | "plots">,
  uuid: string,
): CharacteristicFacts {
  const descriptorValues = state.descriptorValues[uuid];
  return {
    names: state.names,
    ...descriptorMeaning(descriptorValues),
    descriptors: state.descriptors[uuid] ?? [],
    descriptorValues: descriptorValues ?? {},
    live: state.live[uuid],
    plot: state.plots.get(uuid),
    frame: state.live,
  };
}
