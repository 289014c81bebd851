// Installed into the application's page through WebDriver (arguments: the characteristic UUID; the benchmark
// streams' sequence characteristic's UUID; whether to watch the log's lines, which costs the page's thread work of
// its own for every line drawn).
// Everything it measures lives in window.__probe:
// - notifications of that characteristic as a listener of "ble-event" receives them: how many,
//   when the first and the last arrived, and whether each value is the one the sensor sends next;
//   for a stream, per device: every sequence number once, in order, from 0;
// - the page's own communication log: every "Notify" line the page draws, checked the same way;
// - frames: the gaps between requestAnimationFrame callbacks while frame watching runs.
const [uuid, streamUuid, watchLog, done] = arguments;
if (window.__probe) return done(true);
const streaming = uuid === streamUuid;

// The demo's heart-rate sensor notifies [0x06, 66 + (7n mod 13)] as its n-th value (demo.cpp), so
// each value fixes the next one. A loss of a multiple of 13 notifications in a row would go unseen;
// any other loss, repeat or reordering breaks the sequence.
const followsBeat = (previous, value) => {
  const bpm = (hex) => parseInt(hex.slice(2), 16);
  return value.startsWith("06") && bpm(value) === 66 + ((bpm(previous) - 66 + 7) % 13);
};
// A stream's value: its sequence number (four bytes, little-endian), then the moment it was made in microseconds
// since the Unix epoch (eight bytes, little-endian).
const littleEndian = (hex, from, bytes) => {
  let number = 0;
  for (let i = bytes - 1; i >= 0; i--) number = number * 256 + parseInt(hex.substr(from + 2 * i, 2), 16);
  return number;
};
const sequenceOf = (hex) => littleEndian(hex, 0, 4);
const madeAtMs = (hex) => littleEndian(hex, 8, 8) / 1000;
const follows = streaming ? (previous, value) => sequenceOf(value) === sequenceOf(previous) + 1 : followsBeat;

const sequence = () => ({
  count: 0,
  first: null,
  last: null,
  broken: 0,
  firstBreak: null,
});
const follow = (seq, value) => {
  if (seq.last !== null && !follows(seq.last, value)) {
    seq.broken += 1;
    if (seq.firstBreak === null) seq.firstBreak = [seq.count, seq.last, value];
  }
  if (seq.first === null) seq.first = value;
  seq.last = value;
  seq.count += 1;
};

const probe = {
  events: sequence(),
  // Streams: per device, the values received (each must be the one after the one before, the first 0).
  devices: {},
  // Streams: milliseconds from a value being made to the end of the frame that drew its log line.
  latencies: [],
  firstAt: 0,
  lastAt: 0,
  log: { ...sequence(), capped: 0 },
  frames: {
    running: false,
    count: 0,
    last: 0,
    maxGap: 0,
    over100: 0,
    gaps: [],
  },
};
window.__probe = probe;

// The page draws a log line as a row titled "Click to copy" holding the message in its .log-message part. The log
// keeps the newest 500 entries: when more than that arrive between two frames, the oldest of them leave the log
// before any frame draws them, and the frame's drawing, which then replaces every line, starts after a gap. Such a
// gap at the start of a full drawing is counted as capped; any other gap breaks the sequence.
const prefix = `Notify ${uuid}: `;
const kLogCapacity = 500;
const logWatch = new MutationObserver((records) => {
  const lines = [];
  for (const record of records) {
    for (const node of record.addedNodes) {
      if (node.nodeType === Node.ELEMENT_NODE && node.title === "Click to copy") lines.push(node);
    }
  }
  const full = lines.length >= kLogCapacity;
  const made = [];
  lines.forEach((node, position) => {
    const message = node.querySelector(".log-message")?.textContent ?? "";
    if (!message.startsWith(prefix)) return;
    const value = message.slice(prefix.length);
    if (streaming) {
      made.push(madeAtMs(value));
      return;
    }
    const log = probe.log;
    if (position === 0 && full && log.last !== null && !follows(log.last, value)) {
      log.capped += 1;
      log.last = null;
    }
    follow(log, value);
  });
  // The observer runs once the page's rendering has changed the document, before the frame is laid out and painted;
  // a message posted now is handled once that frame is done.
  if (made.length) {
    const painted = new MessageChannel();
    painted.port1.onmessage = () => {
      const now = performance.timeOrigin + performance.now();
      for (const at of made) probe.latencies.push(now - at);
      painted.port1.close();
    };
    painted.port2.postMessage(null);
  }
});
if (watchLog) logWatch.observe(document.body, { childList: true, subtree: true });

// Each watch has its own generation, so a restarted watch never runs two frame loops.
const frame = (generation) => (time) => {
  const frames = probe.frames;
  if (!frames.running || frames.generation !== generation) return;
  if (frames.last > 0) {
    const gap = time - frames.last;
    frames.maxGap = Math.max(frames.maxGap, gap);
    if (gap > 100) frames.over100 += 1;
    frames.gaps.push(gap);
  }
  frames.last = time;
  frames.count += 1;
  requestAnimationFrame(frame(generation));
};
probe.watchFrames = () => {
  const generation = (probe.frames.generation ?? 0) + 1;
  probe.frames = {
    running: true,
    generation,
    count: 0,
    last: 0,
    maxGap: 0,
    over100: 0,
    gaps: [],
  };
  requestAnimationFrame(frame(generation));
};
probe.stopFrames = () => {
  probe.frames.running = false;
  const gaps = probe.frames.gaps.slice().sort((a, b) => a - b);
  const at = (q) => (gaps.length ? gaps[Math.min(gaps.length - 1, Math.floor(q * gaps.length))] : 0);
  const { count, maxGap, over100 } = probe.frames;
  return { count, maxGap, over100, median: at(0.5), p99: at(0.99) };
};
// The latencies since the last call: how many, median, p99 and max.
probe.takeLatencies = () => {
  const sorted = probe.latencies.sort((a, b) => a - b);
  probe.latencies = [];
  const at = (q) => (sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] : NaN);
  return {
    count: sorted.length,
    median: at(0.5),
    p99: at(0.99),
    max: sorted.length ? sorted.at(-1) : NaN,
  };
};
probe.report = () => ({
  events: probe.events,
  devices: probe.devices,
  firstAt: probe.firstAt,
  lastAt: probe.lastAt,
  log: probe.log,
});

// Ends once the listener is registered, so nothing sent after this is missed.
window.__TESSALY__
  .listen("ble-event", (event) => {
    if (event.type !== "characteristic_notify" || event.char_uuid !== uuid) return;
    const now = performance.now();
    if (probe.events.count === 0) probe.firstAt = now;
    probe.lastAt = now;
    if (!streaming) {
      follow(probe.events, event.value);
      return;
    }
    probe.events.count += 1;
    const device = (probe.devices[event.device_id] ??= {
      count: 0,
      next: 0,
      broken: 0,
      firstBreak: null,
    });
    const number = sequenceOf(event.value);
    if (number !== device.next) {
      device.broken += 1;
      probe.events.broken += 1;
      if (device.firstBreak === null) device.firstBreak = [device.count, device.next - 1, number];
    }
    device.next = number + 1;
    device.count += 1;
  })
  .then(
    () => done(true),
    (error) => done(String(error)),
  );
