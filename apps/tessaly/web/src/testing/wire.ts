// The back end's own answers, as tests/wire holds them (written by its wire_test from the real writers).
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import type { CommandName, CommandWire } from "../core/bridge";

/** What the back end answered the first sample exchange of `command`. */
export function backEndReply<K extends CommandName>(command: K): CommandWire<K> {
  const file = resolve(process.cwd(), `../../../tests/wire/commands/${command}.json`);
  const [exchange] = JSON.parse(readFileSync(file, "utf8")) as { reply: CommandWire<K> }[];
  return exchange!.reply;
}
