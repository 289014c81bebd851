// Installed into the application's page through WebDriver (arguments: the characteristic UUID).
// Everything it measures lives in window.__probe:
// - notifications of that characteristic as a listener of "ble-event" receives them: how many,
//   when the first and the last arrived, and whether each value is the one the sensor sends next;
// - the page's own communication log: every "Notify" line the page draws, checked the same way;
// - frames: the gaps between requestAnimationFrame callbacks while frame watching runs.
const [uuid, done] = arguments;
if (window.__probe) return done(true);

// The demo's heart-rate sensor notifies [0x06, 66 + (7n mod 13)] as its n-th value (demo.cpp), so
// each value fixes the next one. A loss of a multiple of 13 notifications in a row would go unseen;
// any other loss, repeat or reordering breaks the sequence.
const follows = (previous, value) => {
  const bpm = (hex) => parseInt(hex.slice(2), 16);
  return value.startsWith("06") && bpm(value) === 66 + ((bpm(previous) - 66 + 7) % 13);
};

const sequence = () => ({ count: 0, first: null, last: null, broken: 0, firstBreak: null });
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
  firstAt: 0,
  lastAt: 0,
  log: { ...sequence(), capped: 0 },
  frames: { running: false, count: 0, last: 0, maxGap: 0, over100: 0, gaps: [] },
};
window.__probe = probe;

// The page draws a log line as a row titled "Click to copy" holding the message in its .log-message part. The log
// keeps the newest 500 entries: when more than that arrive between two frames, the oldest of them leave the log
// before any frame draws them, and the frame's drawing, which then replaces every line, starts after a gap. Such a
// gap at the start of a full drawing is counted as capped; any other gap breaks the sequence.
const prefix = `Notify ${uuid}: `;
const kLogCapacity = 500;
new MutationObserver((records) => {
  const lines = [];
  for (const record of records) {
    for (const node of record.addedNodes) {
      if (node.nodeType === Node.ELEMENT_NODE && node.title === "Click to copy") lines.push(node);
    }
  }
  const full = lines.length >= kLogCapacity;
  lines.forEach((node, position) => {
    const message = node.querySelector(".log-message")?.textContent ?? "";
    if (!message.startsWith(prefix)) return;
    const value = message.slice(prefix.length);
    const log = probe.log;
    if (position === 0 && full && log.last !== null && !follows(log.last, value)) {
      log.capped += 1;
      log.last = null;
    }
    follow(log, value);
  });
}).observe(document.body, { childList: true, subtree: true });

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
  probe.frames = { running: true, generation, count: 0, last: 0, maxGap: 0, over100: 0, gaps: [] };
  requestAnimationFrame(frame(generation));
};
probe.stopFrames = () => {
  probe.frames.running = false;
  const gaps = probe.frames.gaps.slice().sort((a, b) => a - b);
  const at = (q) => (gaps.length ? gaps[Math.min(gaps.length - 1, Math.floor(q * gaps.length))] : 0);
  const { count, maxGap, over100 } = probe.frames;
  return { count, maxGap, over100, median: at(0.5), p99: at(0.99) };
};
probe.report = () => ({ events: probe.events, firstAt: probe.firstAt, lastAt: probe.lastAt, log: probe.log });

// Ends once the listener is registered, so nothing sent after this is missed.
window.__TESSALY__.listen("ble-event", (event) => {
  if (event.type !== "characteristic_notify" || event.char_uuid !== uuid) return;
  const now = performance.now();
  if (probe.events.count === 0) probe.firstAt = now;
  probe.lastAt = now;
  follow(probe.events, event.value);
}).then(() => done(true), (error) => done(String(error)));
