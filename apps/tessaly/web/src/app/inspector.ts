import { AdapterController, type BluetoothState } from "../adapter/adapterController";
import type { Bridge } from "../core/bridge";
import { Core, type LogState, kEmptyLog } from "../core/core";
import { type FrameScheduler, Store, animationFrame } from "../core/store";
import { DevicesController, type DevicesState, devicesAtStart } from "../devices/devicesController";
import { GattController, type GattState } from "../gatt/gattController";
import { Sessions, kNoSessions } from "../gatt/sessions";
import { noUuidNames, uuidName } from "../gatt/uuidNames";
import { WriteController, kNoWrite } from "../gatt/writeController";
import { LogController } from "../log/logController";
import { PairingController, type PairingQuestions, kNoPairingQuestions } from "../pairing/pairingController";
import { type PeripheralState, ServingController, kNoServings } from "../peripheral/servingController";
import { PreferencesController, type PreferencesState, kNoPreferences } from "../preferences/preferencesController";
import { ProfilesController, type TwinsState, kNoTwins } from "../profiles/profilesController";
import { RecordingController, type RecordingState, kNoRecording } from "../recording/recordingController";
import { UpdateController, type UpdateState, kNoUpdate } from "../update/updateController";

/** What the view draws: one immutable picture of every capability's state. */
export interface InspectorState
  extends
    LogState,
    DevicesState,
    GattState,
    RecordingState,
    BluetoothState,
    PairingQuestions,
    TwinsState,
    UpdateState,
    PreferencesState,
    PeripheralState {}

/**
 * The inspector apart from how it is drawn: one controller per capability over one shared core and store, and what
 * ties them together (what a poll also does, what a connect also reads, what a next step does).
 */
export class Inspector {
  readonly core: Core;
  readonly devices: DevicesController;
  readonly gatt: GattController;
  readonly writes: WriteController;
  readonly log: LogController;
  readonly recording: RecordingController;
  readonly pairing: PairingController;
  readonly adapter: AdapterController;
  readonly update: UpdateController;
  readonly preferences: PreferencesController;
  readonly profiles: ProfilesController;
  readonly serving: ServingController;
  private readonly store: Store<InspectorState>;

  constructor(bridge: Bridge, scheduleFrame: FrameScheduler = animationFrame, now: () => number = Date.now) {
    const store = new Store<InspectorState>(
      {
        ...kEmptyLog,
        ...devicesAtStart(),
        ...kNoSessions,
        ...kNoWrite,
        names: noUuidNames,
        ...kNoRecording,
        adapter: null,
        ...kNoPairingQuestions,
        ...kNoTwins,
        ...kNoUpdate,
        ...kNoPreferences,
        ...kNoServings,
      },
      scheduleFrame,
    );
    const core = new Core(bridge, store, now);
    const sessions = new Sessions(store);
    this.store = store;
    this.core = core;
    this.devices = new DevicesController(core, store);
    this.writes = new WriteController(core, sessions, store);
    this.gatt = new GattController(core, sessions, this.writes, store);
    this.pairing = new PairingController(core, sessions, store);
    this.adapter = new AdapterController(core, store, () => this.devices.scanEnded());
    this.recording = new RecordingController(core, store);
    this.update = new UpdateController(core, store);
    this.preferences = new PreferencesController(core, store);
    this.profiles = new ProfilesController(core, sessions, store);
    this.serving = new ServingController(core, sessions, store);
    this.log = new LogController(
      core,
      () => this.adapter.isOff(),
      {
        "turn-on": () => void this.adapter.turnOn(),
        reconnect: () => this.gatt.connectAgain(),
        pair: () => this.pairing.pairAsNextStep(),
      },
      {
        device: (id) => sessions.get(id)?.device ?? store.get().devices.find((device) => device.id === id),
        services: (id) => sessions.get(id)?.fields.services,
        descriptorValues: (id, valueHandle) => sessions.get(id)?.fields.descriptorValues[valueHandle],
        uuidName: (uuid) => uuidName(store.get().names, uuid)?.name,
      },
    );
    this.gatt.whenConnected((session) => void this.pairing.read(session));
    this.devices.alsoEachPoll({ beforeAsking: (time) => this.gatt.tick(time) });
    this.devices.alsoEachPoll({ afterListing: () => this.recording.polled() });
  }

  snapshot(): InspectorState {
    return this.store.snapshot();
  }

  subscribe(listener: (state: InspectorState) => void): () => void {
    return this.store.subscribe(listener);
  }

  /** Starts polling, the event subscription, the update check and the questions every start asks. */
  start(): void {
    if (this.core.running) return;
    this.core.start();
    this.devices.start();
    void this.update.check();
    this.adapter.start();
    this.gatt.start();
    this.preferences.start();
    this.profiles.start();
    this.serving.start();
  }

  stop(): void {
    this.core.stop();
    this.devices.stop();
  }
}
