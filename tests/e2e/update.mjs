// The release side of the update tests: a loopback HTTPS server with a CA made for the run
// (tests/updater/https_server.py), a throwaway minisign key, and signed releases in the format scripts/package
// makes, whose executable is a stand-in that records how it was started.
import { execFile, spawn } from "node:child_process";
import { chmod, copyFile, mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { randomBytes } from "node:crypto";

const run = promisify(execFile);
const updaterTests = (repoRoot) => path.join(repoRoot, "tests/updater");

export class UpdateServer {
  /** Starts the server on a fresh folder; `url(path)` addresses it, `ca` is its CA file. */
  static async start(repoRoot) {
    const root = await mkdtemp(path.join(os.tmpdir(), "tessaly-e2e-update-"));
    const pki = path.join(root, "pki");
    const files = path.join(root, "files");
    await mkdir(pki);
    await mkdir(files);
    await run("bash", [path.join(updaterTests(repoRoot), "make_test_pki.sh"), pki]);
    const child = spawn(
      "/usr/bin/python3",
      [
        path.join(updaterTests(repoRoot), "https_server.py"),
        files,
        path.join(pki, "server.pem"),
        path.join(pki, "server.key"),
      ],
      { stdio: ["ignore", "pipe", "inherit"] },
    );
    const port = await new Promise((resolve, reject) => {
      let text = "";
      child.stdout.on("data", (chunk) => {
        text += chunk;
        if (text.includes("\n")) resolve(Number(text.trim()));
      });
      child.once("exit", (code) => reject(new Error(`the update server ended with status ${code}`)));
    });
    const server = new UpdateServer();
    Object.assign(server, { root, files, child, port, ca: path.join(pki, "ca.pem") });
    await run("minisign", ["-G", "-W", "-p", path.join(root, "key.pub"), "-s", path.join(root, "key.sec")]);
    server.pubkey = (await readFile(path.join(root, "key.pub"))).toString("base64");
    return server;
  }

  url(urlPath) {
    return `https://127.0.0.1:${this.port}${urlPath}`;
  }

  /** tessaly-dev's switches that make it check this server's manifest, trusting its key and CA. */
  appSwitches(manifestPath = "/file/manifest.json") {
    return ["--update-endpoint", this.url(manifestPath), "--update-pubkey", this.pubkey, "--update-ca", this.ca];
  }

  /** The request paths the server has seen. */
  async requests() {
    const log = await readFile(path.join(this.files, "requests.log"), "utf8").catch(() => "");
    return log.split("\n").filter(Boolean);
  }

  /**
   * Publishes release `version` as files/<name> with a manifest at files/manifest.json whose download is
   * `route` + name. The release's executable `executable` is a shell script that writes its arguments, one a
   * line, to "restarted-with" in its folder. Answers the archive's size.
   */
  async publish({ version, executable, route, repoRoot }) {
    const name = `tessaly-${version}-linux-${os.machine()}.tar.gz`;
    const stage = await mkdtemp(path.join(this.root, "stage-"));
    const folder = path.join(stage, `tessaly-${version}`);
    await mkdir(folder);
    await writeFile(path.join(folder, ".tessaly-app"), `com.ondrevy.tessaly ${version}\n`);
    await writeFile(
      path.join(folder, executable),
      '#!/bin/sh\nprintf \'%s\\n\' "$@" > "$(dirname "$0")/restarted-with"\n',
    );
    await chmod(path.join(folder, executable), 0o755);
    // Bytes gzip cannot shrink, so the download comes in several pieces.
    await writeFile(path.join(folder, "payload"), randomBytes(4 << 20));
    const archive = path.join(this.files, name);
    await run("tar", ["-czf", archive, "-C", stage, `tessaly-${version}`]);
    const { stdout } = await run(path.join(repoRoot, "scripts/sign-release"), [
      path.join(this.root, "key.sec"),
      archive,
      this.url(route + name),
    ]);
    await writeFile(path.join(this.files, "manifest.json"), stdout);
    return { name, size: (await readFile(archive)).length };
  }

  /** Serves release `name` with one byte changed until the returned function puts the signed bytes back. */
  async tamper(name) {
    const file = path.join(this.files, name);
    const signed = await readFile(file);
    const changed = Buffer.from(signed);
    changed[changed.length >> 1] ^= 0x01;
    await writeFile(file, changed);
    return () => writeFile(file, signed);
  }

  /** Lets a gated download send its last third. */
  openGate(name) {
    return writeFile(path.join(this.files, `${name}.gate`), "");
  }

  async stop() {
    if (this.child.exitCode === null) {
      const ended = new Promise((resolve) => this.child.once("exit", resolve));
      this.child.kill("SIGTERM");
      await ended;
    }
    await rm(this.root, { recursive: true, force: true });
  }
}

/** A self-contained application folder, as a release unpacks, holding a copy of `binary`. */
export async function makeAppFolder(binary) {
  const root = await mkdtemp(path.join(os.tmpdir(), "tessaly-e2e-app-"));
  const folder = path.join(root, "Tessaly");
  await mkdir(folder);
  const copy = path.join(folder, path.basename(binary));
  await copyFile(binary, copy);
  await chmod(copy, 0o755);
  await writeFile(path.join(folder, ".tessaly-app"), "com.ondrevy.tessaly 1.0.0\n");
  return { root, folder, executable: copy };
}
