// Starts the real program through WebKitWebDriver, one program and one
// temporary HOME and working folder per test.
import { Builder, By } from "selenium-webdriver";
import { execFileSync } from "node:child_process";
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
  // Generous: on a loaded two-core machine a web engine's first start is slow.
  let driver;
  try {
    // The driver waits on a program that ended before it connected: that
    // ends the wait here.
    let watching = true;
    const ended = (async () => {
      while (watching && !fs.existsSync(path.join(dir, "exit-status"))) await new Promise((r) => setTimeout(r, 100));
      if (watching) throw new Error("the program ended before the driver reached it");
    })();
    ended.catch(() => {});
    driver = await withTimeout(
      Promise.race([new Builder().usingServer(driverUrl).withCapabilities(capabilities).build(), ended]),
      90000,
      "starting the program",
    ).finally(() => {
      watching = false;
    });
  } catch (error) {
    error.message += startDiagnosis(dir);
    throw error;
  }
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

// What a program that did not come up was doing: its output, whether it
// still runs, its threads' stacks (when gdb is there), and the driver's log.
function startDiagnosis(dir) {
  const tail = (text, lines = 40) => text.split("\n").slice(-lines).join("\n");
  const parts = [];
  const pid = readIfExists(path.join(dir, "pid")).trim();
  parts.push(`program folder ${dir}; pid ${pid || "none"}; exit status ${readIfExists(path.join(dir, "exit-status")).trim() || "none"}`);
  parts.push(`stdout:\n${tail(readIfExists(path.join(dir, "stdout.log")))}`);
  parts.push(`stderr:\n${tail(readIfExists(path.join(dir, "stderr.log")))}`);
  if (pid && fs.existsSync(`/proc/${pid}`)) {
    try {
      const stacks = execFileSync("gdb", ["-batch", "-p", pid, "-ex", "thread apply all bt 25"], {
        encoding: "utf8",
        timeout: 60000,
        stdio: ["ignore", "pipe", "pipe"],
      });
      parts.push(`threads:\n${stacks.split("\n").filter((l) => /^(Thread|#)/.test(l)).join("\n")}`);
    } catch (error) {
      parts.push(`threads: not read (${String(error.message).split("\n")[0]})`);
    }
  }
  // Whether the display takes a client now, and what it said.
  try {
    execFileSync("xdpyinfo", [], { stdio: "ignore", timeout: 10000 });
    parts.push("display: takes clients");
  } catch (error) {
    parts.push(error.code === "ENOENT" ? "display: not checked (no xdpyinfo)" : `display: refuses clients (${String(error.message).split("\n")[0]})`);
  }
  parts.push(`xvfb.log:\n${tail(readIfExists(path.join(artifactsDir, "xvfb.log")), 20)}`);
  try {
    const logs = fs.readdirSync(artifactsDir).filter((f) => f.startsWith("webdriver-"));
    const newest = logs.map((f) => path.join(artifactsDir, f)).sort((a, b) => fs.statSync(b).mtimeMs - fs.statSync(a).mtimeMs)[0];
    if (newest) parts.push(`${path.basename(newest)}:\n${tail(readIfExists(newest))}`);
  } catch {
    // no artifacts folder yet
  }
  return "\n" + parts.join("\n");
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

// The driver runs one session at a time and may still be ending the last one:
// starts the program once it takes a new session.
export async function startWhenFree(existingDir, options) {
  for (let attempt = 0; ; attempt++) {
    try {
      return await startProgram(existingDir, options);
    } catch (error) {
      if (attempt >= 50 || !/Maximum number of active sessions/.test(error.message)) throw error;
      await new Promise((r) => setTimeout(r, 200));
    }
  }
}

export const bodyText = (program) => program.driver.executeScript("return document.body.innerText");

export async function waitForText(program, text, ms = 10000) {
  await waitFor(async () => (await bodyText(program)).includes(text), ms, JSON.stringify(text));
}

// An XPath string literal of `text` (which holds at most one kind of quote).
export function xpathLiteral(text) {
  return text.includes('"') ? `'${text}'` : `"${text}"`;
}

async function clickElement(program, element) {
  await program.driver.executeScript("arguments[0].scrollIntoView({ block: 'center' })", element);
  await element.click();
}

// Clicks the enabled button or link whose visible text is `text`, once it is
// there, brought to the middle of its scrolling area first.
export async function clickText(program, text, ms = 10000) {
  const xpath = `//*[self::button or self::a][normalize-space(.)=${xpathLiteral(text)} and not(@disabled)]`;
  const element = await waitFor(async () => (await program.driver.findElements(By.xpath(xpath)))[0], ms, `button ${text}`);
  await clickElement(program, element);
}

// Clicks the element that `css` finds, once it is there.
export async function click(program, css) {
  const element = await waitFor(async () => (await program.driver.findElements(By.css(css)))[0], 10000, css);
  await clickElement(program, element);
}

// Types `value` into the emptied field that `css` finds.
export async function fill(program, css, value) {
  const element = await waitFor(async () => (await program.driver.findElements(By.css(css)))[0], 10000, css);
  await element.clear();
  await element.sendKeys(value);
}

// Sets a field as typing or choosing would, so that the page's handlers see
// it (date fields and lists, whose typing depends on the locale).
export async function setValue(program, css, value) {
  await waitFor(async () => (await program.driver.findElements(By.css(css))).length > 0, 10000, css);
  await program.driver.executeScript(
    `const el = document.querySelector(arguments[0]);
     const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
     Object.getOwnPropertyDescriptor(proto, "value").set.call(el, arguments[1]);
     el.dispatchEvent(new Event("input", { bubbles: true }));
     el.dispatchEvent(new Event("change", { bubbles: true }));`,
    css,
    value,
  );
}

// Goes to a route of the page the way a link does, without a new page load.
export async function goTo(program, route) {
  await program.driver.executeScript("history.pushState(null, '', arguments[0]); dispatchEvent(new PopStateEvent('popstate'));", route);
}

// Answers the next confirmation or message box (accepts it unless told not
// to); its text.
export async function answerBox(program, accept = true, ms = 10000) {
  const box = await waitFor(async () => program.driver.switchTo().alert().catch(() => null), ms, "the message box");
  const text = await box.getText();
  if (accept) await box.accept();
  else await box.dismiss();
  return text;
}
