// Starts the real program through WebKitWebDriver, one program and one
// temporary HOME and working folder per test.
import { Builder } from "selenium-webdriver";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const driverUrl = process.env.HALVERN_WEBDRIVER_URL ?? "http://127.0.0.1:4444";
export const artifactsDir = process.env.HALVERN_E2E_ARTIFACTS ?? path.join(here, "..", "..", "build", "e2e-artifacts");

function withTimeout(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} took longer than ${ms} ms`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

// With the folder of an earlier program, starts the program again on its data.
// `timeZone` (e.g. "America/Los_Angeles") runs the program in that zone.
export async function startProgram(existingDir, { timeZone } = {}) {
  const dir = existingDir ?? fs.mkdtempSync(path.join(os.tmpdir(), "halvern-e2e-"));
  for (const sub of ["home", "work"]) fs.mkdirSync(path.join(dir, sub), { recursive: true });
  // What an earlier program on these folders left of its run.
  for (const file of ["pid", "exit-status"]) fs.rmSync(path.join(dir, file), { force: true });
  if (timeZone) fs.writeFileSync(path.join(dir, "time-zone"), timeZone);
  const capabilities = {
    browserName: "halvern",
    "webkitgtk:browserOptions": { binary: path.join(here, "launch.sh"), args: [dir, "--automation"] },
  };
  const driver = await withTimeout(
    new Builder().usingServer(driverUrl).withCapabilities(capabilities).build(),
    30000,
    "starting the program",
  );
  await driver.manage().setTimeouts({ script: 15000 });
  const program = {
    dir,
    driver,
    home: path.join(dir, "home"),
    work: path.join(dir, "work"),
    // Answers of the next dialogs, in order (null: cancelled).
    answerDialogs(...answers) {
      fs.appendFileSync(path.join(dir, "dialog-answers.jsonl"), answers.map((a) => JSON.stringify(a) + "\n").join(""));
    },
    stderr: () => readIfExists(path.join(dir, "stderr.log")),
    stdout: () => readIfExists(path.join(dir, "stdout.log")),
    pid: () => Number(readIfExists(path.join(dir, "pid")).trim()),
    exitStatus: () => readIfExists(path.join(dir, "exit-status")).trim(),
    // Runs an async function in the page; its result comes back as {ok, value}.
    async inPage(body, ...args) {
      return driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         const args = Array.from(arguments).slice(0, -1);
         Promise.resolve().then(() => (${body})(...args))
           .then((value) => done({ ok: true, value }), (error) => done({ ok: false, value: String(error) }));`,
        ...args,
      );
    },
    // Ends the session, then waits for the program to have exited, so a
    // program started again on the same folders never runs beside it (the
    // web engine writes its stores as it closes).
    async stop() {
      try {
        await withTimeout(driver.quit(), 10000, "ending the session");
      } catch {
        // the program may already have ended
      }
      try {
        await waitFor(() => program.exitStatus() !== "", 20000, "the program to exit");
      } catch {
        try {
          process.kill(program.pid(), "SIGTERM");
        } catch {
          // gone meanwhile
        }
        await waitFor(() => program.exitStatus() !== "", 10000, "the program to exit after SIGTERM").catch(() => {});
      }
    },
  };
  return program;
}

function readIfExists(file) {
  try {
    return fs.readFileSync(file, "utf8");
  } catch {
    return "";
  }
}

export async function waitFor(condition, ms = 5000, what = "condition") {
  const end = Date.now() + ms;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// A picture is drawn only on the next frames: wait two before a screenshot.
export async function saveScreenshot(program, name) {
  await program.inPage(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r()))));
  const png = await program.driver.takeScreenshot();
  fs.mkdirSync(artifactsDir, { recursive: true });
  const file = path.join(artifactsDir, name);
  fs.writeFileSync(file, Buffer.from(png, "base64"));
  return file;
}
