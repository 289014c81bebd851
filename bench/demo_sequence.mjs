// The demo's heart-rate sensor notifies [0x06, 66 + (7n mod 13)] as its n-th value (demo.cpp), so each value
// fixes the next one. A loss of a multiple of 13 notifications in a row would go unseen; any other loss, repeat or
// reordering breaks the sequence. (app_probe.js keeps its own copy: it runs inside the page.)

/** Whether `value` is the one the sensor sends after `previous` (both hex value texts). */
export const follows = (previous, value) => {
  const bpm = (hex) => parseInt(hex.slice(2), 16);
  return value.startsWith("06") && bpm(value) === 66 + ((bpm(previous) - 66 + 7) % 13);
};

/** Counts `value` into `seq` ({count, last, broken, firstBreak}), keeping where the sequence first broke. */
export function follow(seq, value) {
  if (seq.last !== null && !follows(seq.last, value)) {
    seq.broken += 1;
    if (seq.firstBreak === null) seq.firstBreak = [seq.count, seq.last, value];
  }
  seq.last = value;
  seq.count += 1;
}
