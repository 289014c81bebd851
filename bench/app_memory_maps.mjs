// Where a process's unique memory lies, from /proc/<pid>/smaps: each mapping's private pages (clean and written)
// under the kind of memory it holds. Anonymous mappings carry no names, so their kind is read from their shape:
// glibc's malloc arenas are 64 MiB reservations aligned to their size whose unused tail stays inaccessible, a
// thread's stack sits above an inaccessible guard page, JavaScriptCore's compiled code is the executable anonymous
// memory, and a library's zero-filled data follows the library's own mappings.

import { readFile } from "node:fs/promises";
import path from "node:path";

const kArenaBytes = 64 * 1024 * 1024;

export const kKinds = [
  "heap ([heap])",
  "malloc arenas",
  "thread stacks",
  "JIT code",
  "other anonymous",
  "libraries, written",
  "libraries, clean",
  "shared memory",
  "other files",
  "other",
];

function parseMaps(text) {
  const maps = [];
  let current;
  for (const line of text.split("\n")) {
    const header = /^([0-9a-f]+)-([0-9a-f]+) (\S{4}) \S+ \S+ \d+\s*(.*)$/.exec(line);
    if (header) {
      current = {
        start: BigInt(`0x${header[1]}`),
        end: BigInt(`0x${header[2]}`),
        perms: header[3],
        name: header[4],
        clean: 0,
        dirty: 0,
        rss: 0,
      };
      maps.push(current);
      continue;
    }
    const field = /^(Rss|Private_Clean|Private_Dirty):\s+(\d+) kB/.exec(line);
    if (field && current)
      current[{ Rss: "rss", Private_Clean: "clean", Private_Dirty: "dirty" }[field[1]]] += Number(field[2]);
  }
  return maps;
}

const isLibrary = (name) => name.startsWith("/") && /\.so(\.|$)/.test(path.basename(name));
const inaccessible = (map) => map?.perms.startsWith("---");

function kindOf(maps, index) {
  const map = maps[index];
  const before = maps[index - 1];
  const after = maps[index + 1];
  const { name } = map;
  if (name === "[heap]") return "heap ([heap])";
  if (name === "[stack]") return "thread stacks";
  if (name.startsWith("[")) return "other";
  if (name.startsWith("/memfd:") || name.startsWith("/dev/shm/") || name.includes("(deleted)")) return "shared memory";
  if (isLibrary(name)) return map.dirty ? "libraries, written" : "libraries, clean";
  if (name) return "other files";
  if (map.perms.includes("x")) return "JIT code";
  const touching = (a, b) => a && b && a.end === b.start;
  if (touching(map, after) && inaccessible(after) && map.start % BigInt(kArenaBytes) === 0n) return "malloc arenas";
  if (touching(before, map) && inaccessible(before) && !inaccessible(map)) {
    const guard = before.end - before.start;
    if (guard <= 64n * 1024n) return "thread stacks";
  }
  if (touching(before, map) && isLibrary(before.name)) return "libraries, written";
  return "other anonymous";
}

/**
 * { kinds: {kind: kib}, libraries: {file: kib}, touched: {file: kib} } of `pid`: its private pages by kind and by
 * library, and each library's resident pages whether shared or not (which, unlike the private ones, do not depend on
 * what else runs on the machine).
 */
export async function mappedMemory(pid) {
  const maps = parseMaps(await readFile(`/proc/${pid}/smaps`, "utf8"));
  const kinds = Object.fromEntries(kKinds.map((kind) => [kind, 0]));
  const libraries = {};
  const touched = {};
  const add = (table, file, kib) => (table[file] = (table[file] ?? 0) + kib);
  maps.forEach((map, index) => {
    if (isLibrary(map.name)) add(touched, path.basename(map.name), map.rss);
    const kib = map.clean + map.dirty;
    if (!kib) return;
    const kind = kindOf(maps, index);
    kinds[kind] += kib;
    if (kind.startsWith("libraries")) {
      const owner = isLibrary(map.name) ? map.name : maps[index - 1].name;
      add(libraries, path.basename(owner), kib);
    }
  });
  return { kinds, libraries, touched };
}

const mib = (kib) => (kib / 1024).toFixed(1).padStart(6);

/** Each kind and each library summed over the processes of `rows` named `role`. */
function summed(rows, role) {
  const total = { kinds: Object.fromEntries(kKinds.map((kind) => [kind, 0])), libraries: {}, touched: {} };
  for (const [, name, maps] of rows) {
    if (name !== role) continue;
    for (const table of ["kinds", "libraries", "touched"])
      for (const [key, kib] of Object.entries(maps[table])) total[table][key] = (total[table][key] ?? 0) + kib;
  }
  return total;
}

/** The `count` files of which `a` holds the most more than `b`, as "name +MiB". */
function mostBeyond(a, b, count) {
  return [...new Set([...Object.keys(a), ...Object.keys(b)])]
    .map((file) => [file, (a[file] ?? 0) - (b[file] ?? 0)])
    .filter(([, kib]) => kib >= 256)
    .sort((x, y) => y[1] - x[1])
    .slice(0, count)
    .map(([file, kib]) => `${file} +${(kib / 1024).toFixed(1)}`)
    .join(", ");
}

/**
 * Prints, for each kind of process both programs run, the unique memory of each kind beside the reference's, and
 * the libraries whose private pages, and whose resident pages, exceed the reference's most.
 */
export function printComparison(plain, app, { libraries = 6 } = {}) {
  const roles = [...new Set([...app.map(([, name]) => name), ...plain.map(([, name]) => name)])];
  const columns = roles.map((role) => [summed(app, role), summed(plain, role)]);
  console.log("unique memory by kind, MiB (application / reference window):");
  console.log(`  ${"".padEnd(20)}${roles.map((role) => role.padEnd(18)).join("")}`);
  for (const kind of kKinds) {
    const cells = columns.map(([a, p]) => `${mib(a.kinds[kind])} /${mib(p.kinds[kind])}   `);
    console.log(`  ${kind.padEnd(20)}${cells.join("")}`);
  }
  roles.forEach((role, index) => {
    const [a, p] = columns[index];
    const unique = mostBeyond(a.libraries, p.libraries, libraries);
    const touched = mostBeyond(a.touched, p.touched, libraries);
    if (unique) console.log(`  ${role}, libraries' private pages beyond the reference's (MiB): ${unique}`);
    if (touched) console.log(`  ${role}, libraries' resident pages beyond the reference's (MiB): ${touched}`);
  });
}
