import type { GattCharacteristic } from "./attributes";
import { descriptorMeaning } from "./descriptorMeaning";
import type { GattState } from "./gattController";
import type { PlotSeries } from "./plotSeries";
import type { PresentationFormat } from "./valueDecoders";
import type { CharacteristicLive } from "./liveValues";
import type { UuidNames } from "./uuidNames";

/** Everything a row shows about its characteristic instance beyond discovery's record. */
export interface CharacteristicFacts {
  names: UuidNames;
  userDescription: string | undefined;
  presentation: PresentationFormat | undefined;
  /** Descriptor values read so far by descriptor handle. */
  descriptorValues: Readonly<Record<number, string>>;
  live: CharacteristicLive | undefined;
  plot: PlotSeries | undefined;
  /** Why its last read failed, until it is read again. */
  readFailure: string | undefined;
  /** Changes with every published frame that may carry new samples. */
  frame: unknown;
}

const kNothingRead: Readonly<Record<number, string>> = {};

/** What a characteristic row shows beyond discovery's record, all of it its own instance's. */
export function characteristicFacts(
  state: Pick<GattState, "names" | "descriptorValues" | "readFailures" | "live" | "plots">,
  characteristic: GattCharacteristic,
): CharacteristicFacts {
  const handle = characteristic.value_handle;
  const descriptorValues = state.descriptorValues[handle];
  return {
    names: state.names,
    ...descriptorMeaning(characteristic.descriptors, descriptorValues),
    descriptorValues: descriptorValues ?? kNothingRead,
    live: state.live[handle],
    plot: state.plots.get(handle),
    readFailure: state.readFailures[handle],
    frame: state.live,
  };
}
